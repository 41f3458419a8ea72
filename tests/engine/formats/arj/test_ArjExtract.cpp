// TUnArj against archives made by real tools: every ARJ sample of the
// corpus and what arj makes here (methods 0 to 4, -jm, garbled, volume
// sets, paths, comments) extract byte for byte; the mends of the extractor
// (extended headers, long names, header CRCs and the end marker, volumes
// decided from their own headers, no output before the password holds,
// Unix times) each have their case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/core/duvSysUtils.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/arj/duvUnArj.h"
#include "engine/listing/duvVovOR.h"
#include "engine/listing/duvZipCheck.h"
#include "platform/win32/Win32Files.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Extraction {
    std::vector<int> errors;
    std::vector<bool> passes;
    std::vector<std::string> ends;
    std::vector<std::string> volumes;   // asked for
    int passwordQuestions = 0;
    std::int32_t count = 0;
    std::multimap<std::pair<std::uint64_t, std::uint32_t>, std::string> written;   // (size, crc32) -> path
};

struct Options {
    std::vector<std::string> specs = {"*.*"};
    std::vector<std::string> answers;   // typed passwords, in order; then refused
    std::string password;               // in Passwords before the run
    bool answerVolumes = true;
    bool verify = false;                // ExtractToVerify instead of Extract
};

Extraction ExtractAll(const std::string &archive, const TempDir &out, const Options &o = {}) {
    TUnArj comp;
    Recorder rec(comp);
    Extraction x;
    comp.SetArchiveFile(win32::ToInsidePath(archive));
    EXPECT_TRUE(InArcSet(Arj_ArcType, comp.ArcType())) << archive;
    comp.SetExtractDir(out.inside());
    for (const std::string &s : o.specs) comp.FileSpec.Add(s);
    comp.ConfirmOverwrites = false;
    comp.CreateStoredDirs = true;
    if (!o.password.empty()) comp.Passwords.Add(o.password);
    std::size_t next = 0;
    comp.OnGetPassword = [&](TObject *, const std::string &, std::string &password, bool &tryAgain) {
        ++x.passwordQuestions;
        tryAgain = next < o.answers.size();
        if (tryAgain) password = o.answers[next++];
    };
    comp.OnNextVolume = [&](TObject *, std::string &volume, const std::string &, bool exists, bool &cancel) {
        x.volumes.push_back(volume);
        cancel = !(o.answerVolumes && exists);
    };
    x.count = o.verify ? comp.ExtractToVerify() : comp.Extract();
    x.errors = rec.errors;
    x.passes = rec.passes;
    x.ends = rec.ends;
    for (const std::string &p : Tree(out.path())) {
        if (!fs::is_regular_file(fs::symlink_status(out.file(p)))) continue;
        const auto b = ReadBytes(out.file(p));
        x.written.emplace(std::make_pair(b.size(), Crc32(std::string(b.begin(), b.end()))), p);
    }
    return x;
}

// The volumes of a corpus set under names the next-volume rule finds (s.arj, s.a01 ...).
std::string CopySet(const TempDir &dir, const CorpusFile &f) {
    const fs::path first = f.AbsolutePath();
    std::vector<std::string> rest;
    for (const auto &e : fs::directory_iterator(first.parent_path())) {
        const std::string name = e.path().filename().string();
        if (e.path() != first && name.find(".meta.json") == std::string::npos && name != "SET.meta.json")
            rest.push_back(e.path().string());
    }
    std::sort(rest.begin(), rest.end());
    WriteBytes(dir.file("s.arj"), ReadBytes(first.string()));
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "s.a%02d", static_cast<int>(i) + 1);
        WriteBytes(dir.file(suffix), ReadBytes(rest[i]));
    }
    return dir.file("s.arj");
}

std::string Noise(std::size_t n, std::uint32_t seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += static_cast<char>(seed >> 24);
    }
    return s;
}

std::string Text(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    return s;
}

