// Deleting selected entries from the open archive: a folder goes with what
// is below it and nothing of its siblings, the confirmation is honoured,
// the last entry takes the archive with it, and read-only types refuse.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/AddFlow.h"
#include "app/FileList.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/ZipFixture.h"
#include "tests/app/test_AddUtil.h"

using addtest::Bytes;
using addtest::Output;
using addtest::Q;
using apptest::BoxRecorder;

namespace {

int RowNamed(TMainWnd &w, const QString &caption) {
    for (int i = 0; i < w.FileList()->RowCount(); ++i)
        if (w.FileList()->Model()->Row(i).Caption == caption) return i;
    return -1;
}

class DeleteTest : public ::testing::Test {
protected:
    void SetUp() override {
        zip = dir.file("del.zip");
        testsupport::WriteStoredZip(zip, {{"docs/a.txt", "alpha\n"}, {"docs/b.txt", "beta\n"},
                                          {"doc/c.txt", "gamma\n"}, {"top.txt", "top\n"}});
        w = apptest::NewWindow();
        ASSERT_TRUE(apptest::OpenAndWait(*w, zip));
    }
    void Select(const char *caption) {
        const int row = RowNamed(*w, caption);
        ASSERT_GE(row, 0) << caption;
        w->FileList()->AddToSelection(row);
    }
    testsupport::TempDir dir;
    std::string zip;
    std::unique_ptr<TMainWnd> w;
};

TEST_F(DeleteTest, SelectedFolderGoesAndItsSiblingsStay) {
    Select("docs");
    BoxRecorder boxes(win32::IDYES);
    w->AddFlow()->DeleteSelected();
    apptest::WaitRead(*w);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to delete the selected files?");
    EXPECT_EQ(boxes.boxes[0].caption, "Confirm delete files");
    EXPECT_EQ(boxes.boxes[1].text, "2 files successfully deleted from archive \"" + zip + "\"");
    EXPECT_EQ(boxes.boxes[1].caption, "Deleted successfully");
    Output("unzip -tq " + Q(zip));
    const std::string listing = Output("unzip -Z1 " + Q(zip));
    EXPECT_EQ(listing, "doc/c.txt\ntop.txt\n");
    EXPECT_EQ(Output("unzip -p " + Q(zip) + " doc/c.txt"), "gamma\n");
    // The window shows the archive as it is now.
    EXPECT_EQ(w->ArchiveFileCount(), 2);
    EXPECT_LT(RowNamed(*w, "docs"), 0);
}

TEST_F(DeleteTest, RefusedConfirmationAndEmptySelectionChangeNothing) {
    const std::string before = Bytes(zip);
    BoxRecorder no(win32::IDNO);
    w->AddFlow()->DeleteSelected();
    ASSERT_EQ(no.boxes.size(), 1u);
    EXPECT_EQ(no.boxes[0].text, "Please select files to delete...");
    EXPECT_EQ(no.boxes[0].caption, "No files selected.");
    Select("top");
    w->AddFlow()->DeleteSelected();
    ASSERT_EQ(no.boxes.size(), 2u);
    EXPECT_EQ(no.boxes[1].caption, "Confirm delete files");
    EXPECT_EQ(Bytes(zip), before);
}

TEST_F(DeleteTest, DeletingEveryEntryRemovesTheArchiveAndSaysSo) {
    Select("docs");
    Select("doc");
    Select("top");
    BoxRecorder boxes(win32::IDYES);
    w->AddFlow()->DeleteSelected();
    apptest::WaitRead(*w);
    ASSERT_EQ(boxes.boxes.size(), 2u) << boxes.boxes.back().text;
    EXPECT_EQ(boxes.boxes[1].text, "4 files successfully deleted from archive \"" + zip + "\"");
    // What is left is no entry at all: an archive without entries (the end
    // record alone), or none.
    const QFileInfo left(QString::fromStdString(zip));
    if (left.exists()) {
        EXPECT_EQ(left.size(), 22);
    }
    EXPECT_TRUE(w->ArchivePath().isEmpty());
    // An empty archive opens as one: no entries, no error.
    if (left.exists()) {
        ASSERT_TRUE(apptest::OpenAndWait(*w, zip));
        EXPECT_EQ(w->ArchiveFileCount(), 0);
        EXPECT_EQ(boxes.boxes.size(), 2u) << boxes.boxes.back().text << " | " << boxes.boxes.back().caption;
    }

    // The only entry of an archive: the writer answers 0 deleted, but the
    // entry and the archive are gone, and that is what the user is told.
    const std::string one = dir.file("one.zip");
    testsupport::WriteStoredZip(one, {{"only.txt", "only\n"}});
    ASSERT_TRUE(apptest::OpenAndWait(*w, one));
    Select("only");
    w->AddFlow()->DeleteSelected();
    apptest::WaitRead(*w);
    ASSERT_EQ(boxes.boxes.size(), 4u);
    EXPECT_EQ(boxes.boxes[3].text, "1 file successfully deleted from archive \"" + one + "\"");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(one)));
    EXPECT_TRUE(w->ArchivePath().isEmpty());
}

TEST_F(DeleteTest, ReadOnlyTypeRefuses) {
    // ARJ is read here, never written.
    const std::string arj = dir.file("bla.arj");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::CorpusDir() + "/arj/commons-bla.arj"),
                            QString::fromStdString(arj)));
    ASSERT_TRUE(apptest::OpenAndWait(*w, arj));
    ASSERT_GT(w->FileList()->RowCount(), 0);
    w->FileList()->AddToSelection(0);
    const std::string before = Bytes(arj);
    BoxRecorder boxes(win32::IDYES);
    w->AddFlow()->DeleteSelected();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "This archive is not compressable, and cannot delete files from it.");
    EXPECT_EQ(boxes.boxes[0].caption, "Archive type limitation");
    EXPECT_EQ(Bytes(arj), before);
}

} // namespace
