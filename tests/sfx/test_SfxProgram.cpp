// The built stub end to end: Info-ZIP archives turned into self-extracting
// files (offsets left relative, or moved by `zip -A`), run unattended and
// through the dialog under xvfb-run.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "SfxStrings.h"
#include "SfxZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// Joins the stub to a zip archive, runs the result through the shell and compares what it extracts
// with the source tree, by content and by modification time. MakeSfx fills tmp/src through
// MakeTree, zips it and puts the archive behind the stub; Shell runs the program and gives its
// exit status, and ExpectSameTree compares src with out. The last test has kvarn-cli build archive
// and program instead. Paths pass through Quote on their way into a command line. What the program
// says is read back from a file that its stderr was sent to.
const std::string kStub = std::string(KVARN_BIN_DIR) + "/KvarnZip.SFX";

// Inside single quotes a POSIX shell takes each character literally except the quote itself. An
// embedded quote therefore closes the string, adds an escaped quote and opens the string again:
// it's becomes 'it'\''s'.
std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; its exit status.
int Shell(const std::string &command)
{
    const int status = std::system(command.c_str());
    // Only a normal end carries an exit status. If the shell itself dies of a signal the result is
    // -1, which matches none of the statuses expected here (0, 1 and 2); if the shell outlives its
    // command, it reports the signal as 128 plus its number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RequireTool(const char *tool)
{
    // In CI a missing peer tool is a failure, never a skip.
    ASSERT_EQ(Shell(std::string("command -v ") + tool + " >/dev/null"), 0) << tool << " is not installed";
}

// Returns void because the ASSERT macros leave the function with a plain return.
void SetTime(const std::string &path, std::time_t t)
{
    // The first element is the access time, the second the modification time that ExpectSameTree
    // compares.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A tree with the kinds of entries an archive holds; times on even seconds,
// as DOS times keep them.
void MakeTree(const std::string &root)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    std::string binary(300000, '\0');
    for (char &c : binary)
        c = char(rng() & 0xff);
    // The sizes matter to the dialog test. This text has 20000 * 6 + 88890 digits = 208890 bytes;
    // with 300000 random bytes and the 7 of "spaces\n" the tree holds 508897.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\n";
    fs::create_directories(root + "/docs/deeper");
    fs::create_directories(root + "/empty dir");
    WriteTestFile(root + "/random.bin", binary);
    WriteTestFile(root + "/docs/readme.txt", text);
    WriteTestFile(root + "/docs/deeper/zero.len", "");
    WriteTestFile(root + "/name with spaces.txt", "spaces\n");
    std::time_t t = 1717245296;  // 2024-06-01 12:34:56 UTC
    // Times are set after all files are written, since writing would renew them. t is advanced
    // before use, so random.bin gets 1717331698 and each later file 86402 s more; no two files
    // share a time, and an exchange between them would show.
    for (const char *f : {"/random.bin", "/docs/readme.txt", "/docs/deeper/zero.len", "/name with spaces.txt"})
        SetTime(root + f, t += 3600 * 24 + 2);
}

// The walk goes over expected, so it finds entries that are missing or different in actual.
// Folders are checked for existence, files also for contents and time.
void ExpectSameTree(const std::string &expected, const std::string &actual, bool emptyFoldersStored = true)
{
    std::size_t files = 0;
    for (const auto &e : fs::recursive_directory_iterator(expected)) {
        const std::string rel = fs::relative(e.path(), expected).string();
        SCOPED_TRACE(rel);
        const std::string other = actual + "/" + rel;
        if (e.is_directory()) {
            // Passes over a folder without contents when the archive was made without it. Folders
            // that hold something are still required.
            if (!emptyFoldersStored && fs::is_empty(e.path()))
                continue;
            EXPECT_TRUE(fs::is_directory(other));
            continue;
        }
        ++files;
        ASSERT_TRUE(fs::is_regular_file(other));
        // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of
        // binary data.
        EXPECT_TRUE(ReadTestFile(e.path().string()) == ReadTestFile(other)) << "contents differ";
        struct stat a, b;
        ASSERT_EQ(::stat(e.path().c_str(), &a), 0);
        ASSERT_EQ(::stat(other.c_str(), &b), 0);
        EXPECT_EQ(a.st_mtime, b.st_mtime);
    }
    // The four files of MakeTree. Without the count, an expected tree that was never filled would
    // pass with nothing compared.
    EXPECT_EQ(files, 4u);
}

// The self-extracting file for the tree at tmp/src: stub + Info-ZIP archive.
std::string MakeSfx(const SfxTempDir &tmp, bool moveOffsets)
{
    MakeTree(tmp / "src");
    // Zipping "." from inside src stores names relative to it and takes in the empty folder.
    // EXPECT is used here because ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(Shell("cd " + Quote(tmp / "src") + " && zip -qr " + Quote(tmp / "a.zip") + " ."), 0);
    const std::string exe = tmp / "a.exe";
    // The archive follows the stub unchanged, so its offsets still count from its own first byte.
    // A file made by redirection is not executable, hence the chmod.
    EXPECT_EQ(Shell("cat " + Quote(kStub) + " " + Quote(tmp / "a.zip") + " > " + Quote(exe) + " && chmod +x " + Quote(exe)), 0);
    if (moveOffsets) {
        // Rewrites the offsets in place so that they count from the start of the whole file, stub
        // included.
        EXPECT_EQ(Shell("zip -qA " + Quote(exe) + " 2>/dev/null"), 0);
    }
    return exe;
}

}  // namespace

