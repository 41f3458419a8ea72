// Raw deflate compression: our compressor core against zlib (deflateInit2
// with window bits -15) and libdeflate at the same level, on the same 50 MiB
// in the same run. The data are generated from fixed seeds: pseudo-English
// text, structured binary records and incompressible noise in interleaved
// runs. Every output is inflated by zlib and compared with the input before
// it counts. Counters: ratio = compressed / plain bytes; vs_zlib = our size /
// zlib's at the same level; throughput counts plain bytes. Times are CPU
// time; medians of five repetitions and the speed ratios are printed
// (BenchRatios.h).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/zip/duvDeflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void AddText(Bytes &out, std::mt19937 &rng, std::size_t n) {
    static std::vector<std::string> vocab;
    // The vocabulary is built once from its own seed, so the words do not depend on the state of
    // the caller's generator.
    if (vocab.empty()) {
        std::mt19937 w(7);
        const char *letters = "etaoinshrdlucmfwypvbgkqjxz";
        for (int i = 0; i < 3000; ++i) {
            std::string s;
            // Lengths run from 2 to 6, and about one word in five may gain up to 6 more letters.
            const unsigned len = 2 + w() % 5 + (w() % 5 == 0 ? w() % 7 : 0);
            // The smaller of two draws favours low indexes, so letters early in the list come up
            // more often.
            for (unsigned k = 0; k < len; ++k) s += letters[std::min(w() % 26, w() % 26)];
            vocab.push_back(s);
        }
    }
    const std::size_t end = out.size() + n;
    while (out.size() < end) {
        const std::size_t r = rng() % vocab.size();
        // Squaring skews the choice to the front: of 3000 words, r = 1500 picks word 750, so half
        // the draws fall in the first quarter. The largest r, 2999, gives 2998, still in range.
        const std::string &s = vocab[r * r / vocab.size()];   // frequent words first
        out.insert(out.end(), s.begin(), s.end());
        const unsigned p = rng() % 16;
        out.push_back(p == 0 ? '\n' : p == 1 ? '.' : ' ');
    }
    // The last word usually runs past the end; cutting it makes the run exactly n bytes.
    out.resize(end);
}

// Appends 32-byte records: seven 32-bit fields (28 bytes) and a 4-byte tail. The key rises by 1 to
// 4 and the time by 0 to 89 per record, so neighbouring records differ in few bytes, which gives
// the compressors matches at a fixed distance.
void AddRecords(Bytes &out, std::mt19937 &rng, std::size_t n) {
    const std::size_t end = out.size() + n;
    std::uint32_t key = rng() % 5000, time = 1765000000;
    while (out.size() < end) {
        key += 1 + rng() % 4;
        time += rng() % 90;
        const auto r = [&rng] { return static_cast<std::uint32_t>(rng()); };
        // Braced initializers are evaluated left to right, so the random draws happen in a fixed
        // order and the data stay reproducible. The fifth field is zero about two times in three.
        const std::uint32_t v[7] = {key, time, r() % 1000, 0x5EED0000u | (r() % 8),
                                    r() % 3 ? 0u : r(), 1, 0};
        const auto *p = reinterpret_cast<const std::uint8_t *>(v);
        out.insert(out.end(), p, p + sizeof v);
        out.insert(out.end(), {'O', 'K', 0, 0});
    }
    out.resize(end);
}

void AddNoise(Bytes &out, std::mt19937 &rng, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(rng() >> 7));
}

const Bytes &Plain() {
    static const Bytes data = [] {
        Bytes b;
        std::mt19937 rng(5150);
        // Each round adds between 830,000 and about 1.7 million bytes, so the three kinds
        // alternate many times before the total is cut to 50 MiB. Each length is drawn in its own
        // statement, which fixes the order of the draws.
        while (b.size() < (50u << 20)) {
            AddText(b, rng, 500000 + rng() % 500000);
            AddRecords(b, rng, 250000 + rng() % 250000);
            AddNoise(b, rng, 80000 + rng() % 120000);
        }
        b.resize(50u << 20);
        return b;
    }();
    return data;
}

