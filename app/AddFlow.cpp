// The adding workflow of the main window: New/Add, Delete, Create SFX.
#include "app/AddFlow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "app/AddAdvSrc.h"
#include "app/AddSrc.h"
#include "app/AddingSrc.h"
#include "app/FileList.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "app/PathTree.h"
#include "app/SizeText.h"
#include "app/UiHelpers.h"
#include "app/WorkerThread.h"
#include "engine/core/Err_msgs.h"
#include "engine/listing/duvFormats.h"
#include "engine/listing/duvWriters.h"
#include "engine/zip/duvMakeSFX.h"
#include "engine/zip/duvZip.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;
using namespace ui;

namespace {

// The add dialog's type index for an open archive's type; -1: none.
int TypeIndexOf(TArcType t) {
    if (t == atZipMV) return -1;   // a spanned set is never added to: a new archive is proposed
    // A type without a format entry also gives -1, and NewAdd then proposes a new ZIP instead of
    // the open archive.
    const TFormat *f = FormatOf(t);
    return f ? f->add.slot : -1;
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// st_mode of a file or folder being added (engine name): type and
// permission bits; 0 (the DOS form) for anything else or a name gone.
std::uint32_t UnixModeOf(const std::string &sourceName) {
    const QFileInfo info(Outside(sourceName));
    if (!info.exists() || (!info.isFile() && !info.isDir())) return 0;
    static const std::pair<QFileDevice::Permission, std::uint32_t> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01}};
    // The type bits come first and the permissions are added to them: a folder with rwxr-xr-x
    // gives 0040755, a regular file with rw-r--r-- gives 0100644.
    std::uint32_t mode = info.isDir() ? 0040000 : 0100000;
    const QFileDevice::Permissions p = info.permissions();
    for (const auto &[perm, bit] : bits)
        if (p & perm) mode |= bit;
    return mode;
}

} // namespace

TAddFlow::TAddFlow(TMainWnd &wnd) : QObject(&wnd), wnd_(wnd) {}

