// The options dialog. The association page shows what the desktop really
// opens each type with and changes it through ShellRegistration.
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

#include "app/ButtonRow.h"
#include "app/LangFiles.h"
#include "app/ShellRegistration.h"
#include "app/UiHelpers.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;
using ui::Tr;

namespace {

// The pattern accepts zero to four digits, so typing gives 0 to 9999 or an empty field, and
// OKClicked has to cope with the empty one. Text set from code does not pass through the
// validator. The validator is a child of the edit and is deleted with it.
QLineEdit *DigitsEdit(QWidget *parent, const char *name) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximumWidth(90);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), e));
    return e;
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
    FontBox = new QFontComboBox(grpFont_);
    FontBox->setObjectName(QStringLiteral("cb1"));
    lblFont_->setBuddy(FontBox);
    lblSize_ = new QLabel(grpFont_);
    FontSizeEdit = new QLineEdit(grpFont_);
    FontSizeEdit->setObjectName(QStringLiteral("ed3"));
    FontSizeEdit->setMaximumWidth(90);
    lblSize_->setBuddy(FontSizeEdit);
    // textEdited fires for typing and pasting but not for setText, so FontSizeChanged can rewrite
    // the field without calling itself again.
    connect(FontSizeEdit, &QLineEdit::textEdited, this, &TDlgOptions::FontSizeChanged);
    auto *gf = new QGridLayout(grpFont_);
    gf->addWidget(lblFont_, 0, 0);
    gf->addWidget(FontBox, 0, 1);
    gf->addWidget(lblSize_, 1, 0);
    gf->addWidget(FontSizeEdit, 1, 1, Qt::AlignLeft);
    gf->setColumnStretch(1, 1);
    grpViewer_ = new QGroupBox(pgView_);
    lblPath_ = new QLabel(grpViewer_);
    ViewerEdit = new QLineEdit(grpViewer_);
    ViewerEdit->setObjectName(QStringLiteral("ed4"));
    lblPath_->setBuddy(ViewerEdit);
    btnBrowse_ = new QPushButton(QStringLiteral("..."), grpViewer_);
    btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
    // Buttons in a Qt dialog are auto-default, which can let Enter press them while a field is
    // being edited; this one opts out, as do the clear and select buttons on the other pages.
    btnBrowse_->setAutoDefault(false);
    btnBrowse_->setMaximumWidth(40);
    connect(btnBrowse_, &QPushButton::clicked, this, &TDlgOptions::btnBrowseClick);
    lblParams_ = new QLabel(grpViewer_);
    ViewerParamsEdit = new QLineEdit(grpViewer_);
    ViewerParamsEdit->setObjectName(QStringLiteral("ed5"));
    lblParams_->setBuddy(ViewerParamsEdit);
    auto *gv = new QGridLayout(grpViewer_);
    gv->addWidget(lblPath_, 0, 0);
    gv->addWidget(ViewerEdit, 0, 1);
    gv->addWidget(btnBrowse_, 0, 2);
    gv->addWidget(lblParams_, 1, 0);
    gv->addWidget(ViewerParamsEdit, 1, 1, 1, 2);
    gv->setColumnStretch(1, 1);
    auto *lv = new QVBoxLayout(pgView_);
    lv->addWidget(grpFont_);
    lv->addWidget(grpViewer_);
    lv->addStretch(1);

    // Favorite and History: the list lengths.
    auto recordsPage = [this](QWidget *&page, QLabel *&label, QLineEdit *&edit, const char *name,
                              QPushButton *&clear, const char *clearName) {
        // The pointers come in by reference, so the same lambda builds both pages and fills the
        // dialog's own members.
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
    recordsPage(pgFav_, lblFav_, FavoriteCountEdit, "ed2", clearFavorites_, "b1");
    recordsPage(pgHist_, lblHist_, HistoryCountEdit, "ed1", clearHistory_, "b2");
    connect(clearFavorites_, &QPushButton::clicked, this, &TDlgOptions::ClearFavoritesClicked);
    connect(clearHistory_, &QPushButton::clicked, this, &TDlgOptions::ClearHistoryClicked);

    // Association: one box per extension.
    pgAssoc_ = new QWidget;
    auto *ga = new QGridLayout;
    const std::vector<std::string> &extensions = kvarn::ArchiveExtensions();
    // Runs parallel to Assoc and to the extension list. ReadAssociations writes it by index, so it
    // needs its full length before the dialog is first shown.
    shownState_.assign(extensions.size(), false);
    for (int i = 0; i < static_cast<int>(extensions.size()); ++i) {
        Assoc.push_back(new QCheckBox(QString::fromStdString(extensions[i]), pgAssoc_));
        Assoc[i]->setObjectName(QStringLiteral("cbAssoc%1").arg(i));
        // Six boxes to a row: index 7 lands in row 1, column 1.
        ga->addWidget(Assoc[i], i / 6, i % 6);
    }
    selectAllAssoc_ = new QPushButton(pgAssoc_);
    selectAllAssoc_->setObjectName(QStringLiteral("b3"));
    selectAllAssoc_->setAutoDefault(false);
    clearAssoc_ = new QPushButton(pgAssoc_);
    clearAssoc_->setObjectName(QStringLiteral("b4"));
    clearAssoc_->setAutoDefault(false);
    connect(selectAllAssoc_, &QPushButton::clicked, this, &TDlgOptions::SelectAllAssociationsClicked);
    connect(clearAssoc_, &QPushButton::clicked, this, &TDlgOptions::ClearAssociationsClicked);
    auto *ab = new QHBoxLayout;
    ab->addWidget(selectAllAssoc_);
    ab->addWidget(clearAssoc_);
    ab->addStretch(1);
    auto *la = new QVBoxLayout(pgAssoc_);
    la->addLayout(ga);
    la->addLayout(ab);
    la->addStretch(1);

    // The order of these calls fixes the tab numbers 0 to 3 by which Recaption sets the titles.
    // Adding a page also gives it a parent, since the pages were created without one.
    Pages->addTab(pgView_, QString());
    Pages->addTab(pgFav_, QString());
    Pages->addTab(pgHist_, QString());
    Pages->addTab(pgAssoc_, QString());

    buttons_ = new TButtonRow(this, "Button1");
    btnOK_ = buttons_->OK;
    btnCancel_ = buttons_->Cancel;
    btnHelp_ = buttons_->Help;
    connect(btnOK_, &QPushButton::clicked, this, &TDlgOptions::OKClicked);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    layout->addLayout(buttons_);
    setMinimumWidth(480);

    // An empty result means the user cancelled, and btnBrowseClick relies on that, so a
    // replacement must answer in the same way.
    PickProgram = [this](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(this, title, QString(), filter);
    };

    // What the dialog shows when created.
    const auto &lang = kvarn::TLanguages::Instance();
    // The font box gets its value only here; showEvent fills the other fields again whenever the
    // dialog appears.
    FontBox->setCurrentFont(lang.GlobalFont());
    FontSizeEdit->setText(QString::number(lang.GlobalFontSize()));
    FavoriteCountEdit->setText(QString::number(settings_.FavoriteNumber));
    HistoryCountEdit->setText(QString::number(settings_.HistoryNumber));

    // Recaption reaches widgets on every page, so it can run only after all of them exist. The id
    // from the registration is kept for the destructor.
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

// The registered callback holds a bare pointer to this dialog, so it must be withdrawn before the
// dialog is gone.
TDlgOptions::~TDlgOptions() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

// FontMode decides what is refreshed: 0 sets the texts only, 1 the font only, and other values
// both. Run uses mode 1 to spread a new font without touching the texts.
void TDlgOptions::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(Tr("SorvaneZIP Options"));
    Pages->setTabText(0, Tr("&View"));
    Pages->setTabText(1, Tr("&Favorite"));
    Pages->setTabText(2, Tr("Histor&y"));
    Pages->setTabText(3, Tr("&Association"));
    grpFont_->setTitle(Tr("[ Global  Font ]"));
    lblFont_->setText(Tr("(&1) Font:"));
    lblSize_->setText(Tr("(&2) Size:"));
    grpViewer_->setTitle(Tr("[ External Viewer ]"));
    lblPath_->setText(Tr("(&3) Path:"));
    lblParams_->setText(Tr("(&4) Parameters:"));
    lblFav_->setText(Tr("Favorite Records:"));
    lblHist_->setText(Tr("History Records:"));
    HistoryCountEdit->setToolTip(Tr("Digits only"));
    FavoriteCountEdit->setToolTip(Tr("Digits only"));
    clearFavorites_->setText(Tr("C&lear"));
    clearHistory_->setText(Tr("C&lear"));
    selectAllAssoc_->setText(Tr("&Select All"));
    clearAssoc_->setText(Tr("C&lear All"));
    buttons_->Retext();
}

