// TZipCommon: stored names, output names, folders, directory search, deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Hooks.h"
#include "support/TestSupport.h"
#include "test_duvBase_Util.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteText;

namespace {

// The trash of this program lives in a scratch folder: GIO reads
// XDG_DATA_HOME once, so it is set before any test runs.
class TrashHome : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string. If it
        // fails, Storage stays empty and the variable is left unset.
        std::string templ = (fs::temp_directory_path() / "kvarn-trash-XXXXXX").string();
        if (mkdtemp(templ.data())) {
            Storage() = templ;
            setenv("XDG_DATA_HOME", templ.c_str(), 1);
        }
    }
    // gtest never destroys its environments: clean up after the last test.
    void TearDown() override {
        // With an error code, a folder that cannot be removed does not throw during the teardown.
        std::error_code ec;
        if (!Storage().empty()) fs::remove_all(Storage(), ec);
    }
    static const std::string &Path() { return Storage(); }

private:
    // Never destroyed: gtest may delete the environment after static
    // objects are gone.
    static std::string &Storage() {
        static auto *path = new std::string;
        return *path;
    }
};
// The initializer runs before main starts the tests, which registers the environment in time.
// gtest takes ownership of the object; the variable exists just to make the call happen.
[[maybe_unused]] const auto *const kTrashHome = ::testing::AddGlobalTestEnvironment(new TrashHome);

TEST(TZipCommonNames, FormatFilenameByStoredDirNames) {
    // With sdRelative the base is matched without regard to case, and a path outside it stays
    // whole. With sdRelativeStoreStart the last folder of the base is kept, so "C:\data\" leaves
    // "data\x\y.txt". With sdExplorer it is def that is cut off, not base: "\a\" turns
    // "\a\b\c.txt" into "b\c.txt". For sdAbsoluteNoDrv a server and share count as the drive.
    struct Case {
        TStoredDirNames mode;
        const char *path, *base, *def, *expected;
    } cases[] = {
        {sdNone, "C:\\data\\x\\y.txt", "C:\\data\\", "", "y.txt"},
        {sdAbsolute, "C:\\data\\x\\y.txt", "C:\\data\\", "", "C:\\data\\x\\y.txt"},
        {sdAbsoluteNoDrv, "C:\\data\\x\\y.txt", "", "", "\\data\\x\\y.txt"},
        {sdAbsoluteNoDrv, "\\\\server\\share\\dir\\y.txt", "", "", "\\dir\\y.txt"},
        {sdAbsoluteNoDrv, "\\home\\ann\\y.txt", "", "", "\\home\\ann\\y.txt"},
        {sdRelative, "C:\\DATA\\x\\y.txt", "C:\\data\\", "", "x\\y.txt"},
        {sdRelative, "C:\\other\\y.txt", "C:\\data\\", "", "C:\\other\\y.txt"},
        {sdRelative, "\\home\\ann\\y.txt", "", "", "\\home\\ann\\y.txt"},
        {sdRelativeStoreStart, "C:\\data\\x\\y.txt", "C:\\data\\", "", "data\\x\\y.txt"},
        {sdRelativeStoreStart, "\\home\\ann\\y.txt", "\\home\\ann", "", "ann\\y.txt"},
        {sdExplorer, "\\a\\b\\c.txt", "\\A\\", "\\a", "b\\c.txt"},
        {sdExplorer, "\\a\\b\\c.txt", "\\a\\b\\", "\\a\\", "b\\c.txt"},
        {sdExplorer, "\\a\\b\\c.txt", "\\a\\b\\", "", "\\a\\b\\c.txt"},
    };
    TTestComponent c;
    for (const Case &k : cases) {
        c.StoredDirNames = k.mode;
        std::string result;
        c.FormatFilename(k.path, k.base, result, k.def);
        EXPECT_EQ(result, k.expected) << int(k.mode) << " " << k.path;
    }
}

