// The listing component's walk and queries, on small ZIP fixtures: event
// order and counts, FileSpec and ShowEmptyDirs, the failures of Activate,
// cancel, GetFileInfo and FilesInArchive (handlers swapped and restored), and
// the guarantee that a walk over any bytes as any type ends.
#include <gtest/gtest.h>

#include <random>

#include "support/TestSupport.h"
#include "test_duvVovOR_Util.h"

using namespace testsupport;
using namespace listingtest;

namespace {

// Each test writes a small archive to a temporary directory, hangs handlers on a TVovOR, names the
// file and the FileSpec patterns, then runs Activate or a query and compares what the handlers
// collected. SetArchiveFile already detects the type and may report errors, so handlers are
// attached before it where those matter. The Recorder constructor sets a full set of handlers; a
// test that needs its own handler assigns it after creating the Recorder, which silences the
// recorder's logging of that one event. Patterns pile up in FileSpec, so table-driven tests create
// a new component for each case.
class ListingTest : public ::testing::Test {
protected:
    // The bytes are written through dir_.file, but the caller gets the dir_.inside form of the
    // path, the one SetArchiveFile is given in these tests.
    std::string Write(const std::string &name, const std::vector<std::uint8_t> &bytes) {
        WriteBytes(dir_.file(name), bytes);
        return dir_.inside(name);
    }
    // Two files and a directory between them.
    std::string ThreeEntries() {
        // Stored sizes are 11, 0 and 10 bytes, which is where the totals of 21 come from. Names
        // are stored with forward slashes and come back from the listing with backslashes.
        return Write("three.zip", BuildZip({ZipEntry("a.txt", "hello hello"),
                                            ZipEntry("sub/").Attr(0x10),
                                            ZipEntry("sub/b.bin", "0123456789")}));
    }
    TempDir dir_;
};

TEST_F(ListingTest, EventOrderOfOneActivate) {
    TVovOR comp;
    Recorder rec(comp);
    comp.SetArchiveFile(ThreeEntries());
    comp.FileSpec.Add("*.*");
    ASSERT_TRUE(comp.Activate());
    // Offsets are the local header offsets: 0, then 30 + 5 + 11 = 46 for sub/,
    // 46 + 30 + 4 = 80 for sub/b.bin. The directory is read but not shown.
    const std::vector<std::string> expected = {
        "activate",
        "file a.txt", "begin", "read a.txt @0 #1", "end",
        "file sub\\",
        "file sub\\b.bin", "begin", "read sub\\b.bin @80 #2", "end",
        "totals", "deactivate", "elapsed"};
    EXPECT_EQ(rec.log, expected);
    EXPECT_EQ(rec.totalFiles, 2);
    // 11 bytes of a.txt plus 10 of sub/b.bin. Method 0 keeps the data as it is, so the packed
    // total is the same.
    EXPECT_EQ(rec.totalUnpacked, 21);
    EXPECT_EQ(rec.totalPacked, 21);
    EXPECT_EQ(rec.totalRatio, 0);   // stored: nothing saved
    // The count stays readable after Activate has returned, and it leaves out the directory.
    EXPECT_EQ(comp.FileCount, 2);
}

// counted can be smaller than the length of shown, because a directory may be reported through
// OnRead without raising the file count.
struct SpecCase {
    std::vector<std::string> specs;
    bool showDirs;
    std::vector<std::string> shown;
    int counted;
};

TEST_F(ListingTest, FileSpecAndShowEmptyDirs) {
    const std::vector<SpecCase> cases = {
        {{"*.*"}, false, {"a.txt", "sub\\b.bin"}, 2},
        {{"*.*"}, true, {"a.txt", "sub\\", "sub\\b.bin"}, 2},   // a shown directory is not counted
        {{"*.bin"}, true, {"sub\\b.bin"}, 1},
        {{"a.txt", "*.bin"}, false, {"a.txt", "sub\\b.bin"}, 2},
        {{"nothing"}, true, {}, 0},
        {{}, true, {}, 0},   // an empty FileSpec matches nothing
    };
    const std::string zip = ThreeEntries();
    for (const SpecCase &c : cases) {
        TVovOR comp;
        Recorder rec(comp);
        comp.SetArchiveFile(zip);
        for (const std::string &s : c.specs) comp.FileSpec.Add(s);
        comp.ShowEmptyDirs = c.showDirs;
        ASSERT_TRUE(comp.Activate());
        // The empty spec list needs the guard: specs[0] does not exist in that case.
        EXPECT_EQ(rec.names, c.shown) << (c.specs.empty() ? "(empty)" : c.specs[0]);
        EXPECT_EQ(rec.totalFiles, c.counted);
        // Every entry's name is read, whether it matches or not.
        EXPECT_EQ(std::count_if(rec.log.begin(), rec.log.end(),
                                [](const std::string &s) { return s.rfind("file ", 0) == 0; }),
                  3);
    }
}

// The pattern names the directory in its translated form, with the backslash. Only OnRead is
// assigned here, and Activate still succeeds, so the other events are optional.
TEST_F(ListingTest, ShownDirectoryHasNoMethodAndNoSize) {
    TVovOR comp;
    comp.SetArchiveFile(ThreeEntries());
    comp.FileSpec.Add("sub\\");
    comp.ShowEmptyDirs = true;
    // The expectations sit inside the handler and would pass unnoticed if it were never called;
    // this flag rules that out.
    bool seen = false;
    comp.OnRead = [&](TObject *, std::int32_t, std::int32_t filenum) {
        seen = true;
        EXPECT_TRUE(comp.IsDirectory);
        EXPECT_EQ(comp.MethodText, "");
        // filenum is the running count of files. A directory does not raise it, so it is still 0
        // for the first entry shown.
        EXPECT_EQ(filenum, 0);
    };
    ASSERT_TRUE(comp.Activate());
    EXPECT_TRUE(seen);
    EXPECT_EQ(comp.TotalUnpackedSize, 0u);
}

// what is both the message on failure and the key that picks the setup in the loop. "empty name"
// has no branch there: it is the case in which SetArchiveFile is never called.
struct FailCase {
    const char *what;
    int error;
};

TEST_F(ListingTest, ActivateFailuresFireNoActivate) {
    const std::string garbage = Write("garbage.bin", std::vector<std::uint8_t>(100, 0x55));
    const std::string zip = ThreeEntries();
    for (const FailCase &c : {FailCase{"missing", E_FILENOTFOUND}, FailCase{"empty name", E_FILENOTFOUND},
                              FailCase{"no OnRead", E_REQUIREDEVENT},
                              FailCase{"unknown type", E_UNKNTYPE}}) {
        TVovOR comp;
        Recorder rec(comp);
        std::string extended;
        // Replacing the recorder's OnError keeps "error" lines out of rec.log, so the log can be
        // expected to be empty even though an error was reported.
        comp.OnError = [&](TObject *, const std::string &, const std::string &ext, const std::string &,
                           std::int32_t code) {
            rec.errors.push_back(code);
            extended = ext;
        };
        const std::string what = c.what;
        if (what == "missing") comp.SetArchiveFile(dir_.inside("nope.zip"));
        if (what == "no OnRead") {
            comp.SetArchiveFile(zip);
            comp.OnRead = nullptr;
        }
        if (what == "unknown type") comp.SetArchiveFile(garbage);
        comp.FileSpec.Add("*.*");
        rec.errors.clear();   // detection's own report of a missing file
        EXPECT_FALSE(comp.Activate()) << what;
        ASSERT_EQ(rec.errors, std::vector<int>{c.error}) << what;
        if (what == "no OnRead") {
            EXPECT_EQ(extended, "OnRead");
        }
        EXPECT_TRUE(rec.log.empty()) << what;   // neither OnActivate nor OnTotals
    }
}

TEST_F(ListingTest, CancelEndsTheWalkAndTotalsStillFire) {
    TVovOR comp;
    Recorder rec(comp);
    comp.SetArchiveFile(ThreeEntries());
    comp.FileSpec.Add("*.*");
    // This takes the place of the recorder's OnRead, so it has to collect the name itself.
    comp.OnRead = [&](TObject *, std::int32_t, std::int32_t) {
        rec.names.push_back(comp.FileName());
        // The cancel takes effect after the current entry: a.txt is still counted, and sub\b.bin
        // is never reported.
        comp.SetCancel(true);
    };
    // A cancelled walk is not a failed one, so the result stays true.
    EXPECT_TRUE(comp.Activate());
    EXPECT_EQ(rec.names.size(), 1u);
    EXPECT_EQ(rec.totalFiles, 1);
    EXPECT_EQ(rec.log.back(), "elapsed");
}

TEST_F(ListingTest, GetFileInfoOfANameStoredTwiceGivesTheSecond) {
    const std::string zip = Write("twice.zip", BuildZip({ZipEntry("x.txt", "first"),
                                                         ZipEntry("y.txt", "other data"),
                                                         ZipEntry("x.txt", "second one")}));
    TVovOR comp;
    Recorder rec(comp);
    comp.SetArchiveFile(zip);
    // This pattern matches no entry of the archive. The queries below can only succeed if they
    // look for their own name in place of the application's FileSpec.
    comp.FileSpec.Add("*.bin");
    ASSERT_TRUE(comp.GetFileInfo("x.txt"));
    // "second one" has 10 bytes and "first" only 5, so the size already shows which of the two
    // entries was kept.
    EXPECT_EQ(comp.UnpackedSize, 10u);
    EXPECT_EQ(comp.FileCrc, Crc32("second one"));
    EXPECT_EQ(comp.GetFileCrc("x.txt"), Crc32("second one"));
    EXPECT_EQ(comp.GetFilePackedSize("y.txt"), 10);
    EXPECT_EQ(comp.GetFileUnpackedSize("y.txt"), 10);
    // The fixture does not set a date, so this is the default dosDate of ZipEntry passed through
    // the component's own conversion.
    EXPECT_DOUBLE_EQ(comp.GetFileDate("y.txt"), TVovOR::ConvertDate(0x5A8E6000));
    EXPECT_FALSE(comp.GetFileInfo(""));
    // The application's handlers and FileSpec are untouched by the queries
    // (OnReadFile and OnElapsedTime are not among the swapped handlers).
    for (const std::string &e : rec.log)
        EXPECT_TRUE(e.rfind("file ", 0) == 0 || e == "elapsed") << e;
    ASSERT_EQ(comp.FileSpec.Count(), 1u);
    EXPECT_EQ(comp.FileSpec[0], "*.bin");
    EXPECT_EQ(comp.Operation, opRead);

    TVovOR missing;
    missing.SetArchiveFile(dir_.inside("none.zip"));
    // With no file to read, the CRC query answers -1 and the date query 0; neither throws.
    EXPECT_EQ(missing.GetFileCrc("x.txt"), -1);
    EXPECT_EQ(missing.GetFileDate("x.txt"), 0);
}

TEST_F(ListingTest, FilesInArchiveHonoursFileSpec) {
    TVovOR comp;
    Recorder rec(comp);
    comp.SetArchiveFile(ThreeEntries());
    TStringList list;
    comp.FilesInArchive(&list);   // FileSpec empty: nothing
    EXPECT_EQ(list.Count(), 0u);
    comp.FileSpec.Add("*.*");
    comp.FilesInArchive(&list);
    // ShowEmptyDirs was not set, so the directory between the two files is missing from the list.
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a.txt", "sub\\b.bin"}));
    comp.FilesInArchive(nullptr);   // nothing happens
    // OnReadFile is the application's own during the query; OnRead and the
    // others were swapped out and are back.
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), std::string("activate")), 0);
    ASSERT_TRUE(comp.OnRead);
    // The walk works without OnReadFile; the names come from OnRead.
    comp.OnReadFile = nullptr;
    ASSERT_TRUE(comp.Activate());
    // Exactly two: had the query reached the recorder's OnRead, the names would have been
    // collected twice.
    EXPECT_EQ(rec.names.size(), 2u);
}

