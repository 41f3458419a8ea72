// The main window driven as a user drives it: opening archives of several
// types, the folder tree and the list, navigation, sorting, the Recent box,
// closing, bad input and switching the interface language.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <optional>

#include "app/CommentSrc.h"
#include "app/FileList.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/ZipFixture.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using apptest::BoxRecorder;
using apptest::NewWindow;
using apptest::OpenAndWait;
using testsupport::ShellQuote;

namespace {

// Runs the real main window and checks what a user would see. The small helpers read rows, cells,
// labels and buttons, and the fixture zips a known folder tree for most of the tests. Reading goes
// on after OpenArchiveFile has returned, so tests open with OpenAndWait before they look at the
// list; those that call OpenArchiveFile directly check what holds at once. BoxRecorder takes the
// place of message boxes and keeps their texts. The tests at the end build their own archives for
// prompts, cancelling, other formats and languages.
QStringList Captions(TMainWnd &w) {
    QStringList out;
    for (int i = 0; i < w.FileList()->RowCount(); ++i) out << w.FileList()->Model()->Row(i).Caption;
    return out;
}

// Gives the first row with that caption, or -1. Captions leave out the extension, so top.txt is
// found as "top".
int RowNamed(TMainWnd &w, const QString &caption) {
    for (int i = 0; i < w.FileList()->RowCount(); ++i)
        if (w.FileList()->Model()->Row(i).Caption == caption) return i;
    return -1;
}

QString Cell(TMainWnd &w, const QString &caption, int column) {
    const int row = RowNamed(w, caption);
    // A text that no cell has, so that a missing row is not mistaken for an empty cell, as the
    // size of a folder is.
    return row < 0 ? QString("<no row>") : w.FileList()->Model()->CellText(row, column);
}

// Found by object name, and the result is used unchecked: renaming the label in the window would
// crash the tests instead of failing them.
QString PathLabel(TMainWnd &w) { return w.findChild<QLabel *>("Label3")->text(); }

bool UpperEnabled(TMainWnd &w) { return w.findChild<QToolButton *>("UPPER")->isEnabled(); }

void Key(TMainWnd &w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w.FileList(), key, mods);
    // Runs what the key press has posted, so the caller can check the window straight away.
    QCoreApplication::processEvents();
}

// A folder tree zipped by Info-ZIP zip.
class MainWndZip : public ::testing::Test {
protected:
    // The archive order is the order of the names given to zip, and the tests expect the list in
    // that order. If zip fails here, the test body is not run and w stays null.
    void SetUp() override {
        const std::string root = dir.file("src");
        for (const char *d : {"docs/sub", "src", "emptydir"}) QDir().mkpath(QString::fromStdString(root + "/" + d));
        testsupport::WriteText(root + "/docs/readme.txt", "hello\n");
        testsupport::WriteText(root + "/docs/sub/deep.c", "int main(void) { return 0; }\n");
        testsupport::WriteText(root + "/src/main.cpp", "int main() {}\n");
        testsupport::WriteText(root + "/src/util.h", "#pragma once\n");
        // The size is picked by the test: 60000 / 1024 is 58.6, and the list shows "58 KB", so
        // sizes are cut and not rounded.
        testsupport::WriteText(root + "/top.txt", std::string(60000, 'x'));
        testsupport::WriteText(root + "/notes", "no extension\n");
        zipPath = dir.file("demo.zip");
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(root) + " && zip -qrX " + ShellQuote(zipPath) +
                                   " docs src emptydir top.txt notes"),
                  0);
        w = NewWindow();
    }
    testsupport::TempDir dir;
    std::string zipPath;
    // Declared last and so destroyed first: the window is gone before the scratch folder object
    // that held its archive.
    std::unique_ptr<TMainWnd> w;
};

