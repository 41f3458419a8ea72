// Opening an archive and reading it on a TWorkerThread: the listing
// component's handlers build the entry tree there and hand the new folders
// to this thread in batches; the end handler fills the tree panel and the list.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>

#include "app/CommentSrc.h"
#include "app/FileList.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "app/SizeText.h"
#include "app/UiHelpers.h"
#include "app/WorkerThread.h"
#include "engine/core/Err_msgs.h"
#include "engine/listing/duvFormats.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;
using namespace ui;

namespace {
// Folders pass to the window's thread in batches of this many.
constexpr std::size_t kFolderBatch = 256;
} // namespace

// Connects the component's events to this window. They fire inside Activate on the reading thread,
// so reports are queued to the window's thread, while questions go through RunOnUi because the
// component needs the answer before it can go on.
void TMainWnd::WireComponents() {
    VovOR1.ShowEmptyDirs = true;
    VovOR1.OnRead = [this](TObject *, std::int32_t, std::int32_t filenum) {
        (void)filenum;
        VovOR1Read();
        // The count is refreshed every 104 entries, and at most ten times a
        // second: each refresh repaints the status bar on the window's thread.
        if (filenum % 104 == 0 && statusClock_.elapsed() >= 100) {
            statusClock_.restart();
            statusCount_ = filenum;
            // The exchange lets one refresh wait in the queue at a time. The posted call clears
            // the flag before loading statusCount_, so it shows the newest count. Once reading_ is
            // false it writes nothing, as panel 0 then belongs to the archive type.
            if (!statusPosted_.exchange(true))
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        statusPosted_ = false;
                        if (reading_) SetStatus(0, kvarn::GroupDigits(statusCount_.load()));
                    },
                    Qt::QueuedConnection);
        }
    };
    VovOR1.OnTotals = [this](TObject *, std::int64_t unpack, std::int64_t pack, std::int32_t ratio,
                             std::int32_t files) {
        // The figures are captured by value, since the handler has returned by the time the queued
        // call runs.
        QMetaObject::invokeMethod(
            this, [=, this] { ZipFileView1Totals(unpack, files, ratio, pack); },
            Qt::QueuedConnection);
    };
    VovOR1.OnError = [this](TObject *, const std::string &file, const std::string &msg,
                            const std::string &volume, std::int32_t code) {
        VovOR1Error(file, msg, volume, code);
    };
    VovOR1.OnCorruptZipHeader = [this](TObject *, std::uint8_t, bool &cancel) {
        VovOR1CorruptZipHeader(cancel);
    };
    VovOR1.OnGetZipFirstDisk = [this](TObject *, bool &cancel) {
        // AskDisk returns true for OK, hence the negation. A read already cancelled gets false
        // without a question, and so cancels here too.
        cancel = !AskDisk(TranslateText("Please insert the first disk..."));
    };
    VovOR1.OnGetZipLastDisk = [this](TObject *, bool &cancel) {
        cancel = !AskDisk(TranslateText("Please insert the last disk..."));
    };
    VovOR1.OnGetZipNextDisk = [this](TObject *, const std::string &volume, bool &cancel) {
        cancel = !AskDisk(Format("Please insert the next disk(%s)...", FromEngine(volume)));
    };
    VovOR1.OnInsertDisk = [this](TObject *, const std::string &volume, bool &cancel) {
        cancel = !AskDisk(Format("Please insert the disk - %s...", FromEngine(volume)));
    };
    VovOR1.OnNextVolume = [this](TObject *, std::string &volumeName, const std::string &,
                                 bool exists, bool &cancel) { NextVolume(volumeName, exists, cancel); };
}

// ---------------------------------------------------------------------------

void TMainWnd::OpenArchiveClicked() {
    if (busy_) return;
    QStringList all;
    QString entries;
    const QString archive = TranslateText("Archive");
    // Formats without an open word get no filter of their own and are also left out of "All
    // archives".
    for (const TFormat &f : Formats()) {
        if (!f.open.word) continue;
        all << QString::fromLatin1(f.open.patterns);
        entries += QString::fromLatin1(f.open.word) + archive + QString::fromLatin1(f.open.note) + '|' +
                   QString::fromLatin1(f.open.patterns) + '|';
    }
    QString filter = TranslateText("All archives") + '|' + all.join(QLatin1Char(';')) + '|' + entries;
    filter += QStringLiteral("SFX (.EXE)|*.exe|");
    filter += TranslateText("All Files(*.*)") + QStringLiteral("|*.*|");
    // The label|pattern string as the file dialog wants it: "label (patterns);;...".
    const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList qtFilters;
    // Parts are taken in pairs: "All archives|*.zip;*.rar|" becomes "All archives (*.zip *.rar)".
    // The bound i + 1 drops a label left without a pattern.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        qtFilters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(';', ' ') + ')';
    const QString name = PickFile(TranslateText("Open an archive"), qtFilters.join(QStringLiteral(";;")),
                                  archivePath_.isEmpty() ? QDir::currentPath() : QFileInfo(archivePath_).path());
    if (!name.isEmpty()) OpenArchiveFile(name);
}

