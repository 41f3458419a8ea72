// The "Password..." dialog.
#include "app/PasswordSrc.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/LangFiles.h"

using kvarn::TranslateText;

TDlgPassword::TDlgPassword(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgPassword"));
    lblInput_ = new QLabel(this);
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("Edit1"));
    // The typed characters are masked on screen, but text() still returns them in plain form.
    passwordEdit_->setEchoMode(QLineEdit::Password);
    lblInput_->setBuddy(passwordEdit_);
    lblNote_ = new QLabel(this);
    lblNote_->setWordWrap(true);
    chkOnlyUnencrypted_ = new QCheckBox(this);
    chkOnlyUnencrypted_->setObjectName(QStringLiteral("chkOnlyUnencrypted"));
    // Hidden explicitly, so showing the dialog does not bring it up. Its state can still be set
    // and read by code through SetOnlyUnencrypted and OnlyUnencrypted.
    chkOnlyUnencrypted_->setVisible(false);
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnClear_ = new QPushButton(this);
    btnClear_->setObjectName(QStringLiteral("btnClear"));
    // Keeps Enter from emptying the field; OK is the default button.
    btnClear_->setAutoDefault(false);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnClear_, &QPushButton::clicked, this, [this] {
        passwordEdit_->clear();
        passwordEdit_->setFocus();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnClear_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblInput_);
    layout->addWidget(passwordEdit_);
    layout->addWidget(lblNote_);
    layout->addWidget(chkOnlyUnencrypted_);
    layout->addLayout(buttons);
    setMinimumWidth(340);

    // confirm_ is still false here, so the dialog starts with the ordinary wording. Ask calls
    // Recaption again once it has set the flag.
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

// The callback captured this dialog, so it must not outlive it.
TDlgPassword::~TDlgPassword() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

// The title and the prompt depend on confirm_, so a change of that flag shows only after another
// call. With FontMode 1 only the font is set and the texts stay as they are.
void TDlgPassword::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(confirm_ ? QStringLiteral("Confirm password") : QStringLiteral("Password...")));
    lblInput_->setText(TranslateText(confirm_ ? QStringLiteral("Type the password again:")
                                              : QStringLiteral("Input Password:")));
    lblNote_->setText(
        TranslateText(QStringLiteral("Note: Passwords are case-sensitive.")));
    chkOnlyUnencrypted_->setText(TranslateText(QStringLiteral("&Try extract only no password files")));
    btnOK_->setText(TranslateText(QStringLiteral("&OK")));
    btnCancel_->setText(TranslateText(QStringLiteral("&Cancel")));
    btnClear_->setText(TranslateText(QStringLiteral("C&lear")));
}

// Each showing starts with an empty, focused field, so a password from an earlier showing is not
// offered again. Text put into the edit before the dialog is shown is lost for the same reason.
void TDlgPassword::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    passwordEdit_->clear();
    passwordEdit_->setFocus();
}

QString TDlgPassword::Password() const { return passwordEdit_->text(); }
bool TDlgPassword::OnlyUnencrypted() const { return chkOnlyUnencrypted_->isChecked(); }
void TDlgPassword::SetOnlyUnencrypted(bool on) { chkOnlyUnencrypted_->setChecked(on); }

// On Cancel the caller's password is left untouched. On OK it is replaced by the typed text, which
// may be empty, so the return value and not the text tells the two apart. The confirming prompt
// changes only the wording; comparing the two passwords is left to the caller.
bool TDlgPassword::Ask(QWidget *parent, QString &password, bool confirm) {
    TDlgPassword dlg(parent);
    dlg.confirm_ = confirm;
    dlg.Recaption();
    if (dlg.exec() != QDialog::Accepted) return false;
    // Read after exec() has returned: the text outlives the closing of the dialog, but not the end
    // of this function.
    password = dlg.Password();
    return true;
}