// Runs after the timed loop on the output of the last iteration. packedSize is passed separately
// because the buffer is usually larger than the stream in it.
void Verify(benchmark::State &state, const Bytes &packed, std::size_t packedSize) {
    const Bytes &plain = Plain();
    Bytes back(plain.size());
    z_stream z{};
    // Negative window bits mean raw deflate with no zlib header or checksum, so the comparison
    // with the input below is what proves the bytes right.
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    z.next_in = const_cast<Bytes::value_type *>(packed.data());
    z.avail_in = static_cast<uInt>(packedSize);
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    // All input and exactly enough output space are given at once, so a good stream must end in
    // this single call.
    const int rc = inflate(&z, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && z.total_out == plain.size() && back == plain;
    inflateEnd(&z);
    if (!ok) state.SkipWithError("output does not inflate to the input");
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(plain.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

// zlib's compressed size at a level, computed once outside any timing.
std::size_t ZlibSize(int level) {
    // Zero marks a level not computed yet, which works because a finished deflate stream is never
    // empty. The level is used directly as the index and must be 0 to 9.
    static std::size_t sizes[10] = {};
    if (sizes[level] == 0) {
        const Bytes &plain = Plain();
        uLongf n = compressBound(static_cast<uLong>(plain.size()));
        Bytes packed(n);
        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
        z.next_in = const_cast<Bytes::value_type *>(plain.data());
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        // With the whole input in one call, any result but Z_STREAM_END means the output did not
        // fit or the stream failed.
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
        sizes[level] = z.total_out;
        deflateEnd(&z);
    }
    return sizes[level];
}

// Joins the encoder to two memory buffers. Read returns 0 once the input is used up. Write copies
// without checking the room left, so the caller must size the output for the worst case. Both
// buffers are held by reference and must outlive the object; outPos ends as the compressed size.
class TBufIO : public TDeflateIO {
public:
    TBufIO(const Bytes &in, Bytes &out) : in_(in), out_(out) {}
    std::uint32_t Read(std::uint8_t *buf, std::uint32_t max) override {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(max, in_.size() - pos_));
        std::memcpy(buf, in_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void Write(const std::uint8_t *buf, std::uint32_t n) override {
        std::memcpy(out_.data() + outPos, buf, n);
        outPos += n;
    }
    std::size_t outPos = 0;

private:
    const Bytes &in_;
    Bytes &out_;
    std::size_t pos_ = 0;
};

void BM_Ours(benchmark::State &state) {
    const Bytes &plain = Plain();
    // Leaves room for data that do not shrink: 1% plus 4096 bytes on top of 52,428,800 gives
    // 52,957,184.
    Bytes packed(plain.size() + plain.size() / 100 + 4096);
    std::size_t size = 0;
    for (auto _ : state) {
        // A new object per iteration starts reading at 0 and overwrites packed from its beginning.
        TBufIO io(plain, packed);
        TDeflateOptions o;
        o.Level = static_cast<int>(state.range(0));
        DeflateEncode(io, o);
        size = io.outPos;
    }
    Verify(state, packed, size);
    // Below 1 means our output is smaller. ZlibSize is called after the loop, so its own
    // compression is not timed.
    state.counters["vs_zlib"] =
        static_cast<double>(size) / static_cast<double>(ZlibSize(static_cast<int>(state.range(0))));
}

void BM_Zlib(benchmark::State &state) {
    const Bytes &plain = Plain();
    Bytes packed;
    std::size_t size = 0;
    for (auto _ : state) {
        z_stream z{};
        if (deflateInit2(&z, static_cast<int>(state.range(0)), Z_DEFLATED, -15, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            std::abort();
        // deflateBound needs the initialized stream, so the sizing sits inside the loop; after the
        // first iteration the size is unchanged and the resize does nothing.
        packed.resize(deflateBound(&z, plain.size()));
        z.next_in = const_cast<Bytes::value_type *>(plain.data());
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
        // Must be read before deflateEnd releases the stream.
        size = z.total_out;
        deflateEnd(&z);
    }
    Verify(state, packed, size);
}

void BM_Libdeflate(benchmark::State &state) {
    const Bytes &plain = Plain();
    Bytes packed;
    std::size_t size = 0;
    for (auto _ : state) {
        libdeflate_compressor *c = libdeflate_alloc_compressor(static_cast<int>(state.range(0)));
        packed.resize(libdeflate_deflate_compress_bound(c, plain.size()));
        size = libdeflate_deflate_compress(c, plain.data(), plain.size(), packed.data(), packed.size());
        libdeflate_free_compressor(c);
        // libdeflate returns 0 when the output does not fit, so zero is a failure and not a size.
        if (size == 0) std::abort();
    }
    Verify(state, packed, size);
}

void Levels(benchmark::internal::Benchmark *b) {
    // One pass over 50 MiB is long enough to time, so each repetition runs once. All three
    // benchmarks share these arguments, which lets the ratio table pair them by level.
    b->DenseRange(1, 9)->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ours)->Apply(Levels);
BENCHMARK(BM_Zlib)->Apply(Levels);
BENCHMARK(BM_Libdeflate)->Apply(Levels);

} // namespace

int main(int argc, char **argv) { return benchratios::RunWithRatios(argc, argv, "Deflate"); }
