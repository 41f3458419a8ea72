// The listing and extraction passes with a scripted user: totals, the setup
// question, the overwrite answers, hostile names and damaged entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <filesystem>
#include <sys/stat.h>

#include "SfxPasses.h"
#include "SfxStrings.h"
#include "SfxZipBuilder.h"
#include "ZipReader.h"

namespace fs = std::filesystem;

namespace {

// Plays the user for both passes. Answers are taken from the front of the queues and the calls are
// recorded for the test to inspect. A prompt for which no answer was queued fails the test, but
// still returns a value that lets the pass carry on, so that an empty queue is never popped.
class CScriptedUi : public ISfxUi {
public:
    std::deque<EOverwriteAnswer> overwrite;
    // An entry of nullopt is a cancelled dialog, while an empty string is a name that was
    // confirmed empty; the pass treats the two differently.
    std::deque<std::optional<std::string>> rename;
    std::deque<bool> terminate;
    bool setupAnswer = true;
    // Called from inside the pass as a row is added, which lets a test act in the middle of an
    // extraction.
    std::function<void(const std::string &)> onRow;

    std::vector<std::string> prompts, warnings, rows, opened, questions;
    std::string status;
    int lastProgress = -1;
    bool busy = false;

    void SetBusy(bool b) override { busy = b; }
    void SetProgress(int p) override
    {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
        lastProgress = p;
    }
    void SetStatus(const std::string &t) override { status = t; }
    // Because of this, rows holds what was added since the last clear and not everything ever
    // shown.
    void ClearList() override { rows.clear(); }
    void AddRow(const std::string &r) override
    {
        rows.push_back(r);
        if (onRow)
            onRow(r);
    }
    bool AskYesNo(const std::string &text, const std::string &) override
    {
        questions.push_back(text);
        return setupAnswer;
    }
    // The caption goes first, so expected warnings have to be built as "caption: text".
    void Warn(const std::string &text, const std::string &caption) override { warnings.push_back(caption + ": " + text); }
    EOverwriteAnswer AskOverwrite(const COverwriteInfo &info) override
    {
        prompts.push_back(info.target);
        if (overwrite.empty()) {
            ADD_FAILURE() << "unexpected overwrite prompt for " << info.target;
            return EOverwriteAnswer::Skip;
        }
        const EOverwriteAnswer a = overwrite.front();
        overwrite.pop_front();
        return a;
    }
    std::optional<std::string> AskRename(const std::string &) override
    {
        if (rename.empty()) {
            ADD_FAILURE() << "unexpected rename";
            return std::nullopt;
        }
        // Copied before pop_front, which destroys the element in the queue.
        auto r = rename.front();
        rename.pop_front();
        return r;
    }
    bool ConfirmTerminate() override
    {
        if (terminate.empty()) {
            ADD_FAILURE() << "unexpected terminate confirmation";
            return false;
        }
        const bool r = terminate.front();
        terminate.pop_front();
        return r;
    }
    void ShellOpen(const std::string &path) override { opened.push_back(path); }
};

class SfxPasses : public ::testing::Test {
protected:
    // Must run before List. Everything happens on the test's own thread, so the listing gate is
    // opened in advance; nobody could open it once the listing has begun.
    void Make(const SfxTestZip &zip)
    {
        WriteTestFile(archive, BuildTestZip(zip));
        state.SetDestination(dest);
        state.listingGate.Set();
    }
    // List comes before Extract on the same state, as the listing leaves its results there, among
    // them totalBytes and runSetup.
    bool List() { return RunListingPass(archive, state, ui); }
    CExtractResult Extract() { return RunExtractionPass(archive, state, ui); }
    std::string Dest(const std::string &name) const { return dest + "/" + name; }

