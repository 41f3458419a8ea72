// The open archive as a file: copy, move, rename and delete it (to the
// trash), and its properties.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/AddFlow.h"
#include "app/ArchiveFileCmds.h"
#include "app/ArcPropSrc.h"
#include "app/MainWnd.h"
#include "app/SizeText.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/ZipFixture.h"
#include "tests/app/test_AddUtil.h"

using addtest::Bytes;
using apptest::BoxRecorder;

namespace {

// Every test gets its own temporary folder, with x.zip in "a" and an empty "b" as a target, and a
// window that already has x.zip open. The window is declared after the folder and so is destroyed
// before the folder is.
class ArchiveCmds : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(S(dir.file("a")));
        QDir().mkpath(S(dir.file("b")));
        zip = dir.file("a/x.zip");
        // The entries are stored, not compressed, so packed and unpacked sizes are equal; the
        // properties test relies on that.
        testsupport::WriteStoredZip(zip, {{"one.txt", "one\n"}, {"dir/two.txt", std::string(3000, '2')},
                                          {"three.txt", "three\n"}});
        w = apptest::NewWindow();
        // A fatal failure here keeps the test body from running on a window without an archive.
        ASSERT_TRUE(apptest::OpenAndWait(*w, zip));
    }
    static QString S(const std::string &s) { return QString::fromStdString(s); }
    testsupport::TempDir dir;
    std::string zip;
    std::unique_ptr<TMainWnd> w;
};

TEST_F(ArchiveCmds, CopyKeepsTheOpenArchiveAndMoveOpensTheMovedOne) {
    QStringList asked;
    // Stands in for the folder chooser and answers "b" each time. Caption and title are joined
    // with a bar so that one comparison checks both.
    w->ArchiveCmds()->PickFolder = [&](const QString &caption, const QString &title) {
        asked << caption + "|" + title;
        return S(dir.file("b"));
    };
    // Read before any command runs: this is the reference for the copy as well as for the moved
    // file.
    const std::string bytes = Bytes(zip);
    BoxRecorder boxes(win32::IDYES);
    w->ArchiveCmds()->CopyArchive();
    // value() gives an empty string when nothing was asked, so an unused chooser fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(asked.value(0), S("Select a folder...|Copy archive " + zip + " to..."));
    EXPECT_EQ(Bytes(dir.file("b/x.zip")), bytes);
    EXPECT_EQ(w->ArchivePath(), S(zip));
    // Copying to a free name neither asks nor reports anything.
    EXPECT_TRUE(boxes.boxes.empty());

    // Copying again asks before overwriting; No keeps the copy as it is.
    testsupport::WriteText(dir.file("b/x.zip"), "other");
    {
        BoxRecorder no(win32::IDNO);
        w->ArchiveCmds()->CopyArchive();
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].caption, "Confirm overwriting");
    }
    EXPECT_EQ(Bytes(dir.file("b/x.zip")), "other");
    // The target is cleared so that the move finds its name free and has nothing to overwrite.
    QFile::remove(S(dir.file("b/x.zip")));

    w->ArchiveCmds()->MoveArchive();
    // The moved archive is read again by the window; its path and file count are checked only
    // after that has finished.
    apptest::WaitRead(*w);
    EXPECT_EQ(asked.value(asked.size() - 1), S("Select a folder...|Move archive " + zip + " to..."));
    EXPECT_FALSE(QFileInfo::exists(S(zip)));
    EXPECT_EQ(Bytes(dir.file("b/x.zip")), bytes);
    EXPECT_EQ(w->ArchivePath(), S(dir.file("b/x.zip")));
    EXPECT_EQ(w->ArchiveFileCount(), 3);
    // No temporary copy is left behind.
    EXPECT_EQ(QDir(S(dir.file("b"))).entryList(QDir::Files), QStringList{"x.zip"});
}

TEST_F(ArchiveCmds, RenameOpensTheNewNameAndRefusesATakenOne) {
    const std::string bytes = Bytes(zip);
    testsupport::WriteText(dir.file("a/taken.zip"), "someone else's file");
    BoxRecorder boxes(win32::IDOK);
    // The handler is set up before the command, because the command does not return until its
    // modal dialog has been answered.
    addtest::OnModal("DlgRename", [](QDialog &d) {
        addtest::Type(d, "editNewName", "taken.zip");
        addtest::Click(d, "btnOK");
    });
    w->ArchiveCmds()->RenameArchive();
    // A taken name gives one message and leaves both files, and the open archive, as they were.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Cannot rename " + zip + ": " + dir.file("a/taken.zip") + " already exists.");
    EXPECT_EQ(Bytes(dir.file("a/taken.zip")), "someone else's file");
    EXPECT_EQ(w->ArchivePath(), S(zip));

    // A handler serves one dialog only, so the second rename needs its own.
    addtest::OnModal("DlgRename", [](QDialog &d) {
        addtest::Type(d, "editNewName", "y.zip");
        addtest::Click(d, "btnOK");
    });
    w->ArchiveCmds()->RenameArchive();
    apptest::WaitRead(*w);
    EXPECT_FALSE(QFileInfo::exists(S(zip)));
    EXPECT_EQ(Bytes(dir.file("a/y.zip")), bytes);
    EXPECT_EQ(w->ArchivePath(), S(dir.file("a/y.zip")));
}

