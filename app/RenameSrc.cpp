// The "Rename file" dialog.
#include "app/RenameSrc.h"

#include <QGridLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;

// Lets the user type a new last component for a file name and joins it to the original folder. Ask
// is the whole round trip: it sets the original name, runs the dialog and copies the result out
// only after OK. OKClick is where the new name is formed, so NewName is empty until a non-empty
// name has been confirmed. The captions follow the language through a callback registered for the
// dialog's lifetime.
TDlgRename::TDlgRename(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgRename"));
    lblOriginalCaption_ = new QLabel(this);
    lblOriginal_ = new QLabel(this);
    lblOriginal_->setObjectName(QStringLiteral("lblOriginal"));
    lblOriginal_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblOriginal_->setWordWrap(true);
    lblNewCaption_ = new QLabel(this);
    editNewName_ = new QLineEdit(this);
    editNewName_->setObjectName(QStringLiteral("editNewName"));
    lblNewCaption_->setBuddy(editNewName_);
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK_, &QPushButton::clicked, this, &TDlgRename::OKClick);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(lblOriginalCaption_, 0, 0, Qt::AlignTop);
    grid->addWidget(lblOriginal_, 0, 1);
    grid->addWidget(lblNewCaption_, 1, 0);
    grid->addWidget(editNewName_, 1, 1);
    grid->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // Recaption touches the labels, buttons and font, so it runs once all the widgets exist.
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

// The registered callback holds this dialog's pointer and must not outlive it; Ask keeps the
// dialog on the stack.
TDlgRename::~TDlgRename() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgRename::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    // Mode 0 sets only the texts, mode 1 only the font, and other values set both.
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Rename file")));
    lblOriginalCaption_->setText(TranslateText(QStringLiteral("Original Name:")));
    lblNewCaption_->setText(TranslateText(QStringLiteral("Rename to:")));
    btnOK_->setText(TranslateText(QStringLiteral("&OK")));
    btnCancel_->setText(TranslateText(QStringLiteral("&Cancel")));
}

void TDlgRename::SetOriginalName(const QString &fullName) {
    original_ = fullName;
    // Drops the result of an earlier OK, so NewName cannot return a name that belongs to another
    // file.
    newName_.clear();
    lblOriginal_->setText(fullName);
    editNewName_->clear();
}

void TDlgRename::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // Runs at each showing, so text put into the field before the dialog is shown does not
    // survive.
    editNewName_->clear();
    editNewName_->setFocus();
}

void TDlgRename::OKClick() {
    const QString typed = editNewName_->text();
    if (typed.isEmpty()) {
        win32::MessageBox(TranslateText(QStringLiteral("Name cannot be empty!")).toStdString(),
                          windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONWARNING);
        editNewName_->setFocus();
        // Returning without accept() keeps the dialog open for another try.
        return;
    }
    // The folder part keeps whichever separator the caller's name uses.
    const int cut = std::max(original_.lastIndexOf(QLatin1Char('\\')),
                             original_.lastIndexOf(QLatin1Char('/')));
    // For C:\data\a.txt and the typed b.txt, cut is 7 and left(8) keeps C:\data\, giving
    // C:\data\b.txt. Without a separator cut is -1, left(0) is empty and the typed name stands
    // alone.
    newName_ = original_.left(cut + 1) + typed;
    accept();
}

bool TDlgRename::Ask(QWidget *parent, QString &fullName) {
    TDlgRename dlg(parent);
    dlg.SetOriginalName(fullName);
    if (dlg.exec() != QDialog::Accepted) return false;
    fullName = dlg.NewName();
    return true;
}
