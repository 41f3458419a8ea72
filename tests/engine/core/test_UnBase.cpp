// The extraction framework (TUnBase) driven through the ZIP extractor on
// archives of stored entries: the overwrite protocol, the file-specification test,
// the outputs other than disk files, dates, attributes and the CRC verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/duvSysUtils.h"
#include "engine/zip/duvUnZIP.h"
#include "support/TestSupport.h"
#include "test_UnBase_Util.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

// Each test writes a small ZIP archive into a temporary folder, runs a TUnZip on it and compares
// the returned count, the output and the events with what the entries should give. Make must come
// first in the fixture tests: it creates the archive, opens it and selects every entry, after
// which a test may change options or handlers before extracting. The recorder listens to the same
// component for errors and end-of-entry verdicts. Tests that need several runs with clean state,
// or a component without the recorder's handlers, build their own TUnZip.
class UnBaseTest : public ::testing::Test {
protected:
    // An archive a.zip of the entries and an extractor on it, extracting into dest.
    void Make(const std::vector<Entry> &entries) {
        // The archive has to be on disk before SetArchiveFile, since its type is asked for
        // immediately afterwards.
        WriteBytes(dir_.file("a.zip"), BuildZip(entries));
        comp_.SetArchiveFile(dir_.inside("a.zip"));
        ASSERT_EQ(comp_.ArcType(), atZip);
        comp_.SetExtractDir(dir_.inside("dest"));
        comp_.FileSpec.Add("*.*");
    }
    // Paths from dir_.file() use '/' and go to the standard library, while the component gets the
    // backslash form from dir_.inside(). Both lead to the same files.
    std::string Dest(const std::string &name) const { return dir_.file("dest/" + name); }
    std::string Read(const std::string &name) const {
        const auto b = ReadBytes(Dest(name));
        return std::string(b.begin(), b.end());
    }

    TempDir dir_;
    TUnZip comp_;
    // Declared after comp_ because members are built in declaration order and the recorder
    // attaches its handlers to comp_ in its constructor.
    Recorder rec_{comp_};
};

TEST_F(UnBaseTest, ExtractsWithDateAndReadOnlyAttribute) {
    // Attribute 0x21 is archive (0x20) plus read-only (0x01). The date 0x4A2A8C21 unpacks to 10
    // January 2017, 17:33:02, so the two entries differ in both date and attribute.
    Make({Entry("a.txt", "alpha").Date(0x5A8E6000),
          Entry("sub\\b.txt", "beta").Attr(0x21).Date(0x4A2A8C21)});
    EXPECT_EQ(comp_.Extract(), 2);
    EXPECT_TRUE(rec_.errors.empty());
    EXPECT_EQ(Read("a.txt"), "alpha");
    // The backslash in the stored name becomes a real subfolder. Neither dest nor dest/sub exists
    // beforehand, so the extractor has to create both.
    EXPECT_EQ(Read("sub/b.txt"), "beta");
    EXPECT_EQ(MTime(Dest("a.txt")), DosToUnixUtc(0x5A8E6000));
    EXPECT_EQ(MTime(Dest("sub/b.txt")), DosToUnixUtc(0x4A2A8C21));
    EXPECT_NE(win32::GetFileAttr(dir_.inside("dest\\sub\\b.txt")) & win32::faReadOnly, 0u);
    // a.txt has the default attribute 0x20, which shows that read-only comes from the entry and is
    // not put on every extracted file.
    EXPECT_EQ(win32::GetFileAttr(dir_.inside("dest\\a.txt")) & win32::faReadOnly, 0u);
    EXPECT_EQ(rec_.passes, (std::vector<bool>{true, true}));
}

