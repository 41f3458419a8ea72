// The file list's own behaviour: the hot row and the keys, the pointer that
// follows it, type-ahead, click selection, the selection commands and the
// painting of rows.
#include <QAction>
#include <QCursor>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include "app/FileList.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/ZipFixture.h"
#include "support/TestSupport.h"

namespace {

// Opens an archive of five entries in alphabetical order, so rows 0 to 4 are apple, avocado,
// banana, cherry and date; the tests use these row numbers directly.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("fruit.zip");
        testsupport::WriteStoredZip(path, {{"apple.txt", "1"}, {"avocado.txt", "22"},
                                           {"banana.txt", "333"}, {"cherry.txt", "4444"},
                                           {"date.txt", "55555"}});
        w = apptest::NewWindow();
        ASSERT_TRUE(apptest::OpenAndWait(*w, path));
        list = w->FileList();
        ASSERT_EQ(list->RowCount(), 5);
    }
    void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(list, k, m); }
    // The rectangle is in viewport coordinates, which is what the mouse events sent to the
    // viewport need.
    QRect RowRect(int row) const { return list->visualRect(list->Model()->index(row, 0)); }
    // Keeps the order of the selection, and the tests compare it: entries stand in the order they
    // were added, not in row order.
    QList<QString> SelectedNames() const {
        QList<QString> out;
        for (CPathTree *n : list->Selection()) out << n->Name;
        return out;
    }
    testsupport::TempDir dir;
    std::string path;
    std::unique_ptr<TMainWnd> w;
    // Belongs to the window, so it is valid only while `w` lives.
    TFileList *list = nullptr;
};

TEST_F(FileListTest, KeysMoveTheHotRowAndThePointer) {
    EXPECT_EQ(list->HotRow(), -1);
    Key(Qt::Key_Up);   // no hot row: nothing
    EXPECT_EQ(list->HotRow(), -1);
    // The pointer rests over the list, away from the rows' tops.
    const QPoint start = list->viewport()->mapToGlobal(QPoint(60, RowRect(3).top() + 9));
    QCursor::setPos(start);
    Key(Qt::Key_Down);
    EXPECT_EQ(list->HotRow(), 0);
    // The pointer keeps its own x and moves to 5 pixels below the top of the new hot row.
    EXPECT_EQ(QCursor::pos(), QPoint(start.x(), list->viewport()->mapToGlobal(QPoint(0, RowRect(0).top() + 5)).y()));
    // The steps run in order and each starts from the row the last one left, beginning at row 0.
    // Moving or adding a step changes what the later ones must expect.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int hot;
    } steps[] = {
        {Qt::Key_Up, Qt::NoModifier, 4},   // from the first row to the last
        {Qt::Key_Down, Qt::NoModifier, 0}, // and back round
        {Qt::Key_End, Qt::ControlModifier, 4},
        {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_PageDown, Qt::NoModifier, 4},   // all five rows fit: to the last
        {Qt::Key_PageUp, Qt::NoModifier, 0},
        {Qt::Key_End, Qt::NoModifier, 4},
        {Qt::Key_Home, Qt::NoModifier, 0},
    };
    for (const auto &s : steps) {
        Key(s.key, s.mods);
        EXPECT_EQ(list->HotRow(), s.hot) << s.key;
    }
}

TEST_F(FileListTest, TypeAheadCyclesThroughRowsWithTheLetter) {
    // One running sequence: "a" finds apple, then avocado, then wraps to apple. "B" finds banana
    // despite its case, "z" and "*" match nothing and leave row 2 hot, and "c" after "d" goes back
    // from row 4 to row 3.
    const struct {
        char c;
        int hot;
    } steps[] = {{'a', 0}, {'a', 1}, {'a', 0}, {'B', 2}, {'z', 2}, {'*', 2}, {'d', 4}, {'c', 3}};
    for (const auto &s : steps) {
        QTest::keyClicks(list, QString(QChar(s.c)));
        EXPECT_EQ(list->HotRow(), s.hot) << s.c;
    }
}

TEST_F(FileListTest, ClicksAndSelectionCommands) {
    // A plain click toggles its row and keeps the others, so two clicks select two rows and a
    // second click on banana takes it out again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowRect(2).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowRect(0).center());
    EXPECT_EQ(SelectedNames(), (QList<QString>{"banana.txt", "apple.txt"}));   // in click order
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowRect(2).center());
    EXPECT_EQ(SelectedNames(), QList<QString>{"apple.txt"});
    // The view's own selection is never used.
    EXPECT_TRUE(list->selectionModel() == nullptr || !list->selectionModel()->hasSelection());

    w->Action("Invertselection1")->trigger();
    // Only apple was selected, so inverting gives the other four, in row order.
    EXPECT_EQ(SelectedNames(), (QList<QString>{"avocado.txt", "banana.txt", "cherry.txt", "date.txt"}));
    QTest::keyClick(list, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(list->Selection().isEmpty());
    // The extract command follows the selection: disabled when it is empty, enabled again once
    // Ctrl+A has filled it.
    EXPECT_FALSE(w->Action("pmExtractTo")->isEnabled());
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->Selection().size(), 5);
    EXPECT_TRUE(w->Action("pmExtractTo")->isEnabled());
    // Inverting a full selection leaves nothing.
    QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(list->Selection().isEmpty());
}

