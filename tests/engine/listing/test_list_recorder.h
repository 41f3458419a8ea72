// What the format listing tests share: run TVovOR over a file and record every
// reported entry with its per-entry values, the errors raised and the totals,
// plus the corpus comparison and a few byte-building helpers for fixtures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/duvBytes.h"
#include "engine/listing/duvVovOR.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

namespace listtest {

struct Listed {
    std::string name;   // FileName with '/' separators
    std::uint32_t packed = 0, unpacked = 0, crc = 0;
    TDateTime date = 0;
    std::string method;
    std::uint16_t methodCode = 0;
    std::uint32_t externalAttr = 0;
    bool encrypted = false;
    std::int32_t offset = 0, filenum = 0;
};

struct Listing {
    bool ok = false;
    TArcType type = atNA;
    std::vector<Listed> entries;
    std::vector<std::string> readFiles;   // every OnReadFile
    std::vector<std::int32_t> errors;
    bool totalsFired = false;
    std::int32_t totalFiles = -1, totalPacked = 0, totalUnpacked = 0;
    std::vector<std::string> volumesAsked;

    const Listed *Find(const std::string &name) const {
        for (const Listed &e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }
    // The entry of that name; a test failure naming it (not a crash) when
    // the listing lacks it, e.g. because a sample is missing.
    const Listed &Get(const std::string &name) const {
        if (const Listed *e = Find(name)) return *e;
        ADD_FAILURE() << "no entry \"" << name << "\" in the listing";
        static const Listed missing;
        return missing;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (const Listed &e : entries) n.push_back(e.name);
        return n;
    }
};

inline std::string Inside(const std::string &outside) {
    std::string s = outside;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

inline std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

struct Options {
    bool showDirs = false;
    std::vector<std::string> specs = {"*.*"};
    bool translateOem = true;
    bool answerVolumes = true;   // find the asked-for volume (case-insensitively)
};

// Lists the file at an outside path.
inline Listing List(const std::string &outsidePath, const Options &opt = {}) {
    Listing r;
    if (!std::filesystem::exists(outsidePath)) {
        ADD_FAILURE() << "sample missing: " << outsidePath;
        return r;
    }
    TVovOR v;
    v.ShowEmptyDirs = opt.showDirs;
    v.TranslateOemChar = opt.translateOem;
    for (const std::string &s : opt.specs) v.FileSpec.Add(s);
    v.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &,
                    std::int32_t code) { r.errors.push_back(code); };
    v.OnReadFile = [&](TObject *, const std::string &n) { r.readFiles.push_back(Slashes(n)); };
    v.OnRead = [&](TObject *, std::int32_t offset, std::int32_t filenum) {
        Listed e;
        e.name = Slashes(v.FileName());
        e.packed = v.PackedSize;
        e.unpacked = v.UnpackedSize;
        e.crc = v.FileCrc;
        e.date = v.Date;
        e.method = v.MethodText;
        e.methodCode = v.MethodCode;
        e.externalAttr = v.ExternalAttr;
        e.encrypted = v.Encrypted;
        e.offset = offset;
        e.filenum = filenum;
        r.entries.push_back(e);
    };
    v.OnTotals = [&](TObject *, std::int32_t unpack, std::int32_t pack, std::int32_t,
                     std::int32_t files) {
        r.totalsFired = true;
        r.totalFiles = files;
        r.totalPacked = pack;
        r.totalUnpacked = unpack;
    };
    v.OnNextVolume = [&](TObject *, std::string &name, const std::string &, bool exists,
                         bool &cancel) {
        r.volumesAsked.push_back(name);
        cancel = !opt.answerVolumes;
        if (exists || cancel) return;
        // Cabinets name their successors as their maker spelled them.
        const std::filesystem::path want(Slashes(name));
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(want.parent_path(), ec)) {
            std::string a = f.path().filename().string(), b = want.filename().string();
            std::transform(a.begin(), a.end(), a.begin(), ::tolower);
            std::transform(b.begin(), b.end(), b.begin(), ::tolower);
            if (a == b) {
                name = Inside(f.path().string());
                return;
            }
        }
        cancel = true;
    };
    v.SetArchiveFile(Inside(outsidePath));
    r.type = v.ArcType();
    r.ok = v.Activate();
    return r;
}

// The corpus rule: every manifest entry is listed (names compared with '/'),
// with its size; CRCs only when the format stores the manifest's CRC.
struct CorpusCheck {
    bool compareSizes = true;
    bool compareCrc = false;
    // Names of entries to leave out, with the reason in the caller's table.
    std::vector<std::string> skipNames = {};
};

inline void ExpectListsManifest(const testsupport::CorpusFile &f, const Listing &l,
                                const CorpusCheck &check) {
    SCOPED_TRACE(f.path);
    for (const testsupport::CorpusEntry &m : f.entries) {
        const std::string name = Slashes(m.name);
        if (std::find(check.skipNames.begin(), check.skipNames.end(), name) !=
            check.skipNames.end())
            continue;
        const Listed *e = l.Find(name);
        ASSERT_NE(e, nullptr) << "missing entry " << name;
        if (check.compareSizes) {
            EXPECT_EQ(e->unpacked, static_cast<std::uint32_t>(m.size)) << name;
        }
        if (check.compareCrc && m.crc) {
            EXPECT_EQ(e->crc, *m.crc) << name;
        }
    }
}

// A damaged file: the listing ends (no crash, no hang) with an error or short.
// Detection may already turn it away (an error and no walk).
inline void ExpectEndsCleanly(const Listing &l, std::size_t validEntries) {
    if (l.ok) {
        EXPECT_TRUE(l.totalsFired);
    } else {
        EXPECT_FALSE(l.errors.empty());
    }
    EXPECT_TRUE(!l.ok || !l.errors.empty() || l.entries.size() <= validEntries);
}

// Writes the first n bytes of a file to another.
inline void WriteTruncated(const std::string &from, const std::string &to, std::size_t n) {
    std::vector<std::uint8_t> b = testsupport::ReadBytes(from);
    b.resize(std::min(n, b.size()));
    testsupport::WriteBytes(to, b);
}

// Little-endian appenders for fixtures.
inline void Put8(std::vector<std::uint8_t> &b, std::uint8_t v) { b.push_back(v); }
inline void Put16(std::vector<std::uint8_t> &b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
inline void PutText(std::vector<std::uint8_t> &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
}

// A DOS date-time from its parts.
inline std::uint32_t DosDateTime(int y, int mo, int d, int h, int mi, int s) {
    return static_cast<std::uint32_t>(((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) |
                                      (mi << 5) | (s / 2));
}

inline bool SameSecond(TDateTime a, TDateTime b) { return std::abs(a - b) * 86400.0 < 0.5; }

} // namespace listtest
