// The "Extracting files..." progress dialog.
#include "app/ExtractSrc.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "app/SizeText.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;

// Builds the widgets without texts; Recaption fills those in. The row order of values_ is a
// contract: Start, SetCurrent, SetElapsed and the header's accessors all reach a row by its fixed
// index, so a new row must not shift the others.
TDlgExtract::TDlgExtract(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("DlgExtract"));
    grpInfo_ = new QGroupBox(this);
    auto *grid = new QGridLayout(grpInfo_);
    for (int i = 0; i < 5; ++i) {
        captions_[i] = new QLabel(grpInfo_);
        values_[i] = new QLabel(grpInfo_);
        // File names are shown literally; with Qt's automatic detection a name such as "<b>x</b>"
        // could be rendered as rich text.
        values_[i]->setTextFormat(Qt::PlainText);
        values_[i]->setMinimumWidth(300);
        grid->addWidget(captions_[i], i, 0);
        grid->addWidget(values_[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    values_[0]->setObjectName(QStringLiteral("lblArchive"));
    values_[1]->setObjectName(QStringLiteral("lblTarget"));
    values_[2]->setObjectName(QStringLiteral("lblCurrent"));
    values_[3]->setObjectName(QStringLiteral("lblCount"));
    values_[4]->setObjectName(QStringLiteral("lblElapsed"));
    // The moving "copying" mark: a bar that runs without a known end.
    lblAnimation_ = new QLabel(this);
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(8);
    lblFileBar_ = new QLabel(this);
    fileBar_ = new QProgressBar(this);
    fileBar_->setObjectName(QStringLiteral("FileProgress"));
    lblGroupBar_ = new QLabel(this);
    groupBar_ = new QProgressBar(this);
    groupBar_->setObjectName(QStringLiteral("GroupProgress"));
    // Both bars take percentages. QProgressBar ignores a value outside its range, so the bar would
    // keep its last position.
    for (QProgressBar *b : {fileBar_, groupBar_}) b->setRange(0, 100);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setDefault(true);
    connect(btnCancel_, &QPushButton::clicked, this, &TDlgExtract::CancelClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grpInfo_);
    layout->addWidget(busy_);
    layout->addWidget(lblFileBar_);
    layout->addWidget(fileBar_);
    layout->addWidget(lblGroupBar_);
    layout->addWidget(groupBar_);
    layout->addWidget(btnCancel_, 0, Qt::AlignHCenter);
    lblAnimation_->hide();

    // The callback captures this, so the destructor has to unregister it; otherwise a language
    // change would call into a destroyed dialog.
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgExtract::~TDlgExtract() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

// FontMode decides what is refreshed: 0 sets only the texts, 1 only the font, any other value
// both.
void TDlgExtract::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Extracting files...")));
    grpInfo_->setTitle(TranslateText(QStringLiteral("[ Extraction Info ]")));
    // Same order as the rows of values_, since caption i labels value i.
    const char *c[5] = {"Archive File:", "Extract to folder:", "Current extracting:",
                        "Files extracted:", "Elapsed time:"};
    for (int i = 0; i < 5; ++i) captions_[i]->setText(TranslateText(QString::fromLatin1(c[i])));
    lblFileBar_->setText(TranslateText(QStringLiteral("File Progress:")));
    lblGroupBar_->setText(TranslateText(QStringLiteral("Group Progress:")));
    btnCancel_->setText(TranslateText(QStringLiteral("&Cancel")));
}

// Makes the dialog reusable for another run. Enabling Cancel matters most: a confirmed CancelClick
// leaves the button disabled, and CancelClick does nothing while it is.
void TDlgExtract::Start(const QString &archiveName, const QString &targetFolder) {
    values_[0]->setText(archiveName);
    values_[1]->setText(targetFolder);
    values_[2]->clear();
    values_[3]->setText(QStringLiteral("0"));
    SetProgress(0, 0);
    SetElapsed(0);
    btnCancel_->setEnabled(true);
}

void TDlgExtract::SetCurrent(const QString &fileName, int count) {
    values_[2]->setText(fileName);
    // A negative count is shown as 0. The test comes before the cast, because -1 cast to 64
    // unsigned bits would read 18446744073709551615.
    values_[3]->setText(kvarn::GroupDigits(static_cast<std::uint64_t>(count < 0 ? 0 : count)));
}

void TDlgExtract::SetProgress(int byFile, int byArchive) {
    fileBar_->setValue(byFile);
    groupBar_->setValue(byArchive);
}

QString TDlgExtract::ElapsedText(int seconds) {
    // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". Hours are
    // not wrapped: 360000 seconds show as "100:00:00".
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void TDlgExtract::SetElapsed(int seconds) { values_[4]->setText(ElapsedText(seconds)); }

// The button's enabled state doubles as the "already cancelled" flag, which also covers calls from
// the keyboard and from closing the window.
void TDlgExtract::CancelClick() {
    if (!btnCancel_->isEnabled()) return;
    if (Asking) Asking(true);
    const bool yes =
        win32::MessageBox(TranslateText(QStringLiteral("Are you sure to interrupt?")).toStdString(),
                          TranslateText(QStringLiteral("Confirm Interruption")).toStdString(),
                          win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDYES;
    // Called before the answer is looked at, so that the clock resumes after a No as well as after
    // a Yes.
    if (Asking) Asking(false);
    if (!yes) return;
    // Disabled before the signal goes out, so a handler that gets back here cannot ask or emit a
    // second time. The signal only passes on the wish to stop; done() then ends the dialog, not
    // the extraction.
    btnCancel_->setEnabled(false);
    emit CancelRequested();
    done(QDialog::Rejected);
}

// Esc and the window's close button ask like Cancel does; the run is never
// left without the question.
void TDlgExtract::keyPressEvent(QKeyEvent *e) {
    // QDialog's own handling of Esc would reject the dialog at once, without the question.
    if (e->key() == Qt::Key_Escape) {
        CancelClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TDlgExtract::closeEvent(QCloseEvent *e) {
    // Ignoring the event keeps the window open while the question is up and after a No; after a
    // Yes, done() in CancelClick takes it down.
    e->ignore();
    CancelClick();
}
