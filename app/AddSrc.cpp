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
#include "app/CommentDlgSrc.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/PasswordSrc.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;

namespace {
QString T(const char *s) { return TranslateText(QString::fromUtf8(s)); }

int Box(const QString &text, const QString &caption, std::uint32_t flags) {
    return win32::MessageBox(text.toStdString(), caption.toStdString(), flags);
}

const char *const kTypeItems[] = {"ZIP (.zip)", "CABinet (.cab)", "LHA (.lzh)", "TAR (.tar)",
                                  "BlakHole (.bh)", "Java Soft (.jar)",
                                  "UUEncode (.uue)", "XXEncode (.xxe)", "Base64 (.b64)"};
const char *const kRatioItems[] = {"Store (Dont compress)", "Fast (Low compression)", "Normal (Default)",
                                   "Better (High compression/Low speed)", "Max (Max compression/Min speed)"};
} // namespace

TDlgAdd::TDlgAdd(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAdd"));
    setAcceptDrops(true);
    adv_ = new TDlgAddAdv(this);
    comment_ = new TDlgComment(this);
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    lblDrag_ = new QLabel(this);
    lblDrag_->setWordWrap(true);

    gbFiles_ = new QGroupBox(this);
    ListView1_ = named(new QListWidget(gbFiles_), "ListView1");
    ListView1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    btnBrowse_ = named(new QPushButton(gbFiles_), "btnBrowse");
    btnClear_ = named(new QPushButton(gbFiles_), "btnClear");
    btnExplorer_ = named(new QPushButton(gbFiles_), "btnExplorer");
    popup_ = new QMenu(this);
    actDeleteItems_ = named(popup_->addAction(QString()), "DeleteItems1");
    actClear_ = named(popup_->addAction(QString()), "Clear1");
    connect(ListView1_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { popup_->exec(ListView1_->viewport()->mapToGlobal(p)); });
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
    filesLayout->addWidget(ListView1_, 1);
    filesLayout->addLayout(filesButtons);

    gbArchive_ = new QGroupBox(this);
    lblName_ = new QLabel(gbArchive_);
    Edit1_ = named(new QLineEdit(gbArchive_), "Edit1");
    lblName_->setBuddy(Edit1_);
    btnBrowseArchive_ = named(new QPushButton(gbArchive_), "btnBrowseArchive");
    lblType_ = new QLabel(gbArchive_);
    ComboBox2_ = named(new QComboBox(gbArchive_), "ComboBox2");
    for (int i = 0; i < tiCount; ++i) ComboBox2_->addItem(QString());
    lblType_->setBuddy(ComboBox2_);
    connect(btnBrowseArchive_, &QPushButton::clicked, this, &TDlgAdd::BrowseArchiveClick);
    connect(ComboBox2_, &QComboBox::currentIndexChanged, this, &TDlgAdd::ComboBox2Change);
    auto *archiveLayout = new QGridLayout(gbArchive_);
    archiveLayout->addWidget(lblName_, 0, 0);
    archiveLayout->addWidget(Edit1_, 0, 1);
    archiveLayout->addWidget(btnBrowseArchive_, 0, 2);
    archiveLayout->addWidget(lblType_, 1, 0);
    archiveLayout->addWidget(ComboBox2_, 1, 1);
    archiveLayout->setColumnStretch(1, 1);

    gbOptions_ = new QGroupBox(this);
    CheckBox1_ = named(new QCheckBox(gbOptions_), "CheckBox1");
    CheckBox6_ = named(new QCheckBox(gbOptions_), "CheckBox6");
    CheckBox4_ = named(new QCheckBox(gbOptions_), "CheckBox4");
    CheckBox7_ = named(new QCheckBox(gbOptions_), "CheckBox7");
    CheckBox1_->setChecked(true);
    CheckBox6_->setChecked(true);
    btnComment_ = named(new QPushButton(gbOptions_), "btnComment");
    btnPassword_ = named(new QPushButton(gbOptions_), "btnPassword");
    btnAdvanced_ = named(new QPushButton(gbOptions_), "btnAdvanced");
    connect(btnComment_, &QPushButton::clicked, this, &TDlgAdd::CommentClick);
    connect(btnPassword_, &QPushButton::clicked, this, &TDlgAdd::PasswordClick);
    connect(btnAdvanced_, &QPushButton::clicked, this, &TDlgAdd::AdvancedClick);
    auto *optLayout = new QGridLayout(gbOptions_);
    optLayout->addWidget(CheckBox1_, 0, 0);
    optLayout->addWidget(CheckBox6_, 1, 0);
    optLayout->addWidget(CheckBox4_, 2, 0);
    optLayout->addWidget(CheckBox7_, 3, 0);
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

    btnOK_ = named(new QPushButton(this), "btnOK");
    btnOK_->setDefault(true);
    btnCancel_ = named(new QPushButton(this), "btnCancel");
    btnHelp_ = named(new QPushButton(this), "btnHelp");
    btnTopmost_ = named(new QToolButton(this), "btnTopmost");
    btnTopmost_->setCheckable(true);
    btnTopmost_->setChecked(true);
    btnTopmost_->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    for (QPushButton *b : {btnBrowse_, btnClear_, btnExplorer_, btnBrowseArchive_, btnComment_,
                           btnPassword_, btnAdvanced_, btnCancel_, btnHelp_})
        b->setAutoDefault(false);
    connect(btnOK_, &QPushButton::clicked, this, &TDlgAdd::OKClick);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp_, &QPushButton::clicked, this, [] { kvarn::OpenHelp(); });
    connect(btnTopmost_, &QToolButton::toggled, this, [this] { ApplyTopmost(); });

    PickArchive = [this](const QString &title, const QString &filter, const QString &proposed) {
        return QFileDialog::getSaveFileName(this, title, proposed, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    RunBrowse = [](TDlgBrowseToAdd &dlg) {
        return dlg.exec() == QDialog::Accepted ? dlg.Folder() + dlg.Wildcard() : QString();
    };

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(gbOptions_, 3);
    bottom->addWidget(gbRatio_, 2, Qt::AlignTop);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnTopmost_);
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnHelp_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblDrag_);
    layout->addWidget(gbFiles_, 1);
    layout->addWidget(gbArchive_);
    layout->addLayout(bottom);
    layout->addLayout(buttons);
    resize(600, 520);

    setTabOrder(ListView1_, btnBrowse_);
    setTabOrder(btnBrowse_, btnClear_);
    setTabOrder(btnClear_, btnExplorer_);
    setTabOrder(btnExplorer_, Edit1_);
    setTabOrder(Edit1_, btnBrowseArchive_);
    setTabOrder(btnBrowseArchive_, ComboBox2_);
    setTabOrder(ComboBox2_, CheckBox1_);
    setTabOrder(CheckBox1_, CheckBox6_);
    setTabOrder(CheckBox6_, CheckBox4_);
    setTabOrder(CheckBox4_, CheckBox7_);
    setTabOrder(CheckBox7_, btnComment_);
    setTabOrder(btnComment_, btnPassword_);
    setTabOrder(btnPassword_, btnAdvanced_);
    setTabOrder(btnAdvanced_, ratio_);
    setTabOrder(ratio_, btnOK_);
    setTabOrder(btnOK_, btnCancel_);
    setTabOrder(btnCancel_, btnHelp_);
    setTabOrder(btnHelp_, btnTopmost_);

    ComboBox2Change();
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgAdd::~TDlgAdd() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgAdd::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(T("Prepare to Add..."));
    lblDrag_->setText(T("Drag files from \"Explorer\" to this dialog or click \"Browse\" to add files..."));
    gbFiles_->setTitle(T("[ Selected Files ]"));
    btnBrowse_->setText(T("&Browse"));
    btnClear_->setText(T("C&lear"));
    btnExplorer_->setText(T("&Explorer"));
    actDeleteItems_->setText(T("&Delete Items"));
    actClear_->setText(T("&Clear"));
    gbArchive_->setTitle(T("[ Archive File ]"));
    lblName_->setText(T("&Name:"));
    btnBrowseArchive_->setText(T("B&rowse"));
    lblType_->setText(T("&Type:"));
    for (int i = 0; i < tiCount; ++i) ComboBox2_->setItemText(i, T(kTypeItems[i]));
    gbOptions_->setTitle(T("[ Compress Options ]"));
    CheckBox1_->setText(T("(&1) Include subdirs"));
    CheckBox6_->setText(T("(&2) Relative path"));
    CheckBox4_->setText(T("(&3) Create SFX"));
    CheckBox7_->setText(T("(&4) Delete file after added"));
    UpdateCommentButton();
    btnPassword_->setText(passwordSet_ ? T("Clear &PWD") : T("&Password"));
    btnAdvanced_->setText(T("&Advanced"));
    gbRatio_->setTitle(T("[ Ratio Set ]"));
    lblRatio_->setText(T("(&5) Compression ratio:"));
    for (int i = 0; i < 5; ++i) ratio_->setItemText(i, T(kRatioItems[i]));
    btnOK_->setText(T("&OK"));
    btnCancel_->setText(T("&Cancel"));
    btnHelp_->setText(T("&Help"));
    btnTopmost_->setToolTip(T("Toggle this window TOPMOST or not..."));
}