TEST_F(ListingTest, FilesInArchiveClearsTheListWhenAHandlerThrows) {
    TVovOR comp;
    Recorder rec(comp);
    comp.SetArchiveFile(ThreeEntries());
    comp.FileSpec.Add("*.*");
    // By the time this throws, a.txt has already passed. The value is an int, so a handler for
    // std::exception alone would not catch it.
    comp.OnReadFile = [](TObject *, const std::string &n) {
        if (n == "sub\\b.bin") throw 42;
    };
    TStringList list;
    list.Add("old");
    comp.FilesInArchive(&list);
    // Both the partial result and the older "old" are gone, and the exception did not reach the
    // caller.
    EXPECT_EQ(list.Count(), 0u);
    // Restored after the exception: a plain Activate reaches the recorder again.
    comp.OnReadFile = nullptr;
    ASSERT_TRUE(comp.Activate());
    EXPECT_EQ(rec.names.size(), 2u);
    // One "activate" comes from the plain walk; the aborted query added none.
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), std::string("activate")), 1);
}

TEST_F(ListingTest, RatioOfTheTotals) {
    // Packed sizes as stored: 50 of 100 and 30 of 100 give 60 percent saved.
    ZipEntry a = ZipEntry("a", std::string(50, 'a')).Method(8).Unpacked(100);
    // The data is no real Deflate stream. That does not matter, since the totals come from the
    // sizes in the headers.
    ZipEntry b = ZipEntry("b", std::string(30, 'b')).Method(8).Unpacked(100);
    TVovOR comp;
    Recorder rec(comp);
    comp.SetArchiveFile(Write("r.zip", BuildZip({a, b})));
    comp.FileSpec.Add("*.*");
    ASSERT_TRUE(comp.Activate());
    EXPECT_EQ(rec.totalRatio, 60);
    EXPECT_EQ(rec.totalPacked, 80);
    EXPECT_EQ(rec.totalUnpacked, 200);
}

