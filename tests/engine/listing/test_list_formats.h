// Helpers the ACE, ARC/PAK, ARJ, RAR, ZOO, HA and MSGZ listing tests share:
// the pattern that takes every name, corpus volume sets copied under
// the names the next-volume rule asks for, and a sweep of truncated copies.
#pragma once

#include "test_list_recorder.h"

#include <filesystem>

namespace listtest {

// "*.*" is the pattern that takes every name.
inline Options Every() {
    Options o;
    o.specs = {"*.*"};
    return o;
}

inline bool IsFirstOrSingle(const testsupport::CorpusFile &f) {
    return f.firstVolume.empty() || f.firstVolume == f.path;
}

// Copies the volumes of a corpus set (the first volume, then the others in
// name order) to dir as stem.ext, stem.<letter>00, ... or from <letter>01 when
// firstNumber is 1, which is where the next-volume rule looks for them.
inline std::string CopyVolumeSet(const testsupport::TempDir &dir, const testsupport::CorpusFile &f,
                                 const std::string &ext, char letter, int firstNumber) {
    const std::filesystem::path first = f.AbsolutePath();
    std::vector<std::string> rest;
    for (const auto &e : std::filesystem::directory_iterator(first.parent_path())) {
        const std::string name = e.path().filename().string();
        if (e.path() != first && name.find(".meta.json") == std::string::npos &&
            name != "SET.meta.json")
            rest.push_back(e.path().string());
    }
    std::sort(rest.begin(), rest.end());
    testsupport::WriteBytes(dir.file("s." + ext), testsupport::ReadBytes(first.string()));
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "s.%c%02d", letter, static_cast<int>(i) + firstNumber);
        testsupport::WriteBytes(dir.file(suffix), testsupport::ReadBytes(rest[i]));
    }
    return dir.file("s." + ext);
}

// Lists copies of src cut at each length: every listing ends (totals fire),
// and no entry is listed whose header ends past the cut.
inline void ExpectTruncatedCopiesEndCleanly(const std::string &src, const std::string &ext,
                                            const std::vector<std::size_t> &lengths,
                                            std::size_t wholeEntries) {
    testsupport::TempDir dir;
    const std::string cut = dir.file("cut." + ext);
    for (std::size_t n : lengths) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        WriteTruncated(src, cut, n);
        const Listing l = List(cut, Every());
        ExpectEndsCleanly(l, wholeEntries);
        for (const Listed &e : l.entries) EXPECT_LT(static_cast<std::size_t>(e.offset), n) << e.name;
    }
}

} // namespace listtest
