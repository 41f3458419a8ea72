// The command line's modes: the selection handed over in a selection file,
// each mode on files and folders through the window's own workflows (the
// archive written and read back with Info-ZIP, the files extracted), the
// selection files that are refused, and the real program run under xvfb-run
// as a file manager starts it.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

#include "app/AddFlow.h"
#include "app/AddSrc.h"
#include "app/CommandModes.h"
#include "app/ExtractToSrc.h"
#include "app/MainWnd.h"
#include "platform/win32/Win32SelectionFile.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/DesktopEnv.h"
#include "tests/app/ZipFixture.h"
#include "tests/app/test_AddUtil.h"

using addtest::Click;
using addtest::OnModal;
using addtest::Q;
using apptest::BoxRecorder;

namespace {

std::string Read(const std::string &path) {
    const auto bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The entry names of a ZIP archive, sorted, as Info-ZIP lists them.
std::vector<std::string> ZipNames(const std::string &zip) {
    // One name per line is expected. For "a\nb\n" the loop takes "a" from 0 to 1, continues at 2,
    // takes "b" from 2 to 3 and stops at 4, the length of the text. Blank lines are dropped, so no
    // name in the result is empty.
    std::string out;
    EXPECT_EQ(testsupport::Run("unzip -Z1 " + Q(zip), &out), 0) << zip;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a line end reaches to the end of the text. Left at npos, end + 1
        // would wrap to 0 and the loop would start over forever.
        if (end == std::string::npos) end = out.size();
        if (end > start) names.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    // Sorted so that callers can compare whole lists whatever order the archive was written in.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CommandModes, NamedAfterTheFirstPathWithoutItsExtension) {
    // Only the last extension goes, so a.tar.gz keeps its .tar, and a trailing slash is dropped
    // first. Where no name would be left, as for the root or for .profile, "Archive" takes its
    // place.
    const struct {
        const char *first, *named;
    } cases[] = {
        {"/home/ann/report.txt", "/home/ann/report"},
        {"/home/ann/a.tar.gz", "/home/ann/a.tar"},
        {"/home/ann/docs", "/home/ann/docs"},
        {"/home/ann/docs/", "/home/ann/docs"},
        {"/", "/Archive"},                       // never ".zip"
        {"/home/ann/.profile", "/home/ann/Archive"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kvarn::NamedAfter(QString::fromLatin1(c.first)), QString::fromLatin1(c.named)) << c.first;
}

// Runs a mode inside the test process: a small tree of files and a stored bundle.zip in a scratch
// folder, a window that is never shown, and a hook that catches the folders which would be opened.
// Selection writes the list of paths and RunMode hands it over as the command line would.
class CommandModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        src = env.Scratch("src");
        QDir().mkpath(QString::fromStdString(src + "/docs/sub"));
        testsupport::WriteText(src + "/report.txt", "the report\n");
        testsupport::WriteText(src + "/data.csv", "a,b\n1,2\n");
        testsupport::WriteText(src + "/docs/readme.txt", "read me\n");
        testsupport::WriteText(src + "/docs/sub/deep.c", "int main(void) { return 0; }\n");
        testsupport::WriteStoredZip(src + "/bundle.zip", {{"top.txt", "top\n"},
                                                          {"inner/", ""},
                                                          {"inner/nested.txt", "nested\n"}});
        // Returning true reports the folder as opened without starting a file manager. The hook
        // captures the fixture, so TearDown must put the old one back before the fixture is
        // destroyed.
        oldOpen = kvarn::SetOpenUrlHook([this](const QUrl &u) {
            opened << u.toLocalFile();
            return true;
        });
        w = apptest::NewWindow();
    }
    void TearDown() override {
        // The window goes first, while the hook and the scratch folders it may still use are in
        // place.
        w.reset();
        kvarn::SetOpenUrlHook(oldOpen);
        QDir::setCurrent(QStringLiteral("/"));   // the scratch folder goes
    }

    // Written by the program's own writer, so the file lies where the modes accept it. A function
    // that returns a value cannot use the ASSERT macros; on failure the test is marked failed and
    // the empty name is passed on.
    std::string Selection(const std::vector<std::string> &paths) {
        std::string error;
        const std::string file = win32::WriteSelectionFile(paths, error);
        EXPECT_FALSE(file.empty()) << error;
        return file;
    }
    // Goes through the real parser, so the spelling of the switch is tested too. Gives back the
    // mode's exit code, which these tests expect to be 0 for work done and 1 for a refused
    // selection.
    int RunMode(const char *sw, const std::string &selection) {
        const kvarn::TCommandLine cmd =
            kvarn::ParseCommandLine({QString::fromLatin1(sw), QString::fromStdString(selection)});
        EXPECT_TRUE(cmd.SwitchGiven);
        EXPECT_EQ(cmd.SelectionFile.toStdString(), selection);
        const int rc = kvarn::RunCommandMode(*w, cmd);
        EXPECT_FALSE(w->isVisible()) << "the window is not left on screen";
        return rc;
    }
    static bool Exists(const std::string &p) { return QFileInfo::exists(QString::fromStdString(p)); }

    // Declared first and therefore destroyed last, after everything that uses its folders.
    apptest::TDesktopEnv env;
    std::string src;
    std::unique_ptr<TMainWnd> w;
    QStringList opened;
    kvarn::TOpenUrlHook oldOpen;
};

TEST_F(CommandModesTest, AddWithoutDialogZipsTheFilesUnderTheFirstOnesName) {
    const std::string sel = Selection({src + "/report.txt", src + "/data.csv"});
    BoxRecorder boxes;
    EXPECT_EQ(RunMode("/a", sel), 0);
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    // A selection file serves one run; the mode removes it after reading, and every run needs a
    // new one.
    EXPECT_FALSE(Exists(sel)) << "the selection file is spent";
    // report.txt comes first in the selection and gives the archive its name. The entries carry no
    // folder, and data.csv leads here only because ZipNames sorts.
    EXPECT_EQ(ZipNames(src + "/report.zip"), (std::vector<std::string>{"data.csv", "report.txt"}));
    std::string out;
    ASSERT_EQ(testsupport::Run("unzip -p " + Q(src + "/report.zip") + " report.txt", &out), 0);
    EXPECT_EQ(out, "the report\n");
}

TEST_F(CommandModesTest, AddWithoutDialogTakesAFolderWithEverythingBelowIt) {
    BoxRecorder boxes;
    // The capital letter is deliberate: switches are accepted in either case.
    EXPECT_EQ(RunMode("/A", Selection({src + "/docs"})), 0);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    const std::vector<std::string> names = ZipNames(src + "/docs.zip");
    // Matches the end of a name, so the test does not depend on the folder prefix the entries
    // carry: "docs/sub/deep.c" and "sub/deep.c" both count. The length is compared first, since
    // the subtraction would wrap for a name shorter than the tail.
    auto has = [&](const std::string &tail) {
        return std::any_of(names.begin(), names.end(), [&](const std::string &n) {
            return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
        });
    };
    EXPECT_TRUE(has("readme.txt"));
    EXPECT_TRUE(has("sub/deep.c"));
}

TEST_F(CommandModesTest, AddWithDialogShowsTheListFilledAndWritesWhatItSays) {
    QStringList listed;
    OnModal("DlgAdd", [&](QDialog &d) {
        auto &dlg = static_cast<TDlgAdd &>(d);
        listed = dlg.Files();
        // Given without an extension; the archive is then expected as picked.zip.
        dlg.SetArchiveName(QString::fromStdString(src + "/picked"));
        Click(dlg, "btnOK");
    });
    EXPECT_EQ(RunMode("/aa", Selection({src + "/report.txt", src + "/docs"})), 0);
    // A file is listed as itself, a folder as a mask for everything in it.
    EXPECT_EQ(listed, (QStringList{QString::fromStdString(src + "/report.txt"),
                                   QString::fromStdString(src + "/docs/*.*")}));
    const std::vector<std::string> names = ZipNames(src + "/picked.zip");
    // The joined names serve as the text to search and as the message when a check fails.
    std::string all;
    for (const std::string &n : names) all += n + " ";
    EXPECT_TRUE(std::find(names.begin(), names.end(), "report.txt") != names.end()) << all;
    EXPECT_NE(all.find("readme.txt"), std::string::npos) << all;
    EXPECT_NE(all.find("sub/deep.c"), std::string::npos) << all;
}

TEST_F(CommandModesTest, ExtractWithoutDialogIntoTheFolderNamedAfterTheArchive) {
    BoxRecorder boxes;
    EXPECT_EQ(RunMode("/e", Selection({src + "/bundle.zip"})), 0);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    // The folder is named after the archive and made beside it: bundle.zip goes into bundle.
    EXPECT_EQ(Read(src + "/bundle/top.txt"), "top\n");
    EXPECT_EQ(Read(src + "/bundle/inner/nested.txt"), "nested\n");
}

TEST_F(CommandModesTest, ExtractWithDialogGoesWhereTheDialogSays) {
    const std::string target = env.Scratch("chosen");
    OnModal("DlgExtractTo", [&](QDialog &d) {
        auto &dlg = static_cast<TDlgExtractTo &>(d);
        // The dialog has to propose the same folder that the mode without a dialog would use; only
        // then is it replaced by another.
        EXPECT_EQ(QDir::fromNativeSeparators(dlg.TargetBox->currentText()).toStdString(), src + "/bundle");
        dlg.TargetBox->setEditText(QString::fromStdString(target));
        dlg.ShowFolderAfter->setChecked(false);
        Click(dlg, "btnOK");
    });
    EXPECT_EQ(RunMode("/ea", Selection({src + "/bundle.zip"})), 0);
    EXPECT_EQ(Read(target + "/top.txt"), "top\n");
    EXPECT_EQ(Read(target + "/inner/nested.txt"), "nested\n");
    // The folder that was proposed but not chosen must not have been created.
    EXPECT_FALSE(Exists(src + "/bundle"));
}

// A refused selection is reported with the file and the cause, and nothing
// else happens: no archive, no folder, no file of the user's removed.
TEST_F(CommandModesTest, RefusedSelectionFilesAreReportedAndNothingIsDone) {
    // The real selection folder is needed to tell the causes apart: one list is well formed but
    // lies outside it, another lies inside it but has a carriage return in its line end.
    std::string error;
    const std::string folder = win32::SelectionFolder(error);
    ASSERT_FALSE(folder.empty()) << error;
    const std::string outside = env.Scratch("list.txt");
    testsupport::WriteText(outside, src + "/report.txt\n");
    const std::string withCr = folder + "/sel-crlf01";
    testsupport::WriteText(withCr, src + "/report.txt\r\n");
    // The third file is never written, and the last case passes no file name at all.
    const struct {
        const char *sw;
        std::string file, cause;
    } cases[] = {
        {"/a", outside, "not a selection file"},
        {"/e", withCr, "line break"},
        {"/a", folder + "/sel-gone00", "No such file"},
        {"/ea", "", "no selection file"},
    };
    for (const auto &c : cases) {
        BoxRecorder boxes;
        EXPECT_EQ(RunMode(c.sw, c.file), 1) << c.file;
        // Fatal, because the lines below read the first box.
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.file;
        // An empty file name is found in any text, so in the last case it is the cause that
        // decides.
        EXPECT_NE(boxes.boxes[0].text.find(c.file), std::string::npos) << boxes.boxes[0].text;
        EXPECT_NE(boxes.boxes[0].text.find(c.cause), std::string::npos) << boxes.boxes[0].text;
    }
    EXPECT_TRUE(Exists(outside)) << "a file outside the selection folder is never deleted";
    EXPECT_FALSE(Exists(src + "/report.zip"));
    EXPECT_TRUE(w->ArchivePath().isEmpty());
}

// The program itself, started as a file manager starts it: under X, with
// its own HOME, the window never shown, ending when the work is done.
TEST_F(CommandModesTest, TheProgramRunsEachModeWithoutDialogAndQuits) {
    ASSERT_TRUE(testsupport::HaveTool("xvfb-run"));
    // The folder shown after extracting goes to a stand-in for xdg-open.
    const std::string tools = env.Scratch("tools");
    QDir().mkpath(QString::fromStdString(tools));
    // The script appends its argument, the folder to show, to a file that is read at the end of
    // the test.
    testsupport::WriteText(tools + "/xdg-open", "#!/bin/sh\necho \"$1\" >> " + Q(tools + "/opened") + "\n");
    ASSERT_EQ(testsupport::Run("chmod +x " + Q(tools + "/xdg-open")), 0);
    auto run = [&](const char *sw, const std::vector<std::string> &paths) {
        const std::string command = "env -u QT_QPA_PLATFORM PATH=" + Q(tools) + ":\"$PATH\" timeout 120 xvfb-run -a " +
                                    Q(testsupport::BinDir() + "/Kvarn") + " " + sw + " " +
                                    Q(Selection(paths)) + " 2>&1";
        std::string out;
        const int rc = testsupport::Run(command, &out);
        EXPECT_EQ(rc, 0) << sw << "\n" << out;
    };
    run("/a", {src + "/docs", src + "/report.txt"});
    // Kept beyond this check: it is also the list of files expected after the extraction below.
    const std::vector<std::string> names = ZipNames(src + "/docs.zip");
    EXPECT_TRUE(std::find(names.begin(), names.end(), "report.txt") != names.end());
    std::string listed;
    // The archive is read back by the command line tool as well, not by Info-ZIP alone.
    ASSERT_EQ(testsupport::Run(Q(testsupport::BinDir() + "/kvarn-cli") + " list " + Q(src + "/docs.zip"), &listed), 0);
    EXPECT_NE(listed.find("deep.c"), std::string::npos) << listed;

    // Extracted where nothing is yet: every file of the archive, as stored.
    const std::string out = env.Scratch("out");
    QDir().mkpath(QString::fromStdString(out));
    // In src the folder docs already exists beside the archive and would hide a failed extraction.
    // In the empty folder, whatever is found under docs was extracted.
    ASSERT_TRUE(QFile::rename(QString::fromStdString(src + "/docs.zip"), QString::fromStdString(out + "/docs.zip")));
    run("/e", {out + "/docs.zip"});
    // Names ending in a slash are folders and are skipped. back() needs a name that is not empty,
    // which ZipNames guarantees.
    for (const std::string &n : names)
        if (n.back() != '/') {
            EXPECT_TRUE(Exists(out + "/docs/" + n)) << n;
        }
    EXPECT_EQ(Read(out + "/docs/report.txt"), "the report\n");
    run("/E", {src + "/bundle.zip"});
    EXPECT_EQ(Read(src + "/bundle/inner/nested.txt"), "nested\n");
    // The folder is shown after each extraction (xdg-open runs detached).
    std::string shown;
    // Waits for the folder of the last run, at most 1500 times 20 ms, or 30 seconds, since the
    // program may have ended before the script has written its line.
    for (int i = 0; i < 1500 && shown.find(src + "/bundle") == std::string::npos; ++i) {
        QTest::qWait(20);
        // The file does not exist until the script has run for the first time.
        if (Exists(tools + "/opened")) shown = Read(tools + "/opened");
    }
    EXPECT_NE(shown.find(out + "/docs"), std::string::npos) << shown;
    EXPECT_NE(shown.find(src + "/bundle"), std::string::npos) << shown;
}

} // namespace