TEST(SfxProgram, InfoZipArchivesExtractUnattended)
{
    RequireTool("zip");
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "offsets moved by zip -A" : "offsets relative to the archive");
        SfxTempDir tmp;
        const std::string exe = MakeSfx(tmp, moved);
        if (moved) {
            // zip -A really rewrote the offsets: the archive no longer equals the tail.
            const std::string all = ReadTestFile(exe), zip = ReadTestFile(tmp / "a.zip");
            ASSERT_NE(all.substr(all.size() - zip.size()), zip);
        }
        // The folder out does not exist yet; the program has to create it.
        EXPECT_EQ(Shell(Quote(exe) + " -s -d " + Quote(tmp / "out")), 0);
        ExpectSameTree(tmp / "src", tmp / "out");
    }
}

TEST(SfxProgram, UnattendedExitStatusAndOptions)
{
    RequireTool("zip");
    SfxTempDir tmp;
    const std::string exe = MakeSfx(tmp, true);
    const std::string out = tmp / "out";
    const std::string err = tmp / "err.txt";
    ASSERT_EQ(Shell(Quote(exe) + " -s -d " + Quote(out)), 0);
    // Differs from the archived text, so each case below can tell a kept file from an overwritten
    // one.
    WriteTestFile(out + "/docs/readme.txt", "changed");

    struct Case {
        const char *what;
        std::string args;
        int status;
        std::string readme;
        const char *stderrHas;
    } cases[] = {
        {"existing files are kept and reported", "-s -d " + Quote(out), 1, "changed", "exists and was not overwritten"},
        {"-n skips them", "-s -n -d " + Quote(out), 1, "changed", ""},
        {"-y overwrites them", "-s -y -d " + Quote(out), 0, "", ""},
        {"-y and -n together", "-s -y -n", 2, "", "exclude each other"},
        {"unknown option", "-s -x", 2, "", "usage:"},
    };
    // The cases share one output folder and depend on their order: the first two must leave
    // "changed" in place, -y then restores the archived text, and the two refused command lines
    // must not touch it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The redirection empties err.txt for each run, so a message of an earlier case cannot
        // satisfy a later one.
        EXPECT_EQ(Shell(Quote(exe) + " " + c.args + " 2>" + Quote(err)), c.status);
        const std::string readme = ReadTestFile(out + "/docs/readme.txt");
        if (c.readme.empty()) {
            EXPECT_TRUE(readme == ReadTestFile(tmp / "src/docs/readme.txt"));
        } else {
            EXPECT_EQ(readme, c.readme);
        }
        EXPECT_NE(ReadTestFile(err).find(c.stderrHas), std::string::npos) << ReadTestFile(err);
    }
}

