// Building the main window: actions, menus, tool bars, the tree panel and the
// list, the status bar, the Languages menu, re-captioning, command enabling
// and closing.
#include "app/MainWnd.h"

#include <QFileInfo>

#include "app/FindSrc.h"

#include "app/AddFlow.h"
#include "app/ArchiveFileCmds.h"
#include "app/ExtractFlow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/CommentSrc.h"
#include "app/DlgAbout.h"
#include "app/FileList.h"
#include "app/DialogPlacement.h"
#include "app/HelpPage.h"
#include "app/WindowPlace.h"
#include "app/LangFiles.h"
#include "app/OptionsSrc.h"
#include "app/ShellRegistration.h"
#include "app/WorkerThread.h"
#include "platform/win32/Win32Hooks.h"

namespace kvarn {
// Builds the main window and keeps it in step with the language, the settings, the selection and
// the open archive. The constructor makes the actions first, because menus and tool bars fetch
// them by object name, then the widgets, the flow objects, the languages and settings, and last
// the captions and command states. Fixed texts are collected by Caption and set by Recaption, at
// start and whenever TLanguages runs the registered routine. Closing or destroying the window
// first waits for the reading thread, then empties the list and releases the tree.
void ShowAboutBox(QWidget *parent);
}

using kvarn::TranslateText;

namespace {

// Takes the first name the icon theme knows, in the order given, and otherwise a standard icon of
// the widget style, so that a button has a picture without a matching theme too.
QIcon ThemeIcon(std::initializer_list<const char *> names, QStyle::StandardPixmap fallback) {
    for (const char *n : names) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(n));
        if (!icon.isNull()) return icon;
    }
    return QApplication::style()->standardIcon(fallback);
}
} // namespace

TMainWnd::TMainWnd(const kvarn::TCommandLine &cmd, QWidget *parent)
    : QMainWindow(parent), cmd_(cmd) {
    setObjectName("MainWnd");
    // Without a desktop session the icon theme may be the bare "hicolor":
    // the MIME and action icons then come from the theme every desktop ships.
    if ((QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) &&
        QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists())
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    setAcceptDrops(true);
    // The default size is set before the saved placement is restored, so that the restored one has
    // the last word.
    resize(800, 560);
    kvarn::RestoreWindowPlace(*this);
    kvarn::CentreDialogsOver(this);

    // A function object, so the way of asking for a file can be exchanged. This one shows Qt's
    // dialog and gives an empty string on Cancel. Mind the order: the filter comes before the
    // proposed path here, but after it in the Qt call.
    PickFile = [this](const QString &title, const QString &filter, const QString &proposed) {
        return QFileDialog::getOpenFileName(this, title, proposed, filter);
    };

    // Must come before the menus and tool bars: they look the actions up with Action(), which
    // gives null for one not yet made.
    BuildActions();
    BuildMenus();
    BuildToolBars();
    BuildCentre();
    BuildStatusBar();
    commentForm_ = new TCommentForm(this);
    // Keeps the menu's check mark right however the comment window was shown or hidden. setChecked
    // does not emit triggered, so this does not call back into the form.
    connect(commentForm_, &TCommentForm::VisibilityChanged, this,
            [this](bool v) { Action("Commentwindow1")->setChecked(v); });
    WireComponents();
    // The three helpers take the window by reference and are made after all the bars and panels,
    // so that the actions and widgets they may need exist.
    extractFlow_ = new TExtractFlow(*this);
    extractFlow_->Wire();
    addFlow_ = new TAddFlow(*this);
    addFlow_->Wire();
    archiveCmds_ = new TArchiveFileCmds(*this);
    archiveCmds_->Wire();

    // The languages are scanned here, before LoadViewSettings. Scan sets the language back to
    // English, and Restore can only find the saved file among the scanned ones.
    BuildLanguagesMenu();
    kvarn::LoadSettings(settings_);
    kvarn::LoadViewSettings(settings_);
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.Current() < 0 && !settings_.LanguageFile.isEmpty()) lang.Restore(settings_.LanguageFile);
    const int current = lang.Current();
    // The menu items were made in the order of the scanned files, so the index of the current
    // language is also the index of its item.
    if (current >= 0 && current < static_cast<int>(languageItems_.size()))
        languageItems_[static_cast<std::size_t>(current)]->setChecked(true);
    else
        Action("English1")->setChecked(true);
    // LoadViewSettings checks against fixed bounds; here the column is checked against the list's
    // own count, since it is later used as a column number.
    lastSort_ = settings_.LastSort >= 0 && settings_.LastSort < lcCount ? settings_.LastSort : -1;
    sortOrder_ = settings_.SortOrder == 1 ? 1 : 0;
    if (settings_.FontName != QLatin1String("System") || settings_.FontSize != 9)
        lang.SetGlobalFont(settings_.FontName, settings_.FontSize);

    // Runs after the settings are loaded, because it needs the font, the language and the sort
    // column that is marked in the header.
    Recaption();
    // The registered routine captures this window, so the id is kept and the destructor must take
    // the routine back.
    languageId_ = lang.RegisterWindow([this] { Recaption(); });
    win32::SetApplicationTitle(windowTitle().toStdString());
    // No archive is open yet, so the archive commands start disabled; EnableArchiveCommands is the
    // counterpart.
    DisableArchiveCommands();
    UpdateSelectionCommands();
}