    // Declared first because archive and dest are built from it, and members are initialised in
    // order of declaration.
    SfxTempDir tmp;
    std::string archive = tmp / "a.exe";
    std::string dest = tmp / "out";
    CSfxState state;
    CScriptedUi ui;
};

// A stored file, two deflated ones and a folder, 100,017 bytes in all (11 + 100,000 + 6). The
// prefix is not counted in the offsets, so the reader has to allow for its 3000 bytes.
SfxTestZip FourFiles()
{
    SfxTestZip zip;
    zip.prefix = std::string(3000, 'S');
    zip.entries.push_back({"one.txt", "first file\n", 8});
    zip.entries.push_back({"two.txt", std::string(100000, 't'), 8});
    zip.entries.push_back({"sub/", "", 0});
    zip.entries.push_back({"sub/three.txt", "third\n", 0});
    return zip;
}

void Plant(const std::string &path, const std::string &text)
{
    // Opening a file for writing does not create its folders, so they are made first.
    fs::create_directories(fs::path(path).parent_path());
    WriteTestFile(path, text);
}

}  // namespace

TEST(SfxText, ThousandsSeparators)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {"7", "7"}, {"999", "999"}, {"1000", "1,000"}, {"12345", "12,345"},
        {"123456", "123,456"}, {"1234567", "1,234,567"}, {"4294967295", "4,294,967,295"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ThousandsSeparated(in), out) << in;
}

TEST(SfxText, UnsafeNamesAndLastComponents)
{
    const std::pair<const char *, bool> names[] = {
        {"a.txt", false}, {"dir/sub/a.txt", false}, {"dir/", false}, {"..a/b..", false}, {"a/./b", false},
        {"", true}, {"/etc/passwd", true}, {"\\win\\x", true}, {"C:/x.txt", true}, {"c:x", true},
        {"../x", true}, {"a/../../x", true}, {"a/..", true}, {"..\\x", true}, {"..", true},
    };
    // Only a whole component of ".." is unsafe, so "..a/b.." passes, while "a/.." fails even
    // though it stays inside. Both kinds of slash count, as do a leading slash, a drive letter and
    // an empty name.
    for (const auto &[name, unsafe] : names)
        EXPECT_EQ(IsUnsafeName(name), unsafe) << name;
    EXPECT_EQ(LastComponent("a/b/c.txt"), "c.txt");
    EXPECT_EQ(LastComponent("a/b/"), "b");
    EXPECT_EQ(LastComponent("a\\b/c"), "b/c");  // a backslash is looked for first
    EXPECT_EQ(LastComponent("plain"), "plain");
    // A total of zero gives 0 instead of a division by zero.
    EXPECT_EQ(Percent(0, 0), 0);
    // Multiplying 2^62 by 100 first would overflow 64 bits, so this checks that large sizes still
    // give the right share.
    EXPECT_EQ(Percent(1ull << 62, 1ull << 63), 50);
}

