// The "Advanced add options..." dialog.
#include "app/AddAdvSrc.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "app/UiHelpers.h"

using kvarn::TranslateText;
using ui::Tr;

// Shows one TValues record as widgets and lets the user edit it. ToControls writes a record into
// the controls and FromControls reads one back, while saved_ holds the accepted copy that callers
// get through Saved(). Showing the dialog takes a snapshot into saved_, OK replaces it, and reject
// writes it back into the controls. Captions are kept apart from the values: Recaption sets them,
// once from here and again whenever the language registry calls the registered callback.
TDlgAddAdv::TDlgAddAdv(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAddAdv"));
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    gbExclude_ = new QGroupBox(this);
    lblName_ = new QLabel(gbExclude_);
    ed_ = new QLineEdit(gbExclude_);
    named(ed_, "ed");
    // The buddy link makes the mnemonic in "&Filename:" move the focus to the edit, since a label
    // takes no focus itself.
    lblName_->setBuddy(ed_);
    lblDivide_ = new QLabel(gbExclude_);
    lblDivide_->setWordWrap(true);
    lblFullPath_ = new QLabel(gbExclude_);
    lblFullPath_->setWordWrap(true);
    auto *exLayout = new QGridLayout(gbExclude_);
    exLayout->addWidget(lblName_, 0, 0);
    exLayout->addWidget(ed_, 0, 1);
    exLayout->addWidget(lblDivide_, 1, 0, 1, 2);
    exLayout->addWidget(lblFullPath_, 2, 0, 1, 2);
    exLayout->setColumnStretch(1, 1);

    gbAttr_ = new QGroupBox(this);
    chkReadOnly_ = new QCheckBox(gbAttr_);
    chkHidden_ = new QCheckBox(gbAttr_);
    chkSystem_ = new QCheckBox(gbAttr_);
    chkArchive_ = new QCheckBox(gbAttr_);
    named(chkReadOnly_, "chkReadOnly");
    named(chkHidden_, "chkHidden");
    named(chkSystem_, "chkSystem");
    named(chkArchive_, "chkArchive");
    btnAll_ = new QPushButton(gbAttr_);
    btnNone_ = new QPushButton(gbAttr_);
    named(btnAll_, "btnAll");
    named(btnNone_, "btnNone");
    auto *attrLayout = new QGridLayout(gbAttr_);
    attrLayout->addWidget(chkReadOnly_, 0, 0);
    attrLayout->addWidget(chkHidden_, 0, 1);
    attrLayout->addWidget(btnAll_, 0, 2);
    attrLayout->addWidget(chkSystem_, 1, 0);
    attrLayout->addWidget(chkArchive_, 1, 1);
    attrLayout->addWidget(btnNone_, 1, 2);
    // All and None only move the four check boxes; saved_ stays as it is until OKClick, so Cancel
    // still undoes them.
    connect(btnAll_, &QPushButton::clicked, this, [this] {
        for (QCheckBox *c : {chkReadOnly_, chkHidden_, chkSystem_, chkArchive_}) c->setChecked(true);
    });
    connect(btnNone_, &QPushButton::clicked, this, [this] {
        for (QCheckBox *c : {chkReadOnly_, chkHidden_, chkSystem_, chkArchive_}) c->setChecked(false);
    });

    gbDate_ = new QGroupBox(this);
    // The three buttons share gbDate_ as parent, which makes Qt treat them as one exclusive group.
    // ToControls relies on this: it checks one button and lets Qt clear the others.
    rbFileDate_ = new QRadioButton(gbDate_);
    rbSysDate_ = new QRadioButton(gbDate_);
    rbNewest_ = new QRadioButton(gbDate_);
    named(rbFileDate_, "rbFileDate");
    named(rbSysDate_, "rbSysDate");
    named(rbNewest_, "rbNewest");
    auto *dateLayout = new QVBoxLayout(gbDate_);
    for (QRadioButton *r : {rbFileDate_, rbSysDate_, rbNewest_}) dateLayout->addWidget(r);

    gbMisc_ = new QGroupBox(this);
    chkEmptyDirs_ = new QCheckBox(gbMisc_);
    chkCompressed_ = new QCheckBox(gbMisc_);
    named(chkEmptyDirs_, "chkEmptyDirs");
    named(chkCompressed_, "chkCompressed");
    auto *miscLayout = new QVBoxLayout(gbMisc_);
    miscLayout->addWidget(chkEmptyDirs_);
    miscLayout->addWidget(chkCompressed_);
    miscLayout->addStretch(1);

    lblNote_ = new QLabel(this);
    lblNote_->setWordWrap(true);
    btnOK_ = new QPushButton(this);
    btnCancel_ = new QPushButton(this);
    btnReset_ = new QPushButton(this);
    named(btnOK_, "btnOK");
    named(btnCancel_, "btnCancel");
    named(btnReset_, "btnReset");
    btnOK_->setDefault(true);
    connect(btnOK_, &QPushButton::clicked, this, &TDlgAddAdv::OKClick);
    // The slot is the overridden reject, so the button restores the saved values in the same way
    // as Esc.
    connect(btnCancel_, &QPushButton::clicked, this, &TDlgAddAdv::reject);
    connect(btnReset_, &QPushButton::clicked, this, &TDlgAddAdv::ResetClick);

    auto *middle = new QHBoxLayout;
    middle->addWidget(gbDate_, 1);
    middle->addWidget(gbMisc_, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnReset_);
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbExclude_);
    layout->addWidget(gbAttr_);
    layout->addLayout(middle);
    layout->addWidget(lblNote_);
    layout->addLayout(buttons);
    // A width, not a minimum: the layout keeps every caption whole in any language.
    resize(520, sizeHint().height());

    // The controls must hold the defaults before the first showEvent, because that reads them back
    // into saved_. Without this step the two miscellaneous switches, true by default, would be
    // read as false.
    ToControls(saved_);
    Recaption();
    // The callback captures this, so the id is kept for the destructor to withdraw it before the
    // object is gone.
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgAddAdv::~TDlgAddAdv() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgAddAdv::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    // Mode 1 changes the font and leaves the captions alone, mode 0 changes only the captions, and
    // other values change both.
    if (lang.FontMode == 1) return;
    setWindowTitle(Tr("Advanced add options..."));
    gbExclude_->setTitle(Tr("Exclude files"));
    lblName_->setText(Tr("&Filename:"));
    lblDivide_->setText(Tr("Divide different filename specific by semicolon ';'"));
    lblFullPath_->setText(Tr("Specify full path name. Use \"/home/ann/dir/*.exe\" instead of \"*.exe\" for example."));
    gbAttr_->setTitle(Tr("Exclude attributes"));
    // The digit mnemonics run through all the groups: 1 to 4 here, 5 to 7 for the date, 8 and 9
    // for the miscellaneous switches. They share one window, so a new option needs a key not yet
    // taken.
    chkReadOnly_->setText(Tr("(&1) Read-only (owner cannot write)"));
    chkHidden_->setText(Tr("(&2) Hidden (name begins with a dot)"));
    chkSystem_->setText(Tr("(&3) System (never set here)"));
    chkArchive_->setText(Tr("(&4) Archive (every regular file)"));
    btnAll_->setText(Tr("&All"));
    btnNone_->setText(Tr("&None"));
    gbDate_->setTitle(Tr("Time-Date Storage"));
    rbFileDate_->setText(Tr("(&5) File date"));
    rbSysDate_->setText(Tr("(&6) System date"));
    rbNewest_->setText(Tr("(&7) Newest date"));
    gbMisc_->setTitle(Tr("Miscellaneous"));
    chkEmptyDirs_->setText(Tr("(&8) Store empty folders"));
    chkCompressed_->setText(Tr("(&9) Don't compress files already compressed"));
    lblNote_->setText(Tr("Note: These options only have effects to the files you selected in \"Prepare to add\" Dialog."));
    btnOK_->setText(Tr("&OK"));
    btnCancel_->setText(Tr("&Cancel"));
    btnReset_->setText(Tr("&Reset"));
}