// Shift-click adds the range from the last clicked row, Ctrl-click toggles
// one row; the status bar says how many entries are selected.
TEST_F(FileListTest, ShiftClickSelectsARangeCtrlClickTogglesAndTheStatusBarCounts) {
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, RowRect(row).center());
    };
    // Without a selection the panel has no "Selected" part; the counts of the folder stand alone,
    // as they do again at the end.
    EXPECT_FALSE(w->StatusText(5).contains("Selected"));
    click(1, Qt::NoModifier);
    click(3, Qt::ShiftModifier);
    // The range runs from row 1 to row 3. Avocado was in already and is not added twice.
    EXPECT_EQ(SelectedNames(), (QList<QString>{"avocado.txt", "banana.txt", "cherry.txt"}));
    EXPECT_TRUE(w->StatusText(5).startsWith("Selected: 3 | F: 5")) << w->StatusText(5).toStdString();
    // Besides removing banana this makes row 2 the row clicked last, from which the next
    // Shift-click counts.
    click(2, Qt::ControlModifier);
    EXPECT_EQ(SelectedNames(), (QList<QString>{"avocado.txt", "cherry.txt"}));
    // Upwards from the row clicked last.
    click(0, Qt::ShiftModifier);
    // The range is rows 0 to 2. Avocado keeps its place, and apple and banana are appended in row
    // order, although the range was drawn upwards.
    EXPECT_EQ(SelectedNames(), (QList<QString>{"avocado.txt", "cherry.txt", "apple.txt", "banana.txt"}));
    EXPECT_TRUE(w->StatusText(5).startsWith("Selected: 4 | ")) << w->StatusText(5).toStdString();
    w->Action("SelectNone1")->trigger();
    EXPECT_TRUE(w->StatusText(5).startsWith("F: 5")) << w->StatusText(5).toStdString();
}

// A larger font makes taller rows, so no text is cut off.
TEST_F(FileListTest, RowsGrowWithTheFont) {
    EXPECT_GE(RowRect(0).height(), TFileList::kRowHeight);
    QFont big = list->font();
    big.setPointSize(28);
    list->setFont(big);
    // The row rectangles are measured only after the font change has been delivered and the items
    // laid out again; before that they could still have the old height.
    QCoreApplication::processEvents();
    list->doItemsLayout();
    const int needed = QFontMetrics(big).height();
    EXPECT_GE(RowRect(0).height(), needed);
    // QRect::bottom() is the last pixel inside the row, so the next row starts one below it: no
    // gap and no overlap.
    EXPECT_EQ(RowRect(1).top(), RowRect(0).bottom() + 1);
}

TEST_F(FileListTest, PressAndMoveStartsADragOnlyPastOnePixel) {
    int drags = 0;
    QObject::connect(list, &TFileList::DragOutRequested, [&] { ++drags; });
    const QPoint p = RowRect(1).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, p);
    // A move event names no button as its cause but must report the left one as held down, or it
    // would not count as a drag movement. This one is 1 pixel from the press, which is not enough.
    QMouseEvent still(QEvent::MouseMove, QPointF(p + QPoint(1, 0)), list->viewport()->mapToGlobal(QPointF(p)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &still);
    EXPECT_EQ(drags, 0);
    // Two pixels from the press, not from the previous move, which was only one pixel away.
    QMouseEvent moved(QEvent::MouseMove, QPointF(p + QPoint(2, 0)), list->viewport()->mapToGlobal(QPointF(p)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &moved);
    EXPECT_EQ(drags, 1);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, p + QPoint(2, 0));
    // Press, drag and release together leave the row selected; the release does not toggle it off
    // again.
    EXPECT_EQ(SelectedNames(), QList<QString>{"avocado.txt"});
}

TEST(FileListShading, CountsFromTheLastRow) {
    // Goes from the last row upwards, so the lists below are in falling order.
    auto shaded = [](int count) {
        QList<int> rows;
        for (int r = count - 1; r >= 0; --r)
            if (TFileList::IsShaded(r, count)) rows << r;
        return rows;
    };
    // The last row is shaded whatever the count, then every second one above it. Row 0 is
    // therefore shaded with five rows but not with four.
    EXPECT_EQ(shaded(5), (QList<int>{4, 2, 0}));
    EXPECT_EQ(shaded(4), (QList<int>{3, 1}));
}

TEST_F(FileListTest, RowsArePaintedWithTheirColours) {
    list->AddToSelection(1);
    list->AddToSelection(3);
    list->SetHotRow(2);
    QCoreApplication::processEvents();
    // An image is a snapshot, so a later change of the selection needs a new grab.
    const QImage img = list->viewport()->grab().toImage();
    const int x = list->columnViewportPosition(lcPacked) + 10;
    // Reads a single pixel, which must land on the row's fill and not on a letter; `dy` moves it
    // up or down from the middle of the row.
    auto at = [&](int row, int dy = 0) { return QColor(img.pixel(x, RowRect(row).center().y() + dy)); };
    EXPECT_EQ(at(4), QColor(240, 240, 255));   // the last row is shaded
    EXPECT_EQ(at(0), QColor(240, 240, 255));
    // With five rows, 1 and 3 are the unshaded ones, so the yellow here can only come from the
    // selection.
    EXPECT_EQ(at(1), QColor(255, 255, 190));   // selected
    EXPECT_EQ(at(3), QColor(255, 255, 190));
    // Row 2 would be shaded by its number; the hot colour takes precedence.
    EXPECT_EQ(at(2, -6), QColor(200, 0, 140)); // hot, not selected
    // A row both hot and selected has a third colour, neither the yellow nor the plain hot one.
    list->AddToSelection(2);
    list->viewport()->repaint();
    const QImage img2 = list->viewport()->grab().toImage();
    EXPECT_EQ(QColor(img2.pixel(x, RowRect(2).center().y() - 6)), QColor(255, 0, 195));
    // The hot fill keeps a 2-pixel margin inside the row.
    EXPECT_NE(QColor(img2.pixel(x, RowRect(2).top())), QColor(255, 0, 195));
}

} // namespace