// The offsets of the headers of an ARJ file (main header first).
std::vector<std::size_t> HeaderOffsets(const Bytes &b) {
    std::vector<std::size_t> at;
    std::size_t p = 0;
    for (bool main = true; p + 4 <= b.size(); main = false) {
        const std::size_t size = b[p + 2] | b[p + 3] << 8;
        if (size == 0) break;
        at.push_back(p);
        std::size_t q = p + 4 + size + 4;
        while (q + 2 <= b.size()) {
            const std::size_t ext = b[q] | b[q + 1] << 8;
            q += 2;
            if (ext == 0) break;
            q += ext + 4;
        }
        const std::size_t packed = main ? 0 : (b[p + 16] | b[p + 17] << 8 | b[p + 18] << 16 | std::size_t{b[p + 19]} << 24);
        p = q + packed;
    }
    return at;
}

// An ARJ archive of stored entries built here (for names no tool writes).
Bytes BuildArj(const std::vector<std::pair<std::string, std::string>> &entries) {
    Bytes out;
    const auto header = [&](std::uint8_t type, const std::string &name, const std::string &data) {
        Bytes b = {30, 11, 1, 0, 0x10, 0, type, 0};
        const auto add32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        add32(0x5A8E6000);
        add32(static_cast<std::uint32_t>(data.size()));
        add32(static_cast<std::uint32_t>(data.size()));
        add32(type == 2 ? 0 : Crc32(data));
        b.insert(b.end(), {0, 0, 0x20, 0, 0, 0});
        b.insert(b.end(), name.begin(), name.end());
        b.insert(b.end(), {0, 0});
        out.insert(out.end(), {0x60, 0xEA, static_cast<std::uint8_t>(b.size()), static_cast<std::uint8_t>(b.size() >> 8)});
        out.insert(out.end(), b.begin(), b.end());
        std::uint32_t crc = CRC_MASK;
        Crc32_buf(b.data(), b.size(), crc);
        crc ^= CRC_MASK;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
        out.insert(out.end(), {0, 0});
        out.insert(out.end(), data.begin(), data.end());
    };
    header(2, "built.arj", "");
    for (const auto &[name, data] : entries) header(0, name, data);
    out.insert(out.end(), {0x60, 0xEA, 0, 0});
    return out;
}

void FixHeaderCrc(Bytes &b, std::size_t header) {
    const std::size_t size = b[header + 2] | b[header + 3] << 8;
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(b.data() + header + 4, size, crc);
    Put32(b, header + 4 + size, crc ^ CRC_MASK);
}

TEST(ArjCorpus, EverySampleExtractsAsTheManifestSays) {
    int checked = 0;
    for (const CorpusFile &f : CorpusFilesOf("arj")) {
        if (!f.firstVolume.empty() && f.firstVolume != f.path) continue;
        if (f.expected != "valid" || f.Unverified()) continue;
        SCOPED_TRACE(f.path);
        TempDir work, out;
        const std::string path = f.HasFeature("multi-volume") ? CopySet(work, f) : f.AbsolutePath();
        Options o;
        o.password = f.password;
        Extraction x;
        ASSERT_NO_THROW(x = ExtractAll(path, out, o));
        EXPECT_TRUE(x.errors.empty()) << x.errors.size() << " first " << (x.errors.empty() ? 0 : x.errors[0]);
        EXPECT_EQ(x.passwordQuestions, 0);
        for (const CorpusEntry &e : f.entries) {
            if (e.isDir || !e.crc) continue;
            SCOPED_TRACE(e.name);
            const auto it = x.written.find({e.size, *e.crc});
            ASSERT_NE(it, x.written.end());
            EXPECT_EQ(UpperCase(it->second), UpperCase(e.name));
            x.written.erase(it);
            ++checked;
        }
        EXPECT_TRUE(x.written.empty());
    }
    EXPECT_GE(checked, 35);
}

// The damaged sample: errors, no crash, no file that looks complete.
TEST(ArjCorpus, DamagedSampleFailsCleanly) {
    TempDir out;
    Extraction x;
    ASSERT_NO_THROW(x = ExtractAll(CorpusDir() + "/arj/commons-zero_sized_headers-fail.arj", out));
    EXPECT_FALSE(x.errors.empty());
    EXPECT_TRUE(x.written.empty());
}

