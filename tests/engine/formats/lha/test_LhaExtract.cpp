// TUnLha against archives made by real tools: every LHA sample of the
// corpus and what jlha makes with each method and header level it offers
// extract byte for byte; methods the engine does not decode fail their
// entry with 25326 and never write a file; hostile names stay inside the
// destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/core/duvSysUtils.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/lha/duvUnLha.h"
#include "platform/win32/Win32Files.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

// Runs TUnLha over whole archives into throwaway folders and judges the result by what lies on
// disk afterwards. ExtractAll drives one extraction and returns an Extraction: the error codes and
// pass results a Recorder gathered, plus an index of the written files by size and CRC-32. The
// corpus tests look manifest entries up in that index, while the jlha and damage tests compare
// files byte for byte with the sources they packed. The hostile-name test drives the component
// itself, because it needs a destination one level below the folder it inspects.
struct Extraction {
    std::vector<int> errors;
    std::vector<bool> passes;
    std::multimap<std::pair<std::uint64_t, std::uint32_t>, std::string> written;   // (size, crc32) -> path
};

// The Recorder is attached before Extract, and its lists are copied out afterwards, since it lives
// only as long as this call. The archive type is checked as soon as the file is set, so a sample
// that is not recognised as LHA is named in the failure.
Extraction ExtractAll(const std::string &archive, const TempDir &out, bool createDirs = true) {
    TUnLha comp;
    Recorder rec(comp);
    comp.SetArchiveFile(win32::ToInsidePath(archive));
    EXPECT_TRUE(InArcSet(Lha_ArcType, comp.ArcType())) << archive;
    comp.SetExtractDir(out.inside());
    comp.FileSpec.Add("*.*");
    comp.ConfirmOverwrites = false;
    comp.CreateStoredDirs = createDirs;
    comp.Extract();
    Extraction x{rec.errors, rec.passes, {}};
    for (const std::string &p : Tree(out.path())) {
        // symlink_status does not follow links, so a link to a regular file is not indexed as
        // extracted content.
        if (!fs::is_regular_file(fs::symlink_status(out.file(p)))) continue;
        const auto b = ReadBytes(out.file(p));
        // The key comes from the bytes on disk, not from anything the engine reports, so a wrong
        // decode gives another key and the manifest lookup misses it. A multimap keeps files with
        // equal contents apart.
        x.written.emplace(std::make_pair(b.size(), Crc32(std::string(b.begin(), b.end()))), p);
    }
    return x;
}

TEST(LhaCorpus, EverySampleExtractsAsTheManifestSays) {
    int checked = 0;
    for (const CorpusFile &f : CorpusFilesOf("lha")) {
        SCOPED_TRACE(f.path);
        // PMarc archives (.pma) are another family that only shares the header layout.
        if (f.expected != "valid" || f.Unverified() || f.HasFeature("unsafe-name") || f.path.find("pmarc") != std::string::npos)
            continue;
        TempDir out;
        Extraction x;
        ASSERT_NO_THROW(x = ExtractAll(f.AbsolutePath(), out));
        // One flag serves the whole archive, because error codes are not tied to entry names in
        // Extraction.
        const bool unknown = std::find(x.errors.begin(), x.errors.end(), E_UNKNMETH) != x.errors.end();
        // The only errors: methods the engine does not decode.
        EXPECT_EQ(std::count(x.errors.begin(), x.errors.end(), E_UNKNMETH), static_cast<long>(x.errors.size()));
        for (const CorpusEntry &e : f.entries) {
            if (e.isDir || !e.crc) continue;
            SCOPED_TRACE(e.name);
            // The search goes by contents, so an entry is found even if its name was changed on
            // the way out; names are compared separately below.
            const auto it = x.written.find({e.size, *e.crc});
            if (it == x.written.end()) {
                EXPECT_TRUE(unknown) << "neither extracted nor reported unsupported";
                continue;
            }
            // Names are compared only if every character is printable ASCII other than space and
            // backslash (0x5C) and there is no double underscore. "A B.TXT" is left out for its
            // space, 0x20. Bytes from 0x80 up fail one of the two bounds whether char is signed or
            // not. Case is ignored.
            if (std::all_of(e.name.begin(), e.name.end(), [](char c) { return c > 0x20 && c < 0x7F && c != 0x5C; }) && e.name.find("__") == std::string::npos) {
                EXPECT_EQ(UpperCase(it->second), UpperCase(e.name));
            }
            // A matched file is used up, so two entries with the same contents need two files.
            x.written.erase(it);
            ++checked;
        }
    }
    // The filters above could skip everything and let the test pass on nothing, so at least 36
    // entries must really have been compared.
    EXPECT_GT(checked, 35);
}

