// The "Confirm overwriting..." dialog.
#include "app/OverwriteSrc.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "app/RenameSrc.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;

TDlgOverwrite::TDlgOverwrite(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgOverwrite"));
    lblQuestion_ = new QLabel(this);
    // The label's own font is copied and only its weight changed, so the question keeps the family
    // and size of the other labels.
    QFont bold = lblQuestion_->font();
    bold.setBold(true);
    lblQuestion_->setFont(bold);
    grpName_ = new QGroupBox(this);
    lblFileName_ = new QLabel(grpName_);
    lblFileName_->setObjectName(QStringLiteral("lblFileName"));
    lblFileName_->setWordWrap(true);
    lblFileName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(grpName_))->addWidget(lblFileName_);

    auto *facts = new QHBoxLayout;
    grpDisk_ = new QGroupBox(this);
    grpArchive_ = new QGroupBox(this);
    // The first index of both label arrays is the group, 0 for the disk file and 1 for the archive
    // entry; the second is the fact, in the order size, date, attributes. SetFacts and Recaption
    // depend on this order.
    QGroupBox *groups[2] = {grpDisk_, grpArchive_};
    const char *prefix[2] = {"Disk", "Archive"};
    const char *field[3] = {"Size", "Date", "Attr"};
    for (int g = 0; g < 2; ++g) {
        auto *grid = new QGridLayout(groups[g]);
        for (int f = 0; f < 3; ++f) {
            lblCaptions_[g][f] = new QLabel(groups[g]);
            lblValues_[g][f] = new QLabel(groups[g]);
            // Group 1 with field 2 gives the name lblArchiveAttr.
            lblValues_[g][f]->setObjectName(QStringLiteral("lbl%1%2").arg(prefix[g], field[f]));
            grid->addWidget(lblCaptions_[g][f], f, 0);
            grid->addWidget(lblValues_[g][f], f, 1);
        }
        grid->setColumnStretch(1, 1);
        facts->addWidget(groups[g]);
    }
    applyToAll_ = new QCheckBox(this);
    applyToAll_->setObjectName(QStringLiteral("CheckBox1"));

    btnOverwrite_ = new QPushButton(this);
    btnOverwrite_->setObjectName(QStringLiteral("btnOverwrite"));
    // Enter therefore means Overwrite unless the focus is on another button.
    btnOverwrite_->setDefault(true);
    btnSkip_ = new QPushButton(this);
    btnSkip_->setObjectName(QStringLiteral("btnSkip"));
    btnRename_ = new QPushButton(this);
    btnRename_->setObjectName(QStringLiteral("btnRename"));
    btnTerminate_ = new QPushButton(this);
    btnTerminate_->setObjectName(QStringLiteral("btnTerminate"));
    connect(btnOverwrite_, &QPushButton::clicked, this, &TDlgOverwrite::OverwriteClick);
    connect(btnSkip_, &QPushButton::clicked, this, &TDlgOverwrite::SkipClick);
    connect(btnRename_, &QPushButton::clicked, this, &TDlgOverwrite::RenameClick);
    connect(btnTerminate_, &QPushButton::clicked, this, &TDlgOverwrite::TerminateClick);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnOverwrite_, btnSkip_, btnRename_, btnTerminate_}) buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblQuestion_);
    layout->addWidget(grpName_);
    layout->addLayout(facts);
    layout->addWidget(applyToAll_);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // Needs all the labels and buttons above. Later language or font changes arrive through the
    // callback registered next.
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

// Withdraws the callback, which would otherwise call into a deleted dialog.
TDlgOverwrite::~TDlgOverwrite() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

// FontMode 0 sets only the texts, 1 only the font, and other values both. The file name and the
// facts are not set here, so they survive a language change while the dialog is open.
void TDlgOverwrite::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Confirm overwriting...")));
    lblQuestion_->setText(TranslateText(QStringLiteral("File exists. Overwrite it?")));
    grpName_->setTitle(TranslateText(QStringLiteral("[ Filename ]")));
    grpDisk_->setTitle(TranslateText(QStringLiteral("[ Disk File ]")));
    grpArchive_->setTitle(TranslateText(QStringLiteral("[ Archive File ]")));
    const char *captions[3] = {"Size:", "Date:", "Attribute:"};
    for (auto &row : lblCaptions_)
        for (int f = 0; f < 3; ++f) row[f]->setText(TranslateText(QString::fromLatin1(captions[f])));
    applyToAll_->setText(TranslateText(QStringLiteral("&Apply to all files")));
    btnOverwrite_->setText(TranslateText(QStringLiteral("&Overwrite")));
    btnSkip_->setText(TranslateText(QStringLiteral("&Skip")));
    btnRename_->setText(TranslateText(QStringLiteral("&Rename")));
    btnTerminate_->setText(TranslateText(QStringLiteral("&Terminate")));
}

// Prepares the dialog for one file and is to be called before it is shown. The same dialog can
// serve several files in turn: the "apply to all" tick is left alone, so it carries over from one
// file to the next.
void TDlgOverwrite::SetFacts(const QString &fullName, const TFileFacts &disk,
                             const TFileFacts &archive) {
    fullName_ = fullName;
    // Without this, a name chosen for an earlier file would still be returned by NewName().
    newName_.clear();
    lblFileName_->setText(fullName);
    const TFileFacts *f[2] = {&disk, &archive};
    for (int g = 0; g < 2; ++g) {
        lblValues_[g][0]->setText(f[g]->Size);
        lblValues_[g][1]->setText(f[g]->Date);
        lblValues_[g][2]->setText(f[g]->Attributes);
    }
}

bool TDlgOverwrite::ApplyToAll() const { return applyToAll_->isChecked(); }
void TDlgOverwrite::SetApplyToAll(bool on) { applyToAll_->setChecked(on); }

// Closes with 1, and Skip with 0, which are Qt's own values; kAbort and kRetry lie outside them. A
// caller must compare the exact result, because Terminate and Rename are nonzero as well.
void TDlgOverwrite::OverwriteClick() { done(QDialog::Accepted); }
// Escape and the window's close button also end a Qt dialog as Rejected, so they count as Skip.
void TDlgOverwrite::SkipClick() { done(QDialog::Rejected); }

void TDlgOverwrite::RenameClick() {
    // The rename prompt works on a copy that starts as the full name. If it is cancelled, the
    // question stays open and neither fullName_ nor newName_ changes.
    QString name = fullName_;
    if (!TDlgRename::Ask(this, name)) return;
    // Stored before done(), so the new name is in place when the caller sees kRetry.
    newName_ = name;
    done(kRetry);
}

void TDlgOverwrite::TerminateClick() {
    // Any answer but Yes returns to the open question, and the user can still choose another
    // button.
    if (win32::MessageBox(TranslateText(QStringLiteral("Are you sure to interrupt?")).toStdString(),
                          TranslateText(QStringLiteral("Confirm interruption")).toStdString(),
                          win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDYES)
        done(kAbort);
}
