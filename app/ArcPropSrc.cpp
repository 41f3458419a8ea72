// The "Archive properties" dialog.
#include "app/ArcPropSrc.h"

#include <QFrame>
#include <QGridLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "app/SizeText.h"

using kvarn::TranslateText;

namespace {
// The order must match the row numbers written in SetFacts, and there must be an entry for each of
// the kRows rows.
const char *const kCaptions[] = {"Type:", "Passwords:", "Original size:", "Packed size:",
                                 "Files in archive:", "Total ratio:"};
}

TDlgArcProp::TDlgArcProp(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgArcProp"));
    lblPath_ = new QLabel(this);
    lblPath_->setObjectName(QStringLiteral("lblPath"));
    lblPath_->setAlignment(Qt::AlignCenter);
    lblPath_->setWordWrap(true);
    // As plain text, a path that contains something like "<b>" is shown literally and not read as
    // markup.
    lblPath_->setTextFormat(Qt::PlainText);
    lblPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *grid = new QGridLayout;
    for (int i = 0; i < kRows; ++i) {
        captions_[i] = new QLabel(this);
        values_[i] = new QLabel(this);
        values_[i]->setObjectName(QStringLiteral("lblValue%1").arg(i));
        values_[i]->setTextFormat(Qt::PlainText);
        grid->addWidget(captions_[i], i, 0);
        grid->addWidget(values_[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(16);
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblPath_);
    layout->addWidget(line);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(360, sizeHint().height());

    Recaption();
    // The callback captures this and stays registered until the destructor hands the id back.
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgArcProp::~TDlgArcProp() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

// A FontMode of 1 changes only the font; 0 changes only the texts.
void TDlgArcProp::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Archive properties")));
    for (int i = 0; i < kRows; ++i) captions_[i]->setText(TranslateText(QString::fromLatin1(kCaptions[i])));
    btnOK_->setText(TranslateText(QStringLiteral("&OK")));
    // The password row holds a translated word, so the values are written again from the stored
    // facts to follow a language change. Before the first outside call to SetFacts this shows the
    // initial contents of facts_.
    SetFacts(facts_);
}

// Keeps a copy so that Recaption can show the same facts again later. Recaption passes facts_
// itself, in which case the assignment is from the object to itself and must leave it unchanged.
void TDlgArcProp::SetFacts(const TFacts &facts) {
    facts_ = facts;
    lblPath_->setText(facts.Path);
    values_[0]->setText(facts.Type);
    values_[1]->setText(TranslateText(facts.Encrypted ? QStringLiteral("Present") : QStringLiteral("Absent")));
    values_[2]->setText(kvarn::SizeText(facts.Unpacked));
    values_[3]->setText(kvarn::SizeText(facts.Packed));
    // A negative file count is shown as 0, because the cast to unsigned would otherwise make it a
    // huge number.
    values_[4]->setText(kvarn::GroupDigits(static_cast<std::uint64_t>(std::max<std::int64_t>(0, facts.Files))));
    // The ratio is taken as a ready percentage with no scaling: 45 is shown as "45%".
    values_[5]->setText(QString::number(facts.Ratio) + QLatin1Char('%'));
}

// A row outside 0 to kRows - 1 gives an empty string instead of reading past the array.
QString TDlgArcProp::Value(int row) const { return row >= 0 && row < kRows ? values_[row]->text() : QString(); }
QString TDlgArcProp::PathText() const { return lblPath_->text(); }
