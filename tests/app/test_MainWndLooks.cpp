// The window as a user sees it, rendered on the offscreen platform: an
// archive with folders, a sorted list with a selection, and the shipped
// German interface. With KVARN_SCREENSHOT_DIR set the pictures are kept
// there (the user guide's images come from this test).
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/FileList.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "support/TestSupport.h"

namespace {

// Writes nothing unless KVARN_SCREENSHOT_DIR is set and not empty, so a plain test run leaves no
// pictures behind. A picture that cannot be saved does not fail the test.
void Keep(QWidget &w, const char *name) {
    const QByteArray dir = qgetenv("KVARN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) w.grab().save(QString::fromLocal8Bit(dir) + "/" + name);
}

class MainWndLooks : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = dir.file("project");
        // mkpath makes the parents too, so "docs/images" also gives "docs" and the two "src/"
        // entries give "src".
        for (const char *d : {"docs/images", "src/engine", "src/window", "tests"})
            QDir().mkpath(QString::fromStdString(root + "/" + d));
        const std::pair<const char *, std::size_t> files[] = {
            {"README.md", 2400}, {"LICENSE", 1100}, {"docs/guide.html", 52000},
            {"docs/images/logo.png", 80000}, {"docs/manual.pdf", 150000},
            {"src/engine/reader.cpp", 30000}, {"src/engine/reader.h", 4000},
            {"src/window/main.cpp", 9000}, {"src/build.sh", 700}, {"tests/run.py", 3000},
            {"notes.txt", 640}, {"setup.tar.gz", 90000}, {"photo.jpg", 70000}};
        for (const auto &[name, size] : files) {
            std::string text;
            // Adds whole lines until the size is reached, so a file ends a little above its
            // number. The step 7919 shares no factor with 1000, so the numbers run 0, 919, 838,
            // 757 and do not repeat for 1000 lines; the text therefore does not pack down to
            // almost nothing.
            for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of " + name + "\n";
            testsupport::WriteText(root + "/" + name, text);
        }
        zipPath = dir.file("project.zip");
        // Packed from inside the project folder so that entry names are relative to it. The ZIP
        // lies beside that folder, not in it, and so cannot pack itself. A failure here keeps the
        // test body from running.
        ASSERT_EQ(testsupport::Run("cd " + testsupport::ShellQuote(root) + " && zip -qrX " +
                                   testsupport::ShellQuote(zipPath) + " ."),
                  0);
    }
    testsupport::TempDir dir;
    std::string zipPath;
};

TEST_F(MainWndLooks, FoldersSortedListAndGermanInterface) {
    // The program folder is state of the whole process; it is put back at the end, after the inner
    // block has destroyed the window.
    const QString oldDir = kvarn::ProgramDir();
    kvarn::SetProgramDir(QStringLiteral(KVARN_BIN_DIR));
    {
        auto w = apptest::NewWindow();
        w->resize(960, 560);
        ASSERT_TRUE(apptest::OpenAndWait(*w, zipPath));
        w->FolderTree()->expandAll();
        QCoreApplication::processEvents();
        const QImage top = w->grab().toImage();
        // The picture is measured in device pixels, the window in logical ones: 960 x 560 at a
        // ratio of 2 gives 1920 x 1120.
        EXPECT_EQ(top.size(), w->size() * w->devicePixelRatio());
        Keep(*w, "main-window.png");

        // Sorted by size, descending, with two rows selected and a hot row.
        TFileList *list = w->FileList();
        w->ColumnClick(lcSize);
        // The second click on the same column turns the order round; the caption then ends in "-",
        // and folders still come before files.
        w->ColumnClick(lcSize);
        EXPECT_EQ(list->Model()->Caption(lcSize), "Size -");
        EXPECT_TRUE(list->Model()->Row(0).Folder);
        // Files start after the folders, so their first row is counted, not assumed. The loop has
        // no end of its own and needs a file at this level. With three folders on top it stops at
        // 3: rows 3 and 5 are selected and row 4 is hot.
        int firstFile = 0;
        while (list->Model()->Row(firstFile).Folder) ++firstFile;
        list->AddToSelection(firstFile);
        list->AddToSelection(firstFile + 2);
        list->SetHotRow(firstFile + 1);
        QCoreApplication::processEvents();
        Keep(*w, "sorted-selection.png");

        // Inside a folder.
        list->SetHotRow(-1);
        w->FolderTree()->setCurrentItem(w->FolderTree()->topLevelItem(0)->child(0));
        EXPECT_TRUE(w->findChild<QLabel *>("Label3")->text().startsWith("ROOT/"));
        Keep(*w, "folder.png");

        // The German interface from the shipped language file, when present.
        QAction *german = nullptr;
        // A language's action is known by its object name and its text, since its place in the
        // menu depends on which language files were found.
        for (QAction *a : w->findChildren<QAction *>())
            if (a->objectName().startsWith("Lan") && a->text() == "Deutsch") german = a;
        if (german) {
            german->trigger();
            EXPECT_EQ(w->findChild<QMenu *>("File1")->title(), "&Datei");
            w->FolderTree()->setCurrentItem(w->FolderTree()->topLevelItem(0));
            QCoreApplication::processEvents();
            Keep(*w, "german.png");
            // Going back in the same window shows that the menus are retitled in place, without a
            // restart.
            w->Action("English1")->trigger();
            EXPECT_EQ(w->findChild<QMenu *>("File1")->title(), "&File");
        }
    }
    // The chosen language is shared by the whole process, so it is reset for the tests that run
    // after this one.
    kvarn::TLanguages::Instance().Choose(-1);
    kvarn::SetProgramDir(oldDir);
}

} // namespace