TAddFlow::~TAddFlow() {
    // A run still going when the window goes: stop it and let it end, its
    // questions answered on this thread meanwhile.
    if (thread_) {
        if (writer_) writer_->SetCancel(true);
        while (!thread_->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        thread_->wait();
    }
}

// To be called once: a second call would connect everything again, and each click would then start
// its command twice.
void TAddFlow::Wire() {
    auto on = [this](const char *name, void (TAddFlow::*slot)()) {
        connect(wnd_.Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    // NewAdd takes a list of dropped files, so it does not fit the slot type of the helper above.
    // The lambda calls it with the default empty list.
    for (const char *n : {"NewAdd1", "btnNewAdd", "pmAddToThis"})
        connect(wnd_.Action(QString::fromLatin1(n)), &QAction::triggered, this, [this] { NewAdd(); });
    on("pmDeleteSelected", &TAddFlow::DeleteSelected);
    on("btnDelete", &TAddFlow::DeleteSelected);
    // MakeSfxFromCurrent returns a bool and so needs a lambda too; the result is of no use to a
    // menu action and is dropped.
    connect(wnd_.Action("CreateSFX1"), &QAction::triggered, this, [this] { MakeSfxFromCurrent(); });
    connect(wnd_.Action("btnSFX"), &QAction::triggered, this, [this] { MakeSfxFromCurrent(); });
}

// Created on first use and then kept, so RunAdding reads its options from the same dialog that
// NewAdd has just shown.
TDlgAdd &TAddFlow::AddDialog() {
    if (!dlgAdd_) dlgAdd_ = new TDlgAdd(&wnd_);
    return *dlgAdd_;
}

TDlgAdding &TAddFlow::AddingDialog() {
    if (!dlgAdding_) {
        dlgAdding_ = new TDlgAdding(&wnd_);
        // Connected only when the dialog is created. Connecting on each call would make one Cancel
        // click ask its question several times.
        connect(dlgAdding_, &TDlgAdding::CancelRequested, this, &TAddFlow::CancelClick);
    }
    return *dlgAdding_;
}

QString TAddFlow::CurrentArchive() const { return wnd_.ArchivePath(); }

// ---------------------------------------------------------------------------
// Pieces

QString TAddFlow::ArchiveFileFor(const QString &name, int typeIndex) {
    // An index outside the dialog's range is pulled to the nearest end. If that slot has no
    // format, the extension is empty and the name stays as given.
    const TFormat *f = FormatAtAddSlot(std::clamp(typeIndex, 0, TDlgAdd::tiCount - 1));
    const QString ext = QString::fromLatin1(f ? f->add.extension : "");
    QString file = QFileInfo(name).absoluteFilePath();
    // Only the last path component is searched for a dot, so a dot in a folder's name is not taken
    // for an extension.
    const QString base = QFileInfo(file).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // The stored extension includes its dot. With ".zip", "photos.old" becomes "photos.old.zip",
    // while "photos.ZIP" is kept because case is ignored.
    if (dot < 0 || base.mid(dot).compare(ext, Qt::CaseInsensitive) != 0) file += ext;
    return file;
}

std::unique_ptr<TCompBase> TAddFlow::WriterFor(int typeIndex) {
    const TFormat *f = FormatAtAddSlot(typeIndex);
    // Both an unknown slot and a format that cannot be written end in a null writer. The cast
    // below accepts null, so callers need only the one check on the result.
    std::unique_ptr<TCompBase> w = f && CanWrite(*f) ? f->writer() : nullptr;
    // New ZIP entries keep their Unix permissions, as zip does here.
    if (auto *zip = dynamic_cast<TZip *>(w.get())) zip->OnGetUnixMode = UnixModeOf;
    return w;
}

QStringList TAddFlow::SelectionNames(const QList<CPathTree *> &selection) {
    QStringList out;
    // Walks the tree depth first, each folder's own name before the names below it. It is a
    // std::function so that the lambda can call itself.
    std::function<void(const CPathTree *)> below = [&](const CPathTree *node) {
        for (const CPathTree *c = node->FirstChild; c; c = c->Next) {
            out << c->InnerPath();
            if (c->IsFolder()) below(c);
        }
    };
    for (const CPathTree *node : selection) {
        if (!TPathTree::IsValid(node)) continue;
        out << node->InnerPath();
        if (node->IsFolder()) below(node);
    }
    // A folder selected together with an entry inside it yields that entry twice: "docs" and
    // "docs/a.txt" give three names, of which two remain. A node with an empty path names no entry
    // and is dropped next.
    out.removeDuplicates();
    out.removeAll(QString());
    return out;
}

// ---------------------------------------------------------------------------
// New/Add

void TAddFlow::NewAdd(const QStringList &dropped) {
    // The progress dialog runs its own event loop, so an action can arrive while a writer is at
    // work; it is ignored then.
    if (wnd_.Busy() || Running()) return;
    const bool open = !CurrentArchive().isEmpty();
    const TArcType type = open ? wnd_.VovOR1.ArcType() : atNA;
    if (open && !IsArcCompressable(type) &&
        Box(Tr("Current archive is not in Zip,Jar,Cab,BH,Tar or Lha format and you cannot add files into it, would you like to create a new one?"),
            Tr("Archive cannot be appended"), win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;

    TDlgAdd &dlg = AddDialog();
    // -1 stands both for no open archive and for one that cannot take files. Either way the dialog
    // proposes "Archive" in the current folder with the ZIP type, so the open archive is not
    // offered as the target.
    const int index = open ? TypeIndexOf(type) : -1;
    dlg.SetArchiveName(index >= 0 ? CurrentArchive() : QDir::currentPath() + QStringLiteral("/Archive"));
    dlg.SetTypeIndex(index >= 0 ? index : TDlgAdd::tiZip);
    dlg.Prepare(dropped);

    QAction *esc = wnd_.Action("Exit1");
    esc->setEnabled(false);
    // Remembered so that a window that was already hidden is not brought up by the add dialog
    // closing.
    const bool shown = wnd_.isVisible();
    wnd_.hide();
    const int result = dlg.exec();
    if (shown) wnd_.show();
    esc->setEnabled(true);
    // The run starts only after the window and the Exit1 action have been restored, since
    // StartWriter does not return until the run is over.
    if (result == QDialog::Accepted) RunAdding();
}

void TAddFlow::RunAdding() {
    // Tested again because this method is public and can be called without NewAdd.
    if (wnd_.Busy() || Running()) return;
    TDlgAdd &dlg = AddDialog();
    const int index = dlg.TypeIndex();
    // The writer is made before any option is read, so an unsupported type is refused with nothing
    // set up.
    std::unique_ptr<TCompBase> w = WriterFor(index);
    if (!w) {
        Box(Format("Writing %s archives is not supported.", {TDlgAdd::TypeWord(index)}),
            Tr("Archive type limitation"), win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    w->FileSpec.Clear();
    for (QString p : dlg.Files()) {
        if (QFileInfo(p).isDir()) p += QStringLiteral("/*.*");
        w->FileSpec.Add(Inside(QFileInfo(p).isRelative() ? QDir::current().absoluteFilePath(p) : p));
    }
    w->Switch = dlg.DeleteAfter() ? swMove : swAdd;
    w->DeleteOptions = doAllowUndo;   // the moved files go to the trash
    // The target, the SFX wish and the encryption are copied into members because EndOfAdding
    // needs them after the writer has finished.
    runArchive_ = ArchiveFileFor(dlg.ArchiveName(), index);
    w->SetArchiveFile(Inside(runArchive_));
    w->RecurseDirs = dlg.IncludeSubdirs();
    runEncrypted_ = dlg.PasswordSet();
    if (runEncrypted_) w->Password = dlg.Password().toStdString();
    w->StoredDirNames = dlg.RelativePath() ? sdRelative : sdNone;
    if (!dlg.Comment().isEmpty()) w->SetArchiveComment(dlg.Comment().toStdString());
    const TDlgAddAdv::TValues &adv = dlg.Advanced().Saved();
    w->ExcludeSpec.Clear();
    for (const QString &piece : TDlgAddAdv::SplitExclude(adv.Exclude)) w->ExcludeSpec.Add(Inside(piece));
    w->StoreAlreadyCompressedFiles = adv.StoreCompressed;
    // For CAB the dialog's choice is not applied and the writer keeps its own setting.
    if (index != TDlgAdd::tiCab) w->StoreEmptySubDirs = adv.StoreEmptyFolders;
    w->DateAttribute = adv.Date;
    // The sense is reversed here: the dialog says what to exclude, the writer what to accept.
    // Ticking Hidden sets ExHidden to true and so calls SetHidden(false).
    w->FileAttribute.SetReadOnly(!adv.ExReadOnly);
    w->FileAttribute.SetHidden(!adv.ExHidden);
    w->FileAttribute.SetSysFile(!adv.ExSystem);
    w->FileAttribute.SetArchive(!adv.ExArchive);
    // Ratio 0 stores without compression. Other ratios are doubled into the writer's level: 1
    // gives 2 and 3 gives 6.
    if (dlg.Ratio() == 0)
        w->SetCompressMethod(cmStore);
    else
        w->PackLevel = 2 * dlg.Ratio();
    // The SFX box counts for ZIP alone; with another type it is ignored and the archive is written
    // as usual.
    runSfx_ = dlg.CreateSfx() && index == TDlgAdd::tiZip;
    StartWriter(std::move(w), Tr("Adding Files.."), [this] { EndOfAdding(); });
}

void TAddFlow::EndOfAdding() {
    // After a cancelled run neither an SFX is built nor the window's archive changed.
    if (lastCancelled_) return;
    QString target = runArchive_;
    if (runSfx_ && QFileInfo::exists(runArchive_)) {
        if (runEncrypted_) {
            Box(Tr("SFX does NOT support password archive!"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        } else {
            // A separate variable is needed because BuildSfx fills its target even when it then
            // fails. The ZIP is removed, and the target switched to the executable, only after a
            // true result; a No or an error keeps the ZIP.
            QString exe;
            if (BuildSfx(runArchive_, true, exe)) {
                QFile::remove(runArchive_);
                target = exe;
            }
        }
    }
    // A probe of its own finds the type without disturbing the window's VovOR1. The test below
    // depends on the order of TArcType: values before atAce are not opened.
    TRegisterVovOR probe;
    probe.SetArchiveFile(Inside(target));
    if (QFileInfo::exists(target) && probe.ArcType() >= atAce) {
        wnd_.SetReopen(true);
        wnd_.OpenArchiveFile(target);
    } else if (!QFileInfo::exists(CurrentArchive()) && !CurrentArchive().isEmpty()) {
        // Reached when the target cannot be opened and the file the window shows has gone from the
        // disk, so there is nothing left to show.
        wnd_.CloseArchiveClicked();
    }
}

// ---------------------------------------------------------------------------
// Running a writer

void TAddFlow::StartWriter(std::unique_ptr<TCompBase> writer, const QString &title,
                           const std::function<void()> &onEnd) {
    // The previous run's writer is freed here, well outside the slot that ended its run.
    spent_.reset();
    writer_ = std::move(writer);
    // Results of the last run are cleared before the thread starts, so the end handler sees only
    // what this run did.
    cancelled_ = lastCancelled_ = lastFailed_ = false;
    lastCount_ = 0;
    byFile_ = byArchive_ = 0;
    {
        // The name and count are shared with the worker, hence the lock. Clearing them keeps the
        // last file of an earlier run from being shown.
        std::lock_guard<std::mutex> lock(currentLock_);
        currentName_.clear();
        currentCount_ = 0;
    }
    // The handlers are set before the thread starts, so they are not changed while the worker may
    // be calling them.
    WireWriterEvents(*writer_);
    onEnd_ = onEnd;
    wnd_.SetBusy(true);

    TDlgAdding &dlg = AddingDialog();
    dlg.setWindowTitle(title);
    const QString archive = Outside(writer_->ArchiveFile());
    const QFileInfo info(archive);
    dlg.SetArchive(info.fileName(), info.absolutePath());
    // The worker uses a plain pointer. The object stays alive through writer_ until the finished
    // slot runs, and beyond that through spent_.
    TCompBase *w = writer_.get();
    thread_ = new TWorkerThread(
        [this, w] {
            // An exception leaving a thread function would end the program, so it is turned into
            // lastFailed_. lastCount_ then keeps the 0 set above.
            try {
                lastCount_ = w->Compress();
            } catch (const std::exception &) {
                lastFailed_ = true;   // OnError has told the user
            }
        },
        this);
    // The signal comes from the worker but this object lives on the window's thread, so Qt queues
    // the slot and it runs inside the dialog's event loop.
    connect(thread_, &QThread::finished, this, [this] {
        // finished is emitted while the thread is still winding down. Waiting makes sure it has
        // really ended before it is deleted and its results are read.
        thread_->wait();
        thread_->deleteLater();
        // From here Running() is false. CancelClick also looks at this pointer when its question
        // comes back after the run has ended.
        thread_ = nullptr;
        AddingDialog().StopTimer();
        lastCancelled_ = cancelled_ || writer_->GetCancel();
        wnd_.SetBusy(false);
        // Moved to a local first, so a handler that starts another run can set onEnd_ without
        // destroying the function being executed.
        const auto end = std::move(onEnd_);
        onEnd_ = nullptr;
        AddingDialog().accept();
        // Called after the result flags are final and the window is no longer busy, because
        // handlers reopen or close the archive.
        if (end) end();
        // The writer is freed by the next run (or with the flow), never
        // inside the slot that its thread's end is reporting to.
        spent_ = std::move(writer_);
    });
    dlg.StartTimer();
    // Starting before exec() loses nothing: even if the run ends at once, its finished slot waits
    // in the queue until the dialog's loop runs. Accepting the dialog earlier would leave exec()
    // with nothing to end it.
    thread_->start();
    dlg.exec();
}

// These handlers are called on the worker's thread. Those that only report store values and post;
// those that need an answer use RunOnUi, which has to block because its lambda refers to the
// handler's own locals and output parameters.
void TAddFlow::WireWriterEvents(TCompBase &w) {
    auto post = [this] {
        // exchange returns the old value, so only the first report since the last delivery queues
        // an event. A hundred reports before the window gets round to them cost one update, which
        // shows the latest values.
        if (!progressPosted_.exchange(true))
            QMetaObject::invokeMethod(this, [this] { ProgressPosted(); }, Qt::QueuedConnection);
    };
    w.OnProgress = [this, post](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
        byFile_ = byFile;
        byArchive_ = byArchive;
        post();
    };
    w.OnBegin = [this, post](TObject *, const std::string &name, std::int32_t count, bool &) {
        {
            std::lock_guard<std::mutex> lock(currentLock_);
            // Either separator is accepted, and only what follows the last one is shown; a name
            // without a separator is kept whole.
            const std::size_t cut = name.find_last_of("\\/");
            currentName_ = Outside(cut == std::string::npos ? name : name.substr(cut + 1));
            currentCount_ = count;
        }
        post();
    };
    w.OnError = [this](TObject *, const std::string &file, const std::string &ext, const std::string &volume,
                       std::int32_t code) {
        if (code == E_USERCANCEL) return;   // the user knows
        // The three lines name the file; the error's own text first says why.
        const QString text = QString::fromStdString(LoadErrorStr(code)) + QStringLiteral("\n\n") +
                             QStringLiteral("FileName: ") + Outside(file) + QStringLiteral("\nExt: ") +
                             QString::fromStdString(ext) + QStringLiteral("\nVol: ") + QString::fromStdString(volume);
        RunOnUi(this, [&] { Box(text, AppTitle(), win32::MB_OK | win32::MB_ICONERROR); });
    };
    w.OnNonWriteableArchive = [this](TObject *, const std::string &archive, bool &writeToFile) {
        RunOnUi(this, [&] {
            writeToFile = Box(Tr("The archive \"") + Outside(archive) + Tr("\" is protected, are you sure to add files?"),
                              Tr("NonWriteableArchive"), win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDYES;
        });
    };
    w.OnReplaceFile = [this](TObject *, const std::string &oldName, const std::string &newName, TDateTime,
                             TDateTime, std::uint32_t oldSize, std::uint32_t newSize, std::int32_t, std::int32_t,
                             bool &replace) {
        RunOnUi(this, [&] {
            const int answer = Box(Format("\"%s\" (%s bytes) is already in the archive. Replace it with \"%s\" (%s bytes)?",
                                          {Outside(oldName), kvarn::GroupDigits(oldSize), Outside(newName),
                                           kvarn::GroupDigits(newSize)}),
                                   Tr("Confirm replacing"), win32::MB_YESNOCANCEL | win32::MB_ICONQUESTION);
            // Both No and Cancel leave the old entry in place. Cancel also stops the whole run,
            // without the second question that CancelClick would ask.
            replace = answer == win32::IDYES;
            if (answer == win32::IDCANCEL && writer_) {
                cancelled_ = true;
                writer_->SetCancel(true);
            }
        });
    };
    w.OnClearDisk = [this](TObject *, const std::string &drive, std::uint32_t required, std::uint32_t freeSpace,
                           std::uint32_t, bool &cancel) {
        RunOnUi(this, [&] {
            // The answer is reversed: anything other than Yes sets cancel, so erasing the disk
            // takes an explicit Yes.
            cancel = Box(Format("The disk in %s has %s bytes free; %s bytes are needed. Erase the files on it and go on?",
                                {Outside(drive), kvarn::GroupDigits(freeSpace), kvarn::GroupDigits(required)}),
                         Tr("Clear disk"), win32::MB_YESNO | win32::MB_ICONWARNING) != win32::IDYES;
        });
    };
}

void TAddFlow::ProgressPosted() {
    // Cleared before the values are read. A report that arrives during the update then posts a new
    // event; clearing at the end could lose the last one.
    progressPosted_ = false;
    if (!dlgAdding_) return;
    dlgAdding_->SetProgress(byFile_, byArchive_);
    std::lock_guard<std::mutex> lock(currentLock_);
    // The name is empty until the first OnBegin, and the dialog's text is left alone until then.
    if (!currentName_.isEmpty()) dlgAdding_->SetCurrent(currentName_, currentCount_);
}

void TAddFlow::CancelClick() {
    // A click can still be delivered after the run has ended, when there is nothing left to
    // cancel.
    if (!thread_ || !writer_) return;
    TDlgAdding &dlg = AddingDialog();
    // The timer is halted while the question is open. The box lets events through, so the run may
    // end behind it; that is why writer_ and thread_ are tested again afterwards.
    dlg.StopTimer();
    if (Box(Tr("Are you sure to interrupt?"), Tr("Confirm Interruption"), win32::MB_YESNO | win32::MB_ICONQUESTION) ==
            win32::IDYES &&
        writer_) {
        cancelled_ = true;
        // This only asks the writer to stop. The dialog stays up until the thread has finished,
        // with its button disabled so the question is not repeated.
        writer_->SetCancel(true);
        dlg.CancelButton()->setEnabled(false);
    }
    // Resumed after Yes as well, because the writer may need some time to stop; not resumed if the
    // run ended meanwhile.
    if (thread_) dlg.ResumeTimer();
}

// ---------------------------------------------------------------------------
// Delete

void TAddFlow::DeleteSelected() {
    if (wnd_.Busy() || Running() || CurrentArchive().isEmpty()) return;
    const TArcType type = wnd_.VovOR1.ArcType();
    // The writer is chosen by the open archive's own type, not by the add dialog's index. A type
    // that cannot be written and one without a writer both lead to the same message.
    std::unique_ptr<TCompBase> w = IsArcCompressable(type) ? CreateWriter(type) : nullptr;
    if (!w) {
        Box(Tr("This archive is not compressable, and cannot delete files from it."), Tr("Archive type limitation"),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    const QList<CPathTree *> selection = wnd_.FileList()->Selection();
    if (wnd_.FileList()->RowCount() == 0 || selection.isEmpty()) {
        Box(Tr("Please select files to delete..."), Tr("No files selected."), win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    if (Box(Tr("Are you sure you want to delete the selected files?"), Tr("Confirm delete files"),
            win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    w->FileSpec.Clear();
    // These names come from the archive's tree and are already in inside form, so they are not
    // passed through Inside as file names are.
    for (const QString &name : SelectionNames(selection)) w->FileSpec.Add(name.toStdString());
    // When every file goes, what is left (nothing, or an archive without
    // entries) is not opened again.
    std::function<int(const CPathTree *)> files = [&files](const CPathTree *node) {
        // Counts files only: a folder adds nothing for itself, so one holding two files and an
        // empty subfolder counts as 2.
        int n = node->IsFolder() ? 0 : 1;
        for (const CPathTree *c = node->FirstChild; c; c = c->Next) n += files(c);
        return n;
    };
    int selectedFiles = 0;
    for (const CPathTree *node : selection)
        if (TPathTree::IsValid(node)) selectedFiles += files(node);
    const bool everything = wnd_.Tree() && selectedFiles >= files(wnd_.Tree()->Root());
    // The path is copied and captured by value, so the end handler works on the archive of this
    // run whatever the window has open by then.
    const QString archive = CurrentArchive();
    w->SetArchiveFile(Inside(archive));
    w->Switch = swDelete;
    StartWriter(std::move(w), Tr("Deleting Files.."), [this, archive, everything] {
        if (lastCancelled_) return;
        int n = lastCount_;
        const bool gone = !QFileInfo::exists(archive);
        // The writer removes an archive whose every entry went and then
        // counts one deleted entry as none: the entry is gone all the same.
        if (gone && !lastFailed_ && n == 0) n = 1;
        // With nothing deleted there are two cases: after an error OnError has already spoken and
        // no box follows, otherwise the user is told that no files were deleted.
        if (n > 0)
            Box(Format(n == 1 ? "%d file successfully deleted from archive \"%s\""
                              : "%d files successfully deleted from archive \"%s\"",
                       {QString::number(n), archive}),
                Tr("Deleted successfully"), win32::MB_OK | win32::MB_ICONINFORMATION);
        else if (!lastFailed_)
            Box(Tr("No files deleted"), Tr("Deleted error"), win32::MB_OK | win32::MB_ICONWARNING);
        // A vanished or emptied archive is closed and a changed one is read again. When nothing
        // was deleted and the file is still there, the window keeps its present view.
        if (gone || (everything && n > 0)) {
            wnd_.CloseArchiveClicked();
        } else if (n > 0) {
            wnd_.SetReopen(true);
            wnd_.OpenArchiveFile(archive);
        }
    });
}

// ---------------------------------------------------------------------------
// Create SFX

bool TAddFlow::MakeSfxFromCurrent() {
    if (wnd_.Busy() || Running()) return false;
    const QString archive = CurrentArchive();
    if (archive.isEmpty()) {
        Box(Tr("Please open an archive to make SFX"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    // The exact comparison also refuses a spanned set, whose type is atZipMV.
    if (wnd_.VovOR1.ArcType() != atZip) {
        Box(Tr("Only ZIP archive can be made into SFX"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    // Tested here because BuildSfx does not look at encryption; after an add, EndOfAdding does the
    // same with runEncrypted_.
    if (wnd_.VovOR1.Encrypted) {
        Box(Tr("SFX does NOT support password archive!"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    QString target;
    return BuildSfx(archive, true, target);
}

bool TAddFlow::BuildSfx(const QString &archive, bool ask, QString &target) {
    // ask governs this first question only; overwriting an existing target is confirmed in either
    // case.
    if (ask && Box(Format("Are you sure to make archive \"%s\" an SFX?", {archive}), Tr("Confirm making SFX"),
                   win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return false;
    const QFileInfo info(archive);
    QString stubDir = SfxStubDir.isEmpty() ? kvarn::ProgramDir() : SfxStubDir;
    if (!stubDir.endsWith(QLatin1Char('/'))) stubDir += QLatin1Char('/');
    // Only the last suffix is replaced: "/tmp/photos.old.zip" gives "/tmp/photos.old.EXE". The
    // target is set before the checks below, so callers may use it only when the result is true.
    target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".EXE");
    if (!info.exists()) {
        Box(Tr("File not exist: ") + archive, AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    // The archive and the stub are checked before the overwrite question, so an existing target is
    // not deleted for a build that could not begin.
    const QString stub = stubDir + QStringLiteral("KvarnZip.SFX");
    if (!QFileInfo::exists(stub)) {
        Box(Tr("File not exist: ") + stub, AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    if (QFileInfo::exists(target)) {
        if (Box(Tr("File exists: ") + target + Tr(" Overwrite?"), Tr("Confirm overwriting"),
                win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
            return false;
        if (!QFile::remove(target)) {
            Box(Format("Cannot remove %s: ", {target}) + ErrnoText(), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
            return false;
        }
    }
    TMakeSfx sfx;
    // Shared by the error handler and the final check so that one failed build shows one box,
    // however many errors are reported.
    bool errorShown = false;
    sfx.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t) {
        if (!errorShown) Box(Tr("Create SFX error!"), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
        errorShown = true;
    };
    // The overwrite question has been settled and the old target removed by now, so a file
    // reported here is skipped without asking again.
    sfx.OnFileExists = [](TObject *, const std::string &, TDateTime, TOverwriteMode &mode) { mode = omSkip; };
    sfx.SetStubDir(Inside(stubDir));
    sfx.SetArchiveFile(Inside(archive));
    sfx.SetTargetFile(Inside(target));
    bool ok = false;
    // An exception and a false result are treated alike: both reach the check below, which shows
    // the message if OnError has not.
    try {
        ok = sfx.CreateSfx();
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok) {
        if (!errorShown) Box(Tr("Create SFX error!"), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
        return false;
    }
    // Opens the folder that holds the new executable, not the executable itself.
    kvarn::OpenUrl(QUrl::fromLocalFile(info.absolutePath()));
    return true;
}
