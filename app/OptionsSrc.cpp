// The options dialog.
#include "app/OptionsSrc.h"

#include <QCheckBox>
#include <QDir>
#include <algorithm>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "platform/win32/Win32Hooks.h"
#include "platform/win32/Win32Registry.h"

using kvarn::TranslateText;

namespace {

constexpr const char *kTypeName = "Tessam";

QLineEdit *DigitsEdit(QWidget *parent, const char *name) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximumWidth(90);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), e));
    return e;
}

// Whether the extension's key names this program's file type.
bool IsAssociated(const char *ext) {
    win32::TRegistry reg(win32::HKEY_CLASSES_ROOT);
    return reg.OpenKey(ext, false) &&
           QString::fromStdString(reg.ReadString("")).compare(QLatin1String(kTypeName),
                                                              Qt::CaseInsensitive) == 0;
}

} // namespace

TDlgOptions::TDlgOptions(kvarn::TSettings &settings, QWidget *parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("DlgOptions"));
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("PageControl1"));
    Pages->tabBar()->setAttribute(Qt::WA_Hover);   // hot-tracking tabs

    // View: font and external viewer.
    pgView_ = new QWidget;
    grpFont_ = new QGroupBox(pgView_);
    lblFont_ = new QLabel(grpFont_);
    cb1 = new QFontComboBox(grpFont_);
    cb1->setObjectName(QStringLiteral("cb1"));
    lblFont_->setBuddy(cb1);
    lblSize_ = new QLabel(grpFont_);
    ed3 = new QLineEdit(grpFont_);
    ed3->setObjectName(QStringLiteral("ed3"));
    ed3->setMaximumWidth(90);
    lblSize_->setBuddy(ed3);
    connect(ed3, &QLineEdit::textEdited, this, &TDlgOptions::ed3Change);
    auto *gf = new QGridLayout(grpFont_);
    gf->addWidget(lblFont_, 0, 0);
    gf->addWidget(cb1, 0, 1);
    gf->addWidget(lblSize_, 1, 0);
    gf->addWidget(ed3, 1, 1, Qt::AlignLeft);
    gf->setColumnStretch(1, 1);
    grpViewer_ = new QGroupBox(pgView_);
    lblPath_ = new QLabel(grpViewer_);
    ed4 = new QLineEdit(grpViewer_);
    ed4->setObjectName(QStringLiteral("ed4"));
    lblPath_->setBuddy(ed4);
    btnBrowse_ = new QPushButton(QStringLiteral("..."), grpViewer_);
    btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse_->setAutoDefault(false);
    btnBrowse_->setMaximumWidth(40);
    connect(btnBrowse_, &QPushButton::clicked, this, &TDlgOptions::btnBrowseClick);
    lblParams_ = new QLabel(grpViewer_);
    ed5 = new QLineEdit(grpViewer_);
    ed5->setObjectName(QStringLiteral("ed5"));
    lblParams_->setBuddy(ed5);
    auto *gv = new QGridLayout(grpViewer_);
    gv->addWidget(lblPath_, 0, 0);
    gv->addWidget(ed4, 0, 1);
    gv->addWidget(btnBrowse_, 0, 2);
    gv->addWidget(lblParams_, 1, 0);
    gv->addWidget(ed5, 1, 1, 1, 2);
    gv->setColumnStretch(1, 1);
    auto *lv = new QVBoxLayout(pgView_);
    lv->addWidget(grpFont_);
    lv->addWidget(grpViewer_);
    lv->addStretch(1);

    // Favorite and History: the list lengths.
    auto recordsPage = [this](QWidget *&page, QLabel *&label, QLineEdit *&edit, const char *name,
                              QPushButton *&clear, const char *clearName) {
        page = new QWidget;
        label = new QLabel(page);
        edit = DigitsEdit(page, name);
        label->setBuddy(edit);
        clear = new QPushButton(page);
        clear->setObjectName(QString::fromLatin1(clearName));
        clear->setAutoDefault(false);
        auto *row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(edit);
        row->addWidget(clear);
        row->addStretch(1);
        auto *l = new QVBoxLayout(page);
        l->addLayout(row);
        l->addStretch(1);
    };
    recordsPage(pgFav_, lblFav_, ed2, "ed2", b1_, "b1");
    recordsPage(pgHist_, lblHist_, ed1, "ed1", b2_, "b2");
    connect(b1_, &QPushButton::clicked, this, &TDlgOptions::b1Click);
    connect(b2_, &QPushButton::clicked, this, &TDlgOptions::b2Click);

    // Association: one box per extension.
    pgAssoc_ = new QWidget;
    auto *ga = new QGridLayout;
    for (int i = 0; i < kvarn::kArchiveExtensionCount; ++i) {
        Assoc[i] = new QCheckBox(QString::fromLatin1(kvarn::kArchiveExtensions[i]), pgAssoc_);
        Assoc[i]->setObjectName(QStringLiteral("cbAssoc%1").arg(i));
        ga->addWidget(Assoc[i], i / 6, i % 6);
    }
    b3_ = new QPushButton(pgAssoc_);
    b3_->setObjectName(QStringLiteral("b3"));
    b3_->setAutoDefault(false);
    b4_ = new QPushButton(pgAssoc_);
    b4_->setObjectName(QStringLiteral("b4"));
    b4_->setAutoDefault(false);
    connect(b3_, &QPushButton::clicked, this, &TDlgOptions::b3Click);
    connect(b4_, &QPushButton::clicked, this, &TDlgOptions::b4Click);
    auto *ab = new QHBoxLayout;
    ab->addWidget(b3_);
    ab->addWidget(b4_);
    ab->addStretch(1);
    auto *la = new QVBoxLayout(pgAssoc_);
    la->addLayout(ga);
    la->addLayout(ab);
    la->addStretch(1);

    Pages->addTab(pgView_, QString());
    Pages->addTab(pgFav_, QString());
    Pages->addTab(pgHist_, QString());
    Pages->addTab(pgAssoc_, QString());

    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("Button1"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnHelp_ = new QPushButton(this);
    btnHelp_->setObjectName(QStringLiteral("btnHelp"));
    btnHelp_->setAutoDefault(false);
    connect(btnOK_, &QPushButton::clicked, this, &TDlgOptions::Button1Click);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp_, &QPushButton::clicked, this, [] { kvarn::OpenHelp(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnHelp_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    PickProgram = [this](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(this, title, QString(), filter);
    };

    // What the dialog shows when created.
    const auto &lang = kvarn::TLanguages::Instance();
    cb1->setCurrentFont(lang.GlobalFont());
    ed3->setText(QString::number(lang.GlobalFontSize()));
    ed2->setText(QString::number(settings_.FavoriteNumber));
    ed1->setText(QString::number(settings_.HistoryNumber));

    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgOptions::~TDlgOptions() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgOptions::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    auto tr = [](const char *s) { return TranslateText(QString::fromUtf8(s)); };
    setWindowTitle(tr("SorvaneZIP Options"));
    Pages->setTabText(0, tr("&View"));
    Pages->setTabText(1, tr("&Favorite"));
    Pages->setTabText(2, tr("Histor&y"));
    Pages->setTabText(3, tr("&Association"));
    grpFont_->setTitle(tr("[ Global  Font ]"));
    lblFont_->setText(tr("(&1) Font:"));
    lblSize_->setText(tr("(&2) Size:"));
    grpViewer_->setTitle(tr("[ External Viewer ]"));
    lblPath_->setText(tr("(&3) Path:"));
    lblParams_->setText(tr("(&4) Parameters:"));
    lblFav_->setText(tr("Favorite Records:"));
    lblHist_->setText(tr("History Records:"));
    ed1->setToolTip(tr("Digits only"));
    ed2->setToolTip(tr("Digits only"));
    b1_->setText(tr("C&lear"));
    b2_->setText(tr("C&lear"));
    b3_->setText(tr("&Select All"));
    b4_->setText(tr("C&lear All"));
    btnOK_->setText(tr("&OK"));
    btnCancel_->setText(tr("&Cancel"));
    btnHelp_->setText(tr("&Help"));
}

void TDlgOptions::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    fontChanged_ = false;
    ReadAssociations();
    ed2->setText(QString::number(settings_.FavoriteNumber));
    ed1->setText(QString::number(settings_.HistoryNumber));
    ed3->setText(QString::number(kvarn::TLanguages::Instance().GlobalFontSize()));
    ed4->setText(settings_.EV);
    ed5->setText(settings_.EVParam);
}

void TDlgOptions::ed3Change(const QString &text) {
    QString digits;
    for (QChar c : text)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    if (digits != text) {
        const int pos = ed3->cursorPosition() - static_cast<int>(text.size() - digits.size());
        ed3->setText(digits);
        ed3->setCursorPosition(std::max(0, pos));
    }
}

void TDlgOptions::btnBrowseClick() {
    const QString filter = TranslateText(QStringLiteral("Executable files")) +
                           QStringLiteral(" (exe,com,bat) (*.exe *.com *.bat);;(*)");
    const QString chosen = PickProgram(TranslateText(QStringLiteral("Select a program")), filter);
    if (!chosen.isEmpty()) ed4->setText(QDir::toNativeSeparators(chosen));
}

void TDlgOptions::b1Click() {
    kvarn::ClearMruList(QStringLiteral("Favorites"));
    win32::MessageBox(TranslateText(QStringLiteral("Favorite Records cleared.")).toStdString(),
                      windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

void TDlgOptions::b2Click() {
    kvarn::ClearMruList(QStringLiteral("Histories"));
    win32::MessageBox(TranslateText(QStringLiteral("History Records cleared.")).toStdString(),
                      windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

void TDlgOptions::b3Click() {
    for (QCheckBox *c : Assoc) c->setChecked(true);
}

void TDlgOptions::b4Click() {
    for (QCheckBox *c : Assoc) c->setChecked(false);
}

void TDlgOptions::ReadAssociations() {
    for (int i = 0; i < kvarn::kArchiveExtensionCount; ++i) {
        shownState_[i] = IsAssociated(kvarn::kArchiveExtensions[i]);
        Assoc[i]->setChecked(shownState_[i]);
    }
}

void TDlgOptions::ApplyAssociations() {
    bool changed = false;
    for (int i = 0; i < kvarn::kArchiveExtensionCount; ++i)
        changed = changed || Assoc[i]->isChecked() != shownState_[i];
    if (!changed) return;
    for (int i = 0; i < kvarn::kArchiveExtensionCount; ++i) {
        if (!Assoc[i]->isChecked()) continue;
        win32::TRegistry reg(win32::HKEY_CLASSES_ROOT);
        if (reg.OpenKey(kvarn::kArchiveExtensions[i], true)) reg.WriteString("", kTypeName);
        settings_.Associated[i] = true;
    }
    kvarn::ShowStoreProblems();
    win32::MessageBox(TranslateText(QStringLiteral("OK, archives now are associated with SorvaneZIP."))
                          .toStdString(),
                      windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

void TDlgOptions::Button1Click() {
    // Empty fields keep what was set; a field that is not a number (the
    // validator lets none through) keeps it too.
    auto number = [](const QLineEdit *e, int &target, int low) {
        bool ok = false;
        const int v = e->text().trimmed().toInt(&ok);
        if (ok && v >= low && v != target) target = v;
    };
    number(ed1, settings_.HistoryNumber, 0);
    number(ed2, settings_.FavoriteNumber, 0);
    auto &lang = kvarn::TLanguages::Instance();
    QString fontName = lang.GlobalFontName();
    int fontSize = lang.GlobalFontSize();
    const QString family = cb1->currentFont().family();
    if (!family.isEmpty() && family.compare(lang.GlobalFont().family(), Qt::CaseInsensitive) != 0 &&
        family.compare(fontName, Qt::CaseInsensitive) != 0)
        fontName = family;
    number(ed3, fontSize, 1);
    fontChanged_ = fontName != lang.GlobalFontName() || fontSize != lang.GlobalFontSize();
    if (fontChanged_) lang.SetGlobalFont(fontName, fontSize);
    settings_.FontName = lang.GlobalFontName();
    settings_.FontSize = lang.GlobalFontSize();
    if (!ed4->text().trimmed().isEmpty()) settings_.EV = ed4->text().trimmed();
    if (!ed5->text().isEmpty()) settings_.EVParam = ed5->text();
    kvarn::SaveOptions(settings_);
    ApplyAssociations();
    accept();
}
