// The "Prepare to Add..." dialog.
#include "app/AddSrc.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AddAdvSrc.h"
#include "app/BrowseToAddSrc.h"
#include "app/ButtonRow.h"
#include "app/CommentDlgSrc.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/PasswordSrc.h"
#include "app/UiHelpers.h"
#include "engine/listing/duvFormats.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;
using namespace ui;

namespace {
// The position here is the ratio value that Ratio() returns, 0 for Store up to 4 for Max. The
// constructor and Recaption both loop over exactly five entries, so a change in the count has to
// be made there too.
const char *const kRatioItems[] = {"Store (Don't compress)", "Fast (Low compression)", "Normal (Default)",
                                   "Better (High compression/Low speed)", "Max (Max compression/Min speed)"};
} // namespace

// Every widget is created here without its text, and the Recaption call at the end fills the
// captions in. The two helper dialogs are children of this one, so Qt deletes them with it.
TDlgAdd::TDlgAdd(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAdd"));
    setAcceptDrops(true);
    adv_ = new TDlgAddAdv(this);
    comment_ = new TDlgComment(this);
    // Returns the pointer with its own type, so a widget can be created, named and stored in its
    // member in one expression.
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    lblDrag_ = new QLabel(this);
    lblDrag_->setWordWrap(true);

    gbFiles_ = new QGroupBox(this);
    fileList_ = named(new QListWidget(gbFiles_), "ListView1");
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList_->setContextMenuPolicy(Qt::CustomContextMenu);
    btnBrowse_ = named(new QPushButton(gbFiles_), "btnBrowse");
    btnClear_ = named(new QPushButton(gbFiles_), "btnClear");
    btnExplorer_ = named(new QPushButton(gbFiles_), "btnExplorer");
    popup_ = new QMenu(this);
    actDeleteItems_ = named(popup_->addAction(QString()), "DeleteItems1");
    actClear_ = named(popup_->addAction(QString()), "Clear1");
    // For a scrolling list Qt reports the menu position in viewport coordinates, so the mapping
    // has to go through viewport() and not through the list itself.
    connect(fileList_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { popup_->exec(fileList_->viewport()->mapToGlobal(p)); });
    connect(actDeleteItems_, &QAction::triggered, this, &TDlgAdd::DeleteItemsClick);
    connect(actClear_, &QAction::triggered, this, &TDlgAdd::ClearClick);
    connect(btnBrowse_, &QPushButton::clicked, this, &TDlgAdd::BrowseClick);
    connect(btnClear_, &QPushButton::clicked, this, &TDlgAdd::ClearClick);
    connect(btnExplorer_, &QPushButton::clicked, this, [] {
        kvarn::OpenUrl(QUrl::fromLocalFile(QDir::currentPath()));
    });
    auto *filesButtons = new QVBoxLayout;
    for (QPushButton *b : {btnBrowse_, btnClear_, btnExplorer_}) filesButtons->addWidget(b);
    filesButtons->addStretch(1);
    auto *filesLayout = new QHBoxLayout(gbFiles_);
    filesLayout->addWidget(fileList_, 1);
    filesLayout->addLayout(filesButtons);

    gbArchive_ = new QGroupBox(this);
    lblName_ = new QLabel(gbArchive_);
    archiveEdit_ = named(new QLineEdit(gbArchive_), "Edit1");
    lblName_->setBuddy(archiveEdit_);
    btnBrowseArchive_ = named(new QPushButton(gbArchive_), "btnBrowseArchive");
    lblType_ = new QLabel(gbArchive_);
    typeBox_ = named(new QComboBox(gbArchive_), "ComboBox2");
    // The blank items only reserve the slots; Recaption sets their texts by index, and setItemText
    // does nothing for an item that does not exist.
    for (int i = 0; i < tiCount; ++i) typeBox_->addItem(QString());
    lblType_->setBuddy(typeBox_);
    connect(btnBrowseArchive_, &QPushButton::clicked, this, &TDlgAdd::BrowseArchiveClick);
    // Connected only after the items are in place: the first addItem moves the current index from
    // -1 to 0, and TypeChanged would then use option widgets that have not been created yet.
    connect(typeBox_, &QComboBox::currentIndexChanged, this, &TDlgAdd::TypeChanged);
    auto *archiveLayout = new QGridLayout(gbArchive_);
    archiveLayout->addWidget(lblName_, 0, 0);
    archiveLayout->addWidget(archiveEdit_, 0, 1);
    archiveLayout->addWidget(btnBrowseArchive_, 0, 2);
    archiveLayout->addWidget(lblType_, 1, 0);
    archiveLayout->addWidget(typeBox_, 1, 1);
    archiveLayout->setColumnStretch(1, 1);

    gbOptions_ = new QGroupBox(this);
    includeSubdirs_ = named(new QCheckBox(gbOptions_), "CheckBox1");
    relativePath_ = named(new QCheckBox(gbOptions_), "CheckBox6");
    createSfx_ = named(new QCheckBox(gbOptions_), "CheckBox4");
    deleteAfter_ = named(new QCheckBox(gbOptions_), "CheckBox7");
    includeSubdirs_->setChecked(true);
    relativePath_->setChecked(true);
    btnComment_ = named(new QPushButton(gbOptions_), "btnComment");
    btnPassword_ = named(new QPushButton(gbOptions_), "btnPassword");
    btnAdvanced_ = named(new QPushButton(gbOptions_), "btnAdvanced");
    connect(btnComment_, &QPushButton::clicked, this, &TDlgAdd::CommentClick);
    connect(btnPassword_, &QPushButton::clicked, this, &TDlgAdd::PasswordClick);
    connect(btnAdvanced_, &QPushButton::clicked, this, &TDlgAdd::AdvancedClick);
    auto *optLayout = new QGridLayout(gbOptions_);
    optLayout->addWidget(includeSubdirs_, 0, 0);
    optLayout->addWidget(relativePath_, 1, 0);
    optLayout->addWidget(createSfx_, 2, 0);
    optLayout->addWidget(deleteAfter_, 3, 0);
    optLayout->addWidget(btnComment_, 0, 1);
    optLayout->addWidget(btnPassword_, 1, 1);
    optLayout->addWidget(btnAdvanced_, 2, 1);
    optLayout->setColumnStretch(0, 1);

    gbRatio_ = new QGroupBox(this);
    lblRatio_ = new QLabel(gbRatio_);
    ratio_ = named(new QComboBox(gbRatio_), "ratio");
    for (int i = 0; i < 5; ++i) ratio_->addItem(QString());
    ratio_->setCurrentIndex(2);
    lblRatio_->setBuddy(ratio_);
    auto *ratioLayout = new QHBoxLayout(gbRatio_);
    ratioLayout->addWidget(lblRatio_);
    ratioLayout->addWidget(ratio_, 1);

    buttons_ = new TButtonRow(this);
    btnOK_ = buttons_->OK;
    btnCancel_ = buttons_->Cancel;
    btnHelp_ = buttons_->Help;
    btnTopmost_ = named(new QToolButton(this), "btnTopmost");
    btnTopmost_->setCheckable(true);
    // Checked before the toggled signal is connected, so this does not call ApplyTopmost. The
    // window flag first follows the button in Prepare.
    btnTopmost_->setChecked(true);
    btnTopmost_->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    // Push buttons in a QDialog are auto-default, so the focused one would take the Enter key.
    // Turning this off for the others keeps Enter from opening a browse or password dialog by
    // accident; OK is left out of the list on purpose.
    for (QPushButton *b : {btnBrowse_, btnClear_, btnExplorer_, btnBrowseArchive_, btnComment_,
                           btnPassword_, btnAdvanced_, btnCancel_, btnHelp_})
        b->setAutoDefault(false);
    connect(btnOK_, &QPushButton::clicked, this, &TDlgAdd::OKClick);
    connect(btnTopmost_, &QToolButton::toggled, this, [this] { ApplyTopmost(); });

    // With DontConfirmOverwrite, choosing an existing archive raises no overwrite question.
    // Cancelling gives an empty string, which BrowseArchiveClick takes as no choice.
    PickArchive = [this](const QString &title, const QString &filter, const QString &proposed) {
        return QFileDialog::getSaveFileName(this, title, proposed, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    // Folder and wildcard are joined with nothing between them, so the folder part has to bring
    // its own trailing separator. A cancelled dialog gives an empty string.
    RunBrowse = [](TDlgBrowseToAdd &dlg) {
        return dlg.exec() == QDialog::Accepted ? dlg.Folder() + dlg.Wildcard() : QString();
    };

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(gbOptions_, 3);
    bottom->addWidget(gbRatio_, 2, Qt::AlignTop);
    buttons_->insertWidget(0, btnTopmost_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblDrag_);
    layout->addWidget(gbFiles_, 1);
    layout->addWidget(gbArchive_);
    layout->addLayout(bottom);
    layout->addLayout(buttons_);
    resize(600, 520);

    setTabOrder(fileList_, btnBrowse_);
    setTabOrder(btnBrowse_, btnClear_);
    setTabOrder(btnClear_, btnExplorer_);
    setTabOrder(btnExplorer_, archiveEdit_);
    setTabOrder(archiveEdit_, btnBrowseArchive_);
    setTabOrder(btnBrowseArchive_, typeBox_);
    setTabOrder(typeBox_, includeSubdirs_);
    setTabOrder(includeSubdirs_, relativePath_);
    setTabOrder(relativePath_, createSfx_);
    setTabOrder(createSfx_, deleteAfter_);
    setTabOrder(deleteAfter_, btnComment_);
    setTabOrder(btnComment_, btnPassword_);
    setTabOrder(btnPassword_, btnAdvanced_);
    setTabOrder(btnAdvanced_, ratio_);
    setTabOrder(ratio_, btnOK_);
    setTabOrder(btnOK_, btnCancel_);
    setTabOrder(btnCancel_, btnHelp_);
    setTabOrder(btnHelp_, btnTopmost_);

    // The type was already at index 0 when the signal was connected, so no signal has set up the
    // dependent buttons; this call does it.
    TypeChanged();
    Recaption();
    // The callback captures this, so the returned id must be kept and handed back in the
    // destructor, or a later language change would call into a destroyed dialog.
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgAdd::~TDlgAdd() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

// A FontMode of 0 leaves the font alone and sets the texts, 1 sets the font and leaves the texts
// as they are, and other values do both.
void TDlgAdd::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(Tr("Prepare to Add..."));
    lblDrag_->setText(Tr("Drag files from the file manager to this dialog or click \"Browse\" to add files..."));
    gbFiles_->setTitle(Tr("[ Selected Files ]"));
    btnBrowse_->setText(Tr("&Browse"));
    btnClear_->setText(Tr("C&lear"));
    btnExplorer_->setText(Tr("Open &Folder"));
    actDeleteItems_->setText(Tr("&Delete Items"));
    actClear_->setText(Tr("&Clear"));
    gbArchive_->setTitle(Tr("[ Archive File ]"));
    lblName_->setText(Tr("&Name:"));
    btnBrowseArchive_->setText(Tr("B&rowse"));
    lblType_->setText(Tr("&Type:"));
    // Changing an item's text keeps the selected index, so a language change does not disturb the
    // chosen type. The result of FormatAtAddSlot is used unchecked, so each slot below tiCount
    // needs a format in the table.
    for (int i = 0; i < tiCount; ++i) typeBox_->setItemText(i, Tr(FormatAtAddSlot(i)->add.item));
    gbOptions_->setTitle(Tr("[ Compress Options ]"));
    includeSubdirs_->setText(Tr("(&1) Include subdirs"));
    relativePath_->setText(Tr("(&2) Relative path"));
    createSfx_->setText(Tr("(&3) Create SFX"));
    deleteAfter_->setText(Tr("(&4) Delete file after added"));
    UpdateCommentButton();
    // The caption is chosen from the current state, so a language change while a password is set
    // still shows the clearing caption.
    btnPassword_->setText(passwordSet_ ? Tr("Clear &PWD") : Tr("&Password"));
    btnAdvanced_->setText(Tr("&Advanced"));
    gbRatio_->setTitle(Tr("[ Ratio Set ]"));
    lblRatio_->setText(Tr("(&5) Compression ratio:"));
    for (int i = 0; i < 5; ++i) ratio_->setItemText(i, Tr(kRatioItems[i]));
    buttons_->Retext();
    btnTopmost_->setToolTip(Tr("Toggle this window TOPMOST or not..."));
}

// An index of tiCount or more, or a slot without a format, gives an empty string.
QString TDlgAdd::TypeWord(int index) {
    const TFormat *f = index < tiCount ? FormatAtAddSlot(index) : nullptr;
    return f ? QString::fromLatin1(f->name) : QString();
}

// ---------------------------------------------------------------------------

void TDlgAdd::Prepare(const QStringList &dropped, bool keepList) {
    if (!keepList) {
        files_.clear();
        ReloadList();
    }
    deleteAfter_->setChecked(false);
    SetPasswordState(false);
    // Runs after the optional clearing, so with keepList the dropped paths are appended to the old
    // ones, and those already listed are skipped by AddPath.
    for (const QString &p : dropped) AddPath(p);
    // Done while the dialog is normally still hidden, so the flag is in place when it appears and
    // the window need not be hidden and shown again.
    ApplyTopmost();
}

void TDlgAdd::AddPath(const QString &path) {
    if (path.isEmpty()) return;
    QString p = path;
    if (QFileInfo(p).isDir()) {
        while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
        p += p.endsWith(QLatin1Char('/')) ? QStringLiteral("*.*") : QStringLiteral("/*.*");
    }
    // The comparison is exact and case-sensitive, so "/a/X.txt" and "/a/x.txt" are two entries.
    if (files_.contains(p)) return;
    // files_ and the list widget must hold the same strings in the same order, because
    // DeleteItemsClick matches them by row number.
    files_ << p;
    fileList_->addItem(p);
}

void TDlgAdd::ReloadList() {
    fileList_->clear();
    fileList_->addItems(files_);
}

QString TDlgAdd::ArchiveName() const { return archiveEdit_->text(); }
void TDlgAdd::SetArchiveName(const QString &name) { archiveEdit_->setText(name); }
int TDlgAdd::TypeIndex() const { return typeBox_->currentIndex(); }
// An index outside 0 to tiCount - 1 falls back to ZIP. TypeChanged is called directly because
// setCurrentIndex sends no signal when the index stays the same; when it does change, the second
// run merely repeats the same settings.
void TDlgAdd::SetTypeIndex(int index) {
    typeBox_->setCurrentIndex(index >= 0 && index < tiCount ? index : tiZip);
    TypeChanged();
}
bool TDlgAdd::IncludeSubdirs() const { return includeSubdirs_->isChecked(); }
bool TDlgAdd::RelativePath() const { return relativePath_->isChecked(); }
bool TDlgAdd::CreateSfx() const { return createSfx_->isChecked(); }
bool TDlgAdd::DeleteAfter() const { return deleteAfter_->isChecked(); }
QString TDlgAdd::Comment() const { return comment_->Text(); }
int TDlgAdd::Ratio() const { return ratio_->currentIndex(); }

// Keeps the options in line with the type: ZIP allows comment, password and SFX, BH only a
// password, and the rest none of them. Going from ZIP to TAR forgets the password and unchecks
// SFX, and going back to ZIP does not restore them. The comment text is kept; only its button is
// disabled.
void TDlgAdd::TypeChanged() {
    const int t = TypeIndex();
    btnComment_->setEnabled(t == tiZip);
    const bool password = t == tiZip || t == tiBh;
    btnPassword_->setEnabled(password);
    if (!password) SetPasswordState(false);
    createSfx_->setEnabled(t == tiZip);
    if (t != tiZip) createSfx_->setChecked(false);
}

// Keeps the flag, the stored password and the button caption together. Clearing also wipes the
// text, but setting does not supply it: the caller has to store password_ itself.
void TDlgAdd::SetPasswordState(bool set) {
    passwordSet_ = set;
    if (!set) password_.clear();
    btnPassword_->setText(set ? Tr("Clear &PWD") : Tr("&Password"));
}

void TDlgAdd::UpdateCommentButton() {
    btnComment_->setText(comment_->Text().isEmpty() ? Tr("Co&mment") : Tr("Clear C&MT"));
}

void TDlgAdd::BrowseClick() {
    // Created on first use and then kept, so later clicks reopen the same dialog object.
    if (!browse_) browse_ = new TDlgBrowseToAdd(this);
    const QString path = RunBrowse(*browse_);
    if (!path.isEmpty()) AddPath(path);
}

void TDlgAdd::BrowseArchiveClick() {
    // For ZIP, without translation, the filter comes out as "ZIP File(.ZIP) (*.zip *.ZIP)".
    const QString word = TypeWord(TypeIndex());
    // Names on this platform are case-sensitive: both cases of the extension match.
    const QString filter = word + Tr(" File(.") + word + QStringLiteral(") (*.") + word.toLower() +
                           QStringLiteral(" *.") + word + QLatin1Char(')');
    // The name now in the edit box is proposed as the starting point. An empty answer leaves the
    // box as it was, and a chosen name is taken over without adding an extension.
    const QString name = PickArchive(Tr("Where to place the archive?"), filter, ArchiveName());
    if (!name.isEmpty()) archiveEdit_->setText(name);
}

void TDlgAdd::ClearClick() {
    files_.clear();
    ReloadList();
}

void TDlgAdd::DeleteItemsClick() {
    if (fileList_->selectedItems().isEmpty()) return;
    if (Box(Tr("Are you sure to remove selected items from list? (Not remove files)"), Tr("Confirm removing"),
            win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    // Collects the rows to keep instead of removing the others one by one, so row numbers do not
    // shift during the loop. With rows a, b, c and b selected, kept becomes a, c. The widget is
    // then rebuilt from it, which also drops the selection.
    QStringList kept;
    for (int i = 0; i < fileList_->count(); ++i)
        if (!fileList_->item(i)->isSelected()) kept << files_.value(i);
    files_ = kept;
    ReloadList();
}

// Works as a toggle: with a password set, a click only clears it. Otherwise the password is asked
// for twice and stored only if both entries agree.
void TDlgAdd::PasswordClick() {
    if (passwordSet_) {
        SetPasswordState(false);
        Box(Tr("Password cleared..."), windowTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
        return;
    }
    QString first, second;
    // Cancelling the first prompt or leaving it empty ends without a message and with no password
    // set.
    if (!TDlgPassword::Ask(this, first) || first.isEmpty()) {
        SetPasswordState(false);
        return;
    }
    // Cancelling the second prompt takes the same branch as a mismatch, so it shows the same
    // message.
    if (!TDlgPassword::Ask(this, second, true) || first != second) {
        SetPasswordState(false);
        Box(Tr("The two passwords you entered is different, please retry..."), Tr("Password validation error"),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    SetPasswordState(true);
    // SetPasswordState(true) changes only the flag and the caption; without this line
    // PasswordSet() would be true while Password() stayed empty.
    password_ = first;
}

// Also a toggle, but with no flag of its own: whether a comment exists is read from the text held
// by the comment dialog.
void TDlgAdd::CommentClick() {
    if (!comment_->Text().isEmpty()) {
        if (Box(Tr("Are you sure to clear Comment?"), Tr("Confirmation"), win32::MB_YESNO | win32::MB_ICONQUESTION) !=
            win32::IDYES)
            return;
        comment_->SetText(QString());
        Box(Tr("Comment cleared."), windowTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
    } else {
        comment_->exec();   // Cancel empties the comment
    }
    // Needed after both branches, since either may have changed whether the text is empty, and the
    // caption depends on that.
    UpdateCommentButton();
}

void TDlgAdd::AdvancedClick() { adv_->exec(); }

// Closes the dialog only when there is something to add and a name to add it to. Each failed check
// leaves it open with the focus on the field to fill in.
void TDlgAdd::OKClick() {
    if (files_.isEmpty()) {
        Box(Tr("Cannot add NO file!"), Tr("File list is empty"), win32::MB_OK | win32::MB_ICONWARNING);
        fileList_->setFocus();
        return;
    }
    const QString name = ArchiveName();
    // Tests the part after the last slash. "/home/a/" leaves nothing and is refused; "a.zip" has
    // no slash, so lastIndexOf gives -1 and the whole name is tested from position 0.
    if (name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).isEmpty()) {
        Box(Tr("You must specify archive name!"), Tr("Archive name absent"), win32::MB_OK | win32::MB_ICONWARNING);
        archiveEdit_->setFocus();
        return;
    }
    accept();
}

// ---------------------------------------------------------------------------

void TDlgAdd::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // The dialog is reused, so without this the focus would stay where the previous use left it.
    fileList_->setFocus();
}

// Changing a window flag makes Qt hide the window, so its visibility is read first and show() is
// called afterwards if needed. The early return avoids that hiding when the flag already matches
// the button.
void TDlgAdd::ApplyTopmost() {
    const bool on = btnTopmost_->isChecked();
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) show();
}

// Qt delivers a drop only if the drag was accepted on entry, so dropEvent depends on this.
void TDlgAdd::dragEnterEvent(QDragEnterEvent *e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TDlgAdd::dropEvent(QDropEvent *e) {
    bool any = false;
    // URLs that are not local files are skipped. The drop is accepted if at least one was local,
    // even when AddPath ignored it as already listed.
    for (const QUrl &u : e->mimeData()->urls())
        if (u.isLocalFile()) {
            AddPath(u.toLocalFile());
            any = true;
        }
    if (any) e->acceptProposedAction();
}
