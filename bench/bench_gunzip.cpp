// gzip decompression of a whole .gz file: our extractor (TUnGZip, output to
// nowhere, so it is header, members, inflate and CRC) against libdeflate and
// zlib on the same file in the same run, and against the gzip program itself
// (gzip -dc > /dev/null, a whole process). The data (24 MiB) come from a
// fixed seed: words, structured records and some noise, compressed once by
// zlib at level 6 into one member. Throughput counts plain bytes. The
// libraries decode from memory, we and gzip from the file (in the page cache).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/formats/tar/duvUnGZip.h"
#include "platform/win32/Win32Files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    Bytes plain, gz;
    std::string path;   // outside form
    Sample() {
        std::mt19937 rng(42);
        const char *words[] = {"the", "archive", "of", "entries", "file", "and", "data", "header",
                               "to", "in", "compressed", "name", "size", "folder", "a", "is"};
        while (plain.size() < (24u << 20)) {
            const unsigned kind = rng() % 10;
            for (int i = 0; i < 400; ++i) {
                if (kind < 6) {
                    const char *w = words[(rng() % 16) * (rng() % 16) / 16];
                    plain.insert(plain.end(), w, w + std::char_traits<char>::length(w));
                    plain.push_back(rng() % 11 ? ' ' : '\n');
                } else if (kind < 9) {
                    const std::uint32_t rec[4] = {static_cast<std::uint32_t>(i), 1700000000u + static_cast<std::uint32_t>(i) * 7,
                                                   static_cast<std::uint32_t>(rng() % 100), 0xABCD};
                    const auto *p = reinterpret_cast<const std::uint8_t *>(rec);
                    plain.insert(plain.end(), p, p + sizeof rec);
                } else {
                    plain.push_back(static_cast<std::uint8_t>(rng()));
                }
            }
        }
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        gz.resize(deflateBound(&z, plain.size()) + 64);
        z.next_in = plain.data();
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = gz.data();
        z.avail_out = static_cast<uInt>(gz.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
        gz.resize(z.total_out);
        deflateEnd(&z);
        path = (std::filesystem::temp_directory_path() / "kvarn-bench-gunzip.gz").string();
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(gz.data(), 1, gz.size(), f) != gz.size()) std::abort();
        std::fclose(f);
    }
    ~Sample() { std::filesystem::remove(path); }
};

Sample &Data() {
    static Sample s;
    return s;
}

void BM_Ours(benchmark::State &state) {
    Sample &s = Data();
    for (auto _ : state) {
        TUnGZip g;
        g.SetArchiveFile(win32::ToInsidePath(s.path));
        g.FileSpec.Add("*.*");
        bool ok = false;
        g.OnEnd = [&ok](TObject *, const std::string &, bool pass) { ok = pass; };
        g.ExtractToNul();
        if (!ok) state.SkipWithError("CRC failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}

void BM_Libdeflate(benchmark::State &state) {
    Sample &s = Data();
    Bytes out(s.plain.size());
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        std::size_t n = 0;
        if (libdeflate_gzip_decompress(d, s.gz.data(), s.gz.size(), out.data(), out.size(), &n) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}

void BM_Zlib(benchmark::State &state) {
    Sample &s = Data();
    Bytes out(32768);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, 31);
        z.next_in = s.gz.data();
        z.avail_in = static_cast<uInt>(s.gz.size());
        int r;
        do {   // through a 32 KiB buffer, as a file is written
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            r = inflate(&z, Z_NO_FLUSH);
        } while (r == Z_OK);
        if (r != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}

void BM_GzipTool(benchmark::State &state) {
    Sample &s = Data();
    const std::string cmd = "gzip -dc '" + s.path + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gzip -d failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}

} // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Libdeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GzipTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