TEST(TZipCommonNames, SetFilenameBuildsTheOutputPath) {
    // A drive or leading backslash in the stored name is dropped, so even an absolute name ends up
    // below the extract folder: "C:\dir\a.txt" becomes "\out\dir\a.txt". Without useStoredDirs
    // just the last part of the name is kept.
    struct Case {
        bool useStoredDirs;
        const char *extractDir, *stored, *expected;
    } cases[] = {
        {true, "\\out\\", "dir\\a.txt", "\\out\\dir\\a.txt"},
        {true, "\\out", "C:\\dir\\a.txt", "\\out\\dir\\a.txt"},
        {true, "\\out\\", "\\dir\\a.txt", "\\out\\dir\\a.txt"},
        {true, "\\out\\", "dir/sub/a.txt", "\\out\\dir\\sub\\a.txt"},
        {false, "\\out\\", "dir\\a.txt", "\\out\\a.txt"},
        {false, "out\\", "dir\\a.txt", "\\out\\a.txt"},   // no drive, no root: from the root
    };
    for (const Case &k : cases) {
        TTestComponent c;
        c.UseStoredDirs = k.useStoredDirs;
        // The folder has to be set before the name, because SetFilename joins the two when it is
        // called.
        c.SetExtractDir(k.extractDir);
        c.SetFilename(k.stored);
        EXPECT_EQ(c.FileName(), k.expected) << k.stored;
    }
    TTestComponent c;
    // An empty name gives an empty result, not the bare extract folder.
    c.SetFilename("");
    EXPECT_EQ(c.FileName(), "");
}

TEST(TZipCommonNames, ExtractDirDefaultsToTheArchivesFolder) {
    TempDir dir;
    WriteText(dir.file("a.txt"), "not an archive");
    TTestComponent c;
    c.SetExtractDir("");
    EXPECT_EQ(c.ExtractDir, "") << "no archive, no folder";
    // The file need not be a real archive: its folder is what the default is taken from.
    c.SetArchiveFile(dir.inside("a.txt"));
    c.SetExtractDir("");
    EXPECT_EQ(c.ExtractDir, dir.inside() + "\\");
    // Slashes are turned into backslashes and a closing backslash is added.
    c.SetExtractDir("/x/y");
    EXPECT_EQ(c.ExtractDir, "\\x\\y\\");

    TTestComponent d;
    d.SetArchiveFile(dir.inside("a.txt"));
    // No extract folder was set on this component, so SetFilename has to fall back to the
    // archive's folder by itself.
    d.SetFilename("s\\b.txt");
    EXPECT_EQ(d.FileName(), dir.inside("s\\b.txt"));
}

TEST(TZipCommonNames, SetTempDirAsksBeforeCreatingAMissingFolder) {
    TempDir dir;
    const std::string missing = dir.inside("new\\temp");
    std::vector<std::string> texts;
    // The hook captures this by reference, so changing it later changes the next reply.
    int answer = win32::IDNO;
    auto previous = win32::SetMessageBoxHook(
        [&](const std::string &text, const std::string &, std::uint32_t flags) {
            // The low four bits of the flags hold the button set; icon and other flags lie above
            // them.
            EXPECT_EQ(flags & 0xF, win32::MB_YESNO);
            texts.push_back(text);
            return answer;
        });
    TTestComponent c;
    c.SetTempDir(missing);
    EXPECT_EQ(c.TempDir(), win32::GetTempPath()) << "No falls back to the system's folder";
    EXPECT_FALSE(fs::exists(dir.file("new")));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], missing + "\\\n\n" + LoadErrorStr(26899));

    answer = win32::IDYES;
    c.SetTempDir(missing);
    EXPECT_EQ(c.TempDir(), missing + "\\");
    EXPECT_TRUE(fs::is_directory(dir.file("new/temp")));
    EXPECT_EQ(c.ReadTempDir(), missing + "\\");

    c.SetTempDir(dir.inside());   // an existing folder: no question
    // The count is still 2: one question for each of the two calls with the missing folder and
    // none for this one.
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(c.TempDir(), dir.inside() + "\\");
    // The hook refers to local variables, so it has to be replaced before they go out of scope.
    win32::SetMessageBoxHook(previous);

    // Takes the folder away again, so that the value stored next points to nothing.
    fs::remove_all(dir.file("new"));
    c.SetLoading(true);
    c.SetTempDir(missing);   // while loading the value is only stored
    // The check is made when the value is read, so a folder that vanished or was never there gives
    // the fallback.
    EXPECT_EQ(c.ReadTempDir(), win32::GetTempPath()) << "a missing folder reads as the system's";
}

