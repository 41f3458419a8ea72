// The small question dialogs: Rename (an empty name is refused, the new name
// keeps the folder) and Password (masked, emptied when shown, Clear).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/PasswordSrc.h"
#include "app/RenameSrc.h"
#include "tests/app/AppTestUtil.h"

using apptest::BoxRecorder;

namespace {

TEST(DlgRename, AnEmptyNameIsRefusedAndTheNewNameKeepsTheFolder) {
    struct Case {
        const char *original, *typed, *expected;
    };
    // The folder is all of the original up to its last separator, which may be a slash or a
    // backslash: "\data\a.txt" with "c.txt" typed gives "\data\c.txt". A plain name has no folder,
    // so the typed name stands alone.
    const Case cases[] = {
        {"/home/ann/out/a.txt", "b.txt", "/home/ann/out/b.txt"},
        {"\\data\\a.txt", "c.txt", "\\data\\c.txt"},
        {"plain.txt", "other.txt", "other.txt"},
    };
    for (const Case &c : cases) {
        TDlgRename d;
        d.SetOriginalName(c.original);
        d.show();
        auto *edit = d.findChild<QLineEdit *>("editNewName");
        EXPECT_TRUE(edit->text().isEmpty());
        // In place before the click, so that the message box raised by the empty name is recorded.
        BoxRecorder boxes;
        d.findChild<QPushButton *>("btnOK")->click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Name cannot be empty!");
        // The refusal leaves the dialog open, which lets the same dialog take a name and be
        // accepted below.
        EXPECT_TRUE(d.isVisible());
        edit->setText(c.typed);
        d.findChild<QPushButton *>("btnOK")->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.NewName(), c.expected);
    }
}

TEST(DlgRename, AskAnswersTheNewNameOrNothingWhenCancelled) {
    for (bool ok : {true, false}) {
        // Ask does not return until its dialog is closed, so the answer is armed beforehand and
        // given from inside the dialog's own event loop.
        QTimer::singleShot(30, [ok] {
            QWidget *d = QApplication::activeModalWidget();
            ASSERT_NE(d, nullptr);
            d->findChild<QLineEdit *>("editNewName")->setText("new.txt");
            d->findChild<QPushButton *>(ok ? "btnOK" : "btnCancel")->click();
        });
        QString name = "/tmp/x/old.txt";
        EXPECT_EQ(TDlgRename::Ask(nullptr, name), ok);
        // The variable is both input and output: OK replaces its last part and keeps /tmp/x/,
        // while Cancel must leave it untouched.
        EXPECT_EQ(name, ok ? "/tmp/x/new.txt" : "/tmp/x/old.txt");
    }
}

TEST(DlgPassword, MaskedEmptiedWhenShownAndCleared) {
    TDlgPassword d;
    auto *edit = d.findChild<QLineEdit *>("Edit1");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Filled before show() to prove that showing the dialog is what empties the field.
    edit->setText("left over");
    d.show();
    EXPECT_TRUE(edit->text().isEmpty());
    edit->setText("abc");
    d.findChild<QPushButton *>("btnClear")->click();
    EXPECT_TRUE(edit->text().isEmpty());
    // Clear empties the field without closing the dialog.
    EXPECT_TRUE(d.isVisible());
    d.hide();

    // As with Rename, the modal Ask is answered by a timer set before the call.
    QTimer::singleShot(30, [] {
        QWidget *w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        w->findChild<QLineEdit *>("Edit1")->setText("Secret");
        w->findChild<QPushButton *>("btnOK")->click();
    });
    QString pw;
    EXPECT_TRUE(TDlgPassword::Ask(nullptr, pw));
    EXPECT_EQ(pw, "Secret");
}

} // namespace