TEST_F(SfxPasses, ListingShowsTotalsWithSeparators)
{
    SfxTestZip zip;
    // 1233 files of 1000 bytes and a last one of 1567 make 1,234 entries and 1,234,567 bytes, so
    // both numbers in the status need separators.
    for (int i = 0; i < 1233; ++i)
        zip.entries.push_back({"f" + std::to_string(i), std::string(1000, 'a'), 0});
    zip.entries.push_back({"last", std::string(1567, 'b'), 0});
    Make(zip);
    ASSERT_TRUE(List());
    EXPECT_EQ(ui.status, "1,234 Files/Dirs | 1,234,567 Bytes total");
    EXPECT_EQ(state.totalBytes, 1234567u);
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(SfxPasses, ListingFailsOnAnEmptyOrBrokenArchive)
{
    // The first archive is well formed but has no entries, the second has no ZIP structure at all;
    // the user gets the same warning for both.
    for (const std::string &bytes : {BuildTestZip(SfxTestZip{}), std::string("MZ not an archive at all")}) {
        WriteTestFile(archive, bytes);
        // The state and the user are shared by both rounds. Without this reset the second round
        // could pass on the flag left by the first.
        state.listingCancelled = false;
        state.listingGate.Set();
        ui.warnings.clear();
        EXPECT_FALSE(List());
        EXPECT_TRUE(state.listingCancelled);
        ASSERT_EQ(ui.warnings.size(), 1u);
        EXPECT_EQ(ui.warnings[0], std::string(SfxString(IDS_READ_ARCHIVE_ERROR)) + ": " + SfxString(IDS_CANNOT_READ));
    }
}

TEST_F(SfxPasses, SetupAtTheTopIsOfferedAndStartedAfterwards)
{
    SfxTestZip zip;
    // The nested file stands first, so code that looked only at the last component would ask about
    // it as well and count two questions.
    zip.entries.push_back({"tools/SETUP.EXE", "inner", 0});
    zip.entries.push_back({"SeTuP.ExE", "outer", 0});
    Make(zip);
    ASSERT_TRUE(List());
    EXPECT_EQ(ui.questions.size(), 1u);  // the one inside a folder does not count
    EXPECT_TRUE(state.runSetup);
    const CExtractResult r = Extract();
    EXPECT_TRUE(r.AllWritten());
    // The folder is opened before the setup, and the setup is started under the spelling used in
    // the archive, although the match ignores case.
    EXPECT_EQ(ui.opened, (std::vector<std::string>{dest, dest + "/SeTuP.ExE"}));
}

TEST_F(SfxPasses, ExtractsFilesFoldersAndTimes)
{
    SfxTestZip zip = FourFiles();
    zip.entries.push_back({"empty.dat", "", 8});
    Make(zip);
    ASSERT_TRUE(List());
    const CExtractResult r = Extract();
    EXPECT_TRUE(r.AllWritten());
    // The folder entry counts as written too: three files from FourFiles, "sub/" and empty.dat.
    EXPECT_EQ(r.written, 5u);
    for (const SfxTestEntry &e : zip.entries) {
        SCOPED_TRACE(e.name);
        struct stat st;
        ASSERT_EQ(::stat(Dest(e.name).c_str(), &st), 0);
        if (e.name.back() == '/') {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            // A folder has no content to compare, and its time is not checked.
            continue;
        }
        EXPECT_EQ(ReadTestFile(Dest(e.name)), e.data);
        EXPECT_EQ(st.st_mtime, DosDateToTime(e.dosDate));
    }
    EXPECT_EQ(ui.rows.size(), zip.entries.size());
    EXPECT_EQ(ui.lastProgress, 100);
    EXPECT_FALSE(ui.busy);
    EXPECT_EQ(ui.opened, std::vector<std::string>{dest});
    EXPECT_TRUE(ui.prompts.empty());
}

TEST_F(SfxPasses, ZeroBytesInAllLeaveTheProgressAtZero)
{
    SfxTestZip zip;
    zip.entries.push_back({"dir/", "", 0});
    zip.entries.push_back({"dir/empty", "", 0});
    Make(zip);
    ASSERT_TRUE(List());
    // Clears whatever the listing reported, so the check below sees the extraction alone. It
    // accepts either no report or a report of 0.
    ui.lastProgress = -1;
    EXPECT_TRUE(Extract().AllWritten());
    EXPECT_LE(ui.lastProgress, 0);
    EXPECT_TRUE(fs::is_regular_file(Dest("dir/empty")));
}

TEST_F(SfxPasses, OverwriteAnswers)
{
    // One row is a scripted run over FourFiles with one.txt and sub/three.txt already present.
    // Without repeats there are at most two prompts; a cancelled rename or a refused termination
    // brings the same prompt back. Cancelling once therefore makes three: Rename (cancelled),
    // Rename (renamed.txt), then Skip for the second file.
    struct Case {
        const char *what;
        std::vector<EOverwriteAnswer> answers;
        std::vector<std::optional<std::string>> renames;
        std::vector<bool> confirms;
        std::size_t prompts;
        bool oneOverwritten, twoOverwritten;
        // For an empty new name the file keeps its last component but loses its folder, so
        // sub/three.txt ends up as three.txt at the top.
        std::vector<std::pair<std::string, std::string>> extraFiles;  // written beside the planted ones
        bool folderOpened;
    } cases[] = {
        {"All on the first: no more prompts", {EOverwriteAnswer::All}, {}, {}, 1, true, true, {}, true},
        {"None on the first: every existing file kept", {EOverwriteAnswer::None}, {}, {}, 1, false, false, {}, true},
        {"Overwrite then Skip", {EOverwriteAnswer::Overwrite, EOverwriteAnswer::Skip}, {}, {}, 2, true, false, {}, true},
        {"Rename with an empty name lands at the top",
         {EOverwriteAnswer::Skip, EOverwriteAnswer::Rename}, {std::string()}, {}, 2, false, false, {{"three.txt", "third\n"}}, true},
        {"Rename cancelled returns to the prompt",
         {EOverwriteAnswer::Rename, EOverwriteAnswer::Rename, EOverwriteAnswer::Skip},
         {std::nullopt, std::string("renamed.txt")}, {}, 3, false, false, {{"renamed.txt", "first file\n"}}, true},
        {"Terminate, No, then Terminate, Yes",
         {EOverwriteAnswer::Terminate, EOverwriteAnswer::Terminate}, {}, {false, true}, 2, false, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, as files left by an earlier one would cause more prompts.
        SfxTempDir tmp2;
        const std::string out = tmp2 / "out";
        const std::string exe = tmp2 / "a.exe";
        SfxTestZip zip = FourFiles();
        WriteTestFile(exe, BuildTestZip(zip));
        Plant(out + "/one.txt", "old one");
        Plant(out + "/sub/three.txt", "old three");
        CSfxState st;
        st.SetDestination(out);
        st.listingGate.Set();
        // Set by hand before the listing, which finds no setup in this archive and is expected to
        // leave the choice as it is.
        st.runSetup = true;  // a chosen setup is started whatever happened
        st.SetSetupName("Setup.exe");
        CScriptedUi u;
        u.overwrite.assign(c.answers.begin(), c.answers.end());
        u.rename.assign(c.renames.begin(), c.renames.end());
        u.terminate.assign(c.confirms.begin(), c.confirms.end());
        ASSERT_TRUE(RunListingPass(exe, st, u));
        const CExtractResult r = RunExtractionPass(exe, st, u);
        EXPECT_EQ(u.prompts.size(), c.prompts);
        EXPECT_EQ(ReadTestFile(out + "/one.txt"), c.oneOverwritten ? "first file\n" : "old one");
        EXPECT_EQ(ReadTestFile(out + "/sub/three.txt"), c.twoOverwritten ? "third\n" : "old three");
        for (const auto &[name, text] : c.extraFiles)
            EXPECT_EQ(ReadTestFile(out + "/" + name), text) << name;
        // Together with the prompt count this shows that every scripted answer was used.
        EXPECT_TRUE(u.overwrite.empty());
        // Confirmations are scripted only in the case that terminates. As two.txt comes right
        // after one.txt in the archive, its absence shows that the pass ended at the first prompt.
        const bool terminated = !c.confirms.empty();
        EXPECT_EQ(fs::exists(out + "/two.txt"), !terminated);
        // Counted instead of compared as a whole list, because the setup is in it too. After a
        // termination the folder is not opened, yet the setup still comes last.
        EXPECT_EQ(std::count(u.opened.begin(), u.opened.end(), out), c.folderOpened ? 1 : 0);
        EXPECT_EQ(u.opened.back(), out + "/Setup.exe");
        // Sizes of files kept under None count as done; a single Skip does not.
        const bool allDone = c.answers[0] == EOverwriteAnswer::All || c.answers[0] == EOverwriteAnswer::None;
        // Skipping three.txt leaves just 6 of 100,017 bytes undone, and the bar must still stay
        // below 100, so the share may not be rounded up.
        EXPECT_EQ(u.lastProgress == 100, allDone) << u.lastProgress;
        EXPECT_EQ(r.AllWritten(), c.oneOverwritten && c.twoOverwritten);
    }
}

TEST_F(SfxPasses, UnattendedAnswersHoldForThePass)
{
    SfxTestZip zip = FourFiles();
    Make(zip);
    Plant(Dest("one.txt"), "old");
    // Set before the listing and expected to last through the extraction; no overwrite answer is
    // queued, so any prompt would fail the test.
    state.presetSkipExisting = true;
    ASSERT_TRUE(List());
    CExtractResult r = Extract();
    EXPECT_EQ(ReadTestFile(Dest("one.txt")), "old");
    EXPECT_EQ(r.skipped, 1u);
    EXPECT_EQ(ui.lastProgress, 100);

    // A new state, since the first one carries the answer to skip. By now the earlier pass has
    // written all the files, so this one meets an existing copy of each and must replace them
    // without asking.
    CSfxState again;
    again.SetDestination(dest);
    again.listingGate.Set();
    again.presetOverwriteAll = true;
    ASSERT_TRUE(RunListingPass(archive, again, ui));
    r = RunExtractionPass(archive, again, ui);
    EXPECT_TRUE(r.AllWritten());
    EXPECT_EQ(ReadTestFile(Dest("one.txt")), "first file\n");
    EXPECT_TRUE(ui.prompts.empty());
}

TEST_F(SfxPasses, HostileNamesAreNeverWrittenAndAreNamed)
{
    SfxTestZip zip;
    // Covers climbing out directly and from within a folder, absolute paths, a drive letter, and
    // the same tricks with backslashes. "ok/../../up.txt" goes down one level and up two, ending
    // beside the destination.
    const char *hostile[] = {"../escape.txt", "/tmp/kvarn-sfx-abs.txt", "C:/drive.txt", "ok/../../up.txt",
                             "..\\back.txt", "\\rooted.txt"};
    for (const char *name : hostile)
        zip.entries.push_back({name, "evil", 0});
    // Harmless in form but too long; it must fail without stopping the pass, as fine.txt comes
    // after it.
    zip.entries.push_back({std::string(300, 'L'), "long", 0});
    zip.entries.push_back({"fine.txt", "fine", 0});
    Make(zip);
    fs::create_directories(dest);
    ASSERT_TRUE(List());
    const CExtractResult r = Extract();
    EXPECT_EQ(ReadTestFile(Dest("fine.txt")), "fine");
    EXPECT_EQ(r.written, 1u);
    EXPECT_EQ(r.failed, std::size(hostile) + 1);
    // Only fine.txt is anywhere below the temporary folder, and nothing above it.
    std::vector<std::string> found;
    // The search starts above the destination, so a file that climbed one level, next to a.exe,
    // would be found as well.
    for (const auto &e : fs::recursive_directory_iterator(tmp.Path()))
        if (e.is_regular_file())
            found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.exe", "fine.txt"}));
    EXPECT_FALSE(fs::exists(tmp / "../escape.txt"));
    EXPECT_FALSE(fs::exists("/tmp/kvarn-sfx-abs.txt"));
    ASSERT_EQ(ui.warnings.size(), 2u);
    // The long name stands after the hostile ones in the archive, yet its warning comes first: it
    // is reported when met, while the hostile names are gathered into a single warning shown
    // later.
    EXPECT_NE(ui.warnings[0].find("260"), std::string::npos);
    for (const char *name : hostile)
        EXPECT_NE(ui.warnings[1].find(name), std::string::npos) << name;
}

TEST_F(SfxPasses, DamagedEntryIsReportedDeletedAndEndsThePass)
{
    // With a wrong CRC the data unpacks without trouble and the fault shows only once the whole
    // file has been read, so output already written has to be deleted. In the other case the
    // packed bytes themselves are changed.
    struct Case {
        const char *what;
        SfxTestEntry bad;
    } cases[] = {
        {"CRC mismatch", {"bad.txt", std::string(70000, 'c'), 8, 0x5A8F6B2A, 0xdead}},
        {"damaged deflate data", {"bad.txt", std::string(70000, 'c') + "xyz", 8, 0x5A8F6B2A, 0, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SfxTempDir tmp2;
        const std::string out = tmp2 / "out";
        SfxTestZip zip;
        // The good entries on either side show that earlier files are kept and later ones are not
        // reached.
        zip.entries.push_back({"before.txt", "ok", 0});
        zip.entries.push_back(c.bad);
        zip.entries.push_back({"after.txt", "never reached", 0});
        WriteTestFile(tmp2 / "a.exe", BuildTestZip(zip));
        CSfxState st;
        st.SetDestination(out);
        st.listingGate.Set();
        CScriptedUi u;
        ASSERT_TRUE(RunListingPass(tmp2 / "a.exe", st, u));
        const CExtractResult r = RunExtractionPass(tmp2 / "a.exe", st, u);
        EXPECT_EQ(ReadTestFile(out + "/before.txt"), "ok");
        EXPECT_FALSE(fs::exists(out + "/bad.txt"));
        EXPECT_FALSE(fs::exists(out + "/after.txt"));
        ASSERT_EQ(u.warnings.size(), 1u);
        EXPECT_NE(u.warnings[0].find(SfxString(IDS_DATA_READ_ERROR)), std::string::npos);
        EXPECT_NE(u.warnings[0].find("bad.txt"), std::string::npos);
        EXPECT_EQ(r.failed, 1u);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(u.opened, std::vector<std::string>{out});  // the folder is still opened
    }
}

TEST_F(SfxPasses, UnreadableEntryIsReportedAndTheRestExtracted)
{
    SfxTestZip zip;
    // Nothing can be unpacked with an unsupported method, so this entry fails on its own and the
    // pass goes on, unlike a damaged one, which ends it.
    zip.entries.push_back({"odd.bz2", "abc", 12});
    zip.entries.push_back({"after.txt", "after", 0});
    Make(zip);
    ASSERT_TRUE(List());
    const CExtractResult r = Extract();
    EXPECT_FALSE(fs::exists(Dest("odd.bz2")));
    EXPECT_EQ(ReadTestFile(Dest("after.txt")), "after");
    ASSERT_EQ(ui.warnings.size(), 1u);
    EXPECT_NE(ui.warnings[0].find("odd.bz2: bad archive (unsupported compression method 12)"), std::string::npos);
    EXPECT_EQ(r.failed, 1u);
}

TEST_F(SfxPasses, StopEventEndsThePassAfterTheCurrentEntry)
{
    Make(FourFiles());
    ASSERT_TRUE(List());
    // The event is set while the first row is being added. Since one.txt is still completed and
    // two.txt never appears, the stop takes effect between entries.
    ui.onRow = [&](const std::string &) { state.stopEvent.Set(); };  // Yes in the interrupt confirmation
    const CExtractResult r = Extract();
    EXPECT_TRUE(fs::exists(Dest("one.txt")));
    EXPECT_FALSE(fs::exists(Dest("two.txt")));
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(ui.opened, std::vector<std::string>{dest});
}

TEST_F(SfxPasses, UncreatableFileIsReportedAndThePassGoesOn)
{
    SfxTestZip zip;
    zip.entries.push_back({"blocked/file.txt", "x", 0});
    zip.entries.push_back({"free.txt", "y", 0});
    Make(zip);
    // A plain file holds the name that the entry needs for its folder, so the folder cannot be
    // created and the file inside it cannot be opened.
    Plant(Dest("blocked"), "a file where the folder should be");
    ASSERT_TRUE(List());
    const CExtractResult r = Extract();
    ASSERT_EQ(ui.warnings.size(), 1u);
    // The warning gives the full target path, not the name in the archive.
    EXPECT_EQ(ui.warnings[0], std::string(SfxString(IDS_FILE_OPEN_ERROR)) + ": " +
                                  SfxFormat(IDS_CANNOT_OPEN_FILE, Dest("blocked/file.txt")));
    EXPECT_EQ(ReadTestFile(Dest("free.txt")), "y");
    EXPECT_EQ(r.failed, 1u);
}