// A name of more than 2000 bytes is read whole (the test writes nothing, as
// no file system takes such a name) and is the name the listing shows.
TEST(ArjMends, NamesRunToTheEndOfTheBasicHeader) {
    const std::string arc = CorpusDir() + "/arj/commons-long-name.arj";
    TempDir out;
    Options o;
    o.verify = true;
    const Extraction x = ExtractAll(arc, out, o);
    ASSERT_EQ(x.ends.size(), 1u);
    EXPECT_GT(x.ends[0].size(), 2000u);
    EXPECT_EQ(x.ends[0], std::string(x.ends[0].size(), 'a'));
    TVovOR v;
    v.FileSpec.Add("*.*");
    std::vector<std::string> listed;
    v.OnRead = [&](TObject *, std::int32_t, std::int32_t) { listed.push_back(v.FileName()); };
    v.SetArchiveFile(win32::ToInsidePath(arc));
    ASSERT_TRUE(v.Activate());
    EXPECT_EQ(listed, x.ends);
}

// arj's methods, paths, -jm, a text file and a comment: byte for byte.
TEST(ArjTools, ArjArchivesExtractByteForByte) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src;
    fs::create_directories(src.file("sub/deeper"));
    WriteText(src.file("text.txt"), Text(4000));
    WriteText(src.file("sub/deeper/noise.bin"), Noise(70000, 7));
    WriteText(src.file("sub/empty.txt"), "");
    WriteText(src.file("runs.bin"), std::string(100000, 'r') + Text(100) + std::string(300, '\0'));
    WriteText(src.file("a rather long name with spaces.txt"), Text(300));
    const std::vector<std::string> files = {"text.txt", "sub/deeper/noise.bin", "sub/empty.txt", "runs.bin",
                                            "a rather long name with spaces.txt"};
    for (const char *opts : {"-m0", "-m1", "-m2", "-m3", "-m4", "-jm", "-m4 -jm", "-m1 -t1"}) {
        SCOPED_TRACE(opts);
        TempDir work, out;
        const std::string arc = work.file("t.arj");
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -r -y " + opts + " " + ShellQuote(arc) +
                      " >/dev/null 2>&1"),
                  0);
        const Extraction x = ExtractAll(arc, out);
        EXPECT_TRUE(x.errors.empty());
        EXPECT_EQ(x.count, static_cast<std::int32_t>(files.size()));
        for (const std::string &f : files) {
            SCOPED_TRACE(f);
            ASSERT_TRUE(fs::exists(out.file(f)));
            EXPECT_EQ(ReadBytes(out.file(f)), ReadBytes(src.file(f)));
        }
        // The integrity tester runs the same extractor through its table.
        TZipCheck check;
        std::vector<bool> verdicts;
        check.OnStatus = [&](TObject *, const std::string &, bool pass) { verdicts.push_back(pass); };
        check.FileSpec.Add("*.*");
        check.SetArchiveFile(win32::ToInsidePath(arc));
        check.Activate();
        EXPECT_EQ(verdicts, std::vector<bool>(files.size(), true));
    }
}

// Archive and file comments (arj -z and "arj c -jz") lie in the basic
// headers: the entries come out the same.
TEST(ArjTools, CommentsLeaveTheEntriesAsTheyAre) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src, work, out;
    WriteText(src.file("a.txt"), Text(300));
    WriteText(src.file("b.bin"), Noise(5000, 21));
    WriteText(work.file("cmt.txt"), "a comment of two lines\nthe second\n");
    const std::string arc = ShellQuote(work.file("c.arj"));
    const std::string cmt = ShellQuote(work.file("cmt.txt"));
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -y -z" + cmt + " " + arc +
                               " a.txt b.bin >/dev/null 2>&1 && arj c -y " + arc + " a.txt b.bin -jz" + cmt +
                               " >/dev/null 2>&1"),
              0);
    const Extraction x = ExtractAll(work.file("c.arj"), out);
    EXPECT_TRUE(x.errors.empty());
    EXPECT_EQ(ReadBytes(out.file("a.txt")), ReadBytes(src.file("a.txt")));
    EXPECT_EQ(ReadBytes(out.file("b.bin")), ReadBytes(src.file("b.bin")));
}

