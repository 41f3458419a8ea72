// Path and name routines of duvGbls, the name readers and the directory search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvGbls.h"
#include "platform/win32/Win32TimeZone.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// One row of the table. A single pointer type serves every row, so a routine fits here if it takes
// and returns a std::string. fnName only labels a failure. in and out are C strings, so a row
// cannot hold an embedded NUL.
struct PathCase {
    std::string (*fn)(const std::string &);
    const char *fnName;
    const char *in;
    const char *out;
};

// In the Latin-1 row the literal is split after \xD1 because a hex escape takes in all following
// hex digits, and the "a" of "and" is one. Joining the pieces would change the bytes under test.
TEST(PathRoutines, Table) {
    const PathCase cases[] = {
        {AppendDirTail, "AppendDirTail", "a\\b", "a\\b\\"},
        {AppendDirTail, "AppendDirTail", "a\\b\\", "a\\b\\"},
        {AppendDirTail, "AppendDirTail", "", ""},
        {RemoveDirTail, "RemoveDirTail", "a\\b\\", "a\\b"},
        {RemoveDirTail, "RemoveDirTail", "a\\b\\\\", "a\\b\\"},   // only one
        {RemoveDirTail, "RemoveDirTail", "a\\b", "a\\b"},
        {RemoveDirTail, "RemoveDirTail", "", ""},
        {MakeRelativeDir, "MakeRelativeDir", "\\home\\ann", "home\\ann"},
        {MakeRelativeDir, "MakeRelativeDir", "C:\\dir\\f", "dir\\f"},
        {MakeRelativeDir, "MakeRelativeDir", "C:dir", "dir"},
        {MakeRelativeDir, "MakeRelativeDir", "dir\\f", "dir\\f"},
        {MakeRelativeDir, "MakeRelativeDir", "\\\\srv\\share", "\\srv\\share"},
        {AppendDrive, "AppendDrive", "C:\\x", "C:\\x"},
        {AppendDrive, "AppendDrive", "\\home\\x", "\\home\\x"},
        {AppendDrive, "AppendDrive", "home\\x", "\\home\\x"},   // the current drive is the root
        {UnixToDosFilename, "UnixToDosFilename", "a/b/c", "a\\b\\c"},
        {DOSToUnixFilename, "DOSToUnixFilename", "a\\b\\c", "a/b/c"},
        {DecodeDir, "DecodeDir", "dir/sub/", "dir\\sub\\"},
        {DecodeDir, "DecodeDir", "dir\xFFsub\xFF", "dir\\sub\\"},
        {DecodeDir, "DecodeDir", "  a/b  ", "a\\b"},
        {DecodeDir, "DecodeDir", "   ", ""},
        // Shift-JIS: the byte after a lead byte is never a separator.
        {DecodeDir, "DecodeDir", "\x95\x5C/x", "\x95\x5C\\x"},
        // Latin-1 "tree\xD1and\xFA" as jlha stores it: the closing 0xFF after
        // 0xFA (a lead byte in Shift-JIS) is still a separator.
        {DecodeDir, "DecodeDir", "tree\xFF\xD1" "and\xFA\xFF", "tree\\\xD1" "and\xFA\\"},
        {DecodeDir, "DecodeDir", "\x81\xFF/x", "\x81\\\\x"},   // 0xFF is no trail byte
        {DecodeDir, "DecodeDir", "\xE0/", "\xE0/"},
        // UTF-8: 0x81 here is a continuation byte, and the '/' after it a separator.
        {DecodeDir, "DecodeDir", "\xC4\x81/x", "\xC4\x81\\x"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const PathCase &c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.fnName << "(" << c.in << ")";
}

// Two leading backslashes are not enough: something must follow them, so the bare pair is refused
// while "\\srv" passes without a share.
TEST(PathRoutines, IsUncPath) {
    EXPECT_TRUE(IsUncPath("\\\\srv"));
    EXPECT_TRUE(IsUncPath("\\\\srv\\share\\x"));
    EXPECT_FALSE(IsUncPath("\\\\"));
    EXPECT_FALSE(IsUncPath("\\srv\\x"));
    EXPECT_FALSE(IsUncPath(""));
}

// The flag governs the character conversion alone; the separators turn with either value. With
// true, the one byte 0x81 becomes the two UTF-8 bytes C3 BC, and the reverse calls shrink them
// again.
TEST(NameConversion, OemAndAnsi) {
    // Code page 437: 0x81 is u-umlaut, 0xE1 sharp s.
    EXPECT_EQ(doOemToChar("dir/\x81\xE1.txt", true), "dir\\\xC3\xBC\xC3\x9F.txt");
    EXPECT_EQ(doOemToChar("dir/\x81.txt", false), "dir\\\x81.txt");
    EXPECT_EQ(DoCharToUnixOem("dir\\\xC3\xBC.txt", true), "dir/\x81.txt");
    EXPECT_EQ(DoCharToUnixOem("dir\\\xC3\xBC.txt", false), "dir/\xC3\xBC.txt");
    // Unlike DoCharToUnixOem, this one leaves the backslash as it is.
    EXPECT_EQ(doCharToOem("a\\\xC3\xBC", true), "a\\\x81");
    EXPECT_EQ(doCharToOem("a\\\xC3\xBC", false), "a\\\xC3\xBC");
}

// ---------------------------------------------------------------------------

class FileSystemTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture object, so no files carry over between tests. file() gives
    // the path for the standard library and the helpers, inside() the backslash form that the
    // routines under test take.
    testsupport::TempDir dir_;
};

// An empty name is reported by an exception, a folder that cannot be made by a false result, so
// callers have to handle both.
TEST_F(FileSystemTest, ForceDirectories) {
    try {
        ForceDirectories("");
        // Reached only if the call above returns, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const E_RAISE &e) {
        EXPECT_EQ(e.Code(), E_CREATEDIR);
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
    EXPECT_TRUE(ForceDirectories("\\"));
    const std::string deep = dir_.inside("a\\b\\c");
    // Three levels are made in one call, and the closing backslash does not count as a further,
    // empty level.
    EXPECT_TRUE(ForceDirectories(deep + "\\"));
    EXPECT_TRUE(fs::is_directory(dir_.file("a/b/c")));
    EXPECT_TRUE(ForceDirectories(deep));   // exists already
    EXPECT_TRUE(DirExists(deep));

    // A one-letter folder is made like any other.
    EXPECT_TRUE(ForceDirectories(dir_.inside("x")));
    EXPECT_TRUE(fs::is_directory(dir_.file("x")));

    // Under a file nothing can be made.
    testsupport::WriteText(dir_.file("file"), "x");
    EXPECT_FALSE(ForceDirectories(dir_.inside("file\\sub")));
    EXPECT_FALSE(fs::exists(dir_.file("file/sub")));
}

TEST_F(FileSystemTest, ExistenceAndWriteability) {
    testsupport::WriteText(dir_.file("plain.txt"), "x");
    testsupport::WriteText(dir_.file("ro.txt"), "x");
    testsupport::WriteText(dir_.file(".hidden"), "x");
    fs::create_directory(dir_.file("sub"));
    // An ASSERT, since the read-only expectation below means nothing if the attribute was not set.
    ASSERT_TRUE(win32::SetFileAttr(dir_.inside("ro.txt"), win32::faReadOnly));

    EXPECT_TRUE(duvFileExists(dir_.inside("plain.txt")));
    // A folder counts as existing here; DirExists is the call that tells the two apart.
    EXPECT_TRUE(duvFileExists(dir_.inside("sub")));
    EXPECT_FALSE(duvFileExists(dir_.inside("missing")));

    EXPECT_TRUE(DirExists(dir_.inside("sub")));
    EXPECT_FALSE(DirExists(dir_.inside("plain.txt")));
    EXPECT_FALSE(DirExists(dir_.inside("missing")));

    EXPECT_TRUE(IsWriteable(dir_.inside("plain.txt")));
    EXPECT_FALSE(IsWriteable(dir_.inside("ro.txt")));
    // No attribute was set on this file: the leading dot alone makes it count as not writeable.
    EXPECT_FALSE(IsWriteable(dir_.inside(".hidden")));
    EXPECT_FALSE(IsWriteable(dir_.inside("sub")));
    EXPECT_FALSE(IsWriteable(dir_.inside("missing")));
}

TEST_F(FileSystemTest, NameReaders) {
    // Offsets: "abc" at 0 to 2, NUL at 3, "def" at 4 to 6, NUL at 7, "gh" at 8 and 9, so the file
    // ends at 10.
    testsupport::WriteBytes(dir_.file("n.bin"), {'a', 'b', 'c', 0, 'd', 'e', 'f', 0, 'g', 'h'});
    THandle h = win32::CreateFile(dir_.inside("n.bin"), win32::GENERIC_READ,
                                  win32::FILE_SHARE_READ, win32::OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE);

    // Both readers take the position by reference and move it on, which is how successive names
    // are read without a seek in between.
    std::int64_t pos = 0;
    EXPECT_EQ(ReadFilename_DefinedLen(h, pos, 6), "abc de");   // NUL becomes a blank
    EXPECT_EQ(pos, 6);
    pos = 8;
    // 8 + 5 = 13 lies beyond the 10 bytes. The two bytes that exist are not returned as a partial
    // name, yet the position still advances by the full length.
    EXPECT_EQ(ReadFilename_DefinedLen(h, pos, 5), "");   // runs past the end
    EXPECT_EQ(pos, 13);

    pos = 0;
    EXPECT_EQ(ReadFilename_NullTerminate(h, pos), "abc");
    // Three characters plus the terminator, so the next read starts on the "d".
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(ReadFilename_NullTerminate(h, pos), "def");
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(ReadFilename_NullTerminate(h, pos), "gh");   // ends with the file
    // 8 + 2 + 1: the terminator is counted although the file has none, leaving the position one
    // past the end.
    EXPECT_EQ(pos, 11);
    win32::CloseHandle(h);

    // At most 256 bytes are taken for a name without an end.
    testsupport::WriteText(dir_.file("long.bin"), std::string(300, 'n'));
    h = win32::CreateFile(dir_.inside("long.bin"), win32::GENERIC_READ, win32::FILE_SHARE_READ,
                          win32::OPEN_EXISTING, 0);
    pos = 0;
    EXPECT_EQ(ReadFilename_NullTerminate(h, pos), std::string(256, 'n'));
    // The 256 bytes taken plus one for a terminator, even though the byte skipped is another "n".
    EXPECT_EQ(pos, 257);
    win32::CloseHandle(h);
}

TEST_F(FileSystemTest, FindSkipsExcludedAttributes) {
    const char *oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned. Afterwards oldTz serves only
    // to tell an unset variable from an empty one.
    const std::string savedTz = oldTz ? oldTz : "";
    // The packed time checked below is local time, so the zone has to be fixed for the expected
    // hour to be 12.
    setenv("TZ", "UTC0", 1);
    win32::ResetTimeZoneInformation();

    testsupport::WriteText(dir_.file("a.txt"), "12345");
    testsupport::WriteText(dir_.file("b.dat"), "");
    fs::create_directory(dir_.file("sub"));
    const win32::TFileTime mtime = win32::UnixToFileTime(1626350400);   // 2021-07-15 12:00 UTC
    ASSERT_TRUE(win32::SetFileTimesByName(dir_.inside("a.txt"), nullptr, &mtime));

    // Collects what one search yields for a mask. The mask lists the attributes an entry may have:
    // one with an attribute outside it is passed over. A set makes the order of the directory
    // irrelevant.
    auto names = [&](std::uint32_t attributes) {
        std::set<std::string> found;
        TSearchRec32 rec;
        std::uint32_t err = duvFindFirst(dir_.inside("*"), attributes, rec);
        while (err == 0) {
            found.insert(rec.Name);
            if (rec.Name == "a.txt") {
                EXPECT_EQ(rec.Size, 5u);
                // DOS packed form: 2021 - 1980 = 41 years, month 7, day 15, hour 12; minutes and
                // seconds are zero and add nothing.
                EXPECT_EQ(rec.Time, (41u << 25) | (7u << 21) | (15u << 16) | (12u << 11));
                EXPECT_EQ(rec.Attr & win32::faDirectory, 0u);
            }
            err = duvFindNext(rec);
        }
        // The loop stops on any error code, so this tells a normal end from a search that broke
        // off.
        EXPECT_EQ(err, win32::ERROR_NO_MORE_FILES);
        duvFindClose(rec);
        EXPECT_EQ(rec.FindHandle, INVALID_HANDLE);
        return found;
    };
    // Taking out the directory bit also drops "." and "..", which are reported as folders.
    EXPECT_EQ(names(win32::faAnyFile & ~win32::faDirectory), (std::set<std::string>{"a.txt", "b.dat"}));
    EXPECT_EQ(names(win32::faAnyFile), (std::set<std::string>{".", "..", "a.txt", "b.dat", "sub"}));
    // Every regular file carries faArchive: leaving it out leaves only folders.
    EXPECT_EQ(names(win32::faDirectory), (std::set<std::string>{".", "..", "sub"}));

    TSearchRec32 rec;
    EXPECT_EQ(duvFindFirst(dir_.inside("*.none"), win32::faAnyFile, rec),
              win32::ERROR_FILE_NOT_FOUND);
    // A missing folder gives a different code from an existing folder where nothing matches the
    // pattern.
    EXPECT_EQ(duvFindFirst(dir_.inside("missing\\*"), win32::faAnyFile, rec),
              win32::ERROR_PATH_NOT_FOUND);
    // Files exist, but none without excluded attributes: the search ends at once.
    EXPECT_EQ(duvFindFirst(dir_.inside("*.txt"), win32::faDirectory, rec),
              win32::ERROR_NO_MORE_FILES);
    // The failed search leaves no open handle behind, so no duvFindClose is needed here.
    EXPECT_EQ(rec.FindHandle, INVALID_HANDLE);

    if (oldTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    win32::ResetTimeZoneInformation();
}

} // namespace
