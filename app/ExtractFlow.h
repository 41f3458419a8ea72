// The extraction workflow of the main window: the Extract commands, the
// "Extract to" dialog and its answers, viewing one entry, dragging entries
// out; and the Favorites and History menus.
//
// An extraction runs on a TWorkerThread; the extractor's questions (file
// exists, password, next volume, nested TAR, errors) are asked on the
// window's thread while the thread waits, and progress is posted to the
// progress dialog. Cancel is a request the thread turns into the
// extractor's cancel at its next progress event.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/duvBase.h"

class QTimer;
class TDlgExtract;
class TDlgExtractTo;
class TDlgOverwrite;
class TDlgPassword;
class TDlgWait;
class TWorkerThread;
class TMainWnd;
class TMruMenu;
struct CPathTree;

class TExtractFlow : public QObject {
    Q_OBJECT
public:
    explicit TExtractFlow(TMainWnd &wnd);
    ~TExtractFlow() override;

    // Connects the window's actions of this workflow.
    void Wire();

    // --- commands --------------------------------------------------------------
    void ExtractClicked();              // toolbar Extract: the dialog's current options
    void ExtractSelectedClicked();      // also the list's "Extract to..."
    void ExtractUnselectedClicked();
    void ExtractAllClicked();
    void ViewClicked();                 // the hot row: a folder is entered, a file viewed
    void ActivateRow(int row);
    void ViewEntry(CPathTree *node);
    void DragOut();
    void AddFavoriteClicked();          // Favorite > Add
    void ForgetFavoritesClicked();      // Favorite > Forget'em
    void ForgetHistoryClicked();        // History > Forget'em
    void OpenFavorite(const QString &path);
    void OpenHistory(const QString &folder);

    // --- state and parts (for the window and for tests) -------------------------
    bool Running() const { return running_; }
    bool ViewMode() const { return viewMode_; }
    TUnBase *Extractor() const { return extractor_.get(); }
    TDlgExtractTo *ExtractTo() const { return dlgExtractTo_; }
    TDlgOverwrite *Overwrite() const { return dlgOverwrite_; }
    TDlgPassword *PasswordDialog() const { return dlgPassword_; }
    TDlgExtract *Progress() const { return dlgExtract_; }
    TDlgWait *Wait() const { return dlgWait_; }
    TMruMenu *Favorites() const { return favorites_; }
    TMruMenu *History() const { return history_; }
    // The folder the last view extracted into (a new one per view).
    const QString &ViewFolder() const { return viewFolder_; }
    int ElapsedSeconds() const { return elapsed_; }

    // Extract with the prepared FileSpec and target, without the dialog
    // (the drag-out, and the command line's extract without dialog).
    bool SkipDialog = false;
    bool ShowFolderAllowed = true;
    // Started with the extract switch that shows no dialog.
    bool NoExtractDialog = false;

    // How a viewed file is opened; tests replace them. RunProgram starts a
    // program with its arguments (no shell); HasAssociation says whether the
    // desktop has a program for the file.
    std::function<bool(const QString &program, const QStringList &args)> RunProgram;
    std::function<bool(const QString &file)> HasAssociation;
    // Starts the drag of the prepared data; answers whether a drop took it.
    std::function<bool(class QMimeData *data)> StartDrag;
    // Extracts for a drop that asks for the data: into a new temporary
    // folder; answers the files and folders to hand over (outside paths).
    QStringList ExtractForDrop(const QStringList &fileSpec);

private:
    bool ChooseExtractor();
    bool SelectionToFileSpec();
    void AddNodePaths(CPathTree *node);
    void RunExtraction();
    void EndOfExtraction();
    bool OpenViewed(const QString &file);   // false (and said why) when nothing opened it
    QString MakeViewFolder() const;
    void DropViewFolder();

    // Extractor events (on the thread) and their answers (on the window's thread).
    void OnFileExists(const std::string &fileName, std::string &newName, TOverwriteMode &mode);
    void OnGetPassword(std::string &password, bool &tryAgain);
    void OnError(const std::string &fileName, const std::string &extendedMsg,
                 const std::string &volumeId, std::int32_t code);
    void OnProgress(std::uint8_t byFile, std::uint8_t byArchive);
    void OnBegin(const std::string &name, std::int32_t count);
    void OnNestedTar(const std::string &fileName, bool &doUnTar);
    void OnNextVolume(std::string &volumeName, bool exists, bool &cancel);
    bool DeleteExisting(const std::string &name);
    void ElapsedTick();
    // Runs f on the window's thread, the elapsed time stopped meanwhile.
    void Ask(const std::function<void()> &f);

    TMainWnd &wnd_;
    std::unique_ptr<TUnBase> extractor_;
    TDlgExtractTo *dlgExtractTo_ = nullptr;
    TDlgOverwrite *dlgOverwrite_ = nullptr;
    TDlgPassword *dlgPassword_ = nullptr;
    TDlgExtract *dlgExtract_ = nullptr;
    TDlgWait *dlgWait_ = nullptr;
    TMruMenu *favorites_ = nullptr;
    TMruMenu *history_ = nullptr;
    QTimer *ElapsedTimer = nullptr;
    TWorkerThread *thread_ = nullptr;
    int elapsed_ = 0;
    bool running_ = false;
    bool viewMode_ = false;
    // The overwrite dialog's "Apply to all" answer, for the run under way.
    enum class TRunAnswer { None, Overwrite, Skip };
    TRunAnswer runAnswer_ = TRunAnswer::None;
    std::atomic<bool> cancelRequest_{false};
    std::atomic<int> pendingProgress_{-1};   // file << 8 | archive, not yet shown
    QString viewFolder_;
};