TEST_F(MainWndZip, OpeningFillsTheTreeTheListAndTheStatusBar) {
    EXPECT_FALSE(w->Action("Closearchive1")->isEnabled());
    ASSERT_TRUE(OpenAndWait(*w, zipPath));
    EXPECT_EQ(Captions(*w), (QStringList{"docs", "src", "emptydir", "top", "notes"}));
    EXPECT_EQ(Cell(*w, "top", lcExt), "txt");
    EXPECT_EQ(Cell(*w, "top", lcSize), "58 KB");
    // The time differs from run to run, so its length is checked and not its value.
    EXPECT_EQ(Cell(*w, "top", lcTime).size(), 16);
    EXPECT_EQ(Cell(*w, "docs", lcSize), "");
    // The expected text is asked from the same MIME database, since its wording depends on the
    // system and its language.
    EXPECT_EQ(Cell(*w, "top", lcType), QMimeDatabase().mimeTypeForName("text/plain").comment());
    EXPECT_EQ(Cell(*w, "docs", lcType), QMimeDatabase().mimeTypeForName("inode/directory").comment());
    EXPECT_EQ(Cell(*w, "notes", lcType), "Unknown file type");
    EXPECT_TRUE(w->FileList()->Model()->Row(RowNamed(*w, "docs")).Folder);

    EXPECT_EQ(w->StatusText(0), "Type: ZIP");
    EXPECT_EQ(w->StatusText(1), "Files: 6");   // folder entries are not counted
    EXPECT_TRUE(w->StatusText(2).startsWith("Original: "));
    // Counts the level on show: top.txt and notes are the two files, docs, src and emptydir the
    // three folders. O adds the sizes of the files, 60000 + 13 = 60013 bytes, which is 58 KB.
    // Panel 1 counts the whole archive instead, six files.
    EXPECT_TRUE(w->StatusText(5).startsWith("F: 2 | D: 3 | O: 58 KB | P: ")) << w->StatusText(5).toStdString();

    QTreeWidget *tree = w->FolderTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "demo.zip");
    // The tree holds folders alone, so the five rows of the list become three children here.
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), "docs");
    ASSERT_EQ(root->child(0)->childCount(), 1);
    EXPECT_EQ(root->child(0)->child(0)->text(0), "sub");

    const QString path = QString::fromStdString(zipPath);
    EXPECT_TRUE(w->windowTitle().endsWith(" [" + path + "]"));
    EXPECT_EQ(w->RecentBox()->itemText(0), path);
    EXPECT_EQ(PathLabel(*w), "ROOT/");
    EXPECT_FALSE(UpperEnabled(*w));
    EXPECT_TRUE(w->Action("Closearchive1")->isEnabled());
    EXPECT_TRUE(w->Action("CreateSFX1")->isEnabled());
    // Opening an archive is not enough for these two; they also need a selection, as the lines
    // after SelectAll show.
    EXPECT_FALSE(w->Action("pmExtractTo")->isEnabled());
    EXPECT_FALSE(w->Action("btnDelete")->isEnabled());
    w->FileList()->SelectAll();
    EXPECT_TRUE(w->Action("pmExtractTo")->isEnabled());
    EXPECT_TRUE(w->Action("btnDelete")->isEnabled());
}