// Methods that are not decoded: reported 25326, entry failed, no file left.
TEST(LhaCorpus, UndecodedMethodsAreReportedNotGuessed) {
    for (const char *name : {"lhasa-lhark04d-lh7.lzh", "lhasa-larc333-lz5.lzs", "lhasa-generated-lzs-lzs.lzs",
                             "lhasa-unlha32-lh2.lzh", "lhasa-unlha32-lh3.lzh"}) {
        SCOPED_TRACE(name);
        TempDir out;
        const Extraction x = ExtractAll(CorpusDir() + "/lha/" + name, out);
        // all_of is true for an empty list, so the check below needs at least one error to mean
        // anything.
        EXPECT_FALSE(x.errors.empty());
        EXPECT_TRUE(std::all_of(x.errors.begin(), x.errors.end(), [](int e) { return e == E_UNKNMETH; }));
        EXPECT_TRUE(std::none_of(x.passes.begin(), x.passes.end(), [](bool p) { return p; }));
        EXPECT_TRUE(x.written.empty());
    }
}

// Names that climb out, absolute names and links: nothing lands outside the
// destination and no link is made.
TEST(LhaCorpus, HostileNamesStayInside) {
    TempDir root;
    // The destination sits one level below root, so a name that climbs one step with ".." lands
    // where the walk over root at the end sees it.
    const std::string dest = root.file("dest");
    fs::create_directories(dest);
    for (const CorpusFile &f : CorpusFilesOf("lha")) {
        if (!f.HasFeature("path-traversal") && !f.HasFeature("symlink-attack") && !f.HasFeature("unsafe-name"))
            continue;
        SCOPED_TRACE(f.path);
        TUnLha comp;
        Recorder rec(comp);
        comp.SetArchiveFile(win32::ToInsidePath(f.AbsolutePath()));
        // Every sample goes into the same folder, which lets one walk after the loop cover them
        // all.
        comp.SetExtractDir(win32::ToInsidePath(dest));
        comp.FileSpec.Add("*.*");
        comp.ConfirmOverwrites = false;
        comp.CreateStoredDirs = true;
        EXPECT_NO_THROW(comp.Extract());
        // Only the "dotdot" samples must report the refused name; for the others it is enough that
        // nothing throws and nothing lands outside.
        if (f.path.find("dotdot") != std::string::npos) {
            EXPECT_NE(std::find(rec.errors.begin(), rec.errors.end(), E_INVALIDNAME), rec.errors.end());
        }
    }
    // Only the destination exists below root, and it holds no links.
    for (const std::string &p : Tree(root.path())) {
        SCOPED_TRACE(p);
        // The slash in the prefix matters: a sibling such as "dest2" would pass a test for "dest"
        // alone.
        EXPECT_TRUE(p == "dest" || p.starts_with("dest/"));
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root.file(p))));
    }
    // A file of that name may be there from elsewhere, so only one changed within the last 60
    // seconds counts. MTime is asked only when the file exists.
    EXPECT_FALSE(fs::exists("/tmp/absolute_path.txt") && MTime("/tmp/absolute_path.txt") > std::time(nullptr) - 60);
}