TMainWnd::~TMainWnd() {
    // The window can be destroyed without a closeEvent, so the reading thread is asked to stop and
    // waited for here as well, before the members go away.
    if (arcRead_) {
        cancelRequest_ = true;
        WaitForReadThread();
    }
    // Without this, the next change of language would call Recaption on a destroyed window.
    kvarn::TLanguages::Instance().UnregisterWindow(languageId_);
    // The list is emptied before the tree is released, so that no row outlives the entries it was
    // filled from.
    fileList_->Model()->Clear();
    tree_.reset();
}

// ---------------------------------------------------------------------------

QAction *TMainWnd::MakeAction(const char *name, const char *text, const QKeySequence &key) {
    // The action is made without a text: Caption only notes the English one, and Recaption sets it
    // translated. The object name is the key in actions_, so it must be unique; a second action of
    // the same name would replace the first there.
    auto *a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    Caption(a, text);
    actions_.insert(a->objectName(), a);
    addAction(a);   // shortcuts work with the menu bar hidden too
    return a;
}

// Recaption uses these object pointers for as long as the window lives, so only objects that live
// equally long may be entered.
void TMainWnd::Caption(QObject *o, const char *text) { captions_.emplace_back(o, text); }

QAction *TMainWnd::Action(const QString &objectName) const {
    // Callers use the result without a null check. Renaming an action therefore means changing its
    // name in the menus, the tool bars and the enable and disable lists as well.
    return actions_.value(objectName, nullptr);
}

// The slots hang on triggered, which only the user's choice or a shortcut emits. Code can
// therefore call setChecked to correct a check mark without running the command.
void TMainWnd::BuildActions() {
    // File
    MakeAction("NewAdd1", "&New/Add", QKeySequence(Qt::Key_Insert));
    connect(MakeAction("Openarchive1", "&Open archive", QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &TMainWnd::OpenArchiveClicked);
    MakeAction("CreateSFX1", "Create S&FX", QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(MakeAction("Closearchive1", "C&lose archive..."), &QAction::triggered, this,
            &TMainWnd::CloseArchiveClicked);
    connect(MakeAction("FindInArchives1", "&Find in archives...", QKeySequence(Qt::CTRL | Qt::Key_F)),
            &QAction::triggered, this, &TMainWnd::FindInArchivesClicked);
    MakeAction("Archiveproperties1", "Archive p&roperties", QKeySequence(Qt::ALT | Qt::Key_Return));
    MakeAction("CopyArchive1", "&Copy Archive to...");
    MakeAction("MoveArchive1", "&Move Archive to...");
    MakeAction("RenameArchive1", "&Rename Archive");
    MakeAction("DeleteArchive1", "&Delete Archive");
    // Esc belongs to dialogs and drop-downs; quitting is the desktop's Ctrl+Q.
    connect(MakeAction("Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q)), &QAction::triggered, this,
            &TMainWnd::ExitClicked);
    // View
    QAction *a = MakeAction("Toolbar2", "T&oolbar", QKeySequence(Qt::Key_F3));
    a->setCheckable(true);
    a->setChecked(true);
    connect(a, &QAction::triggered, this, &TMainWnd::ToolbarToggled);
    a = MakeAction("TreePanel1", "&Tree Panel", QKeySequence(Qt::Key_F4));
    a->setCheckable(true);
    a->setChecked(true);
    connect(a, &QAction::triggered, this, &TMainWnd::TreePanelToggled);
    a = MakeAction("Commentwindow1", "&Comment window");
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this](bool on) { commentForm_->setVisible(on); });
    // Joins the exclusive group of the languages in BuildLanguagesMenu, where it stands for index
    // -1.
    a = MakeAction("English1", "English");
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, &TMainWnd::EnglishClicked);
    a = MakeAction("ShowButtonText1", "&Show Button Text");
    a->setCheckable(true);
    a->setChecked(true);
    connect(a, &QAction::triggered, this, &TMainWnd::ButtonTextToggled);
    // Selection
    connect(MakeAction("Selectall1", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A)),
            &QAction::triggered, this, &TMainWnd::SelectAllClicked);
    connect(MakeAction("SelectNone1", "Select &None", QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, &TMainWnd::SelectNoneClicked);
    connect(MakeAction("Invertselection1", "&Invert selection", QKeySequence(Qt::CTRL | Qt::Key_I)),
            &QAction::triggered, this, &TMainWnd::InvertSelectionClicked);
    // Options
    connect(MakeAction("Options1", "&SorvaneZIP options"), &QAction::triggered, this,
            [this] { TDlgOptions::Run(settings_, this); });
    connect(MakeAction("FileAssociations1", "File &Associations..."), &QAction::triggered, this,
            [] { kvarn::FileAssociationSet1Click(); });
    // Extract
    MakeAction("ExtractSelected1", "Extract &selected files to...", QKeySequence(Qt::Key_BracketRight));
    MakeAction("ExtractUnselected1", "Extract &unselected files to...",
               QKeySequence(Qt::Key_BracketLeft));
    MakeAction("ExtractAll1", "Extract all files to...", QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Favorite, History
    MakeAction("FavoriteAdd1", "&Add", QKeySequence(Qt::CTRL | Qt::Key_D));
    MakeAction("FavoriteForget1", "&Forget'em");
    MakeAction("HistoryForget1", "&Forget'em");
    // Help
    connect(MakeAction("Content1", "&Content", QKeySequence(Qt::Key_F1)), &QAction::triggered,
            this, [this] { kvarn::ShowHelp(this); });
    connect(MakeAction("Userfeedback1", "&User feedback"), &QAction::triggered, this,
            [this] {
                // settings_ is read when the command is chosen. The actions are built before the
                // settings are loaded, so an address copied here would be the default one.
                QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + settings_.SupportMail));
            });
    connect(MakeAction("HomePage1", "SorvaneZIP &Home Page"), &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl(settings_.HomePage)); });
    connect(MakeAction("About1", "&About", QKeySequence(Qt::Key_F2)), &QAction::triggered, this,
            [this] { kvarn::ShowAboutBox(this); });

    // Tool bar buttons.
    a = MakeAction("btnNewAdd", "&New/Add");
    a->setIcon(ThemeIcon({"archive-insert", "list-add"}, QStyle::SP_FileDialogNewFolder));
    a = MakeAction("btnOpen", "&Open");
    a->setIcon(ThemeIcon({"document-open"}, QStyle::SP_DialogOpenButton));
    connect(a, &QAction::triggered, this, &TMainWnd::OpenArchiveClicked);
    a = MakeAction("btnExtract", "E&xtract");
    a->setIcon(ThemeIcon({"archive-extract", "document-save"}, QStyle::SP_DialogSaveButton));
    a = MakeAction("btnDelete", "&Delete");
    a->setIcon(ThemeIcon({"edit-delete", "user-trash"}, QStyle::SP_TrashIcon));
    a = MakeAction("btnFind", "Find");
    a->setIcon(ThemeIcon({"edit-find", "system-search"}, QStyle::SP_FileDialogContentsView));
    // Hidden in the tool bar, but still an action: the enable and disable lists name it and need
    // it to exist.
    a->setVisible(false);
    a = MakeAction("btnEmail", "Email");
    a->setIcon(ThemeIcon({"mail-send", "mail-message-new"}, QStyle::SP_DialogApplyButton));
    a->setVisible(false);
    connect(a, &QAction::triggered, this, [] {
        win32::MessageBox(TranslateText("SorvaneZIP BETA doesn't support this function.").toStdString(),
                          win32::ApplicationTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
    });
    a = MakeAction("btnSFX", "SFX");
    a->setIcon(ThemeIcon({"application-x-executable", "system-run"}, QStyle::SP_ComputerIcon));
    a = MakeAction("btnContact", "Contact");
    a->setIcon(ThemeIcon({"mail-message-new", "mail-send", "internet-mail"},
                         QStyle::SP_MessageBoxInformation));
    connect(a, &QAction::triggered, this,
            [this] {
                QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + settings_.SupportMail));
            });
    a = MakeAction("btnAbout", "About");
    a->setIcon(ThemeIcon({"help-about", "dialog-information"}, QStyle::SP_MessageBoxQuestion));
    connect(a, &QAction::triggered, this, [this] { kvarn::ShowAboutBox(this); });

    // The list's pop-up menu.
    MakeAction("pmView", "&View");
    MakeAction("pmExtractTo", "&Extract to...");
    // The pop-up menu's selection commands have no keys of their own. The same key on two actions
    // of one window would be ambiguous in Qt, and neither would be triggered.
    connect(MakeAction("pmSelectAll", "&Select All"), &QAction::triggered, this,
            &TMainWnd::SelectAllClicked);
    connect(MakeAction("pmSelectNone", "Select &None"), &QAction::triggered, this,
            &TMainWnd::SelectNoneClicked);
    connect(MakeAction("pmInvert", "&Invert selection"), &QAction::triggered, this,
            &TMainWnd::InvertSelectionClicked);
    connect(MakeAction("pmOpen", "&Open archive"), &QAction::triggered, this,
            &TMainWnd::OpenArchiveClicked);
    connect(MakeAction("pmClose", "C&lose archive..."), &QAction::triggered, this,
            &TMainWnd::CloseArchiveClicked);
    MakeAction("pmAddToThis", "Add to &this...");
    // MakeAction also adds this action to the window, so the Delete key works without the pop-up
    // menu being open, as long as the action is enabled.
    MakeAction("pmDeleteSelected", "&Delete selected...", QKeySequence(Qt::Key_Delete));
}

