// Find in archives: the dialog lists the hits of a folder of archives
// (nested ones named through their chain) and a double-click opens the
// hit's archive at the entry's folder.
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/FindSrc.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "support/TestSupport.h"

using apptest::NewWindow;
using apptest::WaitRead;

TEST(FindDialog, ListsHitsAndOpensTheArchiveAtTheEntrysFolder) {
    testsupport::TempDir dir;
    const std::string q = testsupport::ShellQuote(dir.path());
    // Makes tree/a.zip with docs/note.txt, and tree/b.tar holding an inner.zip with the same
    // entry. The sources `w` and inner.zip stay outside `tree`, so the search can find two hits
    // and no more.
    ASSERT_EQ(testsupport::Run("cd " + q + " && mkdir -p tree w/docs && echo hi > w/docs/note.txt"
                               " && (cd w && zip -qr ../tree/a.zip docs && zip -q ../inner.zip docs/note.txt)"
                               " && tar cf tree/b.tar inner.zip"),
              0);
    auto w = NewWindow();
    w->Action("FindInArchives1")->trigger();
    auto *dlg = w->findChild<TDlgFind *>("DlgFind");
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QLineEdit *>("edFolder")->setText(QString::fromStdString(dir.file("tree")));
    dlg->findChild<QLineEdit *>("edSpec")->setText("note*");
    dlg->findChild<QCheckBox *>("cbNested")->setChecked(true);
    dlg->FindClicked();

    // The results are read with no wait, so the search must be complete when FindClicked returns.
    QTreeWidget *results = dlg->Results();
    ASSERT_EQ(results->topLevelItemCount(), 2);
    QStringList rows;
    for (int i = 0; i < 2; ++i)
        rows << results->topLevelItem(i)->text(0).section('/', -1) + " | " +
                    results->topLevelItem(i)->text(1);
    // The order in which the folder's files are searched is not part of the test, so the rows are
    // sorted before comparing.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"a.zip | docs/note.txt", "b.tar > inner.zip | docs/note.txt"}));

    // The nested row ends in "inner.zip", so this finds only the direct hit.
    QTreeWidgetItem *top = results->findItems("a.zip", Qt::MatchEndsWith, 0).value(0);
    ASSERT_NE(top, nullptr);
    // Emits the signal itself in place of a real double-click.
    emit results->itemActivated(top, 0);
    ASSERT_TRUE(WaitRead(*w));
    EXPECT_EQ(w->ArchivePath(), QString::fromStdString(dir.file("tree/a.zip")));
    auto *tree = w->findChild<QTreeWidget *>("TreeView1");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->currentItem(), nullptr);
    // The hit is docs/note.txt, so its folder "docs" must be the current one, not the root.
    EXPECT_EQ(tree->currentItem()->text(0), "docs");
}
