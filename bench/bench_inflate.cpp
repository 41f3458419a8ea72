// Raw deflate decoding: our decoder core against zlib and libdeflate on the
// same data in the same run. The data are generated from fixed seeds and
// deflated once by zlib at level 6: the mix (argument 0, 56 MiB) holds
// pseudo-English text, structured binary records and incompressible noise in
// interleaved runs; argument 1 is text alone, argument 2 binary records alone
// (24 MiB each). Medians of five repetitions and the speed ratios are
// printed (BenchRatios.h). Each decoder writes the whole plain text into one
// buffer, ours through its 32 KiB window
// flushes as it does for a file; the throughput counted is plain bytes.
// Ours runs on both fast loops (path:1 for every processor, path:2 with BMI2).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/zip/duvInflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void AppendText(Bytes &out, std::mt19937 &rng, std::size_t n) {
    static std::vector<std::string> words;
    if (words.empty()) {
        std::mt19937 w(1);
        const char *letters = "etaoinshrdlcumwfgypbvkjxqz";
        for (int i = 0; i < 4000; ++i) {
            std::string s;
            // Short words are common, as in prose; letters skewed toward the front.
            const int len = 1 + static_cast<int>(w() % 4) + static_cast<int>(w() % 6 == 0 ? w() % 8 : 0);
            for (int k = 0; k < len; ++k) s += letters[std::min(w() % 26, w() % 26)];
            words.push_back(s);
        }
    }
    const std::size_t stop = out.size() + n;
    while (out.size() < stop) {
        // Zipf-like choice: low ranks far more often.
        const std::size_t r = rng() % words.size();
        const std::string &w = words[(r * r) / words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(rng() % 13 == 0 ? '\n' : rng() % 9 == 0 ? ',' : ' ');
    }
    out.resize(stop);
}

void AppendRecords(Bytes &out, std::mt19937 &rng, std::size_t n) {
    const std::size_t stop = out.size() + n;
    std::uint32_t id = rng() % 1000, stamp = 1700000000;
    while (out.size() < stop) {
        std::uint8_t rec[32] = {};
        id += 1 + rng() % 3;
        stamp += rng() % 60;
        const auto r = [&rng] { return static_cast<std::uint32_t>(rng()); };
        const std::uint32_t fields[6] = {id, stamp, r() % 100, 0xABCD0000u | (r() % 16),
                                         r() % 2 ? 0 : r(), 7};
        std::memcpy(rec, fields, sizeof fields);
        std::memcpy(rec + 24, "REC-OK\0\0", 8);
        out.insert(out.end(), rec, rec + 32);
    }
    out.resize(stop);
}

void AppendNoise(Bytes &out, std::mt19937 &rng, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
}

struct Data {
    Bytes plain, packed;
    explicit Data(int kind) {
        std::mt19937 rng(20261215);
        if (kind == 1) {
            AppendText(plain, rng, 24u << 20);
        } else if (kind == 2) {
            AppendRecords(plain, rng, 24u << 20);
        } else {
            while (plain.size() < (56u << 20)) {
                AppendText(plain, rng, 600000 + rng() % 400000);
                AppendRecords(plain, rng, 300000 + rng() % 200000);
                AppendNoise(plain, rng, 100000 + rng() % 150000);
            }
        }
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
        packed.resize(deflateBound(&z, plain.size()));
        z.next_in = plain.data();
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
        packed.resize(z.total_out);
        deflateEnd(&z);
    }
};

const Data &TheData(std::int64_t kind) {
    static const Data mix(0), text(1), binary(2);
    return kind == 1 ? text : kind == 2 ? binary : mix;
}

class TBufferIO : public TInflateIO {
public:
    TBufferIO(const Bytes &in, Bytes &out) : in_(in), out_(out) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(max, in_.size() - inPos_));
        std::memcpy(buf, in_.data() + inPos_, n);
        inPos_ += n;
        return n;
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        if (outPos_ + n > out_.size()) std::abort();
        std::memcpy(out_.data() + outPos_, buf, n);
        outPos_ += n;
    }
    std::size_t produced() const { return outPos_; }

private:
    const Bytes &in_;
    Bytes &out_;
    std::size_t inPos_ = 0, outPos_ = 0;
};

void Check(benchmark::State &state, const Bytes &out, std::size_t n) {
    const Data &d = TheData(state.range(0));
    if (n != d.plain.size() || std::memcmp(out.data(), d.plain.data(), n) != 0)
        state.SkipWithError("output differs from the input");
}

// Argument path: which fast loop (TInflatePath: 1 for every processor, 2
// with BMI2); the best one is what the program uses.
void BM_Ours(benchmark::State &state) {
    const Data &d = TheData(state.range(0));
    Bytes out(d.plain.size());
    std::size_t n = 0;
    const TInflatePath path = static_cast<TInflatePath>(state.range(1));
    if (!InflateUsePath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    for (auto _ : state) {
        TBufferIO io(d.packed, out);
        InflateDecode(io, 8, 0, static_cast<std::uint32_t>(d.packed.size()),
                      static_cast<std::uint32_t>(d.plain.size()));
        n = io.produced();
        benchmark::DoNotOptimize(out.data());
    }
    InflateUsePath(InflateBestPath());
    Check(state, out, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.plain.size()));
    state.counters["plain_MiB"] = static_cast<double>(d.plain.size()) / (1 << 20);
    state.counters["ratio"] = static_cast<double>(d.packed.size()) / static_cast<double>(d.plain.size());
}

void BM_Zlib(benchmark::State &state) {
    const Data &d = TheData(state.range(0));
    Bytes out(d.plain.size());
    std::size_t n = 0;
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef *>(d.packed.data());
        z.avail_in = static_cast<uInt>(d.packed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        n = z.total_out;
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    Check(state, out, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.plain.size()));
}

void BM_Libdeflate(benchmark::State &state) {
    const Data &d = TheData(state.range(0));
    Bytes out(d.plain.size());
    std::size_t n = 0;
    libdeflate_decompressor *dec = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        if (libdeflate_deflate_decompress(dec, d.packed.data(), d.packed.size(), out.data(),
                                          out.size(), &n) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(dec);
    Check(state, out, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.plain.size()));
}

void Inputs(benchmark::internal::Benchmark *b) {
    b->ArgName("data")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ours)
    ->ArgNames({"data", "path"})
    ->ArgsProduct({{0, 1, 2}, {static_cast<int>(TInflatePath::Fast), static_cast<int>(TInflatePath::FastBmi2)}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Apply(Inputs);
BENCHMARK(BM_Libdeflate)->Apply(Inputs);

} // namespace

int main(int argc, char **argv) { return benchratios::RunWithRatios(argc, argv, "Inflate"); }