void TMainWnd::BuildMenus() {
    QMenuBar *bar = menuBar();
    // Without a parent menu the new one goes into the menu bar. The title stays empty until
    // Recaption sets it.
    auto menu = [&](QMenu *parentMenu, const char *name, const char *text) {
        QMenu *m = parentMenu ? parentMenu->addMenu(QString()) : bar->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        Caption(m, text);
        return m;
    };
    QMenu *file = menu(nullptr, "File1", "&File");
    file->addAction(Action("NewAdd1"));
    file->addAction(Action("Openarchive1"));
    file->addAction(Action("CreateSFX1"));
    file->addAction(Action("Closearchive1"));
    file->addAction(Action("FindInArchives1"));
    file->addSeparator();
    file->addAction(Action("Archiveproperties1"));
    // Kept in a member, like the Selection and Extract menus, because the whole menu is enabled
    // and disabled along with its commands.
    mnArchive = menu(file, "Archive1", "&Archive...");
    for (const char *n : {"CopyArchive1", "MoveArchive1", "RenameArchive1", "DeleteArchive1"})
        mnArchive->addAction(Action(n));
    file->addSeparator();
    file->addAction(Action("Exit1"));

    QMenu *view = menu(nullptr, "View1", "&View");
    view->addAction(Action("Toolbar2"));
    view->addAction(Action("TreePanel1"));
    view->addAction(Action("Commentwindow1"));
    mnLanguages = menu(view, "Languages1", "&Languages");

    mnSelection = menu(nullptr, "Selection1", "&Selection");
    for (const char *n : {"Selectall1", "SelectNone1", "Invertselection1"})
        mnSelection->addAction(Action(n));

    QMenu *options = menu(nullptr, "Options2", "&Options");
    options->addAction(Action("Options1"));
    options->addAction(Action("FileAssociations1"));

    mnExtract = menu(nullptr, "Extract1", "&Extract");
    for (const char *n : {"ExtractSelected1", "ExtractUnselected1", "ExtractAll1"})
        mnExtract->addAction(Action(n));

    QMenu *fav = menu(nullptr, "Favorite1", "F&avorite");
    fav->addAction(Action("FavoriteAdd1"));
    fav->addAction(Action("FavoriteForget1"));
    fav->addSeparator();
    // These entries are paths from the registry, not texts to translate, so they are not entered
    // with Caption.
    for (const QString &f : kvarn::ReadMruList(QStringLiteral("Favorites"), settings_.FavoriteNumber))
        fav->addAction(f);

    QMenu *hist = menu(nullptr, "History1", "&History");
    hist->addAction(Action("HistoryForget1"));
    hist->addSeparator();
    for (const QString &h : kvarn::ReadMruList(QStringLiteral("Histories"), settings_.HistoryNumber))
        hist->addAction(h);

    QMenu *help = menu(nullptr, "Help1", "&Help");
    help->addAction(Action("Content1"));
    help->addSeparator();
    help->addAction(Action("Userfeedback1"));
    help->addAction(Action("HomePage1"));
    help->addSeparator();
    help->addAction(Action("About1"));

    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName("PopupMenu1");
    popupMenu_->addAction(Action("pmView"));
    popupMenu_->addAction(Action("pmExtractTo"));
    popupMenu_->addSeparator();
    for (const char *n : {"pmSelectAll", "pmSelectNone", "pmInvert"}) popupMenu_->addAction(Action(n));
    popupMenu_->addSeparator();
    for (const char *n : {"pmOpen", "pmClose", "pmAddToThis"}) popupMenu_->addAction(Action(n));
    popupMenu_->addSeparator();
    popupMenu_->addAction(Action("pmDeleteSelected"));
}