TEST(TZipCommonNames, TempFilesAreNewAndNamedDuv) {
    TTestComponent c;
    // The first file already exists when the second name is made, which is what keeps the names
    // apart.
    const std::string a = c.GetTempFilenameStr(), b = c.GetTempFilenameStr();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(ExtractFileName(a).starts_with("duv"));
    // The engine's names use backslashes; std::filesystem needs them translated to the host's
    // form.
    EXPECT_TRUE(fs::exists(win32::ToOutsidePath(a)));
    // The files are created along with their names, so whoever asks for one has to delete it.
    fs::remove(win32::ToOutsidePath(a));
    fs::remove(win32::ToOutsidePath(b));
}

// ---------------------------------------------------------------------------

class SearchTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tree holds one file for each rule: ".dot.txt" and ".hidden/f.txt" would match
        // "*.txt" but are to be skipped, "b.bak" serves the exclusion list, and "sub/deeper" gives
        // a second level.
        fs::create_directories(dir.file("sub/deeper"));
        fs::create_directories(dir.file(".hidden"));
        for (const char *f : {"a.txt", "b.bak", ".dot.txt", "sub/c.txt", "sub/deeper/d.txt",
                              "sub/e.log", ".hidden/f.txt"})
            WriteText(dir.file(f), "x");
        // The index is the caller's own number, handed through unchanged. The folder arrives with
        // its closing backslash, so the name can be appended directly.
        c.SearchRecAction = [&](int index, const std::string &d, const win32::TFindData &fd) {
            EXPECT_EQ(index, 7);
            found.push_back(d + fd.name);
        };
        c.ReportDirChange = [&](const std::string &d) { dirs.push_back(d); };
        c.OnExcludeFile = [&](TObject *, const std::string &name) { excluded.push_back(name); };
    }
    // The file system promises no order within a folder, so lists are sorted before they are
    // compared. The argument is a copy and the original keeps its order.
    std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    TempDir dir;
    TTestComponent c;
    std::vector<std::string> found, dirs, excluded;
};

TEST_F(SearchTreeTest, RecursesSkippingDotNamesAndExcludedExtensions) {
    c.RecurseDirs = true;
    c.ExcludeExts.Add(".bak");
    c.SearchTree(7, "*.txt", dir.inside());
    const std::string root = dir.inside() + "\\";
    EXPECT_EQ(Sorted(found), (std::vector<std::string>{root + "a.txt", root + "sub\\c.txt",
                                                       root + "sub\\deeper\\d.txt"}));
    // No sorting is needed here, since a folder is reported before the one inside it. The start
    // folder is not reported.
    EXPECT_EQ(dirs, (std::vector<std::string>{root + "sub\\", root + "sub\\deeper\\"}));
    // "b.bak" does not match "*.txt", so it never reaches the exclusion check. It is reported
    // below, once the mask is "*.*".
    EXPECT_TRUE(excluded.empty());

    found.clear();
    dirs.clear();
    c.SearchTree(7, "*.*", dir.inside());
    EXPECT_EQ(excluded, std::vector<std::string>{root + "b.bak"});
    EXPECT_EQ(std::count(found.begin(), found.end(), root + "b.bak"), 0);
    EXPECT_EQ(std::count(found.begin(), found.end(), root + "sub\\e.log"), 1);
}

