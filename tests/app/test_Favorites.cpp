// The Favorites and History menus: their order, limits and Forget'em, and
// both lists across a restart of the window.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/ExtractFlow.h"
#include "app/ExtractToSrc.h"
#include "app/FavoritesSrc.h"
#include "app/KvarnSrc.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "support/TestSupport.h"

using apptest::BoxRecorder;
using apptest::NewWindow;
using apptest::OpenAndWait;

namespace {

// The captions of the list part of a menu (after `fixed` items).
QStringList ListPart(TMainWnd &w, const char *menu, int fixed) {
    // Looks the menu up by its object name, which must exist in the window. `fixed` is 3 for
    // "Favorite1" and 2 for "History1"; a menu with no items past those gives an empty list.
    QStringList out;
    const QList<QAction *> actions = w.findChild<QMenu *>(menu)->actions();
    for (int i = fixed; i < actions.size(); ++i) out << actions[i]->text();
    return out;
}

// Gives each test its own folder with a.zip, b.zip and c.zip and starts it with both stored lists
// empty, so a menu shows just what the test itself has added.
class FavoritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lists live in the store, not in a window, so they outlast one and must be emptied
        // before the first window reads them.
        kvarn::ClearMruList("Histories");
        kvarn::ClearMruList("Favorites");
        for (const char *n : {"a", "b", "c"}) {
            const std::string p = dir.file(std::string(n) + ".zip");
            testsupport::WriteText(dir.file(std::string(n) + ".txt"), n);
            // zip runs inside the folder so the entry is plain "a.txt" with no path; the history
            // test counts on finding it at "a/a.txt".
            ASSERT_EQ(testsupport::Run("cd " + testsupport::ShellQuote(dir.path()) + " && zip -qX " +
                                       testsupport::ShellQuote(p) + " " + n + ".txt"),
                      0);
            zips << QString::fromStdString(p);
        }
        // Records the path in place of opening it. The hook holds `this`, so TearDown has to put
        // the old one back before the fixture goes.
        oldOpen = kvarn::SetOpenUrlHook([this](const QUrl &u) {
            opened << u.toLocalFile();
            return true;
        });
    }
    void TearDown() override { kvarn::SetOpenUrlHook(oldOpen); }
    testsupport::TempDir dir;
    QStringList zips, opened;
    kvarn::TOpenUrlHook oldOpen;
};

TEST_F(FavoritesTest, AddedItemsGoOnTopUntilTheNextStartThenTheOldestComesFirst) {
    {
        // The block ends this window's life before the next is made, which is the restart: only
        // what was stored carries over.
        auto w = NewWindow();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(OpenAndWait(*w, zips[i].toStdString()));
            w->Action("FavoriteAdd1")->trigger();
            w->Action("FavoriteAdd1")->trigger();   // twice: one item
        }
        EXPECT_EQ(ListPart(*w, "Favorite1", 3), (QStringList{zips[1], zips[0]}));
    }
    auto w = NewWindow();
    // Same two archives, opposite order: the running window had put the newer one on top, the
    // fresh one lists the older first.
    EXPECT_EQ(ListPart(*w, "Favorite1", 3), (QStringList{zips[0], zips[1]}));
    ASSERT_TRUE(OpenAndWait(*w, zips[2].toStdString()));
    w->Action("FavoriteAdd1")->trigger();
    // The new item goes above the loaded ones and leaves their order alone.
    EXPECT_EQ(ListPart(*w, "Favorite1", 3), (QStringList{zips[2], zips[0], zips[1]}));

    // An item opens its archive.
    w->findChild<QMenu *>("Favorite1")->actions()[4]->trigger();
    ASSERT_TRUE(apptest::WaitRead(*w));
    // Action 4 is the second item after the three fixed ones. With the list at c, a, b that is
    // a.zip.
    EXPECT_EQ(w->ArchivePath(), zips[0]);

    // Forget has to empty both the menu and the store, or the items would return at the next
    // start.
    w->Action("FavoriteForget1")->trigger();
    EXPECT_TRUE(ListPart(*w, "Favorite1", 3).isEmpty());
    EXPECT_TRUE(kvarn::ReadMruList("Favorites", 10).isEmpty());
}

