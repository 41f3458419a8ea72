// MoveFile, CopyFile and temporary names.
#include "platform/win32/Win32Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/win32/Win32Internal.h"
#include "support/TestSupport.h"
#include "test_Win32Env.h"

using namespace win32;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Exercises moving, copying and temporary names on real files in folders that the tests make for
// themselves. The public calls get backslash paths from inside(), and the results are read back
// with slash paths from file(), so a wrong path conversion would show as well. After a refusal the
// error code is read at once, before another call can change it, and the contents are often
// compared too, to prove that source and target were left alone.
std::string ReadAll(const std::string &outside) {
    const auto bytes = testsupport::ReadBytes(outside);
    return std::string(bytes.begin(), bytes.end());
}

// EXPECT is used because ASSERT cannot return from a function with a result; after a failed stat
// the caller gets the zeroed structure.
struct stat StatOf(const std::string &outside) {
    struct stat st {};
    EXPECT_EQ(stat(outside.c_str(), &st), 0) << outside;
    return st;
}

// Names left in a folder by an interrupted copy.
int Leftovers(const std::string &folder) {
    int n = 0;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".kvarn-move-", 0) == 0)
            ++n;
    return n;
}

// A folder for the test on another file system than the temporary folder, or
// empty when the machine has none that we may write.
std::string OtherFileSystemFolder(const TempDir &dir) {
    const struct stat here = StatOf(dir.path());
    for (const char *candidate : {"/dev/shm", "/run/user", "/var/tmp"}) {
        struct stat st;
        // A candidate is passed over when it is absent, has the device number of the temporary
        // folder (a plain rename would then do), or cannot be written.
        if (stat(candidate, &st) != 0 || st.st_dev == here.st_dev || access(candidate, W_OK) != 0)
            continue;
        // The process id keeps test runs at the same time apart; if the folder exists already,
        // mkdir fails and the next candidate is tried.
        std::string folder =
            std::string(candidate) + "/kvarn-move-test-" + std::to_string(getpid());
        if (mkdir(folder.c_str(), 0700) == 0)
            return folder;
    }
    return {};
}

} // namespace