TEST_F(UnBaseTest, FileExistsProtocol) {
    struct Case {
        const char *what;
        // One answer is used up for each OnFileExists call, in order. An empty name leaves newName
        // empty, which means the original target is kept.
        std::vector<std::pair<std::string, TOverwriteMode>> answers;   // new name, mode
        std::vector<std::string> asked;                                // names asked about
        const char *writtenTo;                                         // "" : nothing written
    };
    // In the last case x.txt exists, so the handler answers taken.txt; that exists too, so it is
    // asked a second time and answers free.txt. That name is unused, so the data goes there and
    // both old files stay as they were.
    const std::vector<Case> cases = {
        {"empty answer overwrites", {{"", omOverwrite}}, {"x.txt"}, "x.txt"},
        {"same name in other case overwrites", {{"X.TXT", omOverwrite}}, {"x.txt"}, "x.txt"},
        {"skip keeps the file", {{"", omSkip}}, {"x.txt"}, ""},
        {"new name that exists is asked again",
         {{"taken.txt", omOverwrite}, {"free.txt", omOverwrite}},
         {"x.txt", "taken.txt"},
         "free.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder and component for each case keep one case's files and overwrite mode from
        // influencing the next.
        TempDir dir;
        WriteBytes(dir.file("a.zip"), BuildZip({Entry("x.txt", "new")}));
        fs::create_directory(dir.file("dest"));
        WriteText(dir.file("dest/x.txt"), "old");
        WriteText(dir.file("dest/taken.txt"), "old");
        TUnZip comp;
        comp.SetArchiveFile(dir.inside("a.zip"));
        comp.SetExtractDir(dir.inside("dest"));
        comp.FileSpec.Add("*.*");
        std::vector<std::string> asked;
        std::size_t answer = 0;
        comp.OnFileExists = [&](TObject *, const std::string &fileName, std::string &newName,
                                TOverwriteMode &mode) {
            asked.push_back(ExtractFileName(fileName));
            // One question too many stops here, before the answers are indexed past their end.
            ASSERT_LT(answer, c.answers.size());
            const auto &[name, m] = c.answers[answer++];
            // The handler must return a full path in the component's own form, not just a file
            // name.
            newName = name.empty() ? "" : dir.inside("dest\\" + name);
            mode = m;
        };
        const int count = comp.Extract();
        EXPECT_EQ(asked, c.asked);
        const std::string target = c.writtenTo;
        // A skipped entry does not add to the count Extract returns.
        EXPECT_EQ(count, target.empty() ? 0 : 1);
        // Only the target may hold "new", and the other files that exist must still hold "old".
        // When the target is empty no name equals it, so the skip case checks that x.txt was left
        // alone.
        for (const char *name : {"x.txt", "taken.txt", "free.txt"}) {
            const std::string path = dir.file(std::string("dest/") + name);
            if (name == target) {
                const auto b = ReadBytes(path);
                EXPECT_EQ(std::string(b.begin(), b.end()), "new") << name;
            } else if (fs::exists(path)) {
                const auto b = ReadBytes(path);
                EXPECT_EQ(std::string(b.begin(), b.end()), "old") << name;
            }
        }
    }
}

TEST_F(UnBaseTest, SkipWithoutConfirmationExtractsNothing) {
    Make({Entry("new.txt", "n"), Entry("old.txt", "o")});
    // Neither file exists in dest, so there is no collision to skip. The zero count shows that
    // omSkip with confirmation switched off passes over every entry, not just those whose file is
    // already there.
    comp_.ConfirmOverwrites = false;
    comp_.OverwriteMode = omSkip;
    EXPECT_EQ(comp_.Extract(), 0);
    EXPECT_FALSE(fs::exists(Dest("new.txt")));
    EXPECT_TRUE(rec_.errors.empty());
}

TEST_F(UnBaseTest, ReadOnlyTargetIsReplaced) {
    Make({Entry("r.txt", "fresh")});
    fs::create_directory(dir_.file("dest"));
    WriteText(Dest("r.txt"), "stale");
    ASSERT_TRUE(win32::SetFileAttr(dir_.inside("dest\\r.txt"), win32::faReadOnly));
    int asked = 0;
    // The handler changes neither the new name nor the mode, and the file is replaced all the
    // same: the values it is handed already mean overwrite.
    comp_.OnFileExists = [&](TObject *, const std::string &, std::string &, TOverwriteMode &) {
        ++asked;
    };
    EXPECT_EQ(comp_.Extract(), 1);
    // The read-only attribute causes no second question; one confirmation covers it.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Read("r.txt"), "fresh");
    EXPECT_TRUE(rec_.errors.empty());
}

// Without anyone to ask, an existing file is kept and reported; the entries
// whose files do not exist yet are still extracted.
TEST_F(UnBaseTest, NoFileExistsHandlerSkipsOnlyExistingFiles) {
    Make({Entry("old.txt", "new"), Entry("fresh.txt", "f")});
    fs::create_directory(dir_.file("dest"));
    WriteText(Dest("old.txt"), "old");
    EXPECT_EQ(comp_.Extract(), 1);
    EXPECT_EQ(Read("old.txt"), "old");
    EXPECT_EQ(Read("fresh.txt"), "f");
    // The extra text of the error names the event that would have been needed. The run itself goes
    // on without an exception, which is how fresh.txt still gets extracted.
    EXPECT_EQ(rec_.errors, std::vector<int>{E_REQUIREDEVENT});
    EXPECT_EQ(rec_.errorExt, std::vector<std::string>{"OnFileExists"});
}

TEST_F(UnBaseTest, OnBeginMayRefuseAnEntry) {
    Make({Entry("keep.txt", "k"), Entry("drop.txt", "d")});
    std::vector<std::string> begun;
    comp_.OnBegin = [&](TObject *, const std::string &name, std::int32_t, bool &extract) {
        begun.push_back(ExtractFileName(name));
        // The refusal applies to this entry alone. It is announced through OnBegin like the other
        // one, but it is not counted and leaves no file.
        extract = ExtractFileName(name) != "drop.txt";
    };
    EXPECT_EQ(comp_.Extract(), 1);
    EXPECT_EQ(begun, (std::vector<std::string>{"keep.txt", "drop.txt"}));
    EXPECT_FALSE(fs::exists(Dest("drop.txt")));
}

TEST(UnBaseCheckWildcard, SpecificationsAndFolders) {
    struct Case {
        const char *spec;
        const char *name;
        bool recurse, expected;
    };
    // A specification with a folder ties the match to that folder, and recursion extends it to the
    // folders below: C:\data\*.txt reaches C:\data\sub\x.txt only with recurse on, and
    // C:\other\x.txt not even then. Without a folder, *.txt finds deep\x.txt even with recurse
    // off.
    const Case cases[] = {
        {"C:\\data\\*.txt", "C:\\data\\sub\\x.txt", true, true},
        {"C:\\data\\*.txt", "C:\\data\\sub\\x.txt", false, false},
        {"C:\\data\\*.txt", "C:\\other\\x.txt", true, false},
        {"docs\\*.*", "docs\\a\\b\\c.doc", true, true},
        {"DOCS\\*.*", "docs\\c.doc", false, true},
        {"*.txt", "deep\\x.txt", false, true},
        {"*.*", "anything", false, true},
        {"*.*", "folder\\", true, false},   // no file part
        {"*.txt", "x.bin", true, false},
    };
    for (const Case &c : cases) {
        // FileSpec.Add appends, so a shared component would let patterns from earlier rows match
        // later names.
        TUnZip comp;
        comp.FileSpec.Add(c.spec);
        comp.RecurseDirs = c.recurse;
        EXPECT_EQ(comp.CheckWildcard(c.name), c.expected) << c.spec << " / " << c.name;
    }
    TUnZip comp;
    comp.FileSpec.Add("*.*");
    comp.ExcludeSpec.Add("*.bak");
    EXPECT_TRUE(comp.CheckWildcard("readme"));
    EXPECT_FALSE(comp.CheckWildcard("x.bak"));
}

TEST_F(UnBaseTest, MemoryStreamDirectory) {
    // Sizes 1, 2 and 3 and dates that rise by one let the loop below work out the expected values
    // from the index: entry 1 has size 2 and date 0x5A8E6001.
    Make({Entry("one", "1").Date(0x5A8E6000), Entry("d\\two", "22").Date(0x5A8E6001),
          Entry("three", "333").Date(0x5A8E6002)});
    TDecompMemoryStream stream;
    EXPECT_EQ(comp_.ExtractToMemoryStream(&stream), 3);
    ASSERT_EQ(stream.Count(), 3u);
    // The stream is handed back rewound, ready to be read from the start.
    EXPECT_EQ(stream.Position(), 0);
    // Bytes holds the entries' data back to back: "1", "22" and "333" with nothing in between.
    // Names, sizes and dates come from the stream's directory instead.
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "122333");
    const std::vector<std::string> names = {"one", "d\\two", "three"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stream.GetFileName(i), names[i]);
        EXPECT_EQ(stream.GetFileSize(i), i + 1);
        EXPECT_EQ(stream.GetFileDate(i), 0x5A8E6000u + i);
        if (i > 0) {
            EXPECT_GT(stream.GetFileOffset(i), stream.GetFileOffset(i - 1));
        }
    }
    // A null stream is reported through OnError and also raised, so the recorder already has the
    // number when the exception arrives here.
    EXPECT_THROW(comp_.ExtractToMemoryStream(nullptr), E_RAISE);
    EXPECT_EQ(rec_.errors.back(), E_NOMEMSTREAM);
}

