// The archiver's main window: tool bars, the folder tree, the file list, the
// status bar, the menus; it owns the engine components and the state of the
// one open archive (its entry tree, the level shown, the sort order).
//
// The unit spreads over MainWnd.cpp (building the window, menus, languages,
// command enabling, closing), MainWnd_Read.cpp (opening and reading on the
// TWorkerThread, the listing component's events), MainWnd_List.cpp
// (filling and sorting the list, icons and type names) and MainWnd_Nav.cpp
// (entering folders, going up, the path display, the Recent box).
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/KvarnSrc.h"
#include "app/PathTree.h"
#include "app/SizeText.h"
#include "engine/listing/duvVovOR.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TAddFlow;
class TArchiveFileCmds;
class TWorkerThread;
class TExtractFlow;
class TCommentForm;
class TFileList;
struct TListRow;

class TMainWnd : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainWnd(const kvarn::TCommandLine &cmd, QWidget *parent = nullptr);
    ~TMainWnd() override;

    static constexpr const char *kBaseCaption = "Halbrook SorvaneZIP 2.0";

    // --- opening, reading, closing -----------------------------------------
    // path: the outside form ("/home/ann/a.zip").
    void OpenArchiveFile(const QString &path);
    // Opens the archive and, once it is read, enters the folder ('\' separators; empty: the top).
    void OpenArchiveAt(const QString &path, const QString &folder);
    void FindInArchivesClicked();
    void OpenArchiveClicked();
    void CloseArchiveClicked();
    // Files dropped on the window (outside paths): one archive opens.
    void DropFiles(const QStringList &files);
    void ExitClicked();
    // Picks a file for the Open and "Find a volume..." dialogs; tests replace it.
    std::function<QString(const QString &title, const QString &filter, const QString &proposed)>
        PickFile;

    // --- the list and navigation -------------------------------------------
    void FillList();
    void EnterFolder(CPathTree *node);
    // Enters the folder of that stored path below root when it exists.
    void EnterStoredFolder(CPathTree *root, const QString &folder);
    void GoUp();
    void ShowPath();
    void AddRecent(const QString &path);
    void UPPERClick();
    void ColumnClick(int column);
    void SelectAllClicked();
    void SelectNoneClicked();
    void InvertSelectionClicked();
    void TreePanelToggled();
    void ToolbarToggled();
    void ButtonTextToggled();
    // A small icon and the type text of an entry path (a folder ends with '\').
    QIcon EntryIconAndType(const QString &name, QString &type);
    // -1 when no column is sorted.
    int LastSort() const { return lastSort_; }
    int SortOrder() const { return sortOrder_; }

    // --- command enabling --------------------------------------------------
    void EnableArchiveCommands();
    void DisableArchiveCommands();
    void UpdateSelectionCommands();

    // --- state (for the other parts of the application and for tests) --------
    bool Busy() const { return busy_; }
    bool Reading() const { return reading_; }
    bool ListValid() const { return listValid_; }
    const QString &ArchivePath() const { return archivePath_; }
    TPathTree *Tree() const { return tree_.get(); }
    CPathTree *CurrentLevel() const { return currentLevel_; }
    CPathTree *EnteredEmptyFolder() const { return enteredEmpty_; }
    std::int32_t ArchiveFileCount() const { return fileCount_; }
    // Packed size of the whole archive as a percentage of the original.
    int TotalRatio() const { return kvarn::RatioPercent(totalPacked_, totalUnpacked_); }
    QString StatusText(int panel) const;
    TFileList *FileList() const { return fileList_; }
    QTreeWidget *FolderTree() const { return folderTree_; }
    QComboBox *RecentBox() const { return recentBox_; }
    TCommentForm *CommentWindow() const { return commentForm_; }
    QAction *Action(const QString &objectName) const;
    // Whether the last FillList showed the "filling" animation over the list.
    bool LastFillAnimated() const { return lastFillAnimated_; }
    void SetReopen(bool on) { reopen_ = on; }
    void RequestCancel() { cancelRequest_ = true; }

    TVovOR VovOR1;

    // --- the workflows (ExtractFlow.cpp, AddFlow.cpp, ArchiveFileCmds.cpp) --------
    TExtractFlow *ExtractFlow() const { return extractFlow_; }
    TAddFlow *AddFlow() const { return addFlow_; }
    TArchiveFileCmds *ArchiveCmds() const { return archiveCmds_; }
    // The settings the window loaded; the options dialog changes them.
    kvarn::TSettings &Settings() { return settings_; }
    // Marks the window busy while a writer runs.
    void SetBusy(bool on) { busy_ = on; }

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // Building (MainWnd.cpp).
    void BuildActions();
    void BuildMenus();
    void BuildToolBars();
    void BuildCentre();
    void BuildStatusBar();
    void BuildLanguagesMenu();
    void WireComponents();
    void Recaption();
    void SetStatus(int panel, const QString &text);
    void ClearStatus(int from, int to);
    void SaveViewSettings();
    void SetCaption(const QString &caption);
    QAction *MakeAction(const char *name, const char *text, const QKeySequence &key = {});
    void Caption(QObject *o, const char *text);
    void LanClick(int index, QAction *item);
    void EnglishClicked();

    // Reading (MainWnd_Read.cpp).
    void StartReading();
    void ReadBody();
    void EndOfReading();
    void AddTreeItems(const std::vector<CPathTree *> &folders);
    void FlushFolders();
    void VovOR1Read();
    void ZipFileView1Totals(std::int64_t unpackSize, std::int32_t numFiles, std::int32_t ratio,
                            std::int64_t packSize);
    void ShowTotals();
    void VovOR1Error(const std::string &fileName, const std::string &extendedMsg,
                     const std::string &volumeId, std::int32_t code);
    void VovOR1CorruptZipHeader(bool &cancel);
    bool AskDisk(const QString &text);
    void NextVolume(std::string &volumeName, bool exists, bool &cancel);
    void WaitForReadThread();

    // List (MainWnd_List.cpp).
    int CompareRows(const TListRow &a, const TListRow &b, int column) const;
    void SortList(int column);
    void SetStatusTotals(int files, int folders, std::uint64_t unpacked, std::uint64_t packed);
    // The last panel: the shown level's totals, and how many entries are selected.
    void ShowLevelTotals();

    // Navigation (MainWnd_Nav.cpp).
    void SelectTreeItem(CPathTree *node);
    void FolderTreeChanged(QTreeWidgetItem *item);
    void RecentBoxChanged(int index);
    void OpenArchiveFolderClicked();
    void ListDoubleClick(int row);
    void ListGoUp();
    void ListView(int row);

    // --- widgets (named as the controls) -------------------------------------
    QToolBar *MainToolBar = nullptr;
    QToolBar *AddressBar = nullptr;
    QToolButton *btnTree = nullptr;
    QLabel *lbRecent = nullptr;
    QComboBox *recentBox_ = nullptr;
    QToolButton *ArchiveFolderButton = nullptr;
    QToolButton *UPPER = nullptr;
    QLabel *lbPath = nullptr;
    QLabel *ArchiveSizeLabel = nullptr;
    QWidget *plTree = nullptr;
    QLabel *lbTreeCaption = nullptr;
    QToolButton *btnClosePanel = nullptr;
    QTreeWidget *folderTree_ = nullptr;
    QSplitter *sp = nullptr;
    TFileList *fileList_ = nullptr;
    QLabel *FillingLabel = nullptr;
    QProgressBar *plAnimate = nullptr;
    QLabel *panels_[6] = {};
    QMenu *popupMenu_ = nullptr;
    QMenu *toolBarMenu_ = nullptr;
    QMenu *mnLanguages = nullptr;
    QMenu *mnArchive = nullptr;
    QMenu *mnSelection = nullptr;
    QMenu *mnExtract = nullptr;
    TCommentForm *commentForm_ = nullptr;
    TExtractFlow *extractFlow_ = nullptr;   // owned as a child object
    TAddFlow *addFlow_ = nullptr;
    TArchiveFileCmds *archiveCmds_ = nullptr;

    // Actions by control name; the tool buttons share them where the command is one.
    QHash<QString, QAction *> actions_;
    std::vector<QAction *> languageItems_;
    // English texts of every captioned object, for the re-caption routine.
    std::vector<std::pair<QObject *, const char *>> captions_;

    // --- state -----------------------------------------------------------------------
    kvarn::TCommandLine cmd_;
    kvarn::TSettings settings_;
    std::unique_ptr<TPathTree> tree_;
    CPathTree *currentLevel_ = nullptr;
    CPathTree *enteredEmpty_ = nullptr;
    bool listValid_ = false;
    bool busy_ = false;
    bool reading_ = false;
    bool viewMode_ = false;
    bool reopen_ = false;
    std::atomic<bool> cancelRequest_{false};
    bool treeChanging_ = false;
    bool lastFillAnimated_ = false;
    bool shownOnce_ = false;
    int lastSort_ = -1;
    int sortOrder_ = 0;
    QString openAtFolder_;      // the folder OpenArchiveAt enters when the reading ends
    class TDlgFind *findDlg_ = nullptr;
    QString archivePath_;       // outside form; empty when none is open
    QString rootName_;
    std::int32_t fileCount_ = 0;
    std::uint64_t totalUnpacked_ = 0, totalPacked_ = 0;
    struct {
        int Files = 0, Folders = 0;
        std::uint64_t Unpacked = 0, Packed = 0;
        bool Valid = false;
    } level_;
    TWorkerThread *arcRead_ = nullptr;
    int languageId_ = -1;
    QIcon folderIcon_, folderOpenIcon_;
    QString folderType_;
    QHash<QString, QPair<QIcon, QString>> typeCache_;   // lower-case extension -> icon, type

    // Reading thread only.
    std::vector<CPathTree *> pendingFolders_;
    std::atomic<int> statusCount_{0};
    std::atomic<bool> statusPosted_{false};
    QElapsedTimer statusClock_;
};