TEST(Win32MoveFile, RenameRules) {
    TempDir dir;
    testsupport::WriteText(dir.file("a"), "A");
    testsupport::WriteText(dir.file("b"), "B");
    testsupport::WriteText(dir.file("ro"), "RO");
    // Missing write bits on a target do not stop rename() by themselves, since it needs write
    // permission on the folder, not the file; the refusal below therefore rests on a separate
    // check.
    chmod(dir.file("ro").c_str(), 0444);
    fs::create_directories(dir.file("sub/inner"));

    EXPECT_FALSE(MoveFile(dir.inside("a"), dir.inside("b")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadAll(dir.file("a")), "A");
    EXPECT_EQ(ReadAll(dir.file("b")), "B");

    EXPECT_FALSE(MoveFile(dir.inside("a"), dir.inside("ro"), true)); // never over a read-only file
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFile(dir.inside("a"), dir.inside("sub"), true)); // nor over a folder
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadAll(dir.file("ro")), "RO");

    ASSERT_TRUE(MoveFile(dir.inside("a"), dir.inside("b"), true));
    EXPECT_FALSE(fs::exists(dir.file("a")));
    EXPECT_EQ(ReadAll(dir.file("b")), "A");

    ASSERT_TRUE(MoveFile(dir.inside("b"), dir.inside("sub\\inner\\c"))); // into another folder
    EXPECT_EQ(ReadAll(dir.file("sub/inner/c")), "A");
    ASSERT_TRUE(MoveFile(dir.inside("sub"), dir.inside("moved"))); // a folder with its contents
    EXPECT_EQ(ReadAll(dir.file("moved/inner/c")), "A");

    // The file a was moved away above, so here the source is missing; in the next call the source
    // exists and the target's folder does not, which has its own code.
    EXPECT_FALSE(MoveFile(dir.inside("a"), dir.inside("x")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFile(dir.inside("ro"), dir.inside("no\\x")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32MoveFile, CopyingMoveKeepsDataModeAndTimeAndLeavesNoTemporary) {
    TempDir dir;
    fs::create_directory(dir.file("to"));
    const std::string data(300000, 'z'); // more than one copy buffer
    testsupport::WriteText(dir.file("a"), data);
    chmod(dir.file("a").c_str(), 0640);
    // utimensat takes the access time first and the modification time second; the second one is
    // checked after the move.
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'100'000'000, 500}};
    utimensat(AT_FDCWD, dir.file("a").c_str(), times, 0);

    // Called directly, with slash paths, so the copying way is tested even on a machine with a
    // single file system.
    ASSERT_TRUE(detail::MoveFileByCopy(dir.file("a"), dir.file("to/a"), false));
    EXPECT_FALSE(fs::exists(dir.file("a")));
    EXPECT_EQ(ReadAll(dir.file("to/a")), data);
    const struct stat st = StatOf(dir.file("to/a"));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'100'000'000);
    EXPECT_EQ(Leftovers(dir.file("to")), 0);

    // No replace: the existing target and the source stay as they were.
    testsupport::WriteText(dir.file("b"), "new");
    EXPECT_FALSE(detail::MoveFileByCopy(dir.file("b"), dir.file("to/a"), false));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadAll(dir.file("to/a")), data);
    EXPECT_EQ(ReadAll(dir.file("b")), "new");
    EXPECT_EQ(Leftovers(dir.file("to")), 0);

    ASSERT_TRUE(detail::MoveFileByCopy(dir.file("b"), dir.file("to/a"), true));
    EXPECT_EQ(ReadAll(dir.file("to/a")), "new");

    testsupport::WriteText(dir.file("c"), "c");
    // The source must outlive a failed copy, even with replacing allowed.
    EXPECT_FALSE(detail::MoveFileByCopy(dir.file("c"), dir.file("missing/c"), true));
    EXPECT_EQ(ReadAll(dir.file("c")), "c");
}

TEST(Win32MoveFile, AcrossFileSystems) {
    TempDir dir;
    const std::string other = OtherFileSystemFolder(dir);
    if (other.empty())
        GTEST_SKIP() << "no second writable file system on this machine";
    testsupport::WriteText(dir.file("a"), "payload");
    fs::create_directory(dir.file("folder"));

    ASSERT_TRUE(MoveFile(dir.inside("a"), ToInsidePath(other + "/a")));
    EXPECT_FALSE(fs::exists(dir.file("a")));
    EXPECT_EQ(ReadAll(other + "/a"), "payload");
    testsupport::WriteText(dir.file("a"), "older");
    EXPECT_FALSE(MoveFile(ToInsidePath(other + "/a"), dir.inside("a")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MoveFile(ToInsidePath(other + "/a"), dir.inside("a"), true));
    EXPECT_EQ(ReadAll(dir.file("a")), "payload");
    // Looked for in the temporary folder because the last move had its target there.
    EXPECT_EQ(Leftovers(dir.path()), 0);

    // Folders move only within a file system, as on Windows.
    EXPECT_FALSE(MoveFile(dir.inside("folder"), ToInsidePath(other + "/folder")));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    // This folder lies outside the TempDir, so the test removes it itself.
    fs::remove_all(other);
}

TEST(Win32CopyFile, CopiesDataModeAndTimeWithRefusals) {
    TempDir dir;
    testsupport::WriteText(dir.file("a"), "data");
    chmod(dir.file("a").c_str(), 0604);
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'200'000'000, 0}};
    utimensat(AT_FDCWD, dir.file("a").c_str(), times, 0);
    testsupport::WriteText(dir.file("ro"), "ro");
    chmod(dir.file("ro").c_str(), 0444);

    // True means fail if the target exists, the reverse of the third argument of MoveFile, where
    // true allows replacing.
    ASSERT_TRUE(CopyFile(dir.inside("a"), dir.inside("b"), true));
    EXPECT_EQ(ReadAll(dir.file("b")), "data");
    EXPECT_EQ(StatOf(dir.file("b")).st_mode & 07777, 0604u);
    EXPECT_EQ(StatOf(dir.file("b")).st_mtim.tv_sec, 1'200'000'000);
    EXPECT_EQ(ReadAll(dir.file("a")), "data");

    // Longer than the source on purpose: if the target were not cut, the copy would leave "datar
    // and longer".
    testsupport::WriteText(dir.file("b"), "other and longer");
    EXPECT_FALSE(CopyFile(dir.inside("a"), dir.inside("b"), true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    ASSERT_TRUE(CopyFile(dir.inside("a"), dir.inside("b"), false));
    EXPECT_EQ(ReadAll(dir.file("b")), "data");

    EXPECT_FALSE(CopyFile(dir.inside("a"), dir.inside("ro"), false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFile(dir.inside("a"), dir.inside("a"), false)); // would truncate the source
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadAll(dir.file("a")), "data");
    EXPECT_FALSE(CopyFile(dir.inside("missing"), dir.inside("c"), false));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32TempNames, TempPathFromEnvironment) {
    {
        // The inner block ends this guard first, so TMPDIR is back to its former value before the
        // next guard saves it.
        TEnvGuard env("TMPDIR", "/var/tmp/x/");
        EXPECT_EQ(GetTempPath(), "\\var\\tmp\\x\\");
    }
    TEnvGuard env("TMPDIR", std::nullopt);
    EXPECT_EQ(GetTempPath(), "\\tmp\\");
}

TEST(Win32TempNames, NamesAreCreatedAndNeverHandedOutTwice) {
    TempDir dir;
    std::set<std::string> names;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const std::string name = GetTempFileName(dir.inside() + "\\", "duvextra");
                // The lock covers just the set; the names are made outside it, so the four threads
                // really compete.
                std::lock_guard<std::mutex> lock(m);
                names.insert(name);
            }
        });
    for (auto &t : threads)
        t.join();
    // 4 threads times 300 names; a name handed out twice would be stored once and lower the count.
    EXPECT_EQ(names.size(), 1200u);
    EXPECT_EQ(names.count(""), 0u);
    for (const std::string &name : names) {
        const std::string file = name.substr(name.rfind('\\') + 1);
        ASSERT_EQ(name.substr(0, name.size() - file.size()), dir.inside() + "\\");
        // Checked with ASSERT before the pieces are cut out, because substr(7) throws on a name of
        // fewer than seven characters.
        ASSERT_EQ(file.size(), 11u) << file; // prefix cut to 3, 4 hex digits, ".tmp"
        EXPECT_EQ(file.substr(0, 3), "duv");
        EXPECT_EQ(file.substr(3, 4).find_first_not_of("0123456789ABCDEF"), std::string::npos)
            << file;
        EXPECT_EQ(file.substr(7), ".tmp");
        // The empty file is already there when the name is returned, which is what reserves it.
        EXPECT_EQ(fs::file_size(ToOutsidePath(name)), 0u);
    }
    EXPECT_EQ(GetTempFileName(dir.inside("missing"), "duv"), "");
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32TempNames, ExistingNamesAreSkippedUntilNoneIsLeft) {
    TempDir dir;
    // Every name but one is taken (by another program, say).
    for (unsigned v = 1; v <= 0xFFFF; ++v) {
        if (v == 0x1234)
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "tst%04X.tmp", v);
        const int fd = open(dir.file(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // With 65534 files to make, leaving them open could run into the descriptor limit.
        close(fd);
    }
    EXPECT_EQ(GetTempFileName(dir.inside(), "tst"), dir.inside("tst1234.tmp"));
    // The call before created tst1234.tmp and so took the last name. The loop did not make
    // tst0000.tmp, yet it is not handed out: the numbers start at 1.
    EXPECT_EQ(GetTempFileName(dir.inside(), "tst"), "");
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}
