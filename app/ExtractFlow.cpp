/*
 * Extracts entries of the open archive for the Extract commands, for viewing and for dragging out.
 * These routes fill the FileSpec of the engine in extractor_ and meet in RunExtraction, which runs
 * the engine on a worker thread while the progress dialog keeps the window's event loop going, and
 * then calls EndOfExtraction. Engine callbacks arrive on the worker: questions go through Ask and
 * block it until answered, progress and names are queued without waiting. SkipDialog,
 * ShowFolderAllowed and viewMode_ tell the shared part which route it serves.
 */
#include "app/ExtractFlow.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QRadioButton>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "app/ExtractSrc.h"
#include "app/ExtractToSrc.h"
#include "app/FavoritesSrc.h"
#include "app/FileList.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "app/OverwriteSrc.h"
#include "app/PasswordSrc.h"
#include "app/SizeText.h"
#include "app/UiHelpers.h"
#include "app/WaitSrc.h"
#include "app/WorkerThread.h"
#include "engine/core/Err_msgs.h"
#include "engine/listing/duvZipCheck.h"
#include "engine/zip/duvUnZIP.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;
using namespace ui;

namespace {

QString Caption() { return TranslateText(QString::fromLatin1(TMainWnd::kBaseCaption)); }

// The attributes that mean something here, in words: read-only (the owner
// cannot write) and hidden (a dot name); "system" and "archive" never do.
QString AttrText(std::uint32_t attr) {
    QStringList words;
    if (attr & 0x01) words << Tr("read-only");
    if (attr & 0x02) words << Tr("hidden");
    return words.join(QStringLiteral(", "));
}

QString DateText(const QDateTime &dt) {
    return QLocale::system().toString(dt, QLocale::ShortFormat);
}

QDateTime FromTDateTime(TDateTime d) {
    // The whole part counts days from 30 December 1899 and the fraction is the time of day, so
    // 1.25 gives 31 December 1899, 06:00. Adding 0.5 rounds to the nearest millisecond before the
    // cast cuts off the rest.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(static_cast<qint64>(d * 86400000.0 + 0.5));
}

// The node at a path inside the archive ('\' separated), any case; null when none.
CPathTree *FindNode(CPathTree *root, const QString &path) {
    CPathTree *node = root;
    // Empty parts are dropped, so a leading or trailing '\' makes no difference: "\docs\a.txt" and
    // "docs\a.txt" reach the same node.
    for (const QString &part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        CPathTree *c = node->FirstChild;
        while (c && c->Name.compare(part, Qt::CaseInsensitive) != 0) c = c->Next;
        if (!c) return nullptr;
        node = c;
    }
    // A path without any parts ends at the root itself, which counts as not found.
    return node == root ? nullptr : node;
}

bool IsOneOf(const QString &ext, std::initializer_list<const char *> list) {
    for (const char *e : list)
        if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The data of a drag out of the list: the paths are made real (extracted)
// only when the drop target asks for them.
class TDragOutData : public QMimeData {
public:
    TDragOutData(TExtractFlow &flow, QStringList fileSpec)
        : flow_(flow), fileSpec_(std::move(fileSpec)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString &f) const override { return f == QLatin1String("text/uri-list"); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override {
        if (mimeType != QLatin1String("text/uri-list")) return QMimeData::retrieveData(mimeType, type);
        // A target may ask for the data several times, but the extraction runs once and later
        // requests get the same URLs. The flag is set before the call because ExtractForDrop runs
        // an event loop, in which another request could arrive and start a second extraction.
        if (!done_) {
            done_ = true;
            for (const QString &p : flow_.ExtractForDrop(fileSpec_)) urls_ << QUrl::fromLocalFile(p);
        }
        QVariantList list;
        for (const QUrl &u : urls_) list << u;
        return list;
    }

private:
    // Held by reference, so the flow has to outlive the drag data.
    TExtractFlow &flow_;
    QStringList fileSpec_;
    mutable bool done_ = false;
    mutable QList<QUrl> urls_;
};

} // namespace

TExtractFlow::TExtractFlow(TMainWnd &wnd) : QObject(&wnd), wnd_(wnd) {
    // The dialogs are made once and belong to the window, so what is chosen in them lasts from one
    // extraction to the next. OnFileExists and EndOfExtraction rely on this when they read the
    // controls of dlgExtractTo_ long after it has closed.
    dlgExtractTo_ = new TDlgExtractTo(&wnd);
    dlgOverwrite_ = new TDlgOverwrite(&wnd);
    dlgPassword_ = new TDlgPassword(&wnd);
    dlgExtract_ = new TDlgExtract(&wnd);
    dlgWait_ = new TDlgWait(&wnd);
    ElapsedTimer = new QTimer(this);
    ElapsedTimer->setInterval(1000);
    connect(ElapsedTimer, &QTimer::timeout, this, &TExtractFlow::ElapsedTick);
    // Time spent on a question is left out of the elapsed seconds. The running_ test keeps an
    // answer that comes after the run from starting the timer again.
    dlgExtract_->Asking = [this](bool asking) {
        if (asking) ElapsedTimer->stop();
        else if (running_) ElapsedTimer->start();
    };
    // Only a flag is set here; the worker sees it at its next OnProgress and passes it to the
    // engine there.
    connect(dlgExtract_, &TDlgExtract::CancelRequested, this, [this] { cancelRequest_ = true; });
    dlgWait_->OpenFile = [this](const QString &f) { return OpenViewed(f); };
    dlgWait_->ShowFolder = [](const QString &folder) {
        kvarn::OpenUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    };
    // startDetached tells only whether the program could be started. The program is independent of
    // this process and goes on when the window closes.
    RunProgram = [](const QString &program, const QStringList &args) {
        return QProcess::startDetached(program, args);
    };
    HasAssociation = [](const QString &file) {
        // The desktop's default application for the file's type.
        QProcess p;
        p.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"),
                 QMimeDatabase().mimeTypeForFile(file).name()});
        // A missing xdg-mime, or one that takes over three seconds, counts as no association, so
        // OpenViewed falls back to the configured viewer.
        if (!p.waitForFinished(3000)) return false;
        return !p.readAllStandardOutput().trimmed().isEmpty();
    };
    StartDrag = [this](QMimeData *data) {
        // QDrag takes ownership of the data. exec() returns when the drag is over, so an
        // extraction asked for by the target runs inside this call.
        auto *drag = new QDrag(wnd_.FileList());
        drag->setMimeData(data);
        return drag->exec(Qt::CopyAction) != Qt::IgnoreAction;
    };
}