TEST_F(UnBaseTest, FileStreamTakesOneEntryAndRestoresFileSpec) {
    Make({Entry("a.txt", "alpha"), Entry("b.txt", "beta")});
    comp_.FileSpec.Clear();
    // Neither pattern matches b.txt, so the call can succeed only by using the requested name in
    // place of FileSpec for the time it runs.
    comp_.FileSpec.Add("*.doc");
    comp_.FileSpec.Add("x\\*.*");
    TMemoryStream stream;
    EXPECT_EQ(comp_.ExtractToFileStream("b.txt", &stream), 1);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "beta");
    // The caller's patterns must come back complete and in their original order.
    EXPECT_EQ(comp_.FileSpec.ToVector(), (std::vector<std::string>{"*.doc", "x\\*.*"}));
    EXPECT_FALSE(fs::exists(dir_.file("dest")));
    EXPECT_THROW(comp_.ExtractToFileStream("b.txt", nullptr), E_RAISE);
    EXPECT_EQ(rec_.errors.back(), E_NOFILESTREAM);
}

TEST_F(UnBaseTest, PointerGetsOnlyTheEntrysBytes) {
    Make({Entry("a.txt", "0123456789"), Entry("b.txt", "xyz")});
    // Ten bytes for the entry plus sixteen guard bytes of 0xEE. ExtractToPointer is given no
    // buffer size, so the caller has to provide room for the whole entry, and a write beyond it
    // shows up as a changed guard byte.
    std::vector<std::uint8_t> mem(10 + 16, 0xEE);
    EXPECT_EQ(comp_.ExtractToPointer("a.txt", mem.data()), 1);
    EXPECT_EQ(std::string(mem.begin(), mem.begin() + 10), "0123456789");
    for (std::size_t i = 10; i < mem.size(); ++i) EXPECT_EQ(mem[i], 0xEE) << i;
    EXPECT_THROW(comp_.ExtractToPointer("a.txt", nullptr), E_RAISE);
    EXPECT_EQ(rec_.errors.back(), E_NOFILESTREAM);
}