// For example "*.exe;;*.txt;" splits into four pieces, two of them empty, and gives "*.exe" and
// "*.txt". Pieces are not trimmed, so a space typed after a ';' stays part of its pattern.
QStringList TDlgAddAdv::SplitExclude(const QString &field) {
    QStringList out;
    for (const QString &piece : field.split(QLatin1Char(';')))
        if (!piece.isEmpty()) out << piece;
    return out;
}

// Counterpart of ToControls. A field added to TValues has to be handled in both, or it falls back
// to its default each time the dialog is shown or accepted.
TDlgAddAdv::TValues TDlgAddAdv::FromControls() const {
    TValues v;
    v.Exclude = ed_->text();
    v.ExReadOnly = chkReadOnly_->isChecked();
    v.ExHidden = chkHidden_->isChecked();
    v.ExSystem = chkSystem_->isChecked();
    v.ExArchive = chkArchive_->isChecked();
    // File date is the fallback: it is chosen when neither of the other two buttons is checked.
    v.Date = rbSysDate_->isChecked() ? daSysDate : rbNewest_->isChecked() ? daMaxFileDate : daFileDate;
    v.StoreEmptyFolders = chkEmptyDirs_->isChecked();
    v.StoreCompressed = chkCompressed_->isChecked();
    return v;
}

void TDlgAddAdv::ToControls(const TValues &v) {
    ed_->setText(v.Exclude);
    chkReadOnly_->setChecked(v.ExReadOnly);
    chkHidden_->setChecked(v.ExHidden);
    chkSystem_->setChecked(v.ExSystem);
    chkArchive_->setChecked(v.ExArchive);
    (v.Date == daSysDate ? rbSysDate_ : v.Date == daMaxFileDate ? rbNewest_ : rbFileDate_)->setChecked(true);
    chkEmptyDirs_->setChecked(v.StoreEmptyFolders);
    chkCompressed_->setChecked(v.StoreCompressed);
}

void TDlgAddAdv::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // Cancel will return to what the controls show at this moment, which is why the snapshot is
    // taken on opening.
    saved_ = FromControls();
    ed_->setFocus();
}

void TDlgAddAdv::OKClick() {
    // Saved before accept(), so the new values are in place when whoever waits for the dialog goes
    // on.
    saved_ = FromControls();
    accept();
}

void TDlgAddAdv::reject() {
    // Abandoned edits have to leave the controls now; otherwise the next showEvent would read them
    // into saved_ as if they had been accepted.
    ToControls(saved_);
    QDialog::reject();
}

// A fresh TValues means no exclusions, the file date and both miscellaneous switches on. saved_ is
// not touched, so Cancel after Reset still brings back the earlier values.
void TDlgAddAdv::ResetClick() { ToControls(TValues{}); }
