// The comment window: shows the open archive's comment, read-only, above
// the other windows; a longer comment is cut to what the memo holds.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TCommentForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 32000;

    explicit TCommentForm(QWidget *parent = nullptr);
    ~TCommentForm() override;
    void SetComment(const QString &text);
    QString Comment() const;
    void Recaption();

signals:
    void VisibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    QPlainTextEdit *memo_;
    int languageId_ = -1;
};