// A file whose date has odd seconds, archived by arj on this platform (Unix
// times): the extracted file gets its date back, within the 2 seconds of a
// DOS date.
TEST(ArjMends, UnixTimesGiveTheRightDates) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src, work, out;
    WriteText(src.file("dated.txt"), Text(50));
    ASSERT_EQ(testsupport::Run("touch -d '2003-07-08 09:10:11' " + ShellQuote(src.file("dated.txt"))), 0);
    const std::int64_t want = MTime(src.file("dated.txt"));
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -y " + ShellQuote(work.file("d.arj")) +
                  " dated.txt >/dev/null 2>&1"),
              0);
    ExtractAll(work.file("d.arj"), out);
    const std::int64_t got = MTime(out.file("dated.txt"));
    EXPECT_LE(std::llabs(got - want), 2) << got << " " << want;
}

// Garbled entries: the right password extracts; wrong ones write nothing,
// are asked again, and never destroy a file that is there.
TEST(ArjGarbled, WrongPasswordsLeaveNothingRightOneExtracts) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src, work;
    WriteText(src.file("secret.txt"), Text(2000));
    WriteText(src.file("plain.bin"), Noise(20000, 3));
    for (const char *method : {"-m0", "-m1", "-m4"}) {
        SCOPED_TRACE(method);
        const std::string arc = work.file(std::string("g") + (method + 2) + ".arj");
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -y -gsesame " + method + " " + ShellQuote(arc) +
                      " secret.txt plain.bin >/dev/null 2>&1"),
                  0);
        {   // wrong, then right: asked twice, extracted
            TempDir out;
            Options o;
            o.answers = {"wrong", "sesame"};
            const Extraction x = ExtractAll(arc, out, o);
            EXPECT_EQ(x.passwordQuestions, 2);
            EXPECT_EQ(ReadBytes(out.file("secret.txt")), ReadBytes(src.file("secret.txt")));
            EXPECT_EQ(ReadBytes(out.file("plain.bin")), ReadBytes(src.file("plain.bin")));
            EXPECT_EQ(std::count(x.errors.begin(), x.errors.end(), E_INVALIDPASSWORD), 1);
        }
        {   // only wrong ones: no file at all, an existing one untouched
            TempDir out;
            WriteText(out.file("secret.txt"), "keep me");
            Options o;
            o.answers = {"wrong", "also wrong", "still wrong"};
            const Extraction x = ExtractAll(arc, out, o);
            EXPECT_EQ(x.passwordQuestions, 3);   // PasswordAttempts, then given up for the run
            EXPECT_EQ(ReadBytes(out.file("secret.txt")), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
            EXPECT_FALSE(fs::exists(out.file("plain.bin")));
            EXPECT_EQ(x.passes, std::vector<bool>(2, false));
            EXPECT_EQ(x.count, 0);
        }
        {   // the password from Passwords: no question
            TempDir out;
            Options o;
            o.password = "sesame";
            const Extraction x = ExtractAll(arc, out, o);
            EXPECT_EQ(x.passwordQuestions, 0);
            EXPECT_EQ(x.passes, std::vector<bool>(2, true));
        }
    }
}

// Volume sets made by arj: a file split over volumes comes out whole; an
// entry that lies only in a later volume is reached when it alone is asked
// for; a refused volume fails the file it would finish and leaves no part.
TEST(ArjVolumes, SetsExtractWholeAndLaterEntriesAreReached) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src, work;
    WriteText(src.file("big.bin"), Noise(60000, 11));
    WriteText(src.file("first.txt"), Text(200));
    WriteText(src.file("last.txt"), Text(900));
    for (const char *method : {"-m0", "-m1", "-m4"}) {
        SCOPED_TRACE(method);
        for (const auto &p : fs::directory_iterator(work.path())) fs::remove(p.path());
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -y -v20k " + method + " " +
                      ShellQuote(work.file("m.arj")) + " first.txt big.bin last.txt >/dev/null 2>&1"),
                  0);
        ASSERT_TRUE(fs::exists(work.file("m.a02")));
        {
            TempDir out;
            const Extraction x = ExtractAll(work.file("m.arj"), out);
            EXPECT_TRUE(x.errors.empty());
            EXPECT_EQ(x.passes, std::vector<bool>(3, true));
            for (const char *f : {"first.txt", "big.bin", "last.txt"})
                EXPECT_EQ(ReadBytes(out.file(f)), ReadBytes(src.file(f))) << f;
        }
        {
            TempDir out;
            Options o;
            o.specs = {"last.txt"};
            const Extraction x = ExtractAll(work.file("m.arj"), out, o);
            EXPECT_EQ(x.passes, std::vector<bool>{true});
            EXPECT_EQ(ReadBytes(out.file("last.txt")), ReadBytes(src.file("last.txt")));
            EXPECT_FALSE(fs::exists(out.file("big.bin")));
        }
        {
            TempDir out;
            Options o;
            o.specs = {"big.bin"};
            o.answerVolumes = false;
            const Extraction x = ExtractAll(work.file("m.arj"), out, o);
            EXPECT_EQ(x.volumes.size(), 1u);
            EXPECT_EQ(x.passes, std::vector<bool>{false});
            EXPECT_FALSE(fs::exists(out.file("big.bin")));
        }
    }
}