void TMainWnd::BuildToolBars() {
    MainToolBar = new QToolBar(this);
    MainToolBar->setObjectName("ToolBar1");
    MainToolBar->setMovable(false);
    MainToolBar->setIconSize(QSize(30, 30));
    MainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    MainToolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const char *n : {"btnNewAdd", "btnOpen", "btnExtract"}) MainToolBar->addAction(Action(n));
    MainToolBar->addSeparator();
    for (const char *n : {"btnDelete", "btnFind", "btnEmail", "btnSFX"})
        MainToolBar->addAction(Action(n));
    MainToolBar->addSeparator();
    for (const char *n : {"btnContact", "btnAbout"}) MainToolBar->addAction(Action(n));
    toolBarMenu_ = new QMenu(this);
    toolBarMenu_->addAction(Action("ShowButtonText1"));
    // The position arrives in the tool bar's own coordinates, while exec needs screen coordinates.
    connect(MainToolBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { toolBarMenu_->exec(MainToolBar->mapToGlobal(p)); });
    addToolBar(Qt::TopToolBarArea, MainToolBar);
    // Puts the address bar on a row of its own below the buttons.
    addToolBarBreak(Qt::TopToolBarArea);

    AddressBar = new QToolBar(this);
    AddressBar->setObjectName("plTool2");
    AddressBar->setMovable(false);
    AddressBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnTree = new QToolButton(AddressBar);
    btnTree->setObjectName("btnTree");
    btnTree->setCheckable(true);
    btnTree->setChecked(true);
    btnTree->setIcon(ThemeIcon({"view-list-tree", "folder"}, QStyle::SP_DirIcon));
    btnTree->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Caption(btnTree, "Tree");
    // The click has already flipped the button's check mark. TreePanelToggled then sets it from
    // the panel's real state, so the two cannot drift apart.
    connect(btnTree, &QToolButton::clicked, this, &TMainWnd::TreePanelToggled);
    AddressBar->addWidget(btnTree);
    AddressBar->addSeparator();
    lbRecent = new QLabel(AddressBar);
    lbRecent->setObjectName("lbRecent");
    Caption(lbRecent, "&Recent:");
    AddressBar->addWidget(lbRecent);
    recentBox_ = new QComboBox(AddressBar);
    recentBox_->setObjectName("ComboBox1");
    recentBox_->setMinimumContentsLength(30);
    // With this policy the width follows the minimum of 30 characters set above and not the
    // longest entry, so a long archive path does not widen the bar.
    recentBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // eventFilter watches for a mouse press on the box while it is empty.
    recentBox_->installEventFilter(this);
    // The '&' in "&Recent:" works as a shortcut to the box only through this link, since a label
    // takes no input itself.
    lbRecent->setBuddy(recentBox_);
    // activated comes only from the user's choice, so filling the box or changing its current
    // entry in code does not run RecentBoxChanged.
    connect(recentBox_, &QComboBox::activated, this, &TMainWnd::RecentBoxChanged);
    AddressBar->addWidget(recentBox_);
    ArchiveFolderButton = new QToolButton(AddressBar);
    ArchiveFolderButton->setObjectName("SpeedButton13");
    ArchiveFolderButton->setIcon(ThemeIcon({"folder-open", "system-file-manager"}, QStyle::SP_DirOpenIcon));
    Caption(ArchiveFolderButton, "Find the archive...");
    connect(ArchiveFolderButton, &QToolButton::clicked, this, &TMainWnd::OpenArchiveFolderClicked);
    AddressBar->addWidget(ArchiveFolderButton);
    UPPER = new QToolButton(AddressBar);
    UPPER->setObjectName("UPPER");
    UPPER->setIcon(ThemeIcon({"go-up"}, QStyle::SP_ArrowUp));
    UPPER->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    UPPER->setEnabled(false);
    Caption(UPPER, "&UPPER");
    connect(UPPER, &QToolButton::clicked, this, &TMainWnd::UPPERClick);
    AddressBar->addWidget(UPPER);
    AddressBar->addSeparator();
    lbPath = new QLabel(AddressBar);
    lbPath->setObjectName("lbPath");
    Caption(lbPath, "Path:");
    AddressBar->addWidget(lbPath);
    ArchiveSizeLabel = new QLabel(AddressBar);
    ArchiveSizeLabel->setObjectName("Label3");
    ArchiveSizeLabel->setMinimumWidth(120);
    // Plain text keeps Qt from reading characters such as '<' as markup.
    ArchiveSizeLabel->setTextFormat(Qt::PlainText);
    AddressBar->addWidget(ArchiveSizeLabel);
    addToolBar(Qt::TopToolBarArea, AddressBar);
}