// Refuses to run while busy or for the archive already open, unless reopen_ lifts both limits. A
// missing file leaves the open archive alone, but a file that is not an archive closes it, because
// the component has already been pointed elsewhere.
void TMainWnd::OpenArchiveFile(const QString &path) {
    if (!(!busy_ || reopen_)) return;
    const QFileInfo info(path);
    if (!(info.absoluteFilePath().compare(archivePath_, Qt::CaseInsensitive) != 0 || reopen_)) return;
    if (!info.exists() || info.isDir()) {
        Box(Format("Archive not exist - %s", path), TranslateText(kBaseCaption),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    VovOR1.SetArchiveFile(win32::ToInsidePath(info.absoluteFilePath().toStdString()));
    if (InArcSet(Invalid_ArcType, VovOR1.ArcType())) {
        Box(Format("File \"%s\" is not an archive.", path), TranslateText("Invalid archive"),
            win32::MB_OK | win32::MB_ICONWARNING);
        VovOR1.SetArchiveFile(std::string());
        // What was open before is gone from the component: the window follows.
        if (!archivePath_.isEmpty()) CloseArchiveClicked();
        return;
    }
    archivePath_ = info.absoluteFilePath();
    QDir::setCurrent(info.absolutePath());
    VovOR1.FileSpec.Clear();
    VovOR1.FileSpec.Add("*.*");
    // Set before the read so that any error reported during it can clear the flag. AddRecent and
    // FillList check it at the end.
    listValid_ = true;
    UPPER->setEnabled(false);
    fileList_->ClearSelectionList();
    fileList_->Model()->Clear();
    fileList_->SetHotRow(-1);
    // The new read destroys the old tree, so the rows and level pointers into it must be gone
    // before StartReading.
    currentLevel_ = enteredEmpty_ = nullptr;
    ClearStatus(1, 5);
    StartReading();
}

// Prepares everything the thread uses and then starts it. rootName_ must be set before start,
// since ReadBody reads it on the other thread. treeChanging_ stays on until EndOfReading, so
// filling the tree panel does not navigate.
void TMainWnd::StartReading() {
    if (busy_ && !reopen_) return;
    cancelRequest_ = false;
    arcRead_ = new TWorkerThread([this] { ReadBody(); }, this);
    connect(arcRead_, &QThread::finished, this, &TMainWnd::EndOfReading);
    busy_ = true;
    treeChanging_ = true;
    folderTree_->clear();
    folderTree_->setUpdatesEnabled(false);
    rootName_ = QFileInfo(archivePath_).fileName();
    reading_ = true;
    SetStatus(0, TranslateText("Reading archive..."));
    arcRead_->start(QThread::HighPriority);
    plAnimate->show();
}

// Runs on the worker thread. Assigning tree_ frees the previous tree, and Activate then calls back
// into VovOR1Read for the entries.
void TMainWnd::ReadBody() {
    tree_ = std::make_unique<TPathTree>(rootName_);
    pendingFolders_.clear();
    // The root is queued first, so its item exists before its children need it and is the one
    // EndOfReading finds at index 0.
    pendingFolders_.push_back(tree_->Root());
    statusClock_.start();
    VovOR1.Activate();
    // Sends the last, partly filled batch. With folders arriving singly, 600 of them go out as
    // 256, 256 and 88.
    FlushFolders();
}

void TMainWnd::VovOR1Read() {
    // Cancelling is cooperative: the flag is looked at when an entry arrives, and the component is
    // then told to stop.
    if (cancelRequest_) {
        VovOR1.SetCancel(true);
        return;
    }
    // Some formats mark a directory entry by its header type, not by its
    // attributes: the component says so, and the entry must become a folder
    // (else it shows twice, as a file and as the folder of its contents).
    auto attr = static_cast<std::uint8_t>(VovOR1.ExternalAttr & 0xFF);
    // Sets the directory bit and leaves the others alone: attributes 32 become 48, and 48 stays
    // 48.
    if (VovOR1.IsDirectory) attr |= 16;
    // Folders created for this entry are appended to pendingFolders_. One deep path can add
    // several, which is why the size is compared with >= and a batch may exceed the limit.
    tree_->AddEntryNode(FromEngine(VovOR1.FileName()), VovOR1.Date, VovOR1.UnpackedSize,
                        VovOR1.PackedSize, attr, VovOR1.Encrypted, &pendingFolders_);
    if (pendingFolders_.size() >= kFolderBatch) FlushFolders();
}

void TMainWnd::FlushFolders() {
    if (pendingFolders_.empty()) return;
    std::vector<CPathTree *> batch;
    // The swap empties the pending list for the next batch, and the move gives the queued call its
    // own vector, so the two threads do not share one. The nodes themselves still belong to tree_.
    batch.swap(pendingFolders_);
    QMetaObject::invokeMethod(this, [this, batch = std::move(batch)] { AddTreeItems(batch); },
                              Qt::QueuedConnection);
}

// Runs on the window's thread. A parent has to come before its children, in this batch or an
// earlier one: a node whose parent has no item yet would land at the top level.
void TMainWnd::AddTreeItems(const std::vector<CPathTree *> &folders) {
    if (folderIcon_.isNull()) {
        QString type;
        folderIcon_ = EntryIconAndType(QStringLiteral("\\"), type);
        QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"));
        folderOpenIcon_ = open.isNull() ? folderIcon_ : open;
    }
    QIcon icon;
    // One icon carries both pictures, so Qt switches to the open folder by itself when the item is
    // selected.
    icon.addPixmap(folderIcon_.pixmap(16, 16), QIcon::Normal);
    icon.addPixmap(folderOpenIcon_.pixmap(16, 16), QIcon::Selected);
    for (CPathTree *node : folders) {
        QTreeWidgetItem *item = node->Parent && node->Parent->TreeItem
                                    ? new QTreeWidgetItem(node->Parent->TreeItem)
                                    : new QTreeWidgetItem(folderTree_);
        item->setText(0, node->Name);
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(node)));
        item->setIcon(0, icon);
        // Links the node to its item. Later children attach through it, and SelectTreeItem finds
        // its target by it.
        node->TreeItem = item;
    }
}