TEST_F(FavoritesTest, TheLimitDropsTheOldestStoredValueButTheMenuKeepsItsItems) {
    auto w = NewWindow();
    // The limit is set before the first add. Adding a, b, c then stores a; b, a; c, b.
    w->Settings().FavoriteNumber = 2;
    for (const QString &z : zips) {
        ASSERT_TRUE(OpenAndWait(*w, z.toStdString()));
        w->Action("FavoriteAdd1")->trigger();
    }
    EXPECT_EQ(ListPart(*w, "Favorite1", 3).size(), 3);
    // Reading with a limit of 10 shows that the store itself holds two values, not that the read
    // cut them.
    EXPECT_EQ(kvarn::ReadMruList("Favorites", 10), (QStringList{zips[2], zips[1]}));
}

TEST_F(FavoritesTest, HistoryOfTargetsAcrossARestart) {
    // The proposed folder is the archive's path without ".zip".
    const QString target = QString::fromStdString(dir.file("a"));
    {
        auto w = NewWindow();
        ASSERT_TRUE(OpenAndWait(*w, zips[0].toStdString()));
        w->ExtractFlow()->NoExtractDialog = true;   // the proposed target, as "/ea" would
        w->ExtractFlow()->ExtractClicked();
        // a.txt holds the one letter "a". The file is read with no wait, so the extraction must be
        // done when ExtractClicked returns.
        EXPECT_EQ(testsupport::ReadBytes(dir.file("a/a.txt")).size(), 1u);
        EXPECT_EQ(ListPart(*w, "History1", 2), QStringList{target});
    }
    auto w = NewWindow();
    EXPECT_EQ(ListPart(*w, "History1", 2), QStringList{target});
    // The drop-down of "Extract to" is the History list.
    w->ExtractFlow()->ExtractTo()->FillHistory(w->ExtractFlow()->History()->Items());
    EXPECT_EQ(w->ExtractFlow()->ExtractTo()->TargetBox->count(), 1);

    // An item shows its folder; a folder gone is reported.
    QMenu *hist = w->findChild<QMenu *>("History1");
    hist->actions()[2]->trigger();
    EXPECT_EQ(opened.last(), target + "/");
    QDir(target).removeRecursively();
    // Made only now, so that the one box it holds comes from the second trigger.
    BoxRecorder boxes;
    hist->actions()[2]->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Cannot find the folder, it maybe renamed or deleted.");

    w->Action("HistoryForget1")->trigger();
    EXPECT_TRUE(ListPart(*w, "History1", 2).isEmpty());
    EXPECT_TRUE(kvarn::ReadMruList("Histories", 10).isEmpty());
}

TEST_F(FavoritesTest, AnAmpersandInAPathShowsAsItselfAndOpensThatPath) {
    const QString odd = QString::fromStdString(dir.file("R&D.zip"));
    QFile::copy(zips[0], odd);
    auto w = NewWindow();
    ASSERT_TRUE(OpenAndWait(*w, odd.toStdString()));
    w->Action("FavoriteAdd1")->trigger();
    // With the archive closed, the path checked at the end has to come from the menu item.
    w->CloseArchiveClicked();
    QAction *item = w->findChild<QMenu *>("Favorite1")->actions()[3];
    // Qt takes a single "&" in a menu text as the mnemonic mark, so the caption doubles it. The
    // caption is therefore not the path, and the item must still open the one with a single "&".
    EXPECT_EQ(item->text(), QString(odd).replace("&", "&&"));
    item->trigger();
    ASSERT_TRUE(apptest::WaitRead(*w));
    EXPECT_EQ(w->ArchivePath(), odd);
}

} // namespace
