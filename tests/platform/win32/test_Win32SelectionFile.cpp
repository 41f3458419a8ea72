// The selection file: written privately under a unique name, read once and
// deleted, and never a way to make Kvarn read or delete some other file.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/Win32SelectionFile.h"
#include "test_Win32Env.h"

namespace {

class SelectionFileTest : public ::testing::Test {
  protected:
    // The environment guard is set last because it points XDG_RUNTIME_DIR at the new folder, and
    // mkdtemp fills in the X's of its argument in place, so the name exists only after that call.
    void SetUp() override {
        char tmpl[] = "/tmp/selfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        runtime_.emplace("XDG_RUNTIME_DIR", root_);
    }
    void TearDown() override {
        // Ends the guard by hand, so the variable stops naming the folder before the folder is
        // removed.
        runtime_.reset();
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    std::string root_;
    std::optional<TEnvGuard> runtime_;
};

TEST_F(SelectionFileTest, WrittenPrivatelyUniquelyAndReadOnce) {
    std::string error;
    const std::vector<std::string> paths = {"/home/u/a b.zip", "/home/u/ñame/dir"};
    const std::string one = win32::WriteSelectionFile(paths, error);
    const std::string two = win32::WriteSelectionFile(paths, error);
    ASSERT_FALSE(one.empty()) << error;
    ASSERT_FALSE(two.empty()) << error;
    EXPECT_NE(one, two);
    // With a start position of 0, rfind can match only at index 0, which makes this a prefix test.
    EXPECT_EQ(one.rfind(root_ + "/sorvanezip/", 0), 0u);

    struct stat st {};
    ASSERT_EQ(stat((root_ + "/sorvanezip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(one.c_str(), &st), 0);
    // Only the bits for group and others are tested, so 0600 and 0400 would both pass; the folder
    // above must be exactly 0700.
    EXPECT_EQ(st.st_mode & 077, 0u);

    std::vector<std::string> read;
    ASSERT_TRUE(win32::ReadSelectionFile(one, read, error)) << error;
    EXPECT_EQ(read, paths);
    EXPECT_NE(access(one.c_str(), F_OK), 0) << "read once, then deleted";
    EXPECT_FALSE(win32::ReadSelectionFile(one, read, error));
    EXPECT_EQ(access(two.c_str(), F_OK), 0) << "another invocation's file stays";
}

TEST_F(SelectionFileTest, LineBreaksInPathsAreRefused) {
    std::string error;
    // An empty returned name is how a refusal shows, for a bad path as well as for an empty list.
    EXPECT_TRUE(win32::WriteSelectionFile({"/a\nb"}, error).empty());
    EXPECT_TRUE(win32::WriteSelectionFile({"/a\rb"}, error).empty());
    EXPECT_TRUE(win32::WriteSelectionFile({}, error).empty());

    // A CR planted in a file of the right folder is refused on reading too.
    const std::string dir = win32::SelectionFolder(error);
    ASSERT_FALSE(dir.empty()) << error;
    // Written directly, since WriteSelectionFile would refuse such a path. Split at the newline,
    // the first line would be "/a.zip" with a CR still attached.
    std::ofstream(dir + "/sel-crlf") << "/a.zip\r\n/b\n";
    std::vector<std::string> read;
    EXPECT_FALSE(win32::ReadSelectionFile(dir + "/sel-crlf", read, error));
    EXPECT_TRUE(read.empty());
}

TEST_F(SelectionFileTest, FilesOutsideTheFolderAndLinksAreNeitherReadNorDeleted) {
    std::string error;
    const std::string dir = win32::SelectionFolder(error);
    ASSERT_FALSE(dir.empty()) << error;
    const std::string outside = root_ + "/precious.txt";
    std::ofstream(outside) << "/etc/passwd\n";
    std::vector<std::string> read;
    EXPECT_FALSE(win32::ReadSelectionFile(outside, read, error));
    // This name begins with the right folder as text but resolves to root_/precious.txt, so
    // comparing prefixes alone would let it through.
    EXPECT_FALSE(win32::ReadSelectionFile(dir + "/../precious.txt", read, error));
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/sel-link").c_str()), 0);
    EXPECT_FALSE(win32::ReadSelectionFile(dir + "/sel-link", read, error));
    EXPECT_EQ(access(outside.c_str(), F_OK), 0);
}

TEST_F(SelectionFileTest, AFolderOpenToOthersIsRefused) {
    std::string error;
    ASSERT_EQ(mkdir((root_ + "/sorvanezip").c_str(), 0777), 0);
    // The umask may cut the mode given to mkdir, for example 0777 to 0755 under umask 022; chmod
    // sets the bits regardless.
    chmod((root_ + "/sorvanezip").c_str(), 0777);
    EXPECT_TRUE(win32::SelectionFolder(error).empty());
    EXPECT_TRUE(win32::WriteSelectionFile({"/a"}, error).empty());
    EXPECT_FALSE(error.empty());
}

} // namespace