void TMainWnd::ZipFileView1Totals(std::int64_t unpackSize, std::int32_t numFiles,
                                  std::int32_t ratio, std::int64_t packSize) {
    // Formats count their entries differently (TAR counts folders, ZIP does
    // not): the files of the tree built from the listing are counted instead.
    (void)numFiles;
    (void)ratio;
    fileCount_ = tree_ ? static_cast<std::int32_t>(tree_->FileCount()) : 0;
    // A negative size is raised to 0 first, because -1 turned into an unsigned 64-bit number would
    // read as 18446744073709551615.
    totalUnpacked_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, unpackSize));
    totalPacked_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, packSize));
    ShowTotals();
}

void TMainWnd::ShowTotals() {
    // The totals arrive through the queue, possibly after the archive was closed; the panels then
    // stay empty.
    if (archivePath_.isEmpty()) return;
    SetStatus(0, TranslateText("Type: ") +
                     QString::fromStdString(ArcTypeTrimmedName(VovOR1.ArcType())));
    SetStatus(1, TranslateText("Files: ") + kvarn::GroupDigits(static_cast<std::uint32_t>(fileCount_)));
    SetStatus(2, TranslateText("Original: ") + kvarn::SizeText(totalUnpacked_));
    SetStatus(3, TranslateText("Packed: ") + kvarn::SizeText(totalPacked_));
    SetStatus(4, TranslateText("Ratio: ") + QString::number(TotalRatio()) + QLatin1Char('%'));
}

// Finishes a read on the window's thread. It can be reached from the thread's finished signal and
// from WaitForReadThread, so clearing arcRead_ makes the second call return at once.
void TMainWnd::EndOfReading() {
    if (!arcRead_) return;
    // Deletion is deferred because this may be running as a handler of that object's own signal.
    arcRead_->deleteLater();
    arcRead_ = nullptr;

    commentForm_->SetComment(QString());
    if (!cancelRequest_ && InArcSet(Zip_ArcType, VovOR1.ArcType())) {
        std::string comment;
        if (VovOR1.GetArchiveComment(comment) > 0) {
            commentForm_->SetComment(FromEngine(comment));
            Action("Commentwindow1")->setChecked(true);
            // A hidden window does not bring up the comment form, though the command is still
            // checked and the text kept.
            if (isVisible()) {
                commentForm_->show();
                commentForm_->raise();
            }
        }
    }

    folderTree_->setUpdatesEnabled(true);
    plAnimate->hide();
    if (isVisible()) {
        raise();
        activateWindow();
    }
    if (QTreeWidgetItem *rootItem = folderTree_->topLevelItem(0)) {
        QString type;
        // The root row stands for the archive itself, so it takes the icon of the archive's own
        // extension instead of a folder icon.
        rootItem->setIcon(0, EntryIconAndType(rootName_, type));
        rootItem->setExpanded(true);
        folderTree_->setCurrentItem(rootItem);
    }
    // Released after setCurrentItem above, which would otherwise enter the root through
    // FolderTreeChanged.
    treeChanging_ = false;

    if (!cancelRequest_) {
        AddRecent(archivePath_);
        EnableArchiveCommands();
        CPathTree *root = tree_ ? tree_->Root() : nullptr;
        currentLevel_ = root ? root->FirstChild : nullptr;
        // An empty archive shows its empty top level rather than the root row.
        if (root && !currentLevel_) enteredEmpty_ = root;
        // EnterFolder and FillList both refuse to work while reading_ is set, so it is cleared
        // before them and not just at the end.
        reading_ = false;
        EnterStoredFolder(root, openAtFolder_);
        FillList();
        fileList_->setFocus();
    } else {
        DisableArchiveCommands();
    }
    // busy_ holds until the list is filled, which keeps another archive from being opened during
    // these steps. openAtFolder_ applies to one read and is cleared so the next archive starts at
    // its top level.
    reopen_ = false;
    reading_ = false;
    busy_ = false;
    openAtFolder_.clear();
}