TEST_F(MainWndZip, NavigatesDownAndUp) {
    ASSERT_TRUE(OpenAndWait(*w, zipPath));
    // Enter on a folder row opens it.
    w->FileList()->MoveHotRow(RowNamed(*w, "docs"));
    Key(*w, Qt::Key_Return);
    EXPECT_EQ(Captions(*w), (QStringList{"sub", "readme"}));
    EXPECT_EQ(PathLabel(*w), "ROOT/docs/");
    EXPECT_TRUE(UpperEnabled(*w));
    // The tree follows a move made in the list. The last step of this test goes the other way.
    EXPECT_EQ(w->FolderTree()->currentItem()->text(0), "docs");
    // Double click goes further down.
    const QRect r = w->FileList()->visualRect(w->FileList()->Model()->index(RowNamed(*w, "sub"), 0));
    // Sent to the viewport, which receives the mouse in a Qt item view; visualRect gives
    // coordinates for it too.
    QTest::mouseDClick(w->FileList()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(Captions(*w), QStringList{"deep"});
    EXPECT_EQ(PathLabel(*w), "ROOT/docs/sub/");
    // UPPER, Ctrl+Up and Backspace go back up.
    w->findChild<QToolButton *>("UPPER")->click();
    EXPECT_EQ(Captions(*w), (QStringList{"sub", "readme"}));
    Key(*w, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Captions(*w).first(), "docs");
    EXPECT_FALSE(UpperEnabled(*w));
    // Above the top level: one row, the archive itself; entering it comes back.
    Key(*w, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Captions(*w), QStringList{"demo.zip"});
    EXPECT_EQ(PathLabel(*w), "ROOT");
    w->FileList()->MoveHotRow(0);
    Key(*w, Qt::Key_Return);
    // All five rows are back, so going above the top level did not lose the contents of the
    // archive.
    EXPECT_EQ(Captions(*w).size(), 5);
    // An empty folder shows nothing; going up returns to its own level.
    w->FileList()->MoveHotRow(RowNamed(*w, "emptydir"));
    Key(*w, Qt::Key_Return);
    EXPECT_EQ(w->FileList()->RowCount(), 0);
    EXPECT_EQ(PathLabel(*w), "ROOT/emptydir/");
    Key(*w, Qt::Key_Backspace);
    EXPECT_EQ(Captions(*w).size(), 5);
    // A folder chosen in the tree panel.
    w->FolderTree()->setCurrentItem(w->FolderTree()->topLevelItem(0)->child(0)->child(0));
    // No waiting is needed: the change of the current item fills the list before setCurrentItem
    // returns.
    EXPECT_EQ(Captions(*w), QStringList{"deep"});
}

TEST_F(MainWndZip, RecentBoxClosingAndReopening) {
    const std::string second = dir.file("copy.zip");
    // An exact copy, so the two archives can be told apart by their path alone.
    ASSERT_EQ(testsupport::Run("cp " + ShellQuote(zipPath) + " " + ShellQuote(second)), 0);
    ASSERT_TRUE(OpenAndWait(*w, zipPath));
    ASSERT_TRUE(OpenAndWait(*w, second));
    QComboBox *recent = w->RecentBox();
    ASSERT_EQ(recent->count(), 2);
    EXPECT_EQ(recent->itemText(0).toStdString(), second);
    EXPECT_EQ(recent->itemText(1).toStdString(), zipPath);
    // The archive that is open is not read again.
    w->OpenArchiveFile(QString::fromStdString(second));
    // Checked right after the call, since a read that had started would show here.
    EXPECT_FALSE(w->Reading());
    // ... unless it changed (after an add): then it is read again.
    w->SetReopen(true);
    w->OpenArchiveFile(QString::fromStdString(second));
    EXPECT_TRUE(w->Reading());
    ASSERT_TRUE(apptest::WaitRead(*w));
    // Choosing the other one in the box opens it; the box keeps one line per archive.
    recent->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit recent->activated(1);
    ASSERT_TRUE(apptest::WaitRead(*w));
    EXPECT_EQ(w->ArchivePath().toStdString(), zipPath);
    // The archive was already in the box, so opening it again must not add a third line.
    EXPECT_EQ(recent->count(), 2);

    w->CloseArchiveClicked();
    EXPECT_EQ(w->windowTitle(), TMainWnd::kBaseCaption);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w->StatusText(i), "") << i;
    EXPECT_EQ(w->FileList()->RowCount(), 0);
    EXPECT_EQ(w->FolderTree()->topLevelItemCount(), 0);
    EXPECT_EQ(PathLabel(*w), "");
    EXPECT_FALSE(w->Action("Closearchive1")->isEnabled());
    // After closing, the same archive opens again.
    ASSERT_TRUE(OpenAndWait(*w, second));
    // Shows that closing also forgot the open path. If it were kept, this could be taken for the
    // archive that is already open.
    EXPECT_EQ(w->FileList()->RowCount(), 5);
}