// jlha: every method and header level it offers.
TEST(LhaTools, JlhaArchivesExtractByteForByte) {
    ASSERT_TRUE(HaveTool("jlha"));
    TempDir src;
    std::string text, noise;
    // The numbers run 0, 919, 838 and so on, and repeat after 1000 lines, so the text compresses
    // well.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    std::uint32_t seed = 12345;
    for (int i = 0; i < 70000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this generator repeat after short periods, so the top byte is taken to
        // get data that does not compress. The unsigned arithmetic wraps by definition.
        noise += static_cast<char>(seed >> 24);
    }
    fs::create_directories(src.file("sub/deeper"));
    WriteText(src.file("text.txt"), text);
    WriteText(src.file("sub/deeper/noise.bin"), noise);
    WriteText(src.file("sub/empty.txt"), "");
    WriteText(src.file("long name with spaces and more than eight characters.txt"), text.substr(0, 5000));
    const std::vector<std::string> files = {"text.txt", "sub/deeper/noise.bin", "sub/empty.txt",
                                            "long name with spaces and more than eight characters.txt"};
    struct Case {
        const char *opts;
        bool decoded;
    };
    for (const Case c : {Case{"", true}, Case{"o5", true}, Case{"o6", true}, Case{"z", true}, Case{"o7", false}}) {
        for (const char *level : {"0", "1", "2"}) {
            SCOPED_TRACE(std::string("jlha a") + level + c.opts);
            TempDir work;
            const std::string arc = work.file("t.lzh");
            // Level and option are joined to the command letter, as in "jlha a1o5". The cd lets
            // the files be given by relative paths, which then match the paths looked up in the
            // output.
            std::string cmd = "cd " + ShellQuote(src.path()) + " && jlha a" + std::string(level) + c.opts + " " + ShellQuote(arc);
            for (const std::string &f : files) cmd += " " + ShellQuote(f);
            ASSERT_EQ(testsupport::Run(cmd + " >/dev/null 2>&1"), 0);
            TempDir out;
            const Extraction x = ExtractAll(arc, out);
            for (const std::string &f : files) {
                SCOPED_TRACE(f);
                // With an undecoded method a file may be missing, except this empty one; any file
                // that does exist must still match its source.
                const bool stored = f == "sub/empty.txt";   // jlha stores an empty file as lh0
                // jlha stores what does not compress, whatever the method asked.
                if (!c.decoded && !stored && !fs::exists(out.file(f))) continue;
                ASSERT_TRUE(fs::exists(out.file(f)));
                EXPECT_EQ(ReadBytes(out.file(f)), ReadBytes(src.file(f)));
            }
            if (c.decoded) {
                EXPECT_TRUE(x.errors.empty());
            } else {
                // The two are text.txt and the long-named file, which both hold compressible text.
                // The noise and the empty file are stored and come out even here.
                EXPECT_EQ(std::count(x.errors.begin(), x.errors.end(), E_UNKNMETH), 2);
                EXPECT_EQ(x.errors.size(), 2u);
            }
        }
    }
}

} // namespace