// Reloads the fields from the settings and the desktop, so edits left over from a cancelled
// showing are dropped. Clearing fontChanged_ keeps the answer of an earlier OK from being taken
// for this one.
void TDlgOptions::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    fontChanged_ = false;
    ReadAssociations();
    FavoriteCountEdit->setText(QString::number(settings_.FavoriteNumber));
    HistoryCountEdit->setText(QString::number(settings_.HistoryNumber));
    FontSizeEdit->setText(QString::number(kvarn::TLanguages::Instance().GlobalFontSize()));
    ViewerEdit->setText(settings_.EV);
    ViewerParamsEdit->setText(settings_.EVParam);
}

// Filters the size field down to ASCII digits as the user edits it; other Unicode digits are
// dropped too.
void TDlgOptions::FontSizeChanged(const QString &text) {
    QString digits;
    for (QChar c : text)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    // The text is replaced only when something was dropped, because setText moves the cursor to
    // the end. The cursor goes back by the number of dropped characters: typing "a" into "12"
    // after the 1 gives "1a2" with the cursor at 2, and it returns to 1 in "12".
    if (digits != text) {
        const int pos = FontSizeEdit->cursorPosition() - static_cast<int>(text.size() - digits.size());
        FontSizeEdit->setText(digits);
        FontSizeEdit->setCursorPosition(std::max(0, pos));
    }
}

