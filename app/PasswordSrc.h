// The "Password..." dialog: a masked edit for the password of an encrypted
// entry (extraction) or of the files being added.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TDlgPassword : public QDialog {
    Q_OBJECT
public:
    explicit TDlgPassword(QWidget *parent = nullptr);
    ~TDlgPassword() override;

    QString Password() const;
    // The hidden option "&Try extract only no password files": when set, the
    // extraction answers an empty password without asking.
    bool OnlyUnencrypted() const;
    void SetOnlyUnencrypted(bool on);

    // Shows the dialog (edit emptied); true with the typed text on OK. The
    // confirming prompt (the password typed a second time) says so.
    static bool Ask(QWidget *parent, QString &password, bool confirm = false);

    void Recaption();

protected:
    void showEvent(QShowEvent *e) override;

private:
    QLabel *lblInput_, *lblNote_;
    QLineEdit *passwordEdit_;
    QCheckBox *chkOnlyUnencrypted_;
    QPushButton *btnOK_, *btnCancel_, *btnClear_;
    int languageId_ = -1;
    bool confirm_ = false;
};