// Whatever the bytes, a walk of every type ends (and does not crash).
TEST_F(ListingTest, AnyBytesAsAnyTypeEnd) {
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 rng(7);
    // All zeros give length fields of 0, which tempt a walk to stand still; all 0xFF give the
    // largest lengths, far past the end of the file.
    std::vector<std::vector<std::uint8_t>> inputs = {std::vector<std::uint8_t>(4096, 0),
                                                     std::vector<std::uint8_t>(4096, 0xFF)};
    for (int i = 0; i < 4; ++i) {
        // Sizes are 3000, 3700, 4400 and 5100 bytes.
        std::vector<std::uint8_t> r(3000 + i * 700);
        for (auto &x : r) x = static_cast<std::uint8_t>(rng());
        inputs.push_back(r);
    }
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        const std::string file = Write("in" + std::to_string(n) + ".bin", inputs[n]);
        for (int t = atAce; t < ArcTypeCount; ++t) {
            for (std::int64_t start : {0, 1}) {
                TVovOR comp;
                comp.SetArchiveFile(file);
                // The type is forced after SetArchiveFile because setting the file runs detection,
                // which these bytes are meant to bypass.
                comp.ForceArcType(static_cast<TArcType>(t), start);
                comp.FileSpec.Add("*.*");
                comp.ShowEmptyDirs = true;
                int reads = 0;
                comp.OnRead = [&](TObject *, std::int32_t, std::int32_t) { ++reads; };
                // Random headers may claim a further volume. Cancelling the request lets the walk
                // end instead of asking for a file that does not exist.
                comp.OnNextVolume = [](TObject *, std::string &, const std::string &, bool,
                                       bool &cancel) { cancel = true; };
                // The result is ignored on purpose: success and failure are both fine here, as
                // long as the call returns.
                comp.Activate();
                // At most one entry per input byte. A walk that keeps reporting entries without
                // moving forward would exceed this bound.
                EXPECT_LE(reads, static_cast<int>(inputs[n].size())) << "type " << t;
            }
        }
    }
}

} // namespace