QString TDlgAdd::TypeWord(int index) {
    static const char *const words[] = {"ZIP", "CAB", "LZH", "TAR", "BH", "JAR", "UUE", "XXE", "B64"};
    return index >= 0 && index < tiCount ? QString::fromLatin1(words[index]) : QString();
}

// ---------------------------------------------------------------------------

void TDlgAdd::Prepare(const QStringList &dropped, bool keepList) {
    if (!keepList) {
        files_.clear();
        ReloadList();
    }
    CheckBox7_->setChecked(false);
    SetPasswordState(false);
    for (const QString &p : dropped) AddPath(p);
    ApplyTopmost();
}

void TDlgAdd::AddPath(const QString &path) {
    if (path.isEmpty()) return;
    QString p = path;
    if (QFileInfo(p).isDir()) {
        while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
        p += p.endsWith(QLatin1Char('/')) ? QStringLiteral("*.*") : QStringLiteral("/*.*");
    }
    if (files_.contains(p)) return;
    files_ << p;
    ListView1_->addItem(p);
}

void TDlgAdd::ReloadList() {
    ListView1_->clear();
    ListView1_->addItems(files_);
}

QString TDlgAdd::ArchiveName() const { return Edit1_->text(); }
void TDlgAdd::SetArchiveName(const QString &name) { Edit1_->setText(name); }
int TDlgAdd::TypeIndex() const { return ComboBox2_->currentIndex(); }
void TDlgAdd::SetTypeIndex(int index) {
    ComboBox2_->setCurrentIndex(index >= 0 && index < tiCount ? index : tiZip);
    ComboBox2Change();
}
bool TDlgAdd::IncludeSubdirs() const { return CheckBox1_->isChecked(); }
bool TDlgAdd::RelativePath() const { return CheckBox6_->isChecked(); }
bool TDlgAdd::CreateSfx() const { return CheckBox4_->isChecked(); }
bool TDlgAdd::DeleteAfter() const { return CheckBox7_->isChecked(); }
QString TDlgAdd::Comment() const { return comment_->Text(); }
int TDlgAdd::Ratio() const { return ratio_->currentIndex(); }