// Extended headers are skipped by their sizes: a copy with one spliced in
// after each file header's CRC extracts the same.
TEST(ArjMends, ExtendedHeadersAreSkippedBySize) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src, work;
    WriteText(src.file("one.txt"), Text(500));
    WriteText(src.file("two.bin"), Noise(3000, 5));
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -y " + ShellQuote(work.file("e.arj")) +
                  " one.txt two.bin >/dev/null 2>&1"),
              0);
    Bytes b = ReadBytes(work.file("e.arj"));
    const std::vector<std::size_t> at = HeaderOffsets(b);
    ASSERT_EQ(at.size(), 3u);
    for (std::size_t i = at.size(); i-- > 1;) {   // from the back, so the offsets stay right
        const std::size_t size = b[at[i] + 2] | b[at[i] + 3] << 8;
        const std::size_t ext = at[i] + 4 + size + 4;
        const Bytes extra = {7, 0, 'x', 't', 'r', 'a', '!', '!', '!', 1, 2, 3, 4};   // size 7, data, CRC
        b.insert(b.begin() + static_cast<long>(ext), extra.begin(), extra.end());
    }
    WriteBytes(work.file("e.arj"), b);
    TempDir out;
    const Extraction x = ExtractAll(work.file("e.arj"), out);
    EXPECT_TRUE(x.errors.empty());
    EXPECT_EQ(ReadBytes(out.file("one.txt")), ReadBytes(src.file("one.txt")));
    EXPECT_EQ(ReadBytes(out.file("two.bin")), ReadBytes(src.file("two.bin")));
}

// A header that fails its CRC ends the walk with 25110 after the entries in
// front of it; the end marker ends the walk, whatever follows it.
TEST(ArjMends, HeaderCrcAndEndMarkerEndTheWalk) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src, work;
    WriteText(src.file("a.txt"), Text(100));
    WriteText(src.file("b.txt"), Text(200));
    WriteText(src.file("c.txt"), Text(300));
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -y " + ShellQuote(work.file("w.arj")) +
                  " a.txt b.txt c.txt >/dev/null 2>&1"),
              0);
    const Bytes good = ReadBytes(work.file("w.arj"));
    const std::vector<std::size_t> at = HeaderOffsets(good);
    ASSERT_EQ(at.size(), 4u);
    {
        Bytes b = good;
        b[at[2] + 20] ^= 0x40;   // the second file's packed size, CRC left as it was
        WriteBytes(work.file("bad.arj"), b);
        TempDir out;
        const Extraction x = ExtractAll(work.file("bad.arj"), out);
        EXPECT_EQ(x.errors, std::vector<int>{E_BADFILEHEADER});
        EXPECT_EQ(x.passes, std::vector<bool>{true});
        EXPECT_TRUE(fs::exists(out.file("a.txt")));
        EXPECT_FALSE(fs::exists(out.file("b.txt")));
        EXPECT_FALSE(fs::exists(out.file("c.txt")));
    }
    {
        // The end marker moved in front of the third file: the file after it
        // is not an entry, though its header holds.
        Bytes b(good.begin(), good.begin() + static_cast<long>(at[3]));
        b.insert(b.end(), {0x60, 0xEA, 0, 0});
        b.insert(b.end(), good.begin() + static_cast<long>(at[3]), good.end());
        WriteBytes(work.file("end.arj"), b);
        TempDir out;
        const Extraction x = ExtractAll(work.file("end.arj"), out);
        EXPECT_TRUE(x.errors.empty());
        EXPECT_EQ(x.passes, std::vector<bool>(2, true));
        EXPECT_FALSE(fs::exists(out.file("c.txt")));
    }
    {
        // A damaged fixed part whose CRC was made to hold still must name
        // something inside the header.
        Bytes b = good;
        b[at[1] + 4] = 0xFF;   // first header size beyond the basic header
        FixHeaderCrc(b, at[1]);
        WriteBytes(work.file("first.arj"), b);
        TempDir out;
        const Extraction x = ExtractAll(work.file("first.arj"), out);
        EXPECT_EQ(x.errors, std::vector<int>{E_BADFILEHEADER});
        EXPECT_TRUE(x.written.empty());
    }
}

