// The "Adding Files.." progress dialog.
#include "app/AddingSrc.h"

#include <QGridLayout>
#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "app/SizeText.h"

using kvarn::TranslateText;

namespace {
// The row number ties these captions to the names below and to values_. SetArchive, SetCurrent,
// StartTimer and Tick write to rows 0 to 4 by number, so a change of order has to be made in all
// of them.
const char *const kInfoCaptions[] = {"Archive File:", "Placed folder:", "Current adding:",
                                     "Files added:", "Elapsed time:"};
// Value() looks a label up by these object names.
const char *const kInfoNames[] = {"lblArchive", "lblFolder", "lblCurrent", "lblCount", "lblElapsed"};
} // namespace

// CustomizeWindowHint drops the default title bar buttons and only the title is asked for again,
// so the window offers no close button of its own.
TDlgAdding::TDlgAdding(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("DlgAdding"));
    gbInfo_ = new QGroupBox(this);
    auto *grid = new QGridLayout(gbInfo_);
    for (int i = 0; i < 5; ++i) {
        captions_[i] = new QLabel(gbInfo_);
        values_[i] = new QLabel(gbInfo_);
        values_[i]->setObjectName(QString::fromLatin1(kInfoNames[i]));
        values_[i]->setTextFormat(Qt::PlainText);
        values_[i]->setMinimumWidth(260);
        // With the Ignored policy the text length does not count towards the width, so a long path
        // cannot stretch the dialog while files go by.
        values_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(captions_[i], i, 0);
        grid->addWidget(values_[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    animate_ = new QProgressBar(this);
    animate_->setObjectName(QStringLiteral("Animate1"));
    // A range of 0 to 0 turns the bar into a busy indicator that needs no values.
    animate_->setRange(0, 0);
    animate_->setTextVisible(false);
    animate_->setFixedHeight(10);
    lblFile_ = new QLabel(this);
    lblGroup_ = new QLabel(this);
    pbFile_ = new QProgressBar(this);
    pbFile_->setObjectName(QStringLiteral("pbFile"));
    pbGroup_ = new QProgressBar(this);
    pbGroup_->setObjectName(QStringLiteral("pbGroup"));
    for (QProgressBar *p : {pbFile_, pbGroup_}) p->setRange(0, 100);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setDefault(true);
    connect(btnCancel_, &QPushButton::clicked, this, &TDlgAdding::CancelRequested);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer3"));
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TDlgAdding::Tick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbInfo_);
    layout->addWidget(animate_);
    layout->addWidget(lblFile_);
    layout->addWidget(pbFile_);
    layout->addWidget(lblGroup_);
    layout->addWidget(pbGroup_);
    layout->addLayout(buttons);
    resize(440, sizeHint().height());

    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

// The registered callback captures this, so it has to be removed before the dialog is gone.
TDlgAdding::~TDlgAdding() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgAdding::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Adding Files..")));
    gbInfo_->setTitle(TranslateText(QStringLiteral("Compression Info")));
    for (int i = 0; i < 5; ++i) captions_[i]->setText(TranslateText(QString::fromLatin1(kInfoCaptions[i])));
    lblFile_->setText(TranslateText(QStringLiteral("File Progress:")));
    lblGroup_->setText(TranslateText(QStringLiteral("Group Progress:")));
    btnCancel_->setText(TranslateText(QStringLiteral("&Cancel")));
}

// Also blanks the current file and the count left from an earlier run. The elapsed time is not
// touched; StartTimer resets it.
void TDlgAdding::SetArchive(const QString &fileName, const QString &folder) {
    values_[0]->setText(fileName);
    values_[1]->setText(folder);
    values_[2]->clear();
    values_[3]->clear();
}

void TDlgAdding::SetCurrent(const QString &fileName, std::int64_t count) {
    values_[2]->setText(fileName);
    // A negative count is raised to 0 before the cast, since -1 would turn into a huge unsigned
    // number.
    values_[3]->setText(kvarn::GroupDigits(static_cast<std::uint64_t>(std::max<std::int64_t>(0, count))));
}

// QProgressBar ignores a value outside its range, so without the clamp a 120 would leave the bar
// at its old position instead of filling it.
void TDlgAdding::SetProgress(int byFile, int byArchive) {
    pbFile_->setValue(std::clamp(byFile, 0, 100));
    pbGroup_->setValue(std::clamp(byArchive, 0, 100));
}

int TDlgAdding::FileProgress() const { return pbFile_->value(); }
int TDlgAdding::GroupProgress() const { return pbGroup_->value(); }

QString TDlgAdding::Value(const char *objectName) const {
    for (QLabel *l : values_)
        if (l->objectName() == QLatin1String(objectName)) return l->text();
    return {};
}

// Unlike ResumeTimer, this starts again from zero. The text is set at once because the first tick
// comes a second later.
void TDlgAdding::StartTimer() {
    elapsed_ = 0;
    values_[4]->setText(QStringLiteral("00:00:00"));
    timer_->start();
}

void TDlgAdding::StopTimer() { timer_->stop(); }
// Keeps elapsed_, but a new full interval begins, so the part of a second before the pause is not
// counted.
void TDlgAdding::ResumeTimer() { timer_->start(); }

void TDlgAdding::Tick() {
    // Counts ticks, not clock time, and goes on while the window is hidden; only the label waits
    // for a visible tick. 3725 ticks show as 01:02:05.
    ++elapsed_;
    if (isVisible())
        values_[4]->setText(QString::asprintf("%02d:%02d:%02d", elapsed_ / 3600, elapsed_ / 60 % 60, elapsed_ % 60));
}

void TDlgAdding::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // Each show starts with empty bars and a usable Cancel button, even if the previous run left
    // it disabled.
    SetProgress(0, 0);
    btnCancel_->setEnabled(true);
}

// The base reject is not called, so Esc does not close the window. While the button is disabled,
// Esc does nothing at all.
void TDlgAdding::reject() {
    if (btnCancel_->isEnabled()) emit CancelRequested();
}