TEST_F(ArchiveCmds, DeleteMovesToTheTrashOnlyWhenConfirmed) {
    const std::string bytes = Bytes(zip);
    {
        BoxRecorder cancel(win32::IDCANCEL);
        w->ArchiveCmds()->DeleteArchive();
        ASSERT_EQ(cancel.boxes.size(), 1u);
        EXPECT_EQ(cancel.boxes[0].text, "Are you sure to remove archive - " + zip + "?");
        EXPECT_EQ(cancel.boxes[0].caption, "Confirm removing archive");
        // The low four bits of the flags hold the button set; the mask leaves out the icon and
        // other bits.
        EXPECT_EQ(cancel.boxes[0].flags & 0xF, win32::MB_OKCANCEL);
    }
    EXPECT_EQ(Bytes(zip), bytes);

    BoxRecorder ok(win32::IDOK);
    w->ArchiveCmds()->DeleteArchive();
    // The first box is the confirmation, the second reports the result.
    ASSERT_EQ(ok.boxes.size(), 2u);
    EXPECT_EQ(ok.boxes[1].text, "Archive " + zip + " removed.");
    EXPECT_FALSE(QFileInfo::exists(S(zip)));
    EXPECT_TRUE(w->ArchivePath().isEmpty());
    // It is in a trash, whole, and is taken out of it again.
    bool found = false;
    // The trash lies under XDG_DATA_HOME or, without it, under .local/share in the home folder. A
    // trashed file may be renamed when its name is taken there, hence the pattern x*.zip.
    // Comparing the contents makes sure that only this test's archive is removed from the trash.
    for (const QString &trash : {qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath() + "/.local/share"}) {
        QDirIterator it(trash + "/Trash/files", {"x*.zip"}, QDir::Files);
        while (it.hasNext()) {
            const QString f = it.next();
            if (Bytes(f.toStdString()) == bytes) {
                found = true;
                QFile::remove(f);
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ArchiveCmds, DeleteOfAVanishedFileIsNotReportedAsDone) {
    // The file goes behind the window's back while its archive is still open, so the question is
    // still asked and the removal then fails.
    QFile::remove(S(zip));
    BoxRecorder ok(win32::IDOK);
    w->ArchiveCmds()->DeleteArchive();
    ASSERT_EQ(ok.boxes.size(), 2u);
    EXPECT_EQ(ok.boxes[1].text, "Cannot remove archive " + zip + ": it could not be moved to the trash.");
}

TEST_F(ArchiveCmds, PropertiesShowTheListingsFigures) {
    QStringList values;
    QString path;
    addtest::OnModal("DlgArcProp", [&](QDialog &d) {
        // The cast relies on the object name: OnModal calls this only for a dialog named
        // DlgArcProp.
        auto &dlg = static_cast<TDlgArcProp &>(d);
        path = dlg.PathText();
        for (int i = 0; i < 6; ++i) values << dlg.Value(i);
        addtest::Click(d, "btnOK");
    });
    w->ArchiveCmds()->ShowProperties();
    EXPECT_EQ(path, S(zip));
    ASSERT_EQ(values.size(), 6);
    // Compared with the window's own type name rather than a fixed text; the next check rules out
    // that both are empty.
    EXPECT_EQ(values[0], QString::fromStdString(w->VovOR1.ArcTypeName()));
    EXPECT_FALSE(values[0].isEmpty());
    EXPECT_EQ(values[1], "Absent");
    // "one" and "three" with their line ends are 4 and 6 bytes, the middle entry is 3000: 3010 in
    // all.
    EXPECT_EQ(values[2], kvarn::SizeText(4 + 3000 + 6));
    EXPECT_EQ(values[3], kvarn::SizeText(4 + 3000 + 6));   // stored
    EXPECT_EQ(values[4], "3");
    // The status bar's total ratio: stored, so the packed size is the original's.
    EXPECT_EQ(values[5], "100%");
    EXPECT_EQ(w->StatusText(4), "Ratio: " + values[5]);
}

} // namespace
