// Paths, attributes, errors and handles of Win32Files.
#include "platform/win32/Win32Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/TestSupport.h"

using namespace win32;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Builds the string from the whole byte range, so zero bytes in the file survive. The seek test
// relies on that when it compares eight bytes, three of them zero.
std::string ReadAll(const std::string &outside) {
    const auto bytes = testsupport::ReadBytes(outside);
    return std::string(bytes.begin(), bytes.end());
}

// The mask drops the file-type bits of st_mode and keeps the permission bits, so results compare
// directly with octal literals such as 0444. stat follows symbolic links, so a link would give its
// target's mode.
mode_t ModeOf(const std::string &outside) {
    struct stat st;
    EXPECT_EQ(stat(outside.c_str(), &st), 0) << outside;
    return st.st_mode & 07777;
}

} // namespace

// The same rows are checked in both directions, so a row must be an exact round trip. A lone
// separator stays a lone separator and an empty path stays empty.
TEST(Win32Paths, ConvertBetweenInsideAndOutside) {
    const struct {
        const char *inside, *outside;
    } cases[] = {
        {"\\home\\ann\\a.zip", "/home/ann/a.zip"},
        {"docs\\a b\\c.txt", "docs/a b/c.txt"}, // relative stays relative
        {"\\", "/"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToOutsidePath(c.inside), c.outside);
        EXPECT_EQ(ToInsidePath(c.outside), c.inside);
    }
}