TEST(SfxProgram, StubWithoutArchiveSaysItCannotRead)
{
    SfxTempDir tmp;
    const std::string err = tmp / "err.txt";
    // A missing archive gives status 1, unlike the 2 of a wrong command line.
    EXPECT_EQ(Shell(Quote(kStub) + " -s -d " + Quote(tmp / "out") + " 2>" + Quote(err)), 1);
    EXPECT_NE(ReadTestFile(err).find(SfxString(IDS_CANNOT_READ)), std::string::npos) << ReadTestFile(err);
}

TEST(SfxProgram, DialogListsAndExtractsUnderXvfb)
{
    RequireTool("zip");
    RequireTool("xvfb-run");
    SfxTempDir tmp;
    const std::string exe = MakeSfx(tmp, true);
    // The shell's "Open" is recorded instead of starting a file manager.
    fs::create_directories(tmp / "bin");
    // Found ahead of the real xdg-open because bin is put first in PATH. It appends, so a second
    // call would add a line and break the exact comparison at the end.
    WriteTestFile(tmp / "bin/xdg-open", "#!/bin/sh\necho \"$@\" >> " + Quote(tmp / "opened.txt") + "\n");
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    // Must exist beforehand, since the command changes into it and the dialog extracts to the
    // current folder.
    fs::create_directories(tmp / "out");
    const std::string err = tmp / "err.txt";
    // KVARN_SFX_AUTOSTART presses Start once the listing is done and reports
    // what the dialog's widgets show; the destination is the current folder.
    const std::string command = "cd " + Quote(tmp / "out") + " && PATH=" + Quote(tmp / "bin") +
                                ":$PATH KVARN_SFX_AUTOSTART=1 timeout 60 xvfb-run -a " + Quote(exe) + " 2>" + Quote(err);
    // A dialog that never closes is ended by timeout after 60 s, which then returns 124 instead of
    // 0.
    ASSERT_EQ(Shell(command), 0) << ReadTestFile(err);
    const std::string trace = ReadTestFile(err);
    // Seven entries are four files and the three folders docs, docs/deeper and "empty dir"; the
    // bytes are 300000 + 208890 + 7.
    EXPECT_NE(trace.find("sfx-trace listed: status=7 Files/Dirs | 508,897 Bytes total"), std::string::npos) << trace;
    EXPECT_NE(trace.find("sfx-trace listed: row=" + std::string(SfxString(IDS_PRESS_START))), std::string::npos);
    for (const char *row : {"random.bin", "docs/readme.txt", "docs/deeper/zero.len", "empty dir/"})
        EXPECT_NE(trace.find(std::string("sfx-trace extracted: row=") + row), std::string::npos) << row;
    EXPECT_EQ(trace.find("warning"), std::string::npos) << trace;
    ExpectSameTree(tmp / "src", tmp / "out");
    EXPECT_EQ(ReadTestFile(tmp / "opened.txt"), (tmp / "out") + "\n");
}

TEST(SfxProgram, KvarnCliSfxBuildsARunnableProgram)
{
    const std::string cli = std::string(KVARN_BIN_DIR) + "/kvarn-cli";
    SfxTempDir tmp;
    MakeTree(tmp / "src");
    // The entries are named one by one and "empty dir" is not among them, which is why the
    // comparison below passes false for empty folders.
    ASSERT_EQ(Shell("cd " + Quote(tmp / "src") + " && " + Quote(cli) + " add -q -r " + Quote(tmp / "k.zip") +
                    " random.bin docs 'name with spaces.txt' >/dev/null"), 0);
    // The builder takes the stub from its own folder and moves the offsets.
    ASSERT_EQ(Shell(Quote(cli) + " sfx " + Quote(tmp / "k.zip") + " " + Quote(tmp / "k.exe") + " >/dev/null"), 0);
    ASSERT_EQ(Shell("chmod +x " + Quote(tmp / "k.exe")), 0);
    const std::string exe = ReadTestFile(tmp / "k.exe");
    // The literal is split because a hex escape takes in each hex digit that follows: written
    // together, the E of ELF would become part of \x7f.
    ASSERT_EQ(exe.substr(0, 4), "\x7f" "ELF");
    EXPECT_EQ(Shell(Quote(tmp / "k.exe") + " -s -d " + Quote(tmp / "out")), 0);
    ExpectSameTree(tmp / "src", tmp / "out", false);
}