void TDlgOptions::btnBrowseClick() {
    // Two semicolons separate the filters, so the dialog offers programs first and then all files.
    const QString filter = TranslateText(QStringLiteral("Executable files")) +
                           QStringLiteral(" (exe,com,bat) (*.exe *.com *.bat);;(*)");
    const QString chosen = PickProgram(TranslateText(QStringLiteral("Select a program")), filter);
    // Cancelling leaves the path as it was. Qt returns forward slashes, so on Windows
    // C:/Tools/v.exe is shown with backslashes.
    if (!chosen.isEmpty()) ViewerEdit->setText(QDir::toNativeSeparators(chosen));
}

// Works at the click and does not wait for OK. The record count in the field beside the button is
// a separate setting and stays.
void TDlgOptions::ClearFavoritesClicked() {
    kvarn::ClearMruList(QStringLiteral("Favorites"));
    win32::MessageBox(TranslateText(QStringLiteral("Favorite Records cleared.")).toStdString(),
                      windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

void TDlgOptions::ClearHistoryClicked() {
    kvarn::ClearMruList(QStringLiteral("Histories"));
    win32::MessageBox(TranslateText(QStringLiteral("History Records cleared.")).toStdString(),
                      windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

// Only the ticks change here; the desktop is not touched until OKClicked calls ApplyAssociations.
void TDlgOptions::SelectAllAssociationsClicked() {
    for (QCheckBox *c : Assoc) c->setChecked(true);
}

void TDlgOptions::ClearAssociationsClicked() {
    for (QCheckBox *c : Assoc) c->setChecked(false);
}

void TDlgOptions::ReadAssociations() {
    const std::vector<bool> state = kvarn::ReadAssociationState();
    for (std::size_t i = 0; i < Assoc.size(); ++i) {
        // A type beyond the end of the returned list counts as not associated. The value is also
        // kept as the baseline against which ApplyAssociations finds the user's changes.
        shownState_[i] = i < state.size() && state[i];
        Assoc[i]->setChecked(shownState_[i]);
    }
}

// Turns the ticks into two lists: every ticked type goes into on, but only a type that was
// associated when shown and is now unticked goes into off. Shown 1,0,1,0 and ticked 1,1,0,0 gives
// on 1,1,0,0 and off 0,0,1,0. The last type is in neither list, so no removal is asked for a type
// that was not ours.
void TDlgOptions::ApplyAssociations() {
    bool changed = false;
    std::vector<bool> on(Assoc.size()), off(Assoc.size());
    for (std::size_t i = 0; i < Assoc.size(); ++i) {
        changed = changed || Assoc[i]->isChecked() != shownState_[i];
        on[i] = Assoc[i]->isChecked();
        off[i] = !on[i] && shownState_[i];
    }
    // With no tick changed, OK neither rewrites the registration nor shows a message.
    if (!changed) return;
    std::string error;
    const bool ok = kvarn::ApplyAssociations(on, off, error);
    // The two lists may differ in length, so the copy stops at the shorter one.
    for (std::size_t i = 0; i < Assoc.size() && i < settings_.Associated.size(); ++i)
        settings_.Associated[i] = on[i];
    if (!ok) {
        win32::MessageBox(ui::Format("Cannot associate the archive types: %s", QString::fromStdString(error))
                              .toStdString(),
                          windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONERROR);
        return;
    }
    win32::MessageBox(TranslateText(QStringLiteral("OK, archives now are associated with SorvaneZIP."))
                          .toStdString(),
                      windowTitle().toStdString(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

void TDlgOptions::OKClicked() {
    // Empty fields keep what was set; a field that is not a number (the
    // validator lets none through) keeps it too.
    auto number = [](const QLineEdit *e, int &target, int low) {
        // toInt fails on empty text and on a number too large for an int, and the target then
        // keeps its value. The lower bound is 0 for the list lengths and 1 for the font size, so a
        // size of "0" is ignored.
        bool ok = false;
        const int v = e->text().trimmed().toInt(&ok);
        if (ok && v >= low && v != target) target = v;
    };
    number(HistoryCountEdit, settings_.HistoryNumber, 0);
    number(FavoriteCountEdit, settings_.FavoriteNumber, 0);
    auto &lang = kvarn::TLanguages::Instance();
    QString fontName = lang.GlobalFontName();
    int fontSize = lang.GlobalFontSize();
    const QString family = FontBox->currentFont().family();
    // The family must differ from both the font in use and the stored name, ignoring case, before
    // it counts as a new choice. Otherwise the stored name keeps its own spelling and no font
    // change is reported.
    if (!family.isEmpty() && family.compare(lang.GlobalFont().family(), Qt::CaseInsensitive) != 0 &&
        family.compare(fontName, Qt::CaseInsensitive) != 0)
        fontName = family;
    number(FontSizeEdit, fontSize, 1);
    // Compared before SetGlobalFont, since afterwards the old values are no longer there to
    // compare with.
    fontChanged_ = fontName != lang.GlobalFontName() || fontSize != lang.GlobalFontSize();
    if (fontChanged_) lang.SetGlobalFont(fontName, fontSize);
    // Read back from the language object, so the settings record the font it really holds.
    settings_.FontName = lang.GlobalFontName();
    settings_.FontSize = lang.GlobalFontSize();
    // The path is trimmed, while the parameters are stored as typed, with any spaces at their
    // ends.
    if (!ViewerEdit->text().trimmed().isEmpty()) settings_.EV = ViewerEdit->text().trimmed();
    if (!ViewerParamsEdit->text().isEmpty()) settings_.EVParam = ViewerParamsEdit->text();
    kvarn::SaveOptions(settings_);
    // Comes after saving because it can stop at a message box. A failure there is reported but
    // does not keep the dialog open.
    ApplyAssociations();
    accept();
}

void TDlgOptions::Run(kvarn::TSettings &settings, QWidget *parent) {
    TDlgOptions dlg(settings, parent);
    if (dlg.exec() != QDialog::Accepted) return;
    // dlg is still alive and registered here, so its own Recaption can be called along with those
    // of the other windows.
    if (dlg.FontChanged()) {
        // Font only, at once, for every window.
        auto &lang = kvarn::TLanguages::Instance();
        const int mode = lang.FontMode;
        // In mode 1 a Recaption sets the font and returns before the texts. The mode belongs to
        // the shared language object, so the previous value is saved first.
        lang.FontMode = 1;
        lang.ApplyLanguage();
        lang.FontMode = mode == 0 ? 1 : mode;
    }
}