// Blocks the caller until the thread has ended and EndOfReading has run. A plain wait would
// deadlock once the thread asked a question through RunOnUi, so events are handled every 10 ms,
// with user input left out.
void TMainWnd::WaitForReadThread() {
    TWorkerThread *t = arcRead_;
    if (!t) return;
    // Questions the thread asks of this one must be answered while waiting.
    while (!t->wait(10)) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The finished signal may have been handled inside the loop, in which case arcRead_ has
    // changed. If not, queued calls are delivered first so that the last folder batches reach the
    // tree, and EndOfReading is called directly only if that did not trigger it.
    if (arcRead_ == t) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (arcRead_ == t) EndOfReading();
    }
}

// ---------------------------------------------------------------------------
// The listing component's questions and reports

void TMainWnd::VovOR1Error(const std::string &fileName, const std::string &extendedMsg,
                           const std::string &volumeId, std::int32_t code) {
    // Reports a read error to the user. listValid_ is cleared even when the read was cancelled and
    // no box is shown, so the failed listing is not taken as a good one.
    RunOnUi(this, [&] {
        listValid_ = false;
        if (cancelRequest_) return;
        // The engine's own words say the cause; a volume is named only when there is one.
        QString msg = QString::fromStdString(LoadErrorStr(code));
        const QString extended = FromEngine(extendedMsg);
        // The extra text is added only when it says something new. "Bad data" with "block 3" reads
        // "Bad data: block 3", while two equal texts appear once.
        if (!extended.isEmpty() && extended != msg) msg = msg.isEmpty() ? extended : msg + QStringLiteral(": ") + extended;
        QString text = TranslateText("Read archive error: ") + '"' + Outside(fileName) + '"' + "\n\n" + msg;
        if (!volumeId.empty()) text += "\n\n" + TranslateText("Volume ID:") + ' ' + FromEngine(volumeId);
        Box(text, TranslateText(kBaseCaption), win32::MB_OK | win32::MB_ICONWARNING);
    });
}

void TMainWnd::VovOR1CorruptZipHeader(bool &cancel) {
    RunOnUi(this, [&] {
        listValid_ = false;
        if (cancelRequest_) return;
        const QString text = TranslateText("The head of archive is invalid!") + "\n\n" +
                             TranslateText("Archive:") + '"' + archivePath_ + '"' + "\n\n" +
                             TranslateText("Maybe it's not an archive or corrupted.") + "\n\n" +
                             TranslateText("Try another one...");
        Box(text, TranslateText(kBaseCaption), win32::MB_OK | win32::MB_ICONWARNING);
    });
    // There is no choice to make here: the component is told to stop whether or not the message
    // was shown.
    cancel = true;
}

// The lambda writes ok by reference, and the result is read right after RunOnUi. It stays false if
// the user cancels or the read was already cancelled, so the callers stop in both cases.
bool TMainWnd::AskDisk(const QString &text) {
    bool ok = false;
    RunOnUi(this, [&] {
        if (cancelRequest_) return;
        ok = Box(text, TranslateText("Insert Disk"), win32::MB_OKCANCEL | win32::MB_ICONQUESTION) ==
             win32::IDOK;
    });
    return ok;
}

// A volume that exists is accepted under the name given. Otherwise the user picks a file, and its
// path replaces volumeName in the engine's form, the same conversion OpenArchiveFile applies.
// Closing the dialog without a choice cancels the read.
void TMainWnd::NextVolume(std::string &volumeName, bool exists, bool &cancel) {
    cancel = false;
    if (exists) return;
    RunOnUi(this, [&] {
        if (cancelRequest_) {
            cancel = true;
            return;
        }
        const QString chosen = PickFile(TranslateText("Find a volume..."),
                                        TranslateText("All Files(*.*)") + QStringLiteral(" (*)"),
                                        Outside(volumeName));
        if (chosen.isEmpty())
            cancel = true;
        else
            volumeName = win32::ToInsidePath(chosen.toStdString());
    });
}
