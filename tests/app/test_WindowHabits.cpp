// Habits of the window a desktop user expects: Help opens our own guide (or
// a built-in page), dialogs open centred over the main window every time,
// and the file-system trees start at the home folder.
#include <QAction>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/ArchiveFileCmds.h"
#include "app/ArcPropSrc.h"
#include "app/BrowseToAddSrc.h"
#include "app/ExtractFlow.h"
#include "app/ExtractToSrc.h"
#include "app/HelpPage.h"
#include "app/KvarnSrc.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/ZipFixture.h"
#include "tests/app/test_AddUtil.h"
#include "support/TestSupport.h"

namespace {

QTextBrowser *HelpText() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "HelpWindow" && w->isVisible()) return w->findChild<QTextBrowser *>("HelpText");
    return nullptr;
}

// F1 shows the guide that lies beside the program; without it, the
// built-in page; never a "cannot find help file" message.
TEST(WindowHabits, HelpShowsTheGuideOrTheBuiltInPage) {
    testsupport::TempDir dir;
    const QString oldDir = kvarn::ProgramDir();
    kvarn::SetProgramDir(QString::fromStdString(dir.path()));
    apptest::BoxRecorder boxes;
    {
        auto w = apptest::NewWindow();
        w->Action("Content1")->trigger();
        QTextBrowser *text = HelpText();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->toPlainText().contains("The full user's guide is the file guide.md"))
            << text->toPlainText().toStdString();
        text->window()->close();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QDir().mkpath(QString::fromStdString(dir.file("help")));
        testsupport::WriteText(dir.file("help/guide.md"), "# The guide\n\nOpening an archive.\n");
        EXPECT_EQ(kvarn::HelpFile(), QString::fromStdString(dir.file("help/guide.md")));
        w->Action("Content1")->trigger();
        text = HelpText();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText().left(9), "The guide");
        text->window()->close();
    }
    EXPECT_TRUE(boxes.boxes.empty());
    kvarn::SetProgramDir(oldDir);
}

// A dialog shown again after the main window moved still opens over it.
TEST(WindowHabits, DialogsOpenCentredOverTheMainWindow) {
    testsupport::TempDir dir;
    testsupport::WriteStoredZip(dir.file("a.zip"), {{"a.txt", "a"}});
    auto w = apptest::NewWindow();
    w->resize(500, 400);   // room to move on the 800 x 600 offscreen screen
    ASSERT_TRUE(apptest::OpenAndWait(*w, dir.file("a.zip")));
    for (const QPoint &at : {QPoint(10, 10), QPoint(250, 150)}) {
        w->move(at);
        QCoreApplication::processEvents();
        QPoint centre, main;
        addtest::OnModal("DlgArcProp", [&](QDialog &d) {
            centre = d.frameGeometry().center();
            main = w->frameGeometry().center();
            addtest::Click(d, "btnOK");
        });
        w->ArchiveCmds()->ShowProperties();
        EXPECT_LE((centre - main).manhattanLength(), 2) << at.x() << "," << at.y();
    }
}

// The Extract-to and Browse trees open at the home folder: every level down
// to it opened, the folder itself the current item.
TEST(WindowHabits, FolderTreesStartAtHome) {
    testsupport::TempDir dir;
    const QString home = QString::fromStdString(dir.file("users/ann"));
    QDir().mkpath(home);
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());
    auto opensDownTo = [&home](QTreeView *tree) {
        auto *model = static_cast<QFileSystemModel *>(tree->model());
        EXPECT_EQ(model->filePath(tree->currentIndex()), home);
        for (QModelIndex i = model->index(home).parent(); i.isValid() && i != tree->rootIndex(); i = i.parent())
            EXPECT_TRUE(tree->isExpanded(i)) << model->filePath(i).toStdString();
    };
    {
        auto w = apptest::NewWindow();
        opensDownTo(w->ExtractFlow()->ExtractTo()->FolderView);
        TDlgBrowseToAdd browse;
        EXPECT_EQ(browse.Folder(), home + "/");
        auto *tree = browse.findChild<QTreeView *>("ZipTreeView1");
        ASSERT_NE(tree, nullptr);
        opensDownTo(tree);
    }
    qputenv("HOME", oldHome);
}

} // namespace