void TDlgAdd::ComboBox2Change() {
    const int t = TypeIndex();
    btnComment_->setEnabled(t == tiZip);
    const bool password = t == tiZip || t == tiBh;
    btnPassword_->setEnabled(password);
    if (!password) SetPasswordState(false);
    CheckBox4_->setEnabled(t == tiZip);
    if (t != tiZip) CheckBox4_->setChecked(false);
}

void TDlgAdd::SetPasswordState(bool set) {
    passwordSet_ = set;
    if (!set) password_.clear();
    btnPassword_->setText(set ? T("Clear &PWD") : T("&Password"));
}

void TDlgAdd::UpdateCommentButton() {
    btnComment_->setText(comment_->Text().isEmpty() ? T("Co&mment") : T("Clear C&MT"));
}

void TDlgAdd::BrowseClick() {
    if (!browse_) browse_ = new TDlgBrowseToAdd(this);
    const QString path = RunBrowse(*browse_);
    if (!path.isEmpty()) AddPath(path);
}

void TDlgAdd::BrowseArchiveClick() {
    const QString word = TypeWord(TypeIndex());
    // Names on this platform are case-sensitive: both cases of the extension match.
    const QString filter = word + T(" File(.") + word + QStringLiteral(") (*.") + word.toLower() +
                           QStringLiteral(" *.") + word + QLatin1Char(')');
    const QString name = PickArchive(T("Where to place the archive?"), filter, ArchiveName());
    if (!name.isEmpty()) Edit1_->setText(name);
}