TEST_F(UnBaseTest, CrcVerdict) {
    // XOR with CRC_MASK gives the complement of the right checksum, which is accepted as a pass.
    // XOR with 0x10 flips a single bit, which is a real mismatch.
    Make({Entry("good", "data"), Entry("complement", "data").Crc(Crc32("data") ^ CRC_MASK),
          Entry("bad", "data").Crc(Crc32("data") ^ 0x10)});
    // The count includes the entry that failed its check, so a caller has to look at the OnEnd
    // verdict or at OnError to learn of the failure.
    EXPECT_EQ(comp_.Extract(), 3);
    EXPECT_EQ(rec_.passes, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(fs::exists(Dest("complement")));
    // A file that failed its check is not left behind looking complete.
    EXPECT_FALSE(fs::exists(Dest("bad")));

    // Without OnEnd the failure is an error.
    TUnZip quiet;
    std::vector<int> errors;
    quiet.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &,
                        std::int32_t code) { errors.push_back(code); };
    quiet.SetArchiveFile(dir_.inside("a.zip"));
    quiet.SetExtractDir(dir_.inside("dest2"));
    quiet.FileSpec.Add("bad");
    quiet.Extract();
    EXPECT_EQ(errors, std::vector<int>{E_CRCERROR});
}

TEST_F(UnBaseTest, VerifyAndNulWriteNothing) {
    Make({Entry("a.txt", "alpha"), Entry("b.txt", "beta").Crc(1)});
    // Both calls process the entries in full, including the CRC check, and count b.txt although
    // its stored checksum of 1 is wrong.
    EXPECT_EQ(comp_.ExtractToVerify(), 2);
    EXPECT_EQ(comp_.ExtractToNul(), 2);
    EXPECT_FALSE(fs::exists(dir_.file("dest")));
    EXPECT_EQ(rec_.ends, (std::vector<std::string>{"a.txt", "b.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(rec_.passes, (std::vector<bool>{true, false, true, false}));
}

TEST(UnBaseRun, MissingOrUnextractableArchiveRaises) {
    TempDir dir;
    TUnZip comp;
    std::vector<int> errors;
    comp.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &,
                       std::int32_t code) { errors.push_back(code); };
    int deactivated = 0;
    comp.OnDeactivate = [&](TObject *) { ++deactivated; };
    // No archive has been set yet, which gives E_FILENOTFOUND. The text file below does exist but
    // is no archive, which gives E_INVALIDARC.
    EXPECT_THROW(comp.Extract(), E_RAISE);
    WriteText(dir.file("plain.txt"), "no archive here");
    comp.SetArchiveFile(dir.inside("plain.txt"));
    EXPECT_THROW(comp.Extract(), E_RAISE);
    EXPECT_EQ(errors, (std::vector<int>{E_FILENOTFOUND, E_INVALIDARC}));
    // OnDeactivate comes once for each run, even when the run ends in an exception, so cleanup
    // placed there is not missed.
    EXPECT_EQ(deactivated, 2);
}

} // namespace