TEST_F(MainWndZip, SortsEveryColumnWithFoldersFirst) {
    const std::string path = dir.file("sort.zip");
    // A name ending in '/' is a folder entry. The names and sizes are mixed so that stored order,
    // name order and size order all differ.
    testsupport::WriteStoredZip(path, {{"zeta/", ""}, {"c.md", std::string(10, 'c')},
                                       {"a.txt", std::string(20, 'a')}, {"alpha/", ""},
                                       {"B.bin", std::string(5, 'b')}});
    ASSERT_TRUE(OpenAndWait(*w, path));
    EXPECT_EQ(Captions(*w), (QStringList{"zeta", "alpha", "c", "a", "B"}));   // as stored
    QHeaderView *header = w->FileList()->header();
    auto click = [&](int column) {
        // Five pixels into the section, clear of its left edge, where a press could start resizing
        // a column.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    // The rows build on each other. A click on the active column turns the direction round, and a
    // click on another column keeps it: Size starts with '-' because Name ended there, and Ext
    // takes over '+' from Size. Names compare with regard to case, so "B" comes before "a".
    // Sorting by size leaves the folders as they stood.
    const struct {
        int column;
        QStringList order;
        const char *caption;
    } cases[] = {
        {lcName, {"alpha", "zeta", "B", "a", "c"}, "Name +"},
        {lcName, {"zeta", "alpha", "c", "a", "B"}, "Name -"},
        {lcSize, {"zeta", "alpha", "a", "c", "B"}, "Size -"},   // keeps the order, folders first
        {lcSize, {"zeta", "alpha", "B", "c", "a"}, "Size +"},
        {lcExt, {"zeta", "alpha", "B", "c", "a"}, "Ext +"},
        {lcType, {"zeta", "alpha", "B", "c", "a"}, "Type +"},
    };
    for (const auto &c : cases) {
        click(c.column);
        EXPECT_EQ(Captions(*w), c.order) << c.caption;
        EXPECT_EQ(w->FileList()->Model()->Caption(c.column), c.caption);
    }
    EXPECT_EQ(w->FileList()->Model()->Caption(lcName), "Name");   // the mark moved away
    EXPECT_EQ(w->FileList()->Model()->Caption(lcSize), "Size");
    // The order holds when a level is filled again.
    click(lcName);
    w->FileList()->MoveHotRow(0);
    Key(*w, Qt::Key_Up, Qt::ControlModifier);
    w->FileList()->MoveHotRow(0);
    Key(*w, Qt::Key_Return);
    // Going up and entering again fills the level anew. In stored order zeta would come first.
    EXPECT_EQ(Captions(*w), (QStringList{"alpha", "zeta", "B", "a", "c"}));
}

TEST_F(MainWndZip, ArchiveCommentIsShown) {
    // With -z, zip reads the comment from its standard input, here the pipe.
    ASSERT_EQ(testsupport::Run("printf 'Greetings from the archive\\n' | zip -qz " + ShellQuote(zipPath)), 0);
    ASSERT_TRUE(OpenAndWait(*w, zipPath));
    EXPECT_EQ(w->CommentWindow()->Comment().trimmed(), "Greetings from the archive");
    // The menu mark has to agree with the window that opening the archive has just shown.
    EXPECT_TRUE(w->Action("Commentwindow1")->isChecked());
    EXPECT_TRUE(w->CommentWindow()->isVisible());
    // Esc hides the comment window first; the main window stays.
    w->ExitClicked();
    EXPECT_FALSE(w->CommentWindow()->isVisible());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWndZip, BadInputGivesItsMessageAndTheWindowStaysUsable) {
    // Installed before the first bad file, so that no real message box can stop the test.
    BoxRecorder boxes;
    const std::string missing = dir.file("none.zip");
    // Called without waiting: a missing file is refused before any reading starts, so its message
    // is there when the call returns.
    w->OpenArchiveFile(QString::fromStdString(missing));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Archive not exist - " + missing);

    const std::string text = dir.file("notes.txt");
    testsupport::WriteText(text, "just some words, no archive here\n");
    w->OpenArchiveFile(QString::fromStdString(text));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].caption, "Invalid archive");
    EXPECT_EQ(boxes.boxes[1].text, "File \"" + text + "\" is not an archive.");
    EXPECT_FALSE(w->Reading());

    // A damaged archive: the first half of a ZIP.
    const std::string damaged = dir.file("damaged.zip");
    auto bytes = testsupport::ReadBytes(zipPath);
    // A ZIP keeps its central directory at the end, so the first half has lost it.
    bytes.resize(bytes.size() / 2);
    testsupport::WriteBytes(damaged, bytes);
    // True here means that the read came to its end, not that the archive was good.
    ASSERT_TRUE(OpenAndWait(*w, damaged));
    ASSERT_GE(boxes.boxes.size(), 3u);
    const std::string &said = boxes.boxes[2].text;
    // Two messages are accepted, depending on where the reader gives up. rfind with position 0
    // tests for the start of the text.
    EXPECT_TRUE(said.rfind("Read archive error: \"", 0) == 0 ||
                said.rfind("The head of archive is invalid!\n\nArchive:\"" + damaged + "\"", 0) == 0)
        << said;
    EXPECT_EQ(w->FileList()->RowCount(), 0);   // the list stays empty

    // A TAR cut inside its second member: the read error with its details.
    testsupport::WriteText(dir.file("big.bin"), std::string(20000, 'z'));
    testsupport::WriteText(dir.file("small.txt"), "small\n");
    const std::string tar = dir.file("cut.tar");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir.path()) + " && tar cf cut.tar small.txt big.bin"), 0);
    auto tarBytes = testsupport::ReadBytes(tar);
    // small.txt takes 1024 bytes, a header and one data block. The header of big.bin ends at 1536,
    // so the cut at 5000 leaves 3464 of its 20000 bytes.
    tarBytes.resize(5000);
    testsupport::WriteBytes(tar, tarBytes);
    // The damaged ZIP may have shown more than one box, so from here on the count is relative.
    const std::size_t before = boxes.boxes.size();
    ASSERT_TRUE(OpenAndWait(*w, tar));
    ASSERT_EQ(boxes.boxes.size(), before + 1);
    // The engine's words, no error number padded to 32 digits.
    EXPECT_EQ(boxes.boxes.back().text.rfind("Read archive error: \"" + tar + "\"\n\n", 0), 0u)
        << boxes.boxes.back().text;
    EXPECT_EQ(boxes.boxes.back().text.find("Error Code"), std::string::npos) << boxes.boxes.back().text;
    EXPECT_EQ(boxes.boxes.back().text.find("000000"), std::string::npos) << boxes.boxes.back().text;

    // A damaged ARJ (zero-sized headers): the engine's message for it.
    const std::string arj = testsupport::CorpusDir() + "/arj/commons-zero_sized_headers-fail.arj";
    const std::size_t beforeArj = boxes.boxes.size();
    ASSERT_TRUE(OpenAndWait(*w, arj));
    ASSERT_EQ(boxes.boxes.size(), beforeArj + 1);
    EXPECT_EQ(boxes.boxes.back().text, "Read archive error: \"" + arj + "\"\n\nBad file header");

    // After all the failures a good archive still has to open in the same window.
    ASSERT_TRUE(OpenAndWait(*w, zipPath));
    EXPECT_EQ(w->FileList()->RowCount(), 5);
}

