/*
 * Shows a text in a read-only memo inside a modeless dialog that stays on top. The title is set at
 * construction and again by a callback registered with the language list; the destructor withdraws
 * that callback because it captures this. Show and hide events are passed on as VisibilityChanged,
 * so another control can follow the window's state.
 */
#include "app/CommentSrc.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/LangFiles.h"

using kvarn::TranslateText;

TCommentForm::TCommentForm(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      memo_(new QPlainTextEdit(this)) {
    setObjectName("CommentForm");
    setModal(false);
    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(memo_);
    resize(480, 300);
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TCommentForm::~TCommentForm() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TCommentForm::Recaption() { setWindowTitle(TranslateText("Archive Comment...")); }

// The limit counts UTF-16 units: a text of 32001 loses its last one, a shorter text passes whole.
void TCommentForm::SetComment(const QString &text) { memo_->setPlainText(text.left(kMaxLength)); }

QString TCommentForm::Comment() const { return memo_->toPlainText(); }

void TCommentForm::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    emit VisibilityChanged(true);
}

void TCommentForm::hideEvent(QHideEvent *e) {
    QDialog::hideEvent(e);
    emit VisibilityChanged(false);
}