namespace {

// Damaged archives: each damage gives the engine's error or a failed CRC
// for the entry it hits, never a crash, an exception out of Extract or a
// file that looks complete; the entries in front of the damage come out.
TEST(LhaBadInput, DamagedArchivesFailCleanly) {
    ASSERT_TRUE(HaveTool("jlha"));
    TempDir src;
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "row " + std::to_string(i * 31 % 777) + " of the first file\n";
    WriteText(src.file("first.txt"), text);
    // The same text rotated by 5000 bytes: equal length, different contents, so the two files
    // cannot be mistaken for each other.
    WriteText(src.file("second.txt"), text.substr(5000) + text.substr(0, 5000));
    using Bytes = std::vector<std::uint8_t>;
    struct Damage {
        const char *name;
        std::function<void(Bytes &, std::size_t second)> apply;
        bool firstSurvives;
    };
    // The second argument is the offset of the second header. In it, byte 5 is the digit of the
    // method, so "-lh5-" turns into "-lhx-", and byte 10 is the top byte of the little-endian
    // packed size, so 0x7F there makes it at least 0x7F000000. Bytes 24 and 25 of the archive
    // become an extended header size of 0x0FF0, or 4080.
    const std::vector<Damage> damages = {
        {"cut inside the second header", [](Bytes &b, std::size_t s) { b.resize(s + 10); }, true},
        {"cut inside the second entry's data", [](Bytes &b, std::size_t s) { b.resize(s + 300); }, true},
        {"cut inside the first entry's data", [](Bytes &b, std::size_t) { b.resize(200); }, false},
        {"second data flipped", [](Bytes &b, std::size_t s) { for (std::size_t i = s + 80; i < b.size() - 2; i += 50) b[i] ^= 0xA5; }, true},
        {"second header size huge", [](Bytes &b, std::size_t s) { b[s] = 0xFF; b[s + 1] = 0xFF; }, true},
        {"second packed size beyond the file", [](Bytes &b, std::size_t s) { b[s + 10] = 0x7F; }, true},
        {"first extended header size past its header", [](Bytes &b, std::size_t) { b[24] = 0xF0; b[25] = 0x0F; }, false},
        {"second method unknown", [](Bytes &b, std::size_t s) { b[s + 5] = 'x'; }, true},
    };
    for (const char *level : {"0", "1", "2"}) {
        TempDir work;
        const std::string arc = work.file("t.lzh");
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && jlha a" + level + " " + ShellQuote(arc) +
                                   " first.txt second.txt >/dev/null 2>&1"),
                  0);
        const Bytes good = ReadBytes(arc);
        const TLhaReadAt at = [&](std::uint64_t o, void *buf, std::uint32_t n) {
            // Comparing n with what is left avoids a sum that could wrap: with 100 bytes, offset
            // 90 and n 20, 20 > 10 refuses the read. The offset test must come first, or the
            // unsigned subtraction would wrap.
            if (o > good.size() || n > good.size() - o) return false;
            std::copy(good.begin() + static_cast<long>(o), good.begin() + static_cast<long>(o + n), static_cast<std::uint8_t *>(buf));
            return true;
        };
        TLhaHeader first;
        // Next of the first header is where the second begins; it is read from the undamaged
        // bytes, before any patch.
        ASSERT_EQ(ReadLhaHeader(at, 0, good.size(), first), TLhaReadResult::lrOk);
        for (const Damage &d : damages) {
            // Bytes 24 and 25 hold the extended header size only in a level-2 header, so this
            // damage is skipped for the other levels.
            if (std::string(d.name).starts_with("first extended") && std::string(level) != "2") continue;
            SCOPED_TRACE(std::string("level ") + level + ": " + d.name);
            // Each damage starts from a fresh copy, so they do not add up although the same
            // archive file is overwritten.
            Bytes bad = good;
            d.apply(bad, static_cast<std::size_t>(first.Next));
            WriteBytes(arc, bad);
            TempDir out;
            Extraction x;
            EXPECT_NO_THROW(x = ExtractAll(arc, out));
            // Something says what went wrong.
            const bool failed = !x.errors.empty() || std::find(x.passes.begin(), x.passes.end(), false) != x.passes.end();
            EXPECT_TRUE(failed);
            // This checks both ways: a first file that was itself damaged must not be there.
            EXPECT_EQ(fs::exists(out.file("first.txt")), d.firstSurvives);
            if (d.firstSurvives) {
                EXPECT_EQ(ReadBytes(out.file("first.txt")), ReadBytes(src.file("first.txt")));
            }
            // No damaged second file is left looking complete.
            EXPECT_FALSE(fs::exists(out.file("second.txt")));
        }
    }
}

// The corpus's truncated sample: an error, no file.
TEST(LhaBadInput, TruncatedSampleReportsAnError) {
    TempDir out;
    const Extraction x = ExtractAll(CorpusDir() + "/lha/lhasa-regression-truncated.lzh", out);
    // Fails only when there is neither an error code nor a failed entry; either one is report
    // enough.
    EXPECT_FALSE(x.errors.empty() && std::count(x.passes.begin(), x.passes.end(), false) == 0);
    EXPECT_TRUE(x.written.empty());
}

} // namespace
