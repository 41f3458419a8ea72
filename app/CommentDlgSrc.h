// The "Add Comment..." dialog: edits the comment given to the next ZIP
// archive that is added to, starting from a template; a comment may be
// imported from a text file and saved to one.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TDlgComment : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 65535;

    explicit TDlgComment(QWidget *parent = nullptr);
    ~TDlgComment() override;

    // The comment kept for the next add (the memo's text).
    QString Text() const;
    void SetText(const QString &text);
    // The ten template lines the memo starts with, looked up.
    static QString TemplateText();

    // Pick a file to import and a file to save to (outside paths; empty when
    // cancelled); file dialogs unless tests replace them.
    std::function<QString(const QString &title, const QString &filter)> PickOpen;
    std::function<QString(const QString &title, const QString &filter)> PickSave;

    void Recaption();

public slots:
    void ImportClick();
    void SaveClick();
    // Cancel, Esc and the close box empty the comment.
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QLabel *lblFrom_, *lblEnter_;
    QLineEdit *templateEdit_;
    QPushButton *btnBrowse_;
    QPlainTextEdit *commentEdit_;
    QPushButton *btnOK_, *btnCancel_, *btnSave_;
    int languageId_ = -1;
};
