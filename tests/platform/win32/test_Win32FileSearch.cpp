// Directory search and the Windows mask rules.
#include "platform/win32/Win32Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "platform/win32/Win32Internal.h"
#include "support/TestSupport.h"

using namespace win32;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs directory searches through the calls a program makes: FindFirstFile opens a search and
// delivers the first entry, FindNextFile the others until ERROR_NO_MORE_FILES, and FindClose ends
// the handle. The helper does this for one pattern and returns the names in order, or an empty
// list when the search cannot start. A table checks the mask rules alone, without files; a fixture
// then supplies a folder with hidden, extensionless and linked entries to check selection,
// attributes and errors.
std::vector<std::string> Names(const std::string &pattern) {
    std::vector<std::string> names;
    TFindData data;
    const THandle h = FindFirstFile(pattern, data);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.name);
    while (FindNextFile(h, data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

using V = std::vector<std::string>;

} // namespace

TEST(Win32Mask, MatchesAsWindowsDoes) {
    // Some rows need more than one pass from left to right: for abcabd against *abd the match
    // fails at the first c, and the star must take more letters until the second ab is reached.
    const struct {
        const char *name, *mask;
        bool match;
    } cases[] = {
        {"readme.txt", "*.*", true},
        {"readme", "*.*", true}, // "*.*" is every name, with a dot or not
        {"readme", "*", true},
        {"README.TXT", "*.txt", true}, // ASCII letters without regard to case
        {"a.b.txt", "*.txt", true},
        {"a.txt.bak", "*.txt", false},
        {"x.tar.gz", "X*.TAR.GZ", true},
        {"readme", "*.", true}, // "*." is a name without a dot
        {"a.b", "*.", false},
        {"a", "a.*", true}, // ".*" may match nothing at the end
        {"a.txt", "a.*", true},
        {"ab", "a.*", false},
        {"abc", "a?c", true},
        {"a.c", "a?c", false}, // '?' does not match a dot
        {"ac", "a?c", false},
        {"ab", "ab?", true},       // ... but matches nothing at the end
        {"a.txt", "a?.txt", true}, // ... or before a dot
        {"file1.zip", "file?.zip", true},
        {"file10.zip", "file?.zip", false},
        {".", "*", true},
        {"..", "*.*", true},
        {"..", "*.txt", false},
        {"abd", "abc", false},
        {"ABC", "abc", true},
        {"aXbXc", "*b*c", true},
        {"abcabd", "*abd", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detail::MatchMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

// GoogleTest builds a new fixture for each test, so one test may delete files without changing
// what the others find.
class Win32FindTest : public testing::Test {
  protected:
    void SetUp() override {
        testsupport::WriteText(dir.file("b.txt"), "bbb");
        testsupport::WriteText(dir.file("A.TXT"), "a");
        testsupport::WriteText(dir.file("c.doc"), "c");
        testsupport::WriteText(dir.file(".hidden"), "h");
        testsupport::WriteText(dir.file("noext"), "n");
        fs::create_directory(dir.file("sub"));
        // The target is relative and is resolved from the link's own folder, so this one leads to
        // b.txt and the next one to nothing.
        fs::create_symlink("b.txt", dir.file("link.txt"));
        fs::create_symlink("nowhere", dir.file("dangling.txt"));
    }
    TempDir dir;
};

TEST_F(Win32FindTest, MasksSelectAndOrderNames) {
    const V all = {".", "..", ".hidden", "A.TXT", "b.txt", "c.doc", "link.txt", "noext", "sub"};
    EXPECT_EQ(Names(dir.inside("*")), all); // dangling link skipped, case-blind order
    EXPECT_EQ(Names(dir.inside("*.*")), all);
    EXPECT_EQ(Names(dir.inside("*.txt")), (V{"A.TXT", "b.txt", "link.txt"}));
    // The two dot entries pass this mask although they consist of dots, while .hidden does not.
    EXPECT_EQ(Names(dir.inside("*.")), (V{".", "..", "noext", "sub"}));
    // '?' matches nothing before a dot, so dot names qualify too.
    EXPECT_EQ(Names(dir.inside("?.*")), (V{".", "..", ".hidden", "A.TXT", "b.txt", "c.doc"}));
    EXPECT_EQ(Names(dir.inside("c.doc")), (V{"c.doc"})); // no wildcard: that entry
    // A folder named without a mask is reported as an entry; its contents are not listed.
    EXPECT_EQ(Names(dir.inside("sub")), (V{"sub"}));
}

TEST_F(Win32FindTest, ReportsAttributesSizesAndTimes) {
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'300'000'000, 0}};
    utimensat(AT_FDCWD, dir.file("b.txt").c_str(), times, 0);
    const struct {
        const char *name;
        std::uint32_t attr;
        std::uint64_t size;
    } cases[] = {
        {"b.txt", faArchive, 3},
        {"link.txt", faArchive, 3}, // the target's
        {".hidden", faArchive | faHidden, 1},
        {"sub", faDirectory, 0},
        {"..", faDirectory, 0},
    };
    for (const auto &c : cases) {
        TFindData data;
        const THandle h = FindFirstFile(dir.inside(c.name), data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(data.attributes, c.attr) << c.name;
        EXPECT_EQ(data.size, c.size) << c.name;
        EXPECT_EQ(data.name, c.name);
        FindClose(h);
    }
    TFindData data;
    const THandle h = FindFirstFile(dir.inside("b.txt"), data);
    EXPECT_EQ(data.lastWriteTime, UnixToFileTime(1'300'000'000));
    EXPECT_EQ(data.lastAccessTime, UnixToFileTime(1'000'000'000));
    // utimensat cannot set this time, so no exact value can be expected.
    EXPECT_NE(data.creationTime, 0u);
    FindClose(h);
}

TEST_F(Win32FindTest, FailuresAndHandleRules) {
    TFindData data;
    EXPECT_EQ(FindFirstFile(dir.inside("*.zip"), data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile(dir.inside("missing"), data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile(dir.inside("dangling.txt"), data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile(dir.inside("nodir\\*"), data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A file in the place of a folder counts as a missing path, unlike a mask that matches
    // nothing.
    EXPECT_EQ(FindFirstFile(dir.inside("b.txt\\*"), data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    const THandle h = FindFirstFile(dir.inside("*.txt"), data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.name, "A.TXT");
    fs::remove(dir.file("b.txt")); // removed meanwhile: skipped, and the link now dangles
    // Both remaining names were valid when the search began, so entries have to be tested when
    // they are reached, not just at the start.
    EXPECT_FALSE(FindNextFile(h, data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    // A closed handle is refused by a second close and by a further search step, with the same
    // code.
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFile(h, data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Find, RootHasNoDotEntries) {
    const V names = Names("\\*");
    ASSERT_FALSE(names.empty());
    // In other folders these two head the list; the root has no folder above it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "tmp"), 1);
}
