// The codec benchmarks' common main: medians of five repetitions in random
// order unless the command line says otherwise, the usual console output, and
// then ours against zlib and libdeflate as speed ratios per case (their median
// CPU time / ours, so above 1 means faster than they are).
//
// A benchmark's library is its function name up to the first '/', without
// "BM_" and in lower case ("BM_Ours" and "ours/Crc32_buf" are both "ours"); its
// case is its arguments ("data:0", "6", "1024"). Our case may carry more
// arguments than theirs ("data:0/path:1" against "data:0"): it is compared
// with the longest of theirs that it begins with.
#pragma once

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratios {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!(median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))) continue;
            std::string lib = r.run_name.function_name.substr(0, r.run_name.function_name.find('/'));
            if (lib.rfind("BM_", 0) == 0) lib.erase(0, 3);
            for (char &c : lib) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            times[lib][r.run_name.args] = r.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> times;   // library -> case -> CPU time
};

// Their time for our case: the longest case of theirs that ours begins with.
inline double TheirTime(const std::map<std::string, double> &theirs, const std::string &ours) {
    double t = 0;
    std::size_t best = 0;
    for (const auto &[c, time] : theirs) {
        if ((ours == c || ours.rfind(c + "/", 0) == 0) && c.size() >= best) {
            best = c.size();
            t = time;
        }
    }
    return t;
}

inline int RunWithRatios(int argc, char **argv, const char *title) {
    std::vector<char *> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) repetitionsGiven = true;
    std::string reps = "--benchmark_repetitions=5", aggOnly = "--benchmark_report_aggregates_only=true",
                shuffle = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        args.push_back(reps.data());
        args.push_back(aggOnly.data());
        args.push_back(shuffle.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%s: median CPU time; ratio = theirs / ours (above 1: ours is faster)\n", title);
    std::printf("%-16s %12s %12s %12s %10s %14s\n", "case", "ours", "zlib", "libdeflate", "vs zlib",
                "vs libdeflate");
    const auto &z = reporter.times["zlib"];
    const auto &l = reporter.times["libdeflate"];
    for (const auto &[c, ours] : reporter.times["ours"]) {
        const double tz = TheirTime(z, c), tl = TheirTime(l, c);
        std::printf("%-16s %12.4g %12.4g %12.4g %10.2f %14.2f\n", c.c_str(), ours, tz, tl,
                    ours > 0 ? tz / ours : 0.0, ours > 0 ? tl / ours : 0.0);
    }
    return 0;
}

} // namespace benchratios