// Damaged data: every cut and flip ends in an error or a failed CRC, never
// in a crash, and leaves no file that looks complete.
TEST(ArjBadInput, CutAndFlippedCopiesFailCleanly) {
    ASSERT_TRUE(HaveTool("arj"));
    TempDir src, work;
    WriteText(src.file("a.txt"), Text(3000));
    for (const char *method : {"-m1", "-m4"}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arj a -y " + method + " " +
                      ShellQuote(work.file("c.arj")) + " a.txt >/dev/null 2>&1"),
                  0);
        const Bytes good = ReadBytes(work.file("c.arj"));
        const std::vector<std::size_t> at = HeaderOffsets(good);
        ASSERT_EQ(at.size(), 2u);
        const std::size_t data = at[1] + 4 + (good[at[1] + 2] | good[at[1] + 3] << 8) + 4 + 2;
        for (std::size_t cut : {data + 10, data + 200, good.size() - 5}) {
            Bytes b(good.begin(), good.begin() + static_cast<long>(cut));
            WriteBytes(work.file("x.arj"), b);
            TempDir out;
            Extraction x;
            ASSERT_NO_THROW(x = ExtractAll(work.file("x.arj"), out));
            EXPECT_FALSE(x.errors.empty());
            EXPECT_TRUE(x.written.empty());
        }
        for (std::size_t flip = data + 3; flip < good.size() - 8; flip += 97) {
            Bytes b = good;
            b[flip] ^= 0x5A;
            WriteBytes(work.file("x.arj"), b);
            TempDir out;
            Extraction x;
            ASSERT_NO_THROW(x = ExtractAll(work.file("x.arj"), out));
            EXPECT_EQ(x.passes, std::vector<bool>{false});
            EXPECT_TRUE(x.written.empty());
        }
    }
}

// Names that climb out or are absolute stay inside the destination (the
// rules of ZIP extraction); names that are UTF-8 stay UTF-8, others are OEM.
TEST(ArjMends, UnsafeNamesStayInsideAndCharacterSetsHold) {
    TempDir root, work;
    const std::string dest = root.file("dest");
    fs::create_directories(dest);
    WriteBytes(work.file("h.arj"), BuildArj({{"../up.txt", "up"},
                                             {"/abs.txt", "abs"},
                                             {"sub/../../x.txt", "x"},
                                             {"ok/caf\xc3\xa9.txt", "utf8"},
                                             {"oem\x84.txt", "oem"}}));
    TUnArj comp;
    Recorder rec(comp);
    comp.SetArchiveFile(win32::ToInsidePath(work.file("h.arj")));
    comp.SetExtractDir(win32::ToInsidePath(dest));
    comp.FileSpec.Add("*.*");
    comp.ConfirmOverwrites = false;
    EXPECT_NO_THROW(comp.Extract());
    EXPECT_EQ(std::count(rec.errors.begin(), rec.errors.end(), E_INVALIDNAME), 2);
    for (const std::string &p : Tree(root.path())) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(p == "dest" || p.starts_with("dest/"));
    }
    EXPECT_TRUE(fs::exists(dest + "/abs.txt"));
    EXPECT_TRUE(fs::exists(dest + "/ok/caf\xc3\xa9.txt"));
    EXPECT_TRUE(fs::exists(dest + "/oem\xc3\xa4.txt"));   // 84 hex is \xe4 in code page 437
}

} // namespace