void TMainWnd::BuildCentre() {
    sp = new QSplitter(Qt::Horizontal, this);
    sp->setObjectName("sp");
    // Dragging the divider cannot shrink the tree panel to nothing. It is hidden only through
    // TreePanelToggled, which also corrects the check marks.
    sp->setChildrenCollapsible(false);

    plTree = new QWidget(sp);
    plTree->setObjectName("plTree");
    plTree->setMinimumWidth(150);
    auto *treeLayout = new QVBoxLayout(plTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    auto *caption = new QWidget(plTree);
    auto *capLayout = new QHBoxLayout(caption);
    capLayout->setContentsMargins(4, 2, 2, 2);
    lbTreeCaption = new QLabel(caption);
    lbTreeCaption->setObjectName("lbTreeCaption");
    Caption(lbTreeCaption, "Folder Tree Panel");
    btnClosePanel = new QToolButton(caption);
    btnClosePanel->setObjectName("btnClosePanel");
    btnClosePanel->setAutoRaise(true);
    btnClosePanel->setIcon(ThemeIcon({"window-close"}, QStyle::SP_TitleBarCloseButton));
    Caption(btnClosePanel, "Close Panel");
    connect(btnClosePanel, &QToolButton::clicked, this, &TMainWnd::TreePanelToggled);
    capLayout->addWidget(lbTreeCaption, 1);
    capLayout->addWidget(btnClosePanel);
    treeLayout->addWidget(caption);
    folderTree_ = new QTreeWidget(plTree);
    folderTree_->setObjectName("TreeView1");
    folderTree_->setHeaderHidden(true);
    folderTree_->setIndentation(19);
    folderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderTree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Sends mouse moves without a pressed button too, which the focus rule in eventFilter depends
    // on. The events of a scrolling view arrive at its viewport, so the filter is installed there.
    folderTree_->setMouseTracking(true);
    folderTree_->viewport()->installEventFilter(this);
    // This signal also comes when code changes the current item, for example while the tree is
    // being cleared; closeEvent sets treeChanging_ around that.
    connect(folderTree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *cur, QTreeWidgetItem *) { FolderTreeChanged(cur); });
    treeLayout->addWidget(folderTree_, 1);

    fileList_ = new TFileList(sp);
    fileList_->setObjectName("ListView1");
    fileList_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scrolling view reports this position relative to its viewport, not to the whole widget, so
    // the viewport must do the conversion. Otherwise the menu would open too high by the height of
    // the header.
    connect(fileList_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { popupMenu_->exec(fileList_->viewport()->mapToGlobal(p)); });
    connect(fileList_->header(), &QHeaderView::sectionClicked, this, &TMainWnd::ColumnClick);
    connect(fileList_, &TFileList::SelectionListChanged, this, &TMainWnd::UpdateSelectionCommands);
    connect(fileList_, &TFileList::GoUpRequested, this, &TMainWnd::ListGoUp);
    connect(fileList_, &TFileList::RowDoubleClicked, this, &TMainWnd::ListDoubleClick);
    connect(fileList_, &TFileList::ViewRequested, this, &TMainWnd::ListView);
    QHeaderView *h = fileList_->header();
    // Folder rows are bold: the time column must hold a bold date.
    QFont bold = fileList_->font();
    bold.setBold(true);
    // At least 100 pixels, or the width of a bold date and time plus 14 for the margins when a
    // larger font needs more.
    const int timeWidth =
        std::max(100, QFontMetrics(bold).horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 14);
    // One width for each column, in the order of the captions in Recaption: Name, Ext, Size,
    // Packed, Ratio, Time, Type. A new column needs an entry in both tables.
    const int widths[lcCount] = {150, 50, 100, 100, 55, timeWidth, 100};
    for (int c = 0; c < lcCount; ++c) h->resizeSection(c, widths[c]);
    h->setMinimumSectionSize(40);

    // A child of the list rather than part of a layout, so it can lie over the rows. It starts
    // hidden.
    FillingLabel = new QLabel(fileList_);
    FillingLabel->setObjectName("a1");
    FillingLabel->setAlignment(Qt::AlignCenter);
    FillingLabel->setAutoFillBackground(true);
    FillingLabel->hide();

    sp->addWidget(plTree);
    sp->addWidget(fileList_);
    // When the window grows, the tree keeps its width and the list takes the extra room.
    sp->setStretchFactor(0, 0);
    sp->setStretchFactor(1, 1);
    // Together 800, the default width of the window.
    sp->setSizes({150, 650});
    setCentralWidget(sp);
}