TEST_F(SearchTreeTest, WithoutRecursionAndOnCancel) {
    c.SearchTree(7, "*.txt", dir.inside());
    EXPECT_EQ(found, std::vector<std::string>{dir.inside() + "\\a.txt"});
    EXPECT_TRUE(dirs.empty());

    found.clear();
    c.RecurseDirs = true;
    // Cancel is set before the search starts, so not even the files of the first folder may be
    // reported.
    c.SetCancel(true);
    c.SearchTree(7, "*.txt", dir.inside());
    EXPECT_TRUE(found.empty());
}

TEST_F(SearchTreeTest, AnExceptionEndsTheWholeSearchQuietly) {
    // A folder beside "sub" shows that the failure ends the outer levels too, not just the folder
    // in which it happened.
    fs::create_directory(dir.file("zzz"));
    WriteText(dir.file("zzz/g.txt"), "x");
    c.RecurseDirs = true;
    c.SearchRecAction = [&](int, const std::string &d, const win32::TFindData &fd) {
        found.push_back(d + fd.name);
        // The name is recorded before the throw, so "c.txt" still appears in the list.
        if (fd.name == "c.txt") throw E_RAISE(E_FREAD);
    };
    EXPECT_NO_THROW(c.SearchTree(7, "*.txt", dir.inside()));
    const std::string root = dir.inside() + "\\";
    // The files of a folder come before its subfolders, so "a.txt" is found first and "sub\deeper"
    // is not yet entered when "c.txt" fails.
    EXPECT_EQ(found, (std::vector<std::string>{root + "a.txt", root + "sub\\c.txt"}));
    EXPECT_EQ(dirs, std::vector<std::string>{root + "sub\\"}) << "no folder after the failure";
}

// ---------------------------------------------------------------------------

TEST(TZipCommonErase, FinalDeletesAndUndoMovesToTheTrash) {
    TempDir dir;
    WriteText(dir.file("gone.txt"), "1");
    WriteText(dir.file("kept.txt"), "22");
    TTestComponent c;
    EXPECT_TRUE(c.EraseFile(dir.inside("gone.txt"), doFinal));
    EXPECT_FALSE(fs::exists(dir.file("gone.txt")));
    // A file that is already gone counts as a failure, with either way of deleting.
    EXPECT_FALSE(c.EraseFile(dir.inside("gone.txt"), doFinal));
    EXPECT_FALSE(c.EraseFile(dir.inside("gone.txt"), doAllowUndo));

    // Without the scratch folder the next call would use the real trash, so the test stops here.
    ASSERT_FALSE(TrashHome::Path().empty());
    EXPECT_TRUE(c.EraseFile(dir.inside("kept.txt"), doAllowUndo));
    EXPECT_FALSE(fs::exists(dir.file("kept.txt")));
    const fs::path trashed = fs::path(TrashHome::Path()) / "Trash" / "files" / "kept.txt";
    EXPECT_TRUE(fs::exists(trashed));
    // The desktop trash keeps two entries for a file: the file itself under "files" and a record
    // of it under "info".
    EXPECT_TRUE(fs::exists(fs::path(TrashHome::Path()) / "Trash" / "info" / "kept.txt.trashinfo"));
}

TEST(TZipCommonErase, FileTypeNamesComeFromTheExtensionOnly) {
    EXPECT_FALSE(TZipCommon::GetFileType("\\nowhere\\readme.txt").empty());
    // Neither file exists, so the type name cannot depend on contents, and the case of the
    // extension makes no difference.
    EXPECT_EQ(TZipCommon::GetFileType("\\nowhere\\readme.txt"),
              TZipCommon::GetFileType("OTHER.TXT"));
    EXPECT_NE(TZipCommon::GetFileType("a.txt"), TZipCommon::GetFileType("a.zip"));
    EXPECT_EQ(TZipCommon::GetFileType("noextension"), "");
}

} // namespace
