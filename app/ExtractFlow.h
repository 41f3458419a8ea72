// The extraction workflow of the main window: the Extract commands, the
// "Extract to" dialog and its answers, viewing one entry, dragging entries
// out; and the Favorites, History and Options menus and dialog.
//
// An extraction runs on a TExtractThread; the extractor's questions (file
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
class TDlgOptions;
class TDlgOverwrite;
class TDlgPassword;
class TDlgWait;
class TExtractThread;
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
    void SpeedButton4Click();               // toolbar Extract: the dialog's current options
    void Extractselectedfilesto1Click();    // also the list's "Extract to..."
    void Extractunselectedfilesto1Click();
    void Extractallfilesto1Click();
    void View2Click();                      // the hot row: a folder is entered, a file viewed
    void ActivateRow(int row);
    void ViewEntry(CPathTree *node);
    void DragOut();
    void Add1Click();                       // Favorite > Add
    void Clear1Click();                     // Favorite > Forget'em
    void Clear2Click();                     // History > Forget'em
    void OpenFavorite(const QString &path);
    void OpenHistory(const QString &folder);
    void OptionsClick();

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
    void OpenViewed(const QString &file);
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
    void Timer1Timer();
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
    QTimer *Timer1 = nullptr;
    TExtractThread *thread_ = nullptr;
    int elapsed_ = 0;
    bool running_ = false;
    bool viewMode_ = false;
    std::atomic<bool> cancelRequest_{false};
    std::atomic<int> pendingProgress_{-1};   // file << 8 | archive, not yet shown
    QString viewFolder_;
};