void TMainWnd::BuildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(true);
    plAnimate = new QProgressBar(bar);
    plAnimate->setObjectName("plAnimate");
    // An empty range makes the bar a busy indicator that moves without a known end.
    plAnimate->setRange(0, 0);
    plAnimate->setTextVisible(false);
    plAnimate->setFixedSize(40, 14);
    plAnimate->hide();
    bar->addWidget(plAnimate);
    const int widths[6] = {80, 80, 120, 120, 80, 50};
    // The last panel has stretch 1 and takes the width left over; the others keep to their minimum
    // or the width of their text.
    for (int i = 0; i < 6; ++i) {
        panels_[i] = new QLabel(bar);
        panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        panels_[i]->setMinimumWidth(widths[i]);
        panels_[i]->setFrameShape(QFrame::StyledPanel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        panels_[i]->setTextFormat(Qt::PlainText);
        bar->addWidget(panels_[i], i == 5 ? 1 : 0);
    }
}

void TMainWnd::BuildLanguagesMenu() {
    auto &lang = kvarn::TLanguages::Instance();
    // names has the order of TLanguages::Files(), so i below is the index that Choose expects.
    const QStringList names = lang.Scan(kvarn::ProgramDir() + QStringLiteral("/Languages"));
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    QAction *english = Action("English1");
    group->addAction(english);
    mnLanguages->addAction(english);
    // English is already in the menu, so the separator before each item with (i + 1) divisible by
    // 5 makes groups of five: English with items 0 to 3, then items 4 to 8, and so on.
    for (int i = 0; i < names.size(); ++i) {
        auto *item = new QAction(names[i], this);
        item->setObjectName(QStringLiteral("Lan%1").arg(i + 1));
        item->setCheckable(true);
        group->addAction(item);
        // Qt menus have no columns: a separator stands for the column break.
        if ((i + 1) % 5 == 0) mnLanguages->addSeparator();
        mnLanguages->addAction(item);
        languageItems_.push_back(item);
        // i and item are captured by value, because both are gone or changed once the loop moves
        // on.
        connect(item, &QAction::triggered, this, [this, i, item] { LanClick(i, item); });
    }
}

void TMainWnd::LanClick(int index, QAction *item) {
    auto &lang = kvarn::TLanguages::Instance();
    // Menu texts may contain '&' as a mnemonic mark, which must go before the text is compared
    // with the plain language name.
    QString caption = item->text();
    caption.remove(QLatin1Char('&'));
    // The language names itself through the key "LanguageName", so a match means the clicked
    // language is already active and nothing needs loading or saving. In English the lookup would
    // just return the key, hence the test of Current().
    if (lang.Current() >= 0 && caption.compare(TranslateText("LanguageName"), Qt::CaseInsensitive) == 0) {
        item->setChecked(true);
        return;
    }
    // Qt has already moved the check mark to the clicked item. Choose is also false when the index
    // is the current one, and in both cases the mark goes to the language that is really active.
    if (!lang.Choose(index)) {
        // An unreadable file leaves the language as it was: so does the menu.
        const int cur = lang.Current();
        (cur >= 0 && cur < static_cast<int>(languageItems_.size()) ? languageItems_[static_cast<std::size_t>(cur)]
                                                                   : Action("English1"))
            ->setChecked(true);
        return;
    }
    item->setChecked(true);
    // Choose has re-captioned the windows by now, so only saving is left.
    SaveViewSettings();
}

void TMainWnd::EnglishClicked() {
    auto &lang = kvarn::TLanguages::Instance();
    Action("English1")->setChecked(true);
    // The mark is set before this test, so choosing English while it is active leaves it checked
    // and writes nothing to the store.
    if (lang.Current() == -1) return;
    lang.Choose(-1);
    SaveViewSettings();
}

void TMainWnd::SaveViewSettings() {
    // Empty for English. The sort state lives in lastSort_ and sortOrder_ and is copied into
    // settings_ only here, so code that needs the present values must use the members.
    settings_.LanguageFile = kvarn::TLanguages::Instance().CurrentFile();
    settings_.LastSort = lastSort_;
    settings_.SortOrder = sortOrder_;
    kvarn::SaveSettings(settings_);
}

void TMainWnd::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    // With the default font and mode 0 the list keeps the font Qt gave it.
    if (lang.FontMode != 0 || settings_.FontName != QLatin1String("System") || settings_.FontSize != 9) {
        const QFont f = lang.GlobalFont();
        fileList_->setFont(f);
        fileList_->header()->setFont(f);
        // Mode 1 changes the font only, so the texts are left as they are.
        if (lang.FontMode == 1) return;
    }
    typeCache_.clear();   // type names are shown translated
    // The captions are keys for the lookup, so each pass starts from the English text and not from
    // the one shown now. That makes it possible to switch from one language straight to another.
    for (const auto &[o, text] : captions_) {
        const QString t = TranslateText(QString::fromUtf8(text));
        // An action's text also changes in the menus and tool bar buttons that show it, so those
        // need no entry of their own.
        if (auto *a = qobject_cast<QAction *>(o))
            a->setText(t);
        else if (auto *m = qobject_cast<QMenu *>(o))
            m->setTitle(t);
        else if (auto *l = qobject_cast<QLabel *>(o))
            l->setText(t);
        else if (auto *b = qobject_cast<QToolButton *>(o)) {
            b->setText(t);
            // Works on a copy because remove changes the string. A tool tip would show the '&' as
            // a character.
            b->setToolTip(QString(t).remove(QLatin1Char('&')));
        }
    }
    static const char *const columns[lcCount] = {"Name", "Ext", "Size", "Packed", "Ratio", "Time", "Type"};
    auto *model = fileList_->Model();
    for (int c = 0; c < lcCount; ++c) {
        QString t = TranslateText(QString::fromLatin1(columns[c]));
        // Marks the sort column after translation, so the mark is not part of the lookup key.
        // Column 2 in descending order shows as "Size -" in English.
        if (c == lastSort_) t += sortOrder_ == 0 ? QStringLiteral(" +") : QStringLiteral(" -");
        model->SetCaption(c, t);
    }
    FillingLabel->setText(TranslateText("Filling the list..."));
    // A change of language while an archive is being read leaves the totals alone.
    if (!reading_) {
        ShowTotals();
        ShowLevelTotals();
    }
    if (archivePath_.isEmpty())
        SetCaption(TranslateText(kBaseCaption));
    else
        SetCaption(TranslateText(kBaseCaption) + QStringLiteral(" [") + archivePath_ + QLatin1Char(']'));
    // Repaints the visible rows so that they show the type names in the new language; typeCache_
    // was emptied above for the same reason.
    fileList_->viewport()->update();
}