// Other drops go to the add dialog (tests/app/test_Add.cpp).
// Esc belongs to what is open on top: it closes a drop-down, never the program.
TEST_F(MainWndZip, EscClosesDropDownsNotTheProgram) {
    ASSERT_TRUE(OpenAndWait(*w, zipPath));
    // Checked on its own: a shortcut on Esc would reach the program whichever widget has the
    // focus.
    EXPECT_NE(w->Action("Exit1")->shortcut(), QKeySequence(Qt::Key_Escape));
    QTest::keyClick(w->FileList(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    QComboBox *recent = w->RecentBox();
    recent->showPopup();
    QCoreApplication::processEvents();
    // Without an open drop-down the next key press would prove nothing.
    ASSERT_TRUE(recent->view()->isVisible());
    // The drop-down is a window of its own, so the key goes to its view and not to the main
    // window.
    QTest::keyClick(recent->view(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(recent->view()->isVisible());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ArchivePath(), QString::fromStdString(zipPath));
}

// One total ratio everywhere, rows not capped at 100 %, and "Files:"
// counting files only, whatever the format lists.
TEST_F(MainWndZip, RatiosAgreeAndFilesCountTheSameForEveryFormat) {
    const std::string root = dir.file("src");
    const std::string tar = dir.file("demo.tar"), stored = dir.file("stored.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(root) + " && tar cf " + ShellQuote(tar) +
                               " docs src emptydir top.txt notes && zip -q0 " + ShellQuote(stored) + " notes"),
              0);
    for (const std::string &archive : {zipPath, tar}) {
        SCOPED_TRACE(archive);
        ASSERT_TRUE(OpenAndWait(*w, archive));
        // The count has to be the same for a TAR, which lists its folder entries as well.
        EXPECT_EQ(w->StatusText(1), "Files: 6");
    }
    // A stored entry is 100 %; encrypted, its 12 header bytes make it more, and it shows so.
    ASSERT_TRUE(OpenAndWait(*w, stored));
    EXPECT_EQ(Cell(*w, "notes", lcRatio), "100%");
    const std::string encrypted = dir.file("encrypted.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(root) + " && zip -q0 -P pw " + ShellQuote(encrypted) + " notes"), 0);
    ASSERT_TRUE(OpenAndWait(*w, encrypted));
    // An encrypted entry is marked with " *" in its caption, so the row has to be looked up with
    // it. In numbers, 25 packed bytes for 13 are 192.3 %, shown as 192.
    EXPECT_EQ(Cell(*w, "notes *", lcRatio), "192%");   // (13 + 12) / 13
    EXPECT_EQ(w->StatusText(4), "Ratio: 192%");

    // Properties and the status bar give the same total ratio.
    ASSERT_TRUE(OpenAndWait(*w, zipPath));
    const QString status = w->StatusText(4);
    ASSERT_TRUE(status.startsWith("Ratio: ")) << status.toStdString();
    EXPECT_EQ(status, "Ratio: " + QString::number(w->TotalRatio()) + "%");
    // The window has to give the ratio of the engine's two totals, packed size first, by the
    // common formula.
    EXPECT_EQ(w->TotalRatio(), kvarn::RatioPercent(w->VovOR1.TotalPackedSize, w->VovOR1.TotalUnpackedSize));
    // The 60000 equal letters pack to very little, so a total fixed at 100 would be noticed here.
    EXPECT_LT(w->TotalRatio(), 100);
}

// The window comes back where and as large as it was left.
TEST_F(MainWndZip, SizeAndPositionAreRemembered) {
    w->setGeometry(QRect(QPoint(123, 87), QSize(700, 480)));
    QCoreApplication::processEvents();
    // Read back after the events have run, because the platform may not grant exactly the geometry
    // that was asked for.
    const QRect was = w->geometry();
    w->close();
    // The first window is destroyed before the second is built, so size and position can come back
    // only from what was saved.
    w.reset();
    auto again = std::make_unique<TMainWnd>(kvarn::TCommandLine{});
    again->show();
    (void)QTest::qWaitForWindowExposed(again.get());
    EXPECT_EQ(again->size(), was.size());
    // The offscreen platform's frame may shift it by its border.
    EXPECT_LE((again->pos() - was.topLeft()).manhattanLength(), 4) << again->pos().x() << "," << again->pos().y();
}

TEST_F(MainWndZip, DroppedArchiveOpens) {
    auto drop = [&](const QStringList &files) {
        w->DropFiles(files);
        // The drop may start a read, so its end is awaited before the checks.
        apptest::WaitRead(*w);
    };
    const QString zip = QString::fromStdString(zipPath);
    drop({zip});
    EXPECT_EQ(w->ArchivePath(), zip);
    EXPECT_EQ(w->FileList()->RowCount(), 5);
}

TEST(MainWnd, DiskAndVolumePrompts) {
    auto w = NewWindow();
    const struct {
        int answer;
        bool cancel;
    } answers[] = {{win32::IDOK, false}, {win32::IDCANCEL, true}};
    for (const auto &a : answers) {
        BoxRecorder boxes(a.answer);
        // Each flag starts as the opposite of what is expected. With OK they begin true and must
        // become false, so a handler that leaves its flag alone fails.
        bool first = !a.cancel, last = !a.cancel, next = !a.cancel, insert = !a.cancel;
        w->VovOR1.OnGetZipFirstDisk(nullptr, first);
        w->VovOR1.OnGetZipLastDisk(nullptr, last);
        w->VovOR1.OnGetZipNextDisk(nullptr, "PKBACK# 002", next);
        w->VovOR1.OnInsertDisk(nullptr, "BACKUP", insert);
        // All four prompts have to report the same answer: cancel for IDCANCEL, go on for IDOK.
        EXPECT_EQ(std::vector<bool>({first, last, next, insert}), std::vector<bool>(4, a.cancel));
        ASSERT_EQ(boxes.boxes.size(), 4u);
        EXPECT_EQ(boxes.boxes[0].text, "Please insert the first disk...");
        EXPECT_EQ(boxes.boxes[1].text, "Please insert the last disk...");
        EXPECT_EQ(boxes.boxes[2].text, "Please insert the next disk(PKBACK# 002)...");
        EXPECT_EQ(boxes.boxes[3].text, "Please insert the disk - BACKUP...");
        for (const auto &b : boxes.boxes) EXPECT_EQ(b.caption, "Insert Disk");
    }
    // A missing volume is looked for with the file dialog; no choice cancels.
    QString asked, proposed, answer;
    // Stands in for the file dialog. It notes the title and the proposed name and returns whatever
    // answer holds at that moment, so one function serves both cases.
    w->PickFile = [&](const QString &title, const QString &, const QString &name) {
        asked = title;
        proposed = name;
        return answer;
    };
    // The handler takes and gives back paths with backslashes, while the dialog is offered
    // "/tmp/set.r01". Both directions are checked below.
    std::string volume = "\\tmp\\set.r01";
    bool cancel = false;
    w->VovOR1.OnNextVolume(nullptr, volume, "", true, cancel);   // it exists: go on
    EXPECT_FALSE(cancel);
    EXPECT_TRUE(asked.isEmpty());
    w->VovOR1.OnNextVolume(nullptr, volume, "", false, cancel);
    // The answer is still empty, which counts as no choice.
    EXPECT_TRUE(cancel);
    EXPECT_EQ(asked, "Find a volume...");
    EXPECT_EQ(proposed, "/tmp/set.r01");
    answer = "/home/ann/found.r01";
    w->VovOR1.OnNextVolume(nullptr, volume, "", false, cancel);
    EXPECT_FALSE(cancel);
    // The volume is passed by reference: the chosen file replaces it, turned back to backslashes.
    EXPECT_EQ(volume, "\\home\\ann\\found.r01");
}

TEST(MainWnd, ClosingWhileReadingCancelsAndWaits) {
    testsupport::TempDir dir;
    std::vector<std::pair<std::string, std::string>> entries;
    // 60000 empty entries in 300 folders, 200 in each, so that the read is still running when the
    // window is closed.
    for (int i = 0; i < 60000; ++i) entries.emplace_back("d" + std::to_string(i % 300) + "/f" + std::to_string(i) + ".txt", "");
    const std::string path = dir.file("big.zip");
    testsupport::WriteStoredZip(path, entries);
    BoxRecorder boxes;
    auto w = NewWindow();
    w->OpenArchiveFile(QString::fromStdString(path));
    // If the read had ended already, the rest of the test would not show a cancel.
    ASSERT_TRUE(w->Reading());
    w->close();
    // close() has to wait for the read to stop, so the state is checked with no waiting in the
    // test.
    EXPECT_FALSE(w->Reading());
    EXPECT_TRUE(w->VovOR1.GetCancel());   // the walk was stopped, not run to its end
    // A cancelled read must not leave a half-built tree, and it ends without a message.
    EXPECT_EQ(w->Tree(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(MainWnd, FillAnimationOnlyAboveOneHundredRows) {
    testsupport::TempDir dir;
    std::vector<std::pair<std::string, std::string>> entries;
    // One folder right at the limit and one a single row above it, so a slip between "more than"
    // and "at least" would be noticed.
    for (int i = 0; i < 100; ++i) entries.emplace_back("a/" + std::to_string(i), "");
    for (int i = 0; i < 101; ++i) entries.emplace_back("b/" + std::to_string(i), "");
    const std::string path = dir.file("levels.zip");
    testsupport::WriteStoredZip(path, entries);
    auto w = NewWindow();
    ASSERT_TRUE(OpenAndWait(*w, path));
    auto root = w->FolderTree()->topLevelItem(0);
    w->FolderTree()->setCurrentItem(root->child(0));
    EXPECT_EQ(w->FileList()->RowCount(), 100);
    // Tells about the latest fill, so it is asked after each change of folder.
    EXPECT_FALSE(w->LastFillAnimated());
    w->FolderTree()->setCurrentItem(root->child(1));
    EXPECT_EQ(w->FileList()->RowCount(), 101);
    EXPECT_TRUE(w->LastFillAnimated());
}

TEST(MainWnd, OpensTarAndLhaArchives) {
    testsupport::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.file("t/dir")));
    testsupport::WriteText(dir.file("t/dir/a.txt"), "a\n");
    testsupport::WriteText(dir.file("t/b.txt"), "b\n");
    const std::string tar = dir.file("x.tar");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir.file("t")) + " && tar cf " + ShellQuote(tar) + " dir b.txt"), 0);
    auto w = NewWindow();
    ASSERT_TRUE(OpenAndWait(*w, tar));
    // dir stands before b.txt, as in the order given to tar.
    EXPECT_EQ(Captions(*w), (QStringList{"dir", "b"}));
    EXPECT_EQ(w->StatusText(0), "Type: TAR");
    EXPECT_FALSE(w->Action("CreateSFX1")->isEnabled());   // only ZIP makes a self-extractor

    // An LHA sample with a folder, checked against the corpus manifest.
    std::optional<testsupport::CorpusFile> lha;
    // The sample is found by part of its name. If several fitted, the last one would be used.
    for (const auto &f : testsupport::CorpusFilesOf("lha"))
        if (f.path.find("h2_subdir") != std::string::npos) lha = f;
    ASSERT_TRUE(lha.has_value());
    ASSERT_TRUE(OpenAndWait(*w, lha->AbsolutePath()));
    QStringList expected;
    for (const auto &e : lha->entries) {
        // The first part of the path is what the top level shows, so "a/b" and "a/c" both give a
        // single "a".
        const QString first = QString::fromStdString(e.name).section('/', 0, 0);
        if (!expected.contains(first)) expected << first;
    }
    QStringList shown;
    // Uses the name in the node and not the caption, because the caption drops the extension.
    for (int i = 0; i < w->FileList()->RowCount(); ++i) shown << w->FileList()->Model()->Row(i).Node->Name;
    // Both lists are sorted, so the order of the manifest does not matter.
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(w->StatusText(0).startsWith("Type: L")) << w->StatusText(0).toStdString();
}

TEST(MainWnd, LanguageSwitchRecaptionsTheWindow) {
    testsupport::TempDir dir;
    // The window finds its languages in this folder below the program folder.
    QDir().mkpath(QString::fromStdString(dir.file("Languages")));
    testsupport::WriteText(dir.file("Languages/Test.VLG"),
                           "; a test language\nLanguageName=Testish\n&File=&Datei\n"
                           "Name=Namn\nType: =Typ: \n&UPPER=&OBEN\n");
    const QString oldDir = kvarn::ProgramDir();
    // Set before the window is built, since its language menu already has to hold the file when it
    // is looked up below.
    kvarn::SetProgramDir(QString::fromStdString(dir.path()));
    {
        // The inner block ends the life of the window before the program folder and the language
        // are put back.
        auto w = NewWindow();
        QAction *lan = w->findChild<QAction *>("Lan1");
        ASSERT_NE(lan, nullptr);
        EXPECT_EQ(lan->text(), "Testish");
        lan->trigger();
        EXPECT_EQ(w->findChild<QMenu *>("File1")->title(), "&Datei");
        EXPECT_EQ(w->findChild<QToolButton *>("UPPER")->text(), "&OBEN");
        EXPECT_EQ(w->FileList()->Model()->Caption(lcName), "Namn");
        EXPECT_EQ(w->findChild<QMenu *>("View1")->title(), "&View");   // no line: English
        w->Action("English1")->trigger();
        EXPECT_EQ(w->findChild<QMenu *>("File1")->title(), "&File");
        EXPECT_EQ(w->FileList()->Model()->Caption(lcName), "Name");

        // With an archive open, the status bar follows a switch both ways.
        testsupport::WriteStoredZip(dir.file("a.zip"), {{"a.txt", "a"}});
        ASSERT_TRUE(OpenAndWait(*w, dir.file("a.zip")));
        EXPECT_EQ(w->StatusText(0), "Type: ZIP");
        lan->trigger();
        // The text was put together when the archive was opened, so the switch has to build it
        // again from "Type: ", whose blank is part of the key.
        EXPECT_EQ(w->StatusText(0), "Typ: ZIP");
        // Asks the model as the header view does, so it checks the text on show and not just the
        // stored caption.
        EXPECT_EQ(w->FileList()->Model()->headerData(lcName, Qt::Horizontal, Qt::DisplayRole).toString(), "Namn");
        w->Action("English1")->trigger();
        EXPECT_EQ(w->StatusText(0), "Type: ZIP");
        EXPECT_EQ(w->FileList()->Model()->headerData(lcName, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    }
    // The language belongs to the whole process, and this test has no fixture to reset it for the
    // next one.
    kvarn::TLanguages::Instance().Choose(-1);
    kvarn::SetProgramDir(oldDir);
}

} // namespace