TExtractFlow::~TExtractFlow() {
    if (thread_) {
        cancelRequest_ = true;
        thread_->wait();
    }
}

void TExtractFlow::Wire() {
    // Ties a window action, looked up by its object name, to a method of this class.
    auto on = [this](const char *name, void (TExtractFlow::*slot)()) {
        connect(wnd_.Action(QString::fromLatin1(name)), &QAction::triggered, this, slot);
    };
    on("btnExtract", &TExtractFlow::ExtractClicked);
    on("ExtractSelected1", &TExtractFlow::ExtractSelectedClicked);
    on("pmExtractTo", &TExtractFlow::ExtractSelectedClicked);
    on("ExtractUnselected1", &TExtractFlow::ExtractUnselectedClicked);
    on("ExtractAll1", &TExtractFlow::ExtractAllClicked);
    on("pmView", &TExtractFlow::ViewClicked);
    on("FavoriteAdd1", &TExtractFlow::AddFavoriteClicked);
    on("FavoriteForget1", &TExtractFlow::ForgetFavoritesClicked);
    on("HistoryForget1", &TExtractFlow::ForgetHistoryClicked);

    // Enter and double-click: this workflow enters folders and views files.
    TFileList *list = wnd_.FileList();
    // With nullptr as the slot, every connection of the signal to the window is removed. Otherwise
    // one double-click would be handled both by the window and by ActivateRow.
    disconnect(list, &TFileList::RowDoubleClicked, &wnd_, nullptr);
    disconnect(list, &TFileList::ViewRequested, &wnd_, nullptr);
    connect(list, &TFileList::RowDoubleClicked, this, &TExtractFlow::ActivateRow);
    connect(list, &TFileList::ViewRequested, this, &TExtractFlow::ActivateRow);
    connect(list, &TFileList::DragOutRequested, this, &TExtractFlow::DragOut);

    // The window is still being built: its settings are read here for the limits.
    kvarn::TSettings s;
    kvarn::LoadSettings(s);
    // If the menu is not found, its list is not created, hence the null tests wherever favorites_
    // and history_ are used.
    if (auto *fav = wnd_.findChild<QMenu *>(QStringLiteral("Favorite1"))) {
        favorites_ = new TMruMenu(fav, QStringLiteral("Favorites"), 3,
                                  [this](const QString &p) { OpenFavorite(p); }, this);
        favorites_->Load(s.FavoriteNumber);
    }
    if (auto *hist = wnd_.findChild<QMenu *>(QStringLiteral("History1"))) {
        history_ = new TMruMenu(hist, QStringLiteral("Histories"), 2,
                                [this](const QString &p) { OpenHistory(p); }, this);
        history_->Load(s.HistoryNumber);
    }
}

// ---------------------------------------------------------------------------
// Favorites, history

void TExtractFlow::AddFavoriteClicked() {
    if (wnd_.ArchivePath().isEmpty() || !favorites_) return;
    // Favorites hold paths of archives, while History holds target folders. The limit comes from
    // the settings in force at the click, not from those read in Wire.
    favorites_->Add(wnd_.ArchivePath(), wnd_.Settings().FavoriteNumber);
}

void TExtractFlow::ForgetFavoritesClicked() {
    if (favorites_) favorites_->Forget();
}

void TExtractFlow::ForgetHistoryClicked() {
    if (history_) history_->Forget();
}

void TExtractFlow::OpenFavorite(const QString &path) { wnd_.OpenArchiveFile(path); }