void TMainWnd::SetCaption(const QString &caption) {
    setWindowTitle(caption);
    // Qt appends a display name that is set to the window title; an empty one keeps the title
    // exactly as given.
    QApplication::setApplicationDisplayName(QString());
    // The message boxes of this program take their title from here, so they follow the window's
    // caption.
    win32::SetApplicationTitle(caption.toStdString());
}

void TMainWnd::SetStatus(int panel, const QString &text) {
    // A panel number outside 0 to 5 is ignored, and StatusText gives an empty string for one.
    // ClearStatus makes no such check.
    if (panel >= 0 && panel < 6) panels_[panel]->setText(text);
}

void TMainWnd::ClearStatus(int from, int to) {
    // Both bounds are included and must lie within 0 to 5.
    for (int i = from; i <= to; ++i) panels_[i]->clear();
    // The last panel was cleared with the rest, so level_ no longer describes what is shown.
    if (to >= 5) level_.Valid = false;
}

QString TMainWnd::StatusText(int panel) const {
    return panel >= 0 && panel < 6 ? panels_[panel]->text() : QString();
}

// ---------------------------------------------------------------------------
// Command enabling

void TMainWnd::EnableArchiveCommands() {
    // btnDelete and btnEmail are not in this list because they depend on the selection;
    // UpdateSelectionCommands sets them.
    for (const char *n : {"Archiveproperties1", "btnExtract", "btnFind", "pmView", "Closearchive1",
                          "pmClose", "pmAddToThis", "Selectall1", "SelectNone1", "Invertselection1",
                          "ExtractSelected1", "ExtractUnselected1", "ExtractAll1", "FavoriteAdd1",
                          "pmSelectAll", "pmSelectNone", "pmInvert"})
        Action(n)->setEnabled(true);
    mnArchive->setEnabled(true);
    mnSelection->setEnabled(true);
    mnExtract->setEnabled(true);
    // These two need selected files, so they start disabled and wait for the next change of the
    // selection.
    Action("pmDeleteSelected")->setEnabled(false);
    Action("pmExtractTo")->setEnabled(false);
    // A self-extractor is offered for ZIP archives only.
    const bool zip = VovOR1.ArcType() == atZip;
    Action("CreateSFX1")->setEnabled(zip);
    Action("btnSFX")->setEnabled(zip);
}

void TMainWnd::DisableArchiveCommands() {
    for (const char *n : {"Archiveproperties1", "btnExtract", "btnFind", "pmView", "Closearchive1",
                          "pmClose", "pmAddToThis", "Selectall1", "SelectNone1", "Invertselection1",
                          "ExtractSelected1", "ExtractUnselected1", "ExtractAll1", "FavoriteAdd1",
                          "pmSelectAll", "pmSelectNone", "pmInvert", "pmDeleteSelected",
                          "pmExtractTo", "CreateSFX1", "btnSFX", "btnDelete", "btnEmail"})
        Action(n)->setEnabled(false);
    mnArchive->setEnabled(false);
    mnSelection->setEnabled(false);
    mnExtract->setEnabled(false);
}

void TMainWnd::UpdateSelectionCommands() {
    const bool any = !fileList_->Selection().isEmpty();
    // Deleting from the tool bar also needs an archive type that passes IsArcCompressable, not
    // just a selection.
    Action("btnDelete")->setEnabled(any && IsArcCompressable(VovOR1.ArcType()));
    Action("btnEmail")->setEnabled(any);
    Action("pmDeleteSelected")->setEnabled(any);
    Action("pmExtractTo")->setEnabled(any);
    // Runs on each change of the selection, so the totals in the status bar follow it.
    ShowLevelTotals();
}

// ---------------------------------------------------------------------------
// Panels and bars

void TMainWnd::TreePanelToggled() {
    // Goes by the panel's real state and not by a check mark, because the menu item, btnTree and
    // the panel's close button all come here and only the first two have a mark.
    const bool visible = plTree->isVisible();
    plTree->setVisible(!visible);
    // A splitter 800 wide gives the tree 150 and the list 650. In a very narrow window the list
    // still asks for 100, so it never gets a zero or negative size.
    if (!visible) sp->setSizes({150, std::max(100, sp->width() - 150)});
    Action("TreePanel1")->setChecked(!visible);
    btnTree->setChecked(!visible);
}

void TMainWnd::ToolbarToggled() {
    // Both bars follow the main one, so they are shown and hidden together.
    const bool visible = !MainToolBar->isVisible();
    MainToolBar->setVisible(visible);
    AddressBar->setVisible(visible);
    Action("Toolbar2")->setChecked(visible);
}

