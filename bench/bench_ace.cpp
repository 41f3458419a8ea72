// ACE decoding speed on the largest ACE samples of the corpus (method 1 and
// method 2 with its EXE mode): our decoder alone from memory, and the whole
// test run of TUnAce through unace.so (headers, decoding, CRC, callbacks)
// from the file. No other tool here reads ACE, so zlib's inflate of the same
// plain bytes (deflated at level 6) runs beside it as the yardstick.
// Throughput counts plain bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/formats/ace/duvAceHeaders.h"
#include "engine/formats/ace/duvUnAce.h"
#include "platform/unace/AceDecoder.h"
#include "platform/win32/Win32Files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    int method;
    std::uint64_t orig;
    Bytes packed;
};

// One corpus archive, prepared entirely in the constructor: the packed entries are copied out,
// decoded once into plain, and plain is deflated for the zlib run. Failures to find the header,
// decode or deflate abort, so no timing is made from a half-loaded sample.
struct Sample {
    std::string path;
    std::vector<Entry> entries;
    Bytes plain, deflated;
    explicit Sample(const std::string &name) : path(std::string(KVARN_CORPUS_DIR) + "/ace/" + name) {
        std::ifstream f(path, std::ios::binary);
        const Bytes a((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const TAceReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
            // Compares by subtraction, since at + n could wrap for a large offset; the first test
            // keeps a.size() - at from going below zero.
            if (at > a.size() || n > a.size() - at) return false;
            std::memcpy(buf, a.data() + at, n);
            return true;
        };
        TAceMainInfo main;
        if (!FindAceMainHeader(readAt, a.size(), main)) std::abort();
        TAceBlockInfo b;
        // Follows the Next offsets until a block does not read as arOk, which is also how the end
        // of the archive stops the loop.
        for (std::uint64_t pos = main.Next; ReadAceBlock(readAt, pos, a.size(), b) == TAceRead::arOk; pos = b.Next)
            if (b.IsFile && b.OrigSize > 0)
                entries.push_back({b.CompType, b.OrigSize,
                                   Bytes(a.begin() + static_cast<std::ptrdiff_t>(b.DataOffset),
                                         a.begin() + static_cast<std::ptrdiff_t>(b.DataOffset + b.DataSize))});
        TAceDecoder dec;
        for (const Entry &e : entries) Decode(dec, e, &plain);
        // n goes in as the capacity and comes back as the real size, so the buffer is first made
        // large enough and then trimmed.
        uLongf n = compressBound(plain.size());
        deflated.resize(n);
        if (compress2(deflated.data(), &n, plain.data(), plain.size(), 6) != Z_OK) std::abort();
        deflated.resize(n);
    }
    static void Decode(TAceDecoder &dec, const Entry &e, Bytes *out) {
        std::size_t at = 0;
        // Each entry starts with a fresh history, so one decoder can serve all entries and every
        // iteration without carrying data over.
        dec.ResetHistory();
        const auto r = dec.DecodeFile(
            e.method, e.orig,
            [&](std::uint8_t *buf, std::size_t n) {
                // Hands out at most what is left; once the packed bytes are used up, k is 0 and
                // the decoder is told there is no more input.
                const std::size_t k = std::min(n, e.packed.size() - at);
                std::memcpy(buf, e.packed.data() + at, k);
                at += k;
                return k;
            },
            [&](const std::uint8_t *p, std::size_t n) {
                // The benchmark passes null to drop the output, which keeps the cost of growing a
                // vector out of the timing.
                if (out) out->insert(out->end(), p, p + n);
                return true;
            });
        if (r != TAceDecodeResult::drOk) std::abort();
    }
};

const Sample &Get(int which) {
    // Both samples load on the first call, whichever is asked for. The benchmarks call this before
    // their loops, so loading is not timed.
    static const Sample m1("sharpcompress-Ace.method1.ace"), m2("sharpcompress-Ace.method2.ace");
    return which == 1 ? m1 : m2;
}

void BM_AceDecoder(benchmark::State &state) {
    const Sample &s = Get(static_cast<int>(state.range(0)));
    TAceDecoder dec;
    for (auto _ : state)
        for (const Entry &e : s.entries) Sample::Decode(dec, e, nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}

void BM_UnAceTest(benchmark::State &state) {
    const Sample &s = Get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new component for each iteration, so its setup and the reading of the archive are part
        // of the measured time.
        TUnAce comp;
        comp.SetArchiveFile(win32::ToInsidePath(s.path));
        comp.FileSpec.Add("*.*");
        // Both samples must return 3; anything else aborts rather than giving a time for a failed
        // test.
        if (comp.ExtractToVerify() != 3) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}

void BM_ZlibInflate(benchmark::State &state) {
    const Sample &s = Get(static_cast<int>(state.range(0)));
    Bytes out(s.plain.size());
    for (auto _ : state) {
        // uncompress overwrites n with the size produced, so the capacity must be set again each
        // time. The buffer itself is allocated once, outside the loop.
        uLongf n = out.size();
        if (uncompress(out.data(), &n, s.deflated.data(), s.deflated.size()) != Z_OK) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}

} // namespace

BENCHMARK(BM_AceDecoder)->Arg(1)->Arg(2);
BENCHMARK(BM_UnAceTest)->Arg(1)->Arg(2);
BENCHMARK(BM_ZlibInflate)->Arg(1)->Arg(2);
BENCHMARK_MAIN();
