// CRC-32 throughput of the engine's Crc32_buf against zlib's crc32 and
// libdeflate's libdeflate_crc32, on the same buffers in the same run.
//
// Before timing anything the program checks that the three agree on every
// buffer (and on odd lengths and offsets) and aborts otherwise: a fast wrong
// CRC is worth nothing. Medians of five repetitions and the speed ratios
// are printed (BenchRatios.h).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/core/duvGbls.h"

namespace {

const std::size_t kSizes[] = {1024, 64 * 1024, 16 * 1024 * 1024};

const std::vector<std::uint8_t> &Data() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(16 * 1024 * 1024 + 64);
        std::mt19937_64 rng(20240601);
        for (auto &b : d) b = static_cast<std::uint8_t>(rng());
        return d;
    }();
    return data;
}

std::uint32_t Ours(const std::uint8_t *p, std::size_t n) {
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(p, n, crc);
    return ~crc;
}
std::uint32_t Zlib(const std::uint8_t *p, std::size_t n) {
    // zlib takes a 32-bit length; chunk so any size works.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        auto step = static_cast<uInt>(n > (1u << 30) ? (1u << 30) : n);
        crc = crc32(crc, p, step);
        p += step;
        n -= step;
    }
    return static_cast<std::uint32_t>(crc);
}
std::uint32_t Libdeflate(const std::uint8_t *p, std::size_t n) { return libdeflate_crc32(0, p, n); }

void CheckAgreement() {
    const auto &d = Data();
    std::vector<std::pair<std::size_t, std::size_t>> cases;   // offset, length
    for (std::size_t n : kSizes) cases.emplace_back(0, n);
    for (std::size_t off = 0; off < 9; ++off)
        for (std::size_t n : {0u, 1u, 7u, 15u, 16u, 17u, 31u, 1000u, 4099u})
            cases.emplace_back(off, n);
    for (auto [off, n] : cases) {
        const std::uint32_t a = Ours(d.data() + off, n), b = Zlib(d.data() + off, n),
                            c = Libdeflate(d.data() + off, n);
        if (a != b || a != c) {
            std::fprintf(stderr,
                         "CRC mismatch at offset %zu length %zu: ours %08X zlib %08X "
                         "libdeflate %08X\n",
                         off, n, a, b, c);
            std::abort();
        }
    }
}

template <std::uint32_t (*Fn)(const std::uint8_t *, std::size_t)>
void BM_Crc32(benchmark::State &state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::uint8_t *p = Data().data();
    for (auto _ : state) benchmark::DoNotOptimize(Fn(p, n));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n));
}

void Sizes(benchmark::internal::Benchmark *b) {
    for (std::size_t n : kSizes) b->Arg(static_cast<std::int64_t>(n));
}

BENCHMARK(BM_Crc32<Ours>)->Name("ours/Crc32_buf")->Apply(Sizes);
BENCHMARK(BM_Crc32<Zlib>)->Name("zlib/crc32")->Apply(Sizes);
BENCHMARK(BM_Crc32<Libdeflate>)->Name("libdeflate/crc32")->Apply(Sizes);

} // namespace

int main(int argc, char **argv) {
    CheckAgreement();
    return benchratios::RunWithRatios(argc, argv, "CRC-32");
}