void TMainWnd::ButtonTextToggled() {
    // The style itself is the stored state: any style other than text under the icon switches the
    // texts on.
    const bool text = MainToolBar->toolButtonStyle() != Qt::ToolButtonTextUnderIcon;
    MainToolBar->setToolButtonStyle(text ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    MainToolBar->setIconSize(QSize(30, 30));
    Action("ShowButtonText1")->setChecked(text);
}

// ---------------------------------------------------------------------------
// Showing and closing

void TMainWnd::showEvent(QShowEvent *e) {
    QMainWindow::showEvent(e);
    // Show events come again when the window is hidden and shown; the archive from the command
    // line must be opened only once.
    if (shownOnce_) return;
    shownOnce_ = true;
    kvarn::TLanguages::Instance().FontMode = 0;
    // After one of the mode switches the archive is not opened here; ArchiveArg is filled only
    // when no switch was given.
    if (!cmd_.SwitchGiven && !cmd_.ArchiveArg.isEmpty()) {
        const QString arg = cmd_.ArchiveArg;
        // Queued so that the show event ends first: opening reads the archive and may ask
        // questions over the window. The path is captured by value because it is used after this
        // function returns.
        QMetaObject::invokeMethod(this, [this, arg] { OpenArchiveFile(arg); }, Qt::QueuedConnection);
    }
}

void TMainWnd::ExitClicked() {
    // While the comment window is open, the first Exit only hides it; the second closes the
    // program.
    if (commentForm_->isVisible()) {
        commentForm_->hide();
        return;
    }
    // Reading can be cancelled, so it does not hold up quitting. Any other running work does, and
    // Exit then does nothing.
    if (!busy_ || reading_) {
        cancelRequest_ = true;
        close();
    }
}

void TMainWnd::closeEvent(QCloseEvent *e) {
    // The thread must have ended before the list and the tree are taken apart below.
    if (arcRead_) {
        cancelRequest_ = true;
        WaitForReadThread();
    }
    SaveViewSettings();
    kvarn::SaveWindowPlace(*this);
    commentForm_->hide();
    fileList_->ClearSelectionList();
    fileList_->Model()->Clear();
    // These point into the tree that is released below, so they are cleared first.
    currentLevel_ = enteredEmpty_ = nullptr;
    // Clearing the tree view changes its current item and so calls FolderTreeChanged; the flag
    // marks the change as not made by the user.
    treeChanging_ = true;
    folderTree_->clear();
    treeChanging_ = false;
    tree_.reset();
    e->accept();
}

void TMainWnd::dragEnterEvent(QDragEnterEvent *e) {
    // Any URL is let in here; dropEvent decides which of them are local files.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TMainWnd::dropEvent(QDropEvent *e) {
    QStringList files;
    for (const QUrl &u : e->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    // A drop with only links to the web has no local file and is left unaccepted.
    if (files.isEmpty()) return;
    e->acceptProposedAction();
    // Opening reads the archive and may ask questions: not inside the drop.
    QMetaObject::invokeMethod(this, [this, files] { DropFiles(files); }, Qt::QueuedConnection);
}

void TMainWnd::DropFiles(const QStringList &files) {
    if (files.isEmpty()) return;
    // A temporary component decides the type of the first file.
    TRegisterVovOR probe;
    // Setting the file on a separate object leaves VovOR1, and with it the archive now open,
    // untouched.
    probe.SetArchiveFile(win32::ToInsidePath(files.first().toStdString()));
    // The archive types start at atAce in this order. A single file of such a type is opened,
    // while two archives dropped together go to the add dialog.
    if (files.size() == 1 && probe.ArcType() >= atAce) OpenArchiveFile(files.first());
    // Otherwise the files are for the add dialog.
    else addFlow_->NewAdd(files);
}

bool TMainWnd::eventFilter(QObject *watched, QEvent *e) {
    // With no recent archive the drop-down would be empty, so a press asks for an archive instead.
    // Returning true keeps the box from seeing the press.
    if (watched == recentBox_ && e->type() == QEvent::MouseButtonPress && recentBox_->count() == 0) {
        OpenArchiveClicked();
        return true;
    }
    // Pointing at the tree gives it the focus, so that keys and the wheel work there, but only in
    // the active window. folderTree_ is tested because recentBox_ gets this filter before the tree
    // is made.
    if (folderTree_ && watched == folderTree_->viewport() && e->type() == QEvent::MouseMove && isActiveWindow() &&
        !folderTree_->hasFocus())
        folderTree_->setFocus(Qt::MouseFocusReason);
    return QMainWindow::eventFilter(watched, e);
}

void TMainWnd::FindInArchivesClicked() {
    // Made on first use and then kept, so the dialog is the same one at the next call. The window
    // owns it as its parent.
    if (!findDlg_) {
        findDlg_ = new TDlgFind(this);
        findDlg_->OnOpenHit = [this](const QString &archive, const QString &folder) {
            OpenArchiveAt(archive, folder);
        };
    }
    // With an archive open, the search starts from its folder on each call; otherwise the dialog
    // keeps the folder it had.
    if (!archivePath_.isEmpty()) findDlg_->SetFolder(QFileInfo(archivePath_).absolutePath());
    // show returns at once, so the main window can be used, and a hit opened in it, while the
    // dialog stays up.
    findDlg_->show();
    findDlg_->raise();
}

void TMainWnd::OpenArchiveAt(const QString &path, const QString &folder) {
    // OpenArchiveFile takes only the path, so the folder to show is left in the member and must be
    // set before the call.
    openAtFolder_ = folder;
    OpenArchiveFile(path);
}