void TExtractFlow::OpenHistory(const QString &folder) {
    // The list may still name a folder that has since been moved or deleted, so it is looked for
    // before the desktop is asked to open it.
    if (QFileInfo(folder).isDir())
        kvarn::OpenUrl(QUrl::fromLocalFile(QDir(folder).absolutePath() + QLatin1Char('/')));
    else
        Box(Tr("Cannot find the folder, it maybe renamed or deleted."), Caption(),
            win32::MB_OK | win32::MB_ICONWARNING);
}


// ---------------------------------------------------------------------------
// The Extract commands

void TExtractFlow::ExtractSelectedClicked() {
    // The command borrows the dialog's radio buttons: it remembers the checked one, checks its
    // own, and puts the old one back at the end. The user's lasting choice is thus not changed by
    // a menu command.
    QRadioButton *was = dlgExtractTo_->radExtractAll->isChecked()        ? dlgExtractTo_->radExtractAll
                        : dlgExtractTo_->radExtractSelected->isChecked() ? dlgExtractTo_->radExtractSelected
                                                                         : dlgExtractTo_->radNewFiles;
    dlgExtractTo_->radExtractSelected->setChecked(true);
    ExtractClicked();
    // This is late enough, because ExtractClicked returns only after the run has ended and
    // OnFileExists reads these buttons during the run.
    was->setChecked(true);
}

void TExtractFlow::ExtractUnselectedClicked() {
    // ExtractClicked makes the same test, but by then the selection would already be inverted for
    // a command that does nothing.
    if (wnd_.Busy() || running_) return;
    wnd_.InvertSelectionClicked();
    ExtractSelectedClicked();
}

void TExtractFlow::ExtractAllClicked() {
    QRadioButton *was = dlgExtractTo_->radExtractAll->isChecked()        ? dlgExtractTo_->radExtractAll
                        : dlgExtractTo_->radExtractSelected->isChecked() ? dlgExtractTo_->radExtractSelected
                                                                         : dlgExtractTo_->radNewFiles;
    // The same borrowing as in ExtractSelectedClicked, with the "all" button.
    dlgExtractTo_->radExtractAll->setChecked(true);
    ExtractClicked();
    was->setChecked(true);
}

