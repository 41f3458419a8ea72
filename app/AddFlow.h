// The adding workflow of the main window: New/Add with its dialogs, the
// writers' questions and progress, Delete, Create SFX.
//
// A writer runs on a TWorkerThread while the progress dialog's loop keeps the
// window responsive; the writer's questions are asked on the window's thread
// through blocking queued calls, its progress is posted. The writer itself
// rewrites through a temporary file, so a cancelled or failed run leaves the
// user's archive as it was.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/core/duvBase.h"

class TMainWnd;
class TWorkerThread;
class TDlgAdd;
class TDlgAdding;
struct CPathTree;

class TAddFlow : public QObject {
    Q_OBJECT
public:
    explicit TAddFlow(TMainWnd &wnd);
    ~TAddFlow() override;

    // Connects the window's actions of this workflow.
    void Wire();

    // --- New/Add, Delete, Create SFX ------------------------------------------------------
    // New/Add ("SpeedButton1Click"); `dropped`: files dropped on the window for this run.
    void NewAdd(const QStringList &dropped = {});
    // Configures the writer of the dialog's type and runs it (progress dialog).
    void RunAdding();
    // Deletes the selected entries of the open archive after the confirmation.
    void DeleteSelected();
    // Create SFX of the open ZIP archive, with its questions; true when built.
    bool MakeSfxFromCurrent();

    // --- pieces, public for tests -------------------------------------------------------------
    // The archive file a run writes: Name with the type's extension appended
    // when it has none or another one (outside form, absolute).
    static QString ArchiveFileFor(const QString &name, int typeIndex);
    // The writer for a type index of the dialog, or nullptr when none exists yet.
    static std::unique_ptr<TCompBase> WriterFor(int typeIndex);
    // The stored names (inside form) of the selected entries, folders with
    // every entry below them.
    static QStringList SelectionNames(const QList<CPathTree *> &selection);

    TDlgAdd &AddDialog();
    TDlgAdding &AddingDialog();
    // The writer of the run in progress (nullptr between runs).
    TCompBase *CurrentWriter() const { return writer_.get(); }
    bool Running() const { return thread_ != nullptr; }
    // What the last run did: files packed or entries deleted, and whether it
    // was cancelled or raised an error.
    int LastCount() const { return lastCount_; }
    bool LastCancelled() const { return lastCancelled_; }
    bool LastFailed() const { return lastFailed_; }

    // Where the self-extractor stub is looked for; empty: the program's folder.
    QString SfxStubDir;

private:
    // Runs `writer` on the thread with the progress dialog; the end handler
    // runs on the window's thread once it has finished.
    void StartWriter(std::unique_ptr<TCompBase> writer, const QString &title,
                     const std::function<void()> &onEnd);
    void WireWriterEvents(TCompBase &w);
    void EndOfAdding();
    void CancelClick();
    void ProgressPosted();
    bool BuildSfx(const QString &archive, bool ask, QString &target);
    QString CurrentArchive() const;

    TMainWnd &wnd_;
    TDlgAdd *dlgAdd_ = nullptr;
    TDlgAdding *dlgAdding_ = nullptr;
    std::unique_ptr<TCompBase> writer_;
    std::unique_ptr<TCompBase> spent_;   // the writer of the run that ended last
    TWorkerThread *thread_ = nullptr;
    std::function<void()> onEnd_;
    int lastCount_ = 0;
    bool lastCancelled_ = false;
    bool lastFailed_ = false;
    bool cancelled_ = false;
    // Progress of the thread, posted to the window's thread at most once at a time.
    std::atomic<int> byFile_{0}, byArchive_{0};
    std::atomic<bool> progressPosted_{false};
    std::mutex currentLock_;
    QString currentName_;
    std::int64_t currentCount_ = 0;
    // The run's options the end handler needs.
    QString runArchive_;
    bool runSfx_ = false;
    bool runEncrypted_ = false;
};