// The current directory belongs to the whole process. It is saved first and restored before the
// failing calls, so later tests don't start in a temporary folder that has been removed.
TEST(Win32Paths, CurrentDirectoryInInsideForm) {
    TempDir dir;
    const std::string saved = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(dir.inside()));
    // The temporary folder may itself be reached through a symbolic link, so the expected path is
    // resolved before it is converted.
    EXPECT_EQ(GetCurrentDir(), ToInsidePath(fs::canonical(dir.path()).string()));
    ASSERT_TRUE(SetCurrentDir("\\"));
    EXPECT_EQ(GetCurrentDir(), "\\");
    ASSERT_TRUE(SetCurrentDir(saved));

    // The two failures differ in what is missing: the last component gives ERROR_FILE_NOT_FOUND, a
    // folder before it gives ERROR_PATH_NOT_FOUND. The system reports ENOENT for both, so errno
    // alone can't tell them apart.
    EXPECT_FALSE(SetCurrentDir(dir.inside("missing")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDir(dir.inside("missing\\deeper")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The trailing backslash is part of the contract: callers append a file name directly, without
// adding a separator.
TEST(Win32Paths, ProgramDirIsTheFolderOfThisProgram) {
    const std::string dir = GetProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_EQ(fs::canonical(ToOutsidePath(dir)), fs::canonical(testsupport::BinDir()));
}

TEST(Win32Attributes, ReportedFromModeAndName) {
    TempDir dir;
    testsupport::WriteText(dir.file("file.txt"), "x");
    testsupport::WriteText(dir.file(".hidden"), "x");
    testsupport::WriteText(dir.file("ro.txt"), "x");
    testsupport::WriteText(dir.file("othersmaywrite"), "x");
    fs::create_directory(dir.file("sub"));
    fs::create_directory(dir.file(".hsub"));
    // The link's target is relative to the folder that holds the link, so it resolves to the
    // file.txt written above.
    fs::create_symlink("file.txt", dir.file("link"));
    chmod(dir.file("ro.txt").c_str(), 0444);
    // Read-only means the owner cannot write, whoever else can (and even though
    // root, who runs the tests, could write anyway).
    chmod(dir.file("othersmaywrite").c_str(), 0466);

    // Values are compared for equality, so an extra bit fails as surely as a missing one. Files
    // report faArchive and directories faDirectory in its place; a leading dot adds faHidden to
    // either, and a trailing backslash on a directory changes nothing.
    const struct {
        const char *name;
        std::uint32_t attr;
    } cases[] = {
        {"file.txt", faArchive},
        {".hidden", faArchive | faHidden},
        {"ro.txt", faArchive | faReadOnly},
        {"othersmaywrite", faArchive | faReadOnly},
        {"sub", faDirectory},
        {"sub\\", faDirectory},
        {".hsub", faDirectory | faHidden},
        {"link", faArchive}, // the target's attributes
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetFileAttr(dir.inside(c.name)), c.attr) << c.name;

    // The sentinel only says that the query failed; the last error tells a missing file from a
    // missing folder and has to be read right after the call.
    EXPECT_EQ(GetFileAttr(dir.inside("missing")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttr(dir.inside("missing\\x")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Traces one mode through both changes. Setting read-only clears the three write bits, 0664 to
// 0444; clearing it gives back just the owner's bit, 0444 to 0644. The group's write bit is lost
// on the way, because the mode has no place to remember it.
TEST(Win32Attributes, OnlyReadOnlyCanBeChanged) {
    TempDir dir;
    const std::string f = dir.file("a.txt");
    testsupport::WriteText(f, "x");
    // chmod ignores the umask, so the start mode is exactly 0664. The group's write bit must be
    // set here, or the final 0644 could not be told from a full restoration.
    chmod(f.c_str(), 0664);

    // faHidden can't be stored, since hiding depends on the name, yet the call still succeeds and
    // applies the read-only part.
    ASSERT_TRUE(SetFileAttr(dir.inside("a.txt"), faReadOnly | faHidden));
    EXPECT_EQ(ModeOf(f), 0444u); // every write bit cleared
    EXPECT_EQ(GetFileAttr(dir.inside("a.txt")), faArchive | faReadOnly);
    EXPECT_TRUE(fs::exists(f)); // faHidden did not rename it

    ASSERT_TRUE(SetFileAttr(dir.inside("a.txt"), faArchive));
    EXPECT_EQ(ModeOf(f), 0644u); // the owner may write again, nobody else
    // The existence of the file is checked even when no attribute is requested.
    EXPECT_FALSE(SetFileAttr(dir.inside("missing"), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The main thread sets one error, the second thread another, and neither may see the other's. A
// new thread starts at ERROR_SUCCESS rather than inheriting the value of the thread that created
// it.
TEST(Win32Errors, LastErrorIsPerThreadAndHasText) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::uint32_t other = 0;
    // The immediate join makes it valid to read other afterwards without a lock.
    std::thread([&] {
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_DISK_FULL);
        other = GetLastError();
    }).join();
    EXPECT_EQ(other, ERROR_DISK_FULL);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // The text of an error that came from errno is the system's text for it.
    TempDir dir;
    // A real failing open is used instead of SetLastError, so that the error passes through the
    // translation from errno: ENOENT becomes ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(CreateFile(dir.inside("none"), GENERIC_READ, 0, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SysErrorMessage(GetLastError()), std::strerror(ENOENT));
    // These codes don't stem from a failed system call here, and 99999 stands for an unknown one;
    // a caller showing the text to a user must still get something to show.
    for (std::uint32_t code :
         {std::uint32_t(ERROR_DISK_FULL), std::uint32_t(ERROR_NOT_READY), 99999u})
        EXPECT_FALSE(SysErrorMessage(code).empty()) << code;
}

// Runs the five dispositions with and without an existing file. CREATE_ALWAYS and OPEN_ALWAYS open
// an existing file and still leave ERROR_ALREADY_EXISTS, so callers must judge success by the
// handle, not by the last error.
TEST(Win32Handles, CreateDispositions) {
    const struct {
        std::uint32_t disposition;
        bool exists;
        bool opens;
        // Successful rows expect ERROR_SUCCESS even right after a failing row, so CreateFile has
        // to reset the last error itself.
        std::uint32_t error;
        const char *contentAfter; // null: no file
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const auto &c : cases) {
        // A new folder for each row keeps a file made by one disposition from counting as existing
        // for the next.
        TempDir dir;
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        if (c.exists)
            testsupport::WriteText(dir.file("f"), "old");
        const THandle h =
            CreateFile(dir.inside("f"), GENERIC_READ | GENERIC_WRITE, 0, c.disposition, 0);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // Read before CloseHandle, which could replace the last error.
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.contentAfter) {
            EXPECT_EQ(ReadAll(dir.file("f")), c.contentAfter);
        } else {
            EXPECT_FALSE(fs::exists(dir.file("f")));
        }
    }
}

// Follows one file pointer through the test. Writing leaves it at 10; seeking to 4 and reading 3
// bytes leaves it at 7, so one step forward gives 8, and three back from the end gives 10 - 3 = 7.
TEST(Win32Handles, ReadWriteSeekAndSize) {
    TempDir dir;
    const THandle h = CreateFile(dir.inside("f"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint32_t n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, n));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(GetFileSize(h), 10);

    // Larger than the file, so a read near the end comes back short and n, not the buffer size,
    // says how much is valid.
    char buf[16] = {};
    EXPECT_EQ(SetFilePointer(h, 4, FILE_BEGIN), 4);
    ASSERT_TRUE(ReadFile(h, buf, 3, n));
    EXPECT_EQ(std::string(buf, n), "456");
    EXPECT_EQ(SetFilePointer(h, 1, FILE_CURRENT), 8);
    EXPECT_EQ(SetFilePointer(h, -3, FILE_END), 7);
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, n));
    EXPECT_EQ(std::string(buf, n), "789");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, n)); // at the end: success, nothing read
    EXPECT_EQ(n, 0u);

    // Failure is the return value -1, which can't be a real position. The same value answers a
    // move method that is none of the three known ones.
    EXPECT_EQ(SetFilePointer(h, -1, FILE_BEGIN), -1); // before the start
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetFilePointer(h, 0, 7), -1);

    // SetEndOfFile takes the pointer as the new size, so each call needs a seek first: at 5 it
    // cuts the file to "01234", at 8 it lengthens it by three bytes.
    EXPECT_EQ(SetFilePointer(h, 5, FILE_BEGIN), 5);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h), 5);
    EXPECT_EQ(SetFilePointer(h, 8, FILE_BEGIN), 8);
    ASSERT_TRUE(SetEndOfFile(h)); // extends with zeros
    EXPECT_EQ(GetFileSize(h), 8);
    EXPECT_TRUE(FlushFileBuffers(h));
    ASSERT_TRUE(CloseHandle(h));
    // The explicit length 8 is needed because a plain C string would end at the first zero and
    // compare as five characters.
    EXPECT_EQ(ReadAll(dir.file("f")), std::string("01234\0\0\0", 8));

    // The failure value of CreateFile is itself an invalid handle, so using it unchecked yields an
    // error instead of touching a file.
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 1, n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Win32Handles, ReadOnlyFilesAndDirectoriesRefuseWriting) {
    TempDir dir;
    testsupport::WriteText(dir.file("ro"), "keep");
    chmod(dir.file("ro").c_str(), 0444);
    fs::create_directory(dir.file("sub"));

    // Refused for root as well, so that read-only means the same for everyone.
    for (std::uint32_t disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(CreateFile(dir.inside("ro"), GENERIC_WRITE, 0, disposition, 0),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Two of the refused dispositions would have emptied the file. The unchanged text shows that
    // the refusal comes before any truncation.
    EXPECT_EQ(ReadAll(dir.file("ro")), "keep");
    const THandle r = CreateFile(dir.inside("ro"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    CloseHandle(r);

    // The system would allow a directory to be opened for reading, so this refusal has to be made
    // by the wrapper.
    EXPECT_EQ(CreateFile(dir.inside("sub"), GENERIC_READ, 0, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A new file asked to be read-only still gets a writable handle.
    const THandle w = CreateFile(dir.inside("new"), GENERIC_WRITE, 0, CREATE_NEW, faReadOnly);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    std::uint32_t n = 0;
    EXPECT_TRUE(WriteFile(w, "ab", 2, n));
    CloseHandle(w);
    // Write access is settled when the handle is opened, so the write above works although the
    // file already counts as read-only for whoever opens it next.
    EXPECT_EQ(GetFileAttr(dir.inside("new")), faArchive | faReadOnly);
}

// On POSIX, deleting depends on the folder's permissions and not on the file's own mode. The
// refusal for a read-only file therefore has to come from an explicit check.
TEST(Win32WholeFiles, DeleteFollowsWindowsRules) {
    TempDir dir;
    testsupport::WriteText(dir.file("a"), "x");
    testsupport::WriteText(dir.file("ro"), "x");
    chmod(dir.file("ro").c_str(), 0444);
    fs::create_directory(dir.file("sub"));

    EXPECT_TRUE(DeleteFile(dir.inside("a")));
    EXPECT_FALSE(fs::exists(dir.file("a")));
    EXPECT_FALSE(DeleteFile(dir.inside("a")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFile(dir.inside("ro")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Passing 0 clears read-only, after which the same deletion succeeds.
    ASSERT_TRUE(SetFileAttr(dir.inside("ro"), 0));
    EXPECT_TRUE(DeleteFile(dir.inside("ro")));
    EXPECT_FALSE(DeleteFile(dir.inside("sub")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(dir.file("sub")));
}

TEST(Win32WholeFiles, CreateAndRemoveDirectories) {
    TempDir dir;
    EXPECT_TRUE(CreateDirectory(dir.inside("d")));
    EXPECT_FALSE(CreateDirectory(dir.inside("d")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The parent must already exist; missing folders in between are not created.
    EXPECT_FALSE(CreateDirectory(dir.inside("no\\d")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // False covers more than a folder with contents: a plain file and a missing path give it too,
    // so false doesn't prove that there is something inside.
    EXPECT_TRUE(IsEmptyDirectory(dir.inside("d")));
    testsupport::WriteText(dir.file("d/f"), "x");
    EXPECT_FALSE(IsEmptyDirectory(dir.inside("d")));
    EXPECT_FALSE(IsEmptyDirectory(dir.inside("d\\f")));   // a file
    EXPECT_FALSE(IsEmptyDirectory(dir.inside("none")));
    EXPECT_FALSE(RemoveDirectory(dir.inside("d")));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // A file is told apart from a full folder by its own error, ERROR_DIRECTORY.
    EXPECT_FALSE(RemoveDirectory(dir.inside("d\\f")));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    fs::remove(dir.file("d/f"));
    EXPECT_TRUE(RemoveDirectory(dir.inside("d")));
    EXPECT_FALSE(RemoveDirectory(dir.inside("d")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