bool TExtractFlow::ChooseExtractor() {
    const TArcType type = wnd_.VovOR1.ArcType();
    // The tester's table leaves self-extracting JAR programs out; TUnJar
    // extracts any JAR.
    extractor_ = type == atJarExe ? std::make_unique<TUnJar>() : TZipCheck::CreateExtractor(type);
    // There may be no extractor for the type, or one whose type is not marked as decompressable.
    // Both leave extractor_ null, which RunExtraction takes as nothing to run.
    if (!extractor_ || !IsArcDecompressable(static_cast<unsigned>(type))) {
        extractor_.reset();
        // The archive was listed, so it is valid: only extracting its type is missing.
        Box(Format("Extracting %s archives is not supported yet.", QString::fromStdString(ArcTypeTrimmedName(type))),
            Caption(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    extractor_->Password.clear();
    extractor_->SetZipCmntBufSize(wnd_.VovOR1.ZipCmntBufSize());
    return true;
}

void TExtractFlow::ExtractClicked() {
    if (wnd_.Busy() || running_) return;
    if (wnd_.ArchivePath().isEmpty()) {
        Box(Tr("Please open an archive to extract."), Caption(), win32::MB_OK | win32::MB_ICONINFORMATION);
        return;
    }
    // With SkipDialog set, the extractor, its FileSpec and its folder are used as they were left
    // by whoever set the flag.
    if (!SkipDialog) {
        if (!ChooseExtractor()) return;
        const QFileInfo arc(wnd_.ArchivePath());
        // Only the last suffix is dropped: /home/u/data.tar.gz proposes the folder
        // /home/u/data.tar.
        const QString proposal = QDir(arc.absolutePath()).filePath(arc.completeBaseName());
        dlgExtractTo_->FillHistory(history_ ? history_->Items() : QStringList());
        dlgExtractTo_->SetTarget(QDir::toNativeSeparators(proposal));
        // NoExtractDialog goes on with the proposed folder and the dialog's present options, as if
        // it had been accepted unchanged.
        if (!NoExtractDialog && dlgExtractTo_->exec() != QDialog::Accepted) return;
        QString target = dlgExtractTo_->Target();
        if (target.isEmpty()) target = proposal;
        // A relative target is taken from the archive's folder.
        target = QDir::cleanPath(QDir(arc.absolutePath()).absoluteFilePath(QDir::fromNativeSeparators(target)));
        // The resolved path has to go back into the dialog, because RunExtraction takes the folder
        // from there and not from this variable.
        dlgExtractTo_->SetTarget(QDir::toNativeSeparators(target));
        // Existing files are always put to OnFileExists, which answers by the
        // dialog's choice (see there).
        extractor_->ConfirmOverwrites = true;
        extractor_->FileSpec.Clear();
        if (dlgExtractTo_->radExtractSelected->isChecked()) {
            // Declining "extract all?" leaves neither a folder nor a History line.
            if (!SelectionToFileSpec()) {
                // SelectionToFileSpec set the engine's cancel flag on the refusal; no run follows
                // that would use it, so it is cleared again.
                extractor_->SetCancel(false);
                return;
            }
        } else {
            // "All" and "only new" both ask for everything. For "only new", the files already on
            // disk are then skipped one by one in OnFileExists.
            extractor_->FileSpec.Add("*.*");
        }
        if (history_) history_->Add(QDir::toNativeSeparators(target), wnd_.Settings().HistoryNumber);
        QDir().mkpath(target);
    }
    RunExtraction();
}

void TExtractFlow::AddNodePaths(CPathTree *node) {
    // The node itself goes in first and then, depth first, everything below it, so a folder is
    // given to the engine as a full list of paths.
    extractor_->FileSpec.Add(node->InnerPath().toStdString());
    for (CPathTree *c = node->FirstChild; c; c = c->Next) AddNodePaths(c);
}

bool TExtractFlow::SelectionToFileSpec() {
    const QList<CPathTree *> &sel = wnd_.FileList()->Selection();
    extractor_->FileSpec.Clear();
    // Returns false only when the user declines to extract everything instead; the caller must
    // then not start a run.
    if (sel.isEmpty()) {
        if (Box(Tr("You chose 'Extract Selected Files', but no files are selected. "
                   "Would you like to extract all files?"),
                Tr("No selected files..."), win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES) {
            extractor_->SetCancel(true);
            return false;
        }
        extractor_->FileSpec.Add("*.*");
        return true;
    }
    for (CPathTree *node : sel) {
        if (!TPathTree::IsValid(node)) continue;
        // The root stands for the whole archive, so the paths gathered so far are replaced by a
        // single wildcard.
        if (wnd_.Tree() && node == wnd_.Tree()->Root()) {
            extractor_->FileSpec.Clear();
            extractor_->FileSpec.Add("*.*");
            return true;
        }
        AddNodePaths(node);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Running and ending an extraction

void TExtractFlow::RunExtraction() {
    // Returns only when the extraction is over, which lets callers restore flags or look at the
    // extracted files straight afterwards.
    if (wnd_.Busy() || running_ || !extractor_) return;
    TUnBase &x = *extractor_;
    const QString archive = wnd_.ArchivePath();
    if (!QFileInfo::exists(archive)) {
        Box(Tr("Archive not exist - ") + archive, Caption(), win32::MB_OK | win32::MB_ICONWARNING);
        // ViewEntry has already made its folder by now, and no run will fill it.
        DropViewFolder();
        return;
    }
    // Inside() gives the engine's form of a path and Outside() turns it back for display and for
    // Qt's file calls.
    x.SetArchiveFile(Inside(archive));
    wnd_.SetBusy(true);
    running_ = true;
    // As the console's extract: stored dates and attributes come back, and
    // with the stored folders the empty ones too.
    x.DateAttribute = daFileDate;
    x.RestoreFileAttr = true;
    x.SetZipCmntBufSize(wnd_.VovOR1.ZipCmntBufSize());
    // The folder has three sources: a view uses viewFolder_, the dialog route the target written
    // back by ExtractClicked, and with SkipDialog the values already set on the extractor stay. A
    // view also keeps the CreateStoredDirs value chosen in ViewEntry.
    if (viewMode_) {
        x.SetExtractDir(Inside(viewFolder_));
        x.UseStoredDirs = true;
    } else {
        if (!SkipDialog) {
            x.SetExtractDir(Inside(dlgExtractTo_->Target()));
            x.UseStoredDirs = dlgExtractTo_->radAbsolute->isChecked();
        }
        x.CreateStoredDirs = x.UseStoredDirs;
    }
    // An empty list is taken as the whole archive.
    if (x.FileSpec.Count() == 0) x.FileSpec.Add("*.*");

    // An "Apply to all" answer holds for this run only.
    runAnswer_ = TRunAnswer::None;
    dlgOverwrite_->SetApplyToAll(false);
    cancelRequest_ = false;
    // -1 means that no progress value is waiting for the window's thread.
    pendingProgress_ = -1;
    x.OverwriteMode = omOverwrite;
    // From here on the callbacks are called on the worker thread, as Extract() runs there. They
    // must not touch widgets directly: the methods behind them go through Ask or queue a call.
    x.OnFileExists = [this](TObject *, const std::string &fn, std::string &nn, TOverwriteMode &m) {
        OnFileExists(fn, nn, m);
    };
    x.OnGetPassword = [this](TObject *, const std::string &, std::string &pw, bool &again) {
        OnGetPassword(pw, again);
    };
    x.OnError = [this](TObject *, const std::string &fn, const std::string &msg,
                       const std::string &vol, std::int32_t code) { OnError(fn, msg, vol, code); };
    x.OnProgress = [this](TObject *, std::uint8_t f, std::uint8_t a) { OnProgress(f, a); };
    x.OnBegin = [this](TObject *, const std::string &fn, std::int32_t count, bool &) {
        OnBegin(fn, count);
    };
    x.OnNestedTarFile = [this](TObject *, const std::string &fn, bool &doUnTar) {
        OnNestedTar(fn, doUnTar);
    };
    x.OnNextVolume = [this](TObject *, std::string &vol, const std::string &, bool exists, bool &cancel) {
        OnNextVolume(vol, exists, cancel);
    };
    x.OnEnd = nullptr;
    // Not needed, because the seconds are counted by ElapsedTimer on the window's thread.
    x.OnElapsedTime = nullptr;

    thread_ = new TWorkerThread([&x] {
        try {
            x.Extract();
        } catch (const std::exception &) {
            // Reported through OnError before it was raised.
        }
    }, this);
    // With the dialog as context the lambda runs on the window's thread. If the worker finishes
    // before exec() below has begun, the queued call waits for the dialog's event loop and closes
    // it from there.
    connect(thread_, &QThread::finished, dlgExtract_, [this] {
        if (dlgExtract_->isVisible()) dlgExtract_->done(QDialog::Accepted);
    });
    // Prepared before the thread starts, so that no progress reaches a dialog still showing the
    // previous run.
    dlgExtract_->Start(QFileInfo(archive).fileName(), Outside(x.ExtractDir));
    elapsed_ = 0;
    ElapsedTimer->start();
    thread_->start();
    dlgExtract_->exec();
    // A cancelled dialog closes before the thread has seen the request.
    if (!thread_->isFinished()) {
        // The worker may be blocked in Ask, waiting for this thread, so a plain wait() here could
        // hang both. The local loop keeps serving such calls. The second isFinished() test covers
        // a thread that ended just before the connection was made, whose signal would never reach
        // the loop.
        QEventLoop loop;
        connect(thread_, &QThread::finished, &loop, &QEventLoop::quit);
        if (!thread_->isFinished()) loop.exec();
    }
    // The finished signal is sent shortly before the thread has really ended, and EndOfExtraction
    // deletes the object.
    thread_->wait();
    EndOfExtraction();
}

void TExtractFlow::EndOfExtraction() {
    ElapsedTimer->stop();
    dlgExtract_->hide();
    delete thread_;
    thread_ = nullptr;
    cancelRequest_ = false;
    // Cleared before any dialog opens below, so Ask and the Asking hook no longer restart the
    // timer.
    running_ = false;
    const QString folder = Outside(extractor_->ExtractDir);
    // A view has its own dialog for the results and a drop hands its files to the target, so
    // neither opens the folder, whatever the check box says.
    if (dlgExtractTo_->ShowFolderAfter->isChecked() && !viewMode_ && ShowFolderAllowed && !SkipDialog)
        kvarn::OpenUrl(QUrl::fromLocalFile(folder));
    wnd_.SetBusy(false);
    if (dlgExtractTo_->ExitAfter->isChecked() && !viewMode_ && !SkipDialog) {
        wnd_.close();
        return;
    }
    if (viewMode_) {
        // Cleared before the dialog opens, so that the next extraction is not taken for a view.
        // The dialog gets its own list of the requested paths, built from FileSpec, together with
        // the folder they were extracted to.
        viewMode_ = false;
        QStringList spec;
        for (std::size_t i = 0; i < extractor_->FileSpec.Count(); ++i)
            spec << FromEngine(extractor_->FileSpec[i]);
        dlgWait_->SetFiles(spec, viewFolder_);
        dlgWait_->exec();
    }
}

// ---------------------------------------------------------------------------
// Viewing one entry

void TExtractFlow::ActivateRow(int row) {
    TFileList *list = wnd_.FileList();
    // Rows come from the list's signals and from HotRow(), so the range is tested here once for
    // both.
    if (row < 0 || row >= list->RowCount()) return;
    const TListRow &r = list->Model()->Row(row);
    if (r.Folder) {
        wnd_.EnterFolder(r.Node);
        wnd_.FillList();
        return;
    }
    list->RemoveFromSelection(row);
    list->viewport()->update();
    ViewEntry(r.Node);
}

void TExtractFlow::ViewClicked() { ActivateRow(wnd_.FileList()->HotRow()); }

QString TExtractFlow::MakeViewFolder() const {
    // A folder of its own per view: the copies never meet other files of
    // the temporary folder, and removing them removes nothing else.
    QTemporaryDir dir(kvarn::TempDir() + QStringLiteral("/Kvarn-view-XXXXXX"));
    // The XXXXXX is replaced by characters that make the name unique. On failure the empty result
    // tells the callers to stop.
    if (!dir.isValid()) return QString();
    // Otherwise the folder would be deleted when dir goes out of scope at the return.
    dir.setAutoRemove(false);
    return dir.path();
}

// A view that does not run leaves no empty folder behind.
void TExtractFlow::DropViewFolder() {
    // rmdir removes only an empty folder, so files that were already extracted would stay.
    if (viewMode_ && !viewFolder_.isEmpty()) QDir().rmdir(viewFolder_);
    viewMode_ = false;
}

void TExtractFlow::ViewEntry(CPathTree *node) {
    if (!TPathTree::IsValid(node) || node->IsFolder() || wnd_.Busy() || running_) return;
    if (!ChooseExtractor()) return;
    TUnBase &x = *extractor_;
    x.FileSpec.Clear();
    x.CreateStoredDirs = false;
    const QString p = node->InnerPath();
    TFileList *list = wnd_.FileList();
    // QFileInfo does not split at '\' on every platform, so the last part is cut off first:
    // "docs\read.me.txt" gives "read.me.txt" and then the suffix "txt".
    const QString ext = QFileInfo(p.section(QLatin1Char('\\'), -1)).suffix();
    x.FileSpec.Add(p.toStdString());
    // Such files often need their neighbours. The question is left out when the list has no other
    // row, and in Ctrl mode.
    if (IsOneOf(ext, {"exe", "com", "bat", "htm", "html"}) && list->RowCount() > 1 && !list->CtrlMode()) {
        if (Box(Tr("What you try to run is an executable file or HTML file, it might use other files.") +
                    QStringLiteral("\n\n") + Tr("Would you like to extract all files to run it?"),
                Tr("Running executable file"), win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDYES) {
            x.CreateStoredDirs = true;
            // Takes the rows now in the list, with everything below the folders among them. The
            // entry itself is passed over because it is already in FileSpec.
            for (int r = 0; r < list->RowCount(); ++r) {
                CPathTree *n = list->Model()->Row(r).Node;
                if (TPathTree::IsValid(n) && n != node) AddNodePaths(n);
            }
        }
    }
    // Made after the last question, so up to this point a return leaves nothing on disk.
    viewFolder_ = MakeViewFolder();
    if (viewFolder_.isEmpty()) {
        Box(Tr("Cannot create a temporary folder in ") + kvarn::TempDir(), Caption(),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    viewMode_ = true;
    RunExtraction();
}

bool TExtractFlow::OpenViewed(const QString &file) {
    const auto &s = wnd_.Settings();
    const QString ext = QFileInfo(file).suffix();
    const bool ctrl = wnd_.FileList()->CtrlMode();
    // The configured viewer is never given exe, com or bat files. For other types it comes first
    // in Ctrl mode, and otherwise only after the desktop has found no program or failed to open
    // the file.
    const bool viewerAllowed = !IsOneOf(ext, {"exe", "com", "bat"}) && !s.EV.isEmpty();
    auto runViewer = [&] {
        // Arguments are handed over as they are: no shell sees the name.
        QStringList args{file};
        // The file comes first and the configured parameters follow. splitCommand respects double
        // quotes, so -t "two words" becomes two arguments.
        args += QProcess::splitCommand(s.EVParam);
        if (RunProgram(s.EV, args)) return true;
        Box(Tr("Cannot run the external viewer ") + s.EV, Caption(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    };
    if (viewerAllowed && ctrl) return runViewer();
    // The desktop's program for the type, else the configured viewer.
    if (HasAssociation(file) && kvarn::OpenUrl(QUrl::fromLocalFile(file))) return true;
    if (viewerAllowed) return runViewer();
    Box(Format("No program on this desktop opens %s, and no external viewer is set in the options.",
               QFileInfo(file).fileName()),
        Caption(), win32::MB_OK | win32::MB_ICONWARNING);
    return false;
}

// ---------------------------------------------------------------------------
// Dragging entries out

void TExtractFlow::DragOut() {
    if (wnd_.Busy() || running_ || wnd_.ArchivePath().isEmpty()) return;
    const QList<CPathTree *> &sel = wnd_.FileList()->Selection();
    if (sel.isEmpty()) return;
    QStringList spec;
    // Only paths are collected, not nodes, so the drag data does not depend on the tree while the
    // drag goes on. The root is left out.
    for (CPathTree *node : sel)
        if (TPathTree::IsValid(node) && (!wnd_.Tree() || node != wnd_.Tree()->Root()))
            spec << node->InnerPath();
    if (spec.isEmpty()) return;
    StartDrag(new TDragOutData(*this, spec));
}

QStringList TExtractFlow::ExtractForDrop(const QStringList &fileSpec) {
    // The empty result gives the drop target no files. The state is tested again because the
    // request comes later than the start of the drag.
    if (wnd_.Busy() || running_ || !ChooseExtractor()) return {};
    const QString folder = MakeViewFolder();
    if (folder.isEmpty()) return {};
    TUnBase &x = *extractor_;
    x.FileSpec.Clear();
    for (const QString &p : fileSpec) {
        x.FileSpec.Add(p.toStdString());
        // A folder brings everything below it.
        if (p.endsWith(QLatin1Char('\\')) && wnd_.Tree())
            if (CPathTree *n = FindNode(wnd_.Tree()->Root(), p))
                for (CPathTree *c = n->FirstChild; c; c = c->Next) AddNodePaths(c);
    }
    // Set here because RunExtraction, with SkipDialog on, leaves the folder and UseStoredDirs as
    // they are.
    x.SetExtractDir(Inside(folder));
    x.UseStoredDirs = true;
    x.ConfirmOverwrites = true;
    // Both flags have to hold until EndOfExtraction has read them. RunExtraction returns after
    // that, so they can be put back right behind it.
    const bool skip = SkipDialog, show = ShowFolderAllowed;
    SkipDialog = true;
    ShowFolderAllowed = false;
    RunExtraction();
    SkipDialog = skip;
    ShowFolderAllowed = show;
    QStringList out;
    // The target gets top-level items only, each once: "docs\a.txt" and "docs\b.txt" both become
    // the folder docs. Names that were not extracted are left out, and so is "..", which would
    // point at the parent of the view folder. The folder is not removed here, as the target still
    // has to read from it.
    for (const QString &p : fileSpec) {
        const QString first = p.section(QLatin1Char('\\'), 0, 0, QString::SectionSkipEmpty);
        const QString full = QDir(folder).filePath(first);
        if (!first.isEmpty() && first != QLatin1String("..") && QFileInfo::exists(full) &&
            !out.contains(full))
            out << full;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Extractor events

void TExtractFlow::Ask(const std::function<void()> &f) {
    auto run = [this, &f] {
        // The seconds stand still while the user decides, and go on only if the run is still
        // active.
        ElapsedTimer->stop();
        f();
        if (running_) ElapsedTimer->start();
    };
    // A blocking queued call to an object of the same thread would wait for itself for ever, hence
    // the direct call. From the worker it returns only after f has run, which is what lets f use
    // references to the worker's local variables and write answers into them.
    if (QThread::currentThread() == thread())
        run();
    else
        QMetaObject::invokeMethod(this, run, Qt::BlockingQueuedConnection);
}

bool TExtractFlow::DeleteExisting(const std::string &name) {
    // Replacing the attributes first drops a read-only mark that could make the deletion fail. The
    // result tells OnFileExists whether to overwrite or to skip the entry.
    win32::SetFileAttr(name, win32::faArchive);
    return win32::DeleteFile(name);
}

void TExtractFlow::OnFileExists(const std::string &fileName, std::string &newName,
                                TOverwriteMode &mode) {
    Ask([&] {
        TDlgExtractTo &d = *dlgExtractTo_;
        // Standing answers are tried before the dialog opens. The view test comes ahead of the
        // "keep" choices, so "only new" left in the Extract dialog does not hold back a view.
        if (d.radAutoOver->isChecked() || viewMode_ || runAnswer_ == TRunAnswer::Overwrite) {
            mode = DeleteExisting(fileName) ? omOverwrite : omSkip;
            return;
        }
        // "Only new" and "Skip it" keep every existing file without asking.
        if (d.radNewFiles->isChecked() || d.radSkipIt->isChecked() || runAnswer_ == TRunAnswer::Skip) {
            mode = omSkip;
            return;
        }
        const QString full = Outside(fileName);
        const QFileInfo disk(full);
        TDlgOverwrite::TFileFacts diskFacts{kvarn::SizeText(static_cast<std::uint64_t>(disk.size())),
                                            DateText(disk.lastModified()),
                                            AttrText(win32::GetFileAttr(fileName))};
        // Without a tree there is nothing to look the entry up in, and the archive side shows the
        // facts of the file on disk.
        TDlgOverwrite::TFileFacts arcFacts = diskFacts;
        if (wnd_.Tree()) {
            std::string rel = fileName;
            const std::string &dir = extractor_->ExtractDir;
            // Cuts the target folder off the name to get the path inside the archive: with the
            // folder "X\out", "X\out\docs\a.txt" leaves "\docs\a.txt", whose leading '\' FindNode
            // ignores.
            if (rel.size() >= dir.size() && rel.compare(0, dir.size(), dir) == 0) rel.erase(0, dir.size());
            if (CPathTree *n = FindNode(wnd_.Tree()->Root(), FromEngine(rel))) {
                arcFacts = {kvarn::SizeText(n->UnpackedSize), DateText(FromTDateTime(n->Date)),
                            AttrText(n->Attr)};
            } else {
                arcFacts = {kvarn::SizeText(0), QString(), QString()};
            }
        }
        dlgOverwrite_->SetFacts(full, diskFacts, arcFacts);
        switch (dlgOverwrite_->exec()) {
        case QDialog::Accepted:
            mode = DeleteExisting(fileName) ? omOverwrite : omSkip;
            if (dlgOverwrite_->ApplyToAll()) runAnswer_ = TRunAnswer::Overwrite;
            break;
        case TDlgOverwrite::kAbort:
            mode = omSkip;
            // Skipping alone would only go on to the next file, so the engine is told to stop as
            // well.
            extractor_->SetCancel(true);
            break;
        case TDlgOverwrite::kRetry:
            newName = Inside(dlgOverwrite_->NewName());
            mode = omOverwrite;
            // A new name fits just this one file, so a checked "Apply to all" is taken back and
            // not kept as the answer for the run.
            dlgOverwrite_->SetApplyToAll(false);
            break;
        default:   // Skip
            mode = omSkip;
            if (dlgOverwrite_->ApplyToAll()) runAnswer_ = TRunAnswer::Skip;
            break;
        }
    });
}

void TExtractFlow::OnGetPassword(std::string &password, bool &tryAgain) {
    Ask([&] {
        // Stays true only when the user has entered a password. The "only unencrypted" choice
        // answers with an empty password and false without opening the dialog again, and closing
        // the dialog without accepting gives false too.
        tryAgain = true;
        if (dlgPassword_->OnlyUnencrypted()) {
            password.clear();
            tryAgain = false;
            return;
        }
        if (dlgPassword_->exec() == QDialog::Accepted)
            password = dlgPassword_->Password().toStdString();
        else
            tryAgain = false;
    });
}

void TExtractFlow::OnError(const std::string &fileName, const std::string &extendedMsg,
                           const std::string &volumeId, std::int32_t code) {
    if (cancelRequest_) return;
    Ask([&] {
        // Tested again because the user may have cancelled while this call was waiting for the
        // window's thread.
        if (cancelRequest_ || extractor_->GetCancel()) return;
        // Without a message of its own, the error's text says the cause.
        QString msg = FromEngine(extendedMsg);
        if (msg.isEmpty()) msg = QString::fromStdString(LoadErrorStr(code));
        Box(Tr("Extract error:") + QLatin1Char('\n') + Outside(fileName) + QLatin1Char('\n') + msg +
                QLatin1Char('\n') + FromEngine(volumeId),
            Caption(), win32::MB_OK | win32::MB_ICONWARNING);
    });
}

void TExtractFlow::OnProgress(std::uint8_t byFile, std::uint8_t byArchive) {
    // This is where a request made in the dialog reaches the engine, on the engine's own thread.
    if (cancelRequest_) {
        extractor_->SetCancel(true);
        return;
    }
    // One update waits on the window's thread at a time; newer values replace it.
    const int packed = byFile << 8 | byArchive;
    // Both percentages share one number, so they are replaced together: 40 for the file and 75 for
    // the archive give 40 * 256 + 75 = 10315. If the old value was not -1, a queued call is still
    // under way and will pick up the new one.
    if (pendingProgress_.exchange(packed) != -1) return;
    QMetaObject::invokeMethod(this, [this] {
        // Taking the value puts -1 back, so the next progress queues a call again. 10315 >> 8
        // gives 40 and 10315 & 0xFF gives 75.
        const int v = pendingProgress_.exchange(-1);
        if (v >= 0) dlgExtract_->SetProgress(v >> 8, v & 0xFF);
    }, Qt::QueuedConnection);
}

void TExtractFlow::OnBegin(const std::string &name, std::int32_t count) {
    const QString shown = FromEngine(name).section(QLatin1Char('\\'), -1);
    // The name is copied into the lambda, which runs after this callback has returned.
    QMetaObject::invokeMethod(this, [this, shown, count] { dlgExtract_->SetCurrent(shown, count); },
                              Qt::QueuedConnection);
}

void TExtractFlow::OnNestedTar(const std::string &fileName, bool &doUnTar) {
    Ask([&] {
        QString text = Tr("Archive %s contains a TAR archive %s, would you open the TAR archive directly?");
        const qsizetype a = text.indexOf(QStringLiteral("%s"));
        if (a >= 0) text.replace(a, 2, wnd_.ArchivePath());
        // The search goes on behind the inserted path, so a "%s" that happens to be in the
        // archive's own name is not taken for the second placeholder.
        const qsizetype b = text.indexOf(QStringLiteral("%s"), a >= 0 ? a + wnd_.ArchivePath().size() : 0);
        if (b >= 0) text.replace(b, 2, FromEngine(fileName));
        doUnTar = Box(text, Tr("Nested TAR found"), win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDYES;
    });
}

void TExtractFlow::OnNextVolume(std::string &volumeName, bool exists, bool &cancel) {
    cancel = false;
    // A volume that is already there needs no question, and the worker goes on without waiting.
    if (exists) return;
    Ask([&] {
        if (cancelRequest_) {
            cancel = true;
            return;
        }
        QString text = Tr("Please insert the next disk(%s)...");
        text.replace(QStringLiteral("%s"), Outside(volumeName));
        if (Box(text, Tr("Insert Disk"), win32::MB_OKCANCEL | win32::MB_ICONQUESTION) != win32::IDOK) {
            cancel = true;
            return;
        }
        // After OK the expected name is tried first, and the file picker opens only if it is still
        // missing. The chosen file goes back to the engine through volumeName; choosing none
        // cancels.
        if (!QFileInfo::exists(Outside(volumeName))) {
            const QString chosen = wnd_.PickFile(Tr("Find a volume..."), QString(), Outside(volumeName));
            if (chosen.isEmpty()) cancel = true;
            else volumeName = Inside(chosen);
        }
    });
}

void TExtractFlow::ElapsedTick() {
    // Counts timer ticks instead of reading a clock, so the periods in which the timer was stopped
    // for a question are not included.
    ++elapsed_;
    if (dlgExtract_->isVisible()) dlgExtract_->SetElapsed(elapsed_);
}