void TDlgAdd::ClearClick() {
    files_.clear();
    ReloadList();
}

void TDlgAdd::DeleteItemsClick() {
    if (ListView1_->selectedItems().isEmpty()) return;
    if (Box(T("Are you sure to remove selected items from list? (Not remove files)"), T("Confirm removing"),
            win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    QStringList kept;
    for (int i = 0; i < ListView1_->count(); ++i)
        if (!ListView1_->item(i)->isSelected()) kept << files_.value(i);
    files_ = kept;
    ReloadList();
}

void TDlgAdd::PasswordClick() {
    if (passwordSet_) {
        SetPasswordState(false);
        Box(T("Password cleared..."), windowTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
        return;
    }
    QString first, second;
    if (!TDlgPassword::Ask(this, first) || first.isEmpty()) {
        SetPasswordState(false);
        return;
    }
    if (!TDlgPassword::Ask(this, second) || first != second) {
        SetPasswordState(false);
        Box(T("The two passwords you entered is different, please retry..."), T("Password validation error"),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    SetPasswordState(true);
    password_ = first;
}

void TDlgAdd::CommentClick() {
    if (!comment_->Text().isEmpty()) {
        if (Box(T("Are you sure to clear Comment?"), T("Confirmation"), win32::MB_YESNO | win32::MB_ICONQUESTION) !=
            win32::IDYES)
            return;
        comment_->SetText(QString());
        Box(T("Comment cleared."), windowTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
    } else {
        comment_->exec();   // Cancel empties the comment
    }
    UpdateCommentButton();
}

void TDlgAdd::AdvancedClick() { adv_->exec(); }

void TDlgAdd::OKClick() {
    if (files_.isEmpty()) {
        Box(T("Cannot add NO file!"), T("File list is empty"), win32::MB_OK | win32::MB_ICONWARNING);
        ListView1_->setFocus();
        return;
    }
    const QString name = ArchiveName();
    if (name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).isEmpty()) {
        Box(T("You must specify archive name!"), T("Archive name absent"), win32::MB_OK | win32::MB_ICONWARNING);
        Edit1_->setFocus();
        return;
    }
    accept();
}

// ---------------------------------------------------------------------------

void TDlgAdd::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    ListView1_->setFocus();
}

void TDlgAdd::ApplyTopmost() {
    const bool on = btnTopmost_->isChecked();
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) show();
}

void TDlgAdd::dragEnterEvent(QDragEnterEvent *e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TDlgAdd::dropEvent(QDropEvent *e) {
    bool any = false;
    for (const QUrl &u : e->mimeData()->urls())
        if (u.isLocalFile()) {
            AddPath(u.toLocalFile());
            any = true;
        }
    if (any) e->acceptProposedAction();
}
