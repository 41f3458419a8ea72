// The comment dialog of a new ZIP archive (template, import, save, cancel)
// and the comment window of the open archive.
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "app/CommentDlgSrc.h"
#include "app/CommentSrc.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/test_AddUtil.h"

using addtest::Bytes;
using addtest::Click;
using addtest::OnModal;
using apptest::BoxRecorder;

namespace {

QPlainTextEdit *Memo(QDialog &d) { return d.findChild<QPlainTextEdit *>("Memo1"); }

TEST(CommentDialog, StartsFromTheTemplateEveryTimeAndCancelEmpties) {
    TDlgComment dlg;
    // The same dialog object is run twice: the first round leaves "kept" in the memo, so the
    // second finds the template only if exec() fills it in again.
    for (int round = 0; round < 2; ++round) {
        OnModal("DlgComment", [](QDialog &d) {
            EXPECT_EQ(Memo(d)->toPlainText(),
                      "This archive is copyrighted.\n\nAuthor:\nHomepages:\nEmail:\nCopyright:\nDate:\n"
                      "Address:\nPurpose:\nFiles in package:");
            Memo(d)->setPlainText("kept");
            Click(d, "btnOK");
        });
        dlg.exec();
        EXPECT_EQ(dlg.Text(), "kept");
    }
    // The accepted text of the last round is still held at this point; Cancel has to clear it, not
    // merely leave it unchanged.
    OnModal("DlgComment", [](QDialog &d) { Click(d, "btnCancel"); });
    dlg.exec();
    EXPECT_EQ(dlg.Text(), "");
}

TEST(CommentDialog, ImportsAfterTheQuestionAndSavesTheMemo) {
    testsupport::TempDir dir;
    const std::string from = dir.file("from.txt");
    testsupport::WriteText(from, "line one\r\nline two\r\n");
    TDlgComment dlg;
    // Both file choosers are replaced by hooks, so no file dialog opens, and the filter offered to
    // the user can be checked.
    dlg.PickOpen = [&](const QString &, const QString &filter) {
        EXPECT_EQ(filter, "Text file(*.txt) (*.txt);;All files(*.*) (*.*)");
        return QString::fromStdString(from);
    };
    const std::string to = dir.file("Comment.txt");
    dlg.PickSave = [&](const QString &, const QString &) { return QString::fromStdString(to); };
    BoxRecorder boxes(win32::IDYES);
    OnModal("DlgComment", [&](QDialog &d) {
        // The import question is answered Yes by the recorder within this click, so the memo is
        // already filled when the next lines run.
        Click(d, "btnBrowse");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Are you sure to import comment from this file - " + from + "?");
        EXPECT_EQ(boxes.boxes[0].caption, "Import comment");
        EXPECT_EQ(d.findChild<QLineEdit *>("Edit1")->text().toStdString(), from);
        // The line ends of the imported file become plain line feeds in the memo.
        EXPECT_EQ(Memo(d)->toPlainText(), "line one\nline two\n");
        Click(d, "btnSave");
        // Saving adds one line end to the memo's text, which already ends in one; hence the two at
        // the end.
        EXPECT_EQ(Bytes(to), "line one\nline two\n\n");
        // An empty memo is refused with a message and is not written.
        Memo(d)->clear();
        Click(d, "btnSave");
        EXPECT_EQ(boxes.boxes.back().text,
                  "Sorry, the comment is empty and it cannot be saved. Type something and try again...");
        Click(d, "btnOK");
    });
    dlg.exec();

    // Refusing the import leaves the memo as it was.
    BoxRecorder no(win32::IDNO);
    // PickOpen is still set, so the file is chosen again and only the answer No keeps it out of
    // the memo.
    OnModal("DlgComment", [&](QDialog &d) {
        Memo(d)->setPlainText("typed");
        Click(d, "btnBrowse");
        EXPECT_EQ(Memo(d)->toPlainText(), "typed");
        Click(d, "btnOK");
    });
    dlg.exec();
    EXPECT_EQ(dlg.Text(), "typed");
}

TEST(CommentWindow, StaysOnTopAndHoldsAtMostItsLength) {
    TCommentForm form;
    EXPECT_EQ(form.windowTitle(), "Archive Comment...");
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Longer than the window accepts: the comment is cut to kMaxLength rather than refused.
    form.SetComment(QString(40000, 'c'));
    EXPECT_EQ(form.Comment().size(), TCommentForm::kMaxLength);
    EXPECT_TRUE(form.findChild<QPlainTextEdit *>("Memo1")->isReadOnly());
}

} // namespace
