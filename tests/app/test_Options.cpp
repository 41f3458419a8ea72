// The options dialog: what it shows, what OK writes (and what empty fields
// keep), the digits-only size and the Clear buttons (the association page:
// test_ShellRegistration.cpp).
#include <QCheckBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/OptionsSrc.h"
#include "platform/win32/Win32Registry.h"
#include "tests/app/AppTestUtil.h"

using apptest::BoxRecorder;

namespace {

// click() returns after the button's handlers have run, so the dialog's result and the settings
// can be checked right away.
void ClickOK(TDlgOptions &d) { d.findChild<QPushButton *>("Button1")->click(); }

// The dialog gets the settings by name and OK changes that same object, so the test checks `s`
// first and then a fresh copy read back from the store.
TEST(Options, OKWritesTheSettingsAndEmptyFieldsKeepThem) {
    kvarn::TSettings s;
    s.EV = "/usr/bin/old-viewer";
    s.EVParam = "--old";
    kvarn::SaveOptions(s);
    BoxRecorder boxes;
    {
        TDlgOptions d(s);
        d.show();
        EXPECT_EQ(d.ViewerEdit->text(), "/usr/bin/old-viewer");
        // HistoryNumber was not set above, so the field shows the default of TSettings.
        EXPECT_EQ(d.HistoryCountEdit->text(), "10");
        d.HistoryCountEdit->setText("5");
        d.FavoriteCountEdit->setText("7");
        d.FontSizeEdit->clear();
        // Typed as key events because setText would pass by an input filter. The letter is
        // dropped: "1a2" leaves "12". The field is cleared first, or the digits would join the old
        // size.
        QTest::keyClicks(d.FontSizeEdit, "1a2");
        EXPECT_EQ(d.FontSizeEdit->text(), "12");
        d.ViewerEdit->setText("/usr/bin/less");
        d.ViewerParamsEdit->clear();   // keeps the previous parameters
        ClickOK(d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.FontChanged());
    }
    EXPECT_EQ(s.HistoryNumber, 5);
    EXPECT_EQ(s.FavoriteNumber, 7);
    EXPECT_EQ(s.FontSize, 12);
    EXPECT_EQ(s.EV, "/usr/bin/less");
    EXPECT_EQ(s.EVParam, "--old");
    // Loaded into a new object, so these values can have come from the store and not from the
    // dialog's work on `s`.
    kvarn::TSettings back;
    kvarn::LoadSettings(back);
    EXPECT_EQ(back.HistoryNumber, 5);
    EXPECT_EQ(back.FavoriteNumber, 7);
    EXPECT_EQ(back.FontSize, 12);
    EXPECT_EQ(back.EV, "/usr/bin/less");
    EXPECT_EQ(back.EVParam, "--old");
    EXPECT_TRUE(boxes.boxes.empty());   // associations untouched: nothing to report

    // Cancel keeps everything.
    TDlgOptions d(s);
    // The edit to 99 stays in the field; `s` keeps the 5 written by the earlier OK.
    d.show();
    d.HistoryCountEdit->setText("99");
    d.findChild<QPushButton *>("btnCancel")->click();
    EXPECT_EQ(s.HistoryNumber, 5);
    // Stored settings and the global font outlive this test, so both are set back for the ones
    // that follow.
    kvarn::SaveOptions(kvarn::TSettings{});
    kvarn::TLanguages::Instance().SetGlobalFont("System", 9);
}

TEST(Options, ClearButtonsEmptyTheStoredLists) {
    // Each list gets an entry first, so that an empty list afterwards is the work of the buttons.
    kvarn::AddMruValue("Favorites", 10, "/x/a.zip");
    kvarn::AddMruValue("Histories", 10, "/x/out");
    kvarn::TSettings s;
    TDlgOptions d(s);
    BoxRecorder boxes;
    d.findChild<QPushButton *>("b1")->click();
    d.findChild<QPushButton *>("b2")->click();
    EXPECT_TRUE(kvarn::ReadMruList("Favorites", 10).isEmpty());
    EXPECT_TRUE(kvarn::ReadMruList("Histories", 10).isEmpty());
    // One message for each button, in the order clicked: "b1" clears the favorites and "b2" the
    // histories.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Favorite Records cleared.");
    EXPECT_EQ(boxes.boxes[1].text, "History Records cleared.");
}

} // namespace
