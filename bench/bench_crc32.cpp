// CRC-32 throughput of the engine's Crc32_buf against zlib's crc32 and
// libdeflate's libdeflate_crc32, on the same buffers in the same run.
//
// Before timing anything the program checks that the three agree on every
// buffer (and on odd lengths and offsets) and aborts otherwise: a fast wrong
// CRC is worth nothing. Unless told otherwise it runs five repetitions and
// reports medians, then prints our throughput as a ratio to each reference.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// Prints as usual and keeps the median throughput of every benchmark (or the
// single run's, without repetitions) for the ratio summary.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!(median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))) continue;
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            // "ours/Crc32_buf" + args "1024" -> library "ours", size 1024.
            const std::string &fn = r.run_name.function_name;
            rates[std::stoull(r.run_name.args)][fn.substr(0, fn.find('/'))] = it->second.value;
        }
    }
    std::map<unsigned long long, std::map<std::string, double>> rates;
};

} // namespace

int main(int argc, char **argv) {
    CheckAgreement();

    // Five repetitions with medians unless the command line says otherwise.
    std::vector<char *> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) repetitionsGiven = true;
    std::string reps = "--benchmark_repetitions=5", aggOnly = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        args.push_back(reps.data());
        args.push_back(aggOnly.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nCRC-32 throughput, median (GB/s) and ours as a ratio to each:\n");
    std::printf("%10s %10s %10s %12s %12s %14s\n", "size", "ours", "zlib", "libdeflate",
                "ours/zlib", "ours/libdefl");
    for (const auto &entry : reporter.rates) {
        const auto &byLib = entry.second;
        auto get = [&](const char *lib) {
            auto it = byLib.find(lib);
            return it == byLib.end() ? 0.0 : it->second / 1e9;
        };
        const double o = get("ours"), z = get("zlib"), l = get("libdeflate");
        std::printf("%10llu %10.2f %10.2f %12.2f %12.2f %14.2f\n", entry.first, o, z, l,
                    z > 0 ? o / z : 0.0, l > 0 ? o / l : 0.0);
    }
    return 0;
}
