// Every ZIP and JAR of the sample corpus extracts as its MANIFEST says: each
// expected file comes out with its size and CRC (matched by content, since
// the verifying tool and this platform decode non-UTF-8 names differently,
// and by path where the name is plain ASCII). Split sets are extracted from
// their last file; the other files of a set list no entries of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/core/duvSysUtils.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/zip/duvUnZIP.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

std::string Backslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

bool Ascii(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F && c != '\\'; });
}

TEST(UnZipCorpus, EveryArchiveExtractsAsTheManifestSays) {
    int checked = 0;
    for (const std::string format : {"zip", "jar"}) {
        for (const CorpusFile &f : CorpusFilesOf(format)) {
            SCOPED_TRACE(f.path);
            TempDir out;
            TUnZip comp;
            Recorder rec(comp);
            comp.SetArchiveFile(win32::ToInsidePath(f.AbsolutePath()));
            comp.SetExtractDir(out.inside());
            comp.FileSpec.Add("*.*");
            comp.ConfirmOverwrites = false;
            if (!f.password.empty()) comp.Passwords.Add(f.password);
            try {
                comp.Extract();
            } catch (const E_RAISE &e) {
                // only a file that is no archive of its own may refuse (a middle part of a set)
                EXPECT_FALSE(f.firstVolume.empty()) << e.what();
                continue;
            }
            if (f.expected != "valid" || f.entries.empty()) continue;
            const bool aes = f.HasFeature("aes");

            // What was written: size and CRC of each file, by path.
            std::multimap<std::pair<std::uint64_t, std::uint32_t>, std::string> written;
            for (const std::string &p : Tree(out.path())) {
                if (!fs::is_regular_file(out.file(p))) continue;
                const auto b = ReadBytes(out.file(p));
                written.emplace(std::make_pair(b.size(), Crc32(std::string(b.begin(), b.end()))), p);
            }
            std::vector<std::string> unknown;
            for (std::size_t i = 0; i < rec.errors.size(); ++i)
                if (rec.errors[i] == E_UNKNMETH) unknown.push_back(rec.errorFiles[i]);
            for (const CorpusEntry &e : f.entries) {
                if (e.isDir || !e.crc) continue;
                SCOPED_TRACE(e.name);
                const auto it = written.find({e.size, *e.crc});
                // Methods this system does not read (Deflate64, BZIP2, LZMA)
                // fail their entry with 25326, naming it.
                if (it == written.end() &&
                    std::any_of(unknown.begin(), unknown.end(), [&](const std::string &n) {
                        return ExtractFileName(n) == ExtractFileName(Backslashes(e.name));
                    }))
                    continue;
                if (aes) {
                    // The AES cipher is not one this system reads: the entry fails, loudly.
                    EXPECT_EQ(it, written.end());
                    continue;
                }
                ASSERT_NE(it, written.end());
                if (Ascii(e.name)) {
                    EXPECT_EQ(it->second, e.name);
                }
                written.erase(it);
                ++checked;
            }
            if (aes) {
                EXPECT_FALSE(rec.errors.empty() && std::count(rec.passes.begin(), rec.passes.end(), true) ==
                                                       static_cast<long>(rec.passes.size()));
            } else {
                EXPECT_EQ(std::count(rec.errors.begin(), rec.errors.end(), E_UNKNMETH),
                          static_cast<long>(rec.errors.size()));
                EXPECT_EQ(std::count(rec.passes.begin(), rec.passes.end(), false),
                          static_cast<long>(unknown.size()));
            }
        }
    }
    EXPECT_GT(checked, 50);
}

} // namespace
