// The adding workflow and the archive file commands of the main window.
#include "app/AddFlow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/AddAdvSrc.h"
#include "app/AddSrc.h"
#include "app/AddThread.h"
#include "app/AddingSrc.h"
#include "app/ArcPropSrc.h"
#include "app/FileList.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "app/PathTree.h"
#include "app/RenameSrc.h"
#include "app/SizeText.h"
#include "engine/core/Err_msgs.h"
#include "engine/listing/duvWriters.h"
#include "engine/zip/duvMakeSFX.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;

namespace {

constexpr std::uint32_t kDefButton2 = 0x100;   // MB_DEFBUTTON2

QString T(const char *s) { return TranslateText(QString::fromUtf8(s)); }

// A looked-up text with its "%s" (and "%d") replaced in order.
QString Format(const char *text, const QStringList &args) {
    QString t = T(text);
    for (const QString &a : args) {
        const qsizetype s = t.indexOf(QStringLiteral("%s")), d = t.indexOf(QStringLiteral("%d"));
        const qsizetype at = s < 0 ? d : d < 0 ? s : std::min(s, d);
        if (at < 0) break;
        t.replace(at, 2, a);
    }
    return t;
}

int Box(const QString &text, const QString &caption, std::uint32_t flags) {
    return win32::MessageBox(text.toStdString(), caption.toStdString(), flags);
}

QString AppTitle() { return QString::fromStdString(win32::ApplicationTitle()); }

std::string Inside(const QString &outside) { return win32::ToInsidePath(outside.toStdString()); }

QString Outside(const std::string &inside) {
    const std::string s = win32::ToOutsidePath(inside);
    return QString::fromStdString(win32::IsValidUtf8(s) ? s : win32::OemToAnsi(s));
}

// The writers' types by the dialog's type index, and their extensions.
const std::initializer_list<TArcType> kWriterTypes[TDlgAdd::tiCount] = {
    {atZip}, {atCab}, {atLzh, atLha}, {atTar}, {atBh}, {atJar}, {atUue}, {atUue}, {atUue}};
const char *const kDefaultExt[TDlgAdd::tiCount] = {".zip", ".cab", ".lzh", ".tar", ".bh", ".jar", ".uue", ".xxe", ".b64"};

// The type index the dialog proposes for an open archive's type; -1: none.
int TypeIndexOf(TArcType t) {
    switch (t) {
    case atZip: case atZipExe: return TDlgAdd::tiZip;
    case atCab: return TDlgAdd::tiCab;
    case atLha: case atLhaExe: case atLzh: case atLzhExe: return TDlgAdd::tiLha;
    case atTar: return TDlgAdd::tiTar;
    case atBh: case atBhExe: return TDlgAdd::tiBh;
    case atJar: case atJarExe: return TDlgAdd::tiJar;
    default: return -1;
    }
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Copies src to dst through a temporary file beside dst, with a progress
// dialog that may cancel; dst is replaced only by a complete copy. False
// with `error` set (empty when cancelled).
bool CopyWithProgress(QWidget *parent, const QString &src, const QString &dst, const QString &title,
                      QString &error) {
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) {
        error = src + QStringLiteral(": ") + in.errorString();
        return false;
    }
    const QString temp = dst + QStringLiteral(".kvarn-part");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = dst + QStringLiteral(": ") + out.errorString();
        return false;
    }
    QProgressDialog progress(title, T("&Cancel"), 0, 1000, parent);
    progress.setWindowTitle(AppTitle());
    progress.setMinimumDuration(500);
    progress.setWindowModality(Qt::WindowModal);
    const qint64 total = std::max<qint64>(1, in.size());
    qint64 done = 0;
    QByteArray buf;
    for (;;) {
        buf = in.read(1 << 20);
        if (buf.isEmpty()) {
            if (in.error() != QFileDevice::NoError) error = src + QStringLiteral(": ") + in.errorString();
            break;
        }
        if (out.write(buf) != buf.size()) {
            error = dst + QStringLiteral(": ") + out.errorString();
            break;
        }
        done += buf.size();
        progress.setValue(static_cast<int>(done * 1000 / total));
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) break;
    }
    const bool complete = error.isEmpty() && !progress.wasCanceled() && out.flush();
    out.close();
    if (complete && std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(dst).constData()) == 0)
        return true;
    if (complete) error = dst + QStringLiteral(": ") + ErrnoText();
    QFile::remove(temp);
    return false;
}

} // namespace

TAddFlow::TAddFlow(TMainWnd &wnd) : QObject(&wnd), wnd_(wnd) {
    PickFolder = [this](const QString &caption, const QString &title) {
        QFileDialog dlg(&wnd_, caption + QStringLiteral(" - ") + title);
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        dlg.setLabelText(QFileDialog::LookIn, title);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                : QString();
    };
}

TAddFlow::~TAddFlow() {
    // A run still going when the window goes: stop it and let it end, its
    // questions answered on this thread meanwhile.
    if (thread_) {
        if (writer_) writer_->SetCancel(true);
        while (!thread_->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        thread_->wait();
    }
}

void TAddFlow::Wire() {
    auto on = [this](const char *name, void (TAddFlow::*slot)()) {
        connect(wnd_.Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    for (const char *n : {"NewAdd1", "btnNewAdd", "pmAddToThis"})
        connect(wnd_.Action(QString::fromLatin1(n)), &QAction::triggered, this, [this] { NewAdd(); });
    on("pmDeleteSelected", &TAddFlow::DeleteSelected);
    on("btnDelete", &TAddFlow::DeleteSelected);
    connect(wnd_.Action("CreateSFX1"), &QAction::triggered, this, [this] { MakeSfxFromCurrent(); });
    connect(wnd_.Action("btnSFX"), &QAction::triggered, this, [this] { MakeSfxFromCurrent(); });
    on("Archiveproperties1", &TAddFlow::ShowProperties);
    on("CopyArchive1", &TAddFlow::CopyArchive);
    on("MoveArchive1", &TAddFlow::MoveArchive);
    on("RenameArchive1", &TAddFlow::RenameArchive);
    on("DeleteArchive1", &TAddFlow::DeleteArchive);
}

TDlgAdd &TAddFlow::AddDialog() {
    if (!dlgAdd_) dlgAdd_ = new TDlgAdd(&wnd_);
    return *dlgAdd_;
}

TDlgAdding &TAddFlow::AddingDialog() {
    if (!dlgAdding_) {
        dlgAdding_ = new TDlgAdding(&wnd_);
        connect(dlgAdding_, &TDlgAdding::CancelRequested, this, &TAddFlow::CancelClick);
    }
    return *dlgAdding_;
}

TDlgArcProp &TAddFlow::PropertiesDialog() {
    if (!dlgProp_) dlgProp_ = new TDlgArcProp(&wnd_);
    return *dlgProp_;
}

QString TAddFlow::CurrentArchive() const { return wnd_.ArchivePath(); }

void TAddFlow::OnUi(const std::function<void()> &f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

// ---------------------------------------------------------------------------
// Pieces

QString TAddFlow::ArchiveFileFor(const QString &name, int typeIndex) {
    const QString ext = QString::fromLatin1(kDefaultExt[std::clamp(typeIndex, 0, TDlgAdd::tiCount - 1)]);
    QString file = QFileInfo(name).absoluteFilePath();
    const QString base = QFileInfo(file).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || base.mid(dot).compare(ext, Qt::CaseInsensitive) != 0) file += ext;
    return file;
}

std::unique_ptr<TCompBase> TAddFlow::WriterFor(int typeIndex) {
    if (typeIndex < 0 || typeIndex >= TDlgAdd::tiCount) return nullptr;
    for (TArcType t : kWriterTypes[typeIndex])
        if (auto w = CreateWriter(t)) return w;
    return nullptr;
}

QStringList TAddFlow::SelectionNames(const QList<CPathTree *> &selection) {
    QStringList out;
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
    out.removeDuplicates();
    out.removeAll(QString());
    return out;
}

// ---------------------------------------------------------------------------
// New/Add

void TAddFlow::NewAdd(const QStringList &dropped) {
    if (wnd_.Busy() || Running()) return;
    const bool open = !CurrentArchive().isEmpty();
    const TArcType type = open ? wnd_.VovOR1.ArcType() : atNA;
    if (open && !IsArcCompressable(type) &&
        Box(T("Current archive is not in Zip,Jar,Cab,BH,Tar or Lha format and you cannot add files into it, would you like to create a new one?"),
            T("Archive cannot be appended"), win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;

    TDlgAdd &dlg = AddDialog();
    const int index = open ? TypeIndexOf(type) : -1;
    dlg.SetArchiveName(index >= 0 ? CurrentArchive() : QDir::currentPath() + QStringLiteral("/Archive"));
    dlg.SetTypeIndex(index >= 0 ? index : TDlgAdd::tiZip);
    dlg.Prepare(dropped);

    QAction *esc = wnd_.Action("Exit1");
    esc->setEnabled(false);
    const bool shown = wnd_.isVisible();
    wnd_.hide();
    const int result = dlg.exec();
    if (shown) wnd_.show();
    esc->setEnabled(true);
    if (result == QDialog::Accepted) RunAdding();
}

void TAddFlow::RunAdding() {
    if (wnd_.Busy() || Running()) return;
    TDlgAdd &dlg = AddDialog();
    const int index = dlg.TypeIndex();
    std::unique_ptr<TCompBase> w = WriterFor(index);
    if (!w) {
        Box(Format("Writing %s archives is not supported.", {TDlgAdd::TypeWord(index)}),
            T("Archive type limitation"), win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    if (index == TDlgAdd::tiXxe) w->SetCompressMethod(cmXXEncode);
    if (index == TDlgAdd::tiB64) w->SetCompressMethod(cmBase64);
    w->FileSpec.Clear();
    for (QString p : dlg.Files()) {
        if (QFileInfo(p).isDir()) p += QStringLiteral("/*.*");
        w->FileSpec.Add(Inside(QFileInfo(p).isRelative() ? QDir::current().absoluteFilePath(p) : p));
    }
    w->Switch = dlg.DeleteAfter() ? swMove : swAdd;
    w->DeleteOptions = doAllowUndo;   // the moved files go to the trash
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
    if (index != TDlgAdd::tiCab) w->StoreEmptySubDirs = adv.StoreEmptyFolders;
    w->DateAttribute = adv.Date;
    w->FileAttribute.SetReadOnly(!adv.ExReadOnly);
    w->FileAttribute.SetHidden(!adv.ExHidden);
    w->FileAttribute.SetSysFile(!adv.ExSystem);
    w->FileAttribute.SetArchive(!adv.ExArchive);
    if (dlg.Ratio() == 0)
        w->SetCompressMethod(cmStore);
    else
        w->PackLevel = 2 * dlg.Ratio();
    runSfx_ = dlg.CreateSfx() && index == TDlgAdd::tiZip;
    StartWriter(std::move(w), T("Adding Files.."), [this] { EndOfAdding(); });
}

void TAddFlow::EndOfAdding() {
    if (lastCancelled_) return;
    QString target = runArchive_;
    if (runSfx_ && QFileInfo::exists(runArchive_)) {
        if (runEncrypted_) {
            Box(T("SFX does NOT support password archive!"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        } else {
            QString exe;
            if (BuildSfx(runArchive_, true, exe)) {
                QFile::remove(runArchive_);
                target = exe;
            }
        }
    }
    TRegisterVovOR probe;
    probe.SetArchiveFile(Inside(target));
    if (QFileInfo::exists(target) && probe.ArcType() >= atAce) {
        wnd_.SetReopen(true);
        wnd_.OpenArchiveFile(target);
    } else if (!QFileInfo::exists(CurrentArchive()) && !CurrentArchive().isEmpty()) {
        wnd_.Closearchive1Click();
    }
}

// ---------------------------------------------------------------------------
// Running a writer

void TAddFlow::StartWriter(std::unique_ptr<TCompBase> writer, const QString &title,
                           const std::function<void()> &onEnd) {
    spent_.reset();
    writer_ = std::move(writer);
    cancelled_ = lastCancelled_ = lastFailed_ = false;
    lastCount_ = 0;
    byFile_ = byArchive_ = 0;
    {
        std::lock_guard<std::mutex> lock(currentLock_);
        currentName_.clear();
        currentCount_ = 0;
    }
    WireWriterEvents(*writer_);
    onEnd_ = onEnd;
    wnd_.SetBusy(true);

    TDlgAdding &dlg = AddingDialog();
    dlg.setWindowTitle(title);
    const QString archive = Outside(writer_->ArchiveFile());
    const QFileInfo info(archive);
    dlg.SetArchive(info.fileName(), info.absolutePath());
    TCompBase *w = writer_.get();
    thread_ = new TAddThread(
        [this, w] {
            try {
                lastCount_ = w->Compress();
            } catch (const std::exception &) {
                lastFailed_ = true;   // OnError has told the user
            }
        },
        this);
    connect(thread_, &QThread::finished, this, [this] {
        thread_->wait();
        thread_->deleteLater();
        thread_ = nullptr;
        AddingDialog().StopTimer();
        lastCancelled_ = cancelled_ || writer_->GetCancel();
        wnd_.SetBusy(false);
        const auto end = std::move(onEnd_);
        onEnd_ = nullptr;
        AddingDialog().accept();
        if (end) end();
        // The writer is freed by the next run (or with the flow), never
        // inside the slot that its thread's end is reporting to.
        spent_ = std::move(writer_);
    });
    dlg.StartTimer();
    thread_->start();
    dlg.exec();
}

void TAddFlow::WireWriterEvents(TCompBase &w) {
    auto post = [this] {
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
        OnUi([&] { Box(text, AppTitle(), win32::MB_OK | win32::MB_ICONERROR); });
    };
    w.OnNonWriteableArchive = [this](TObject *, const std::string &archive, bool &writeToFile) {
        OnUi([&] {
            writeToFile = Box(T("The archive \"") + Outside(archive) + T("\" is protected, are you sure to add files?"),
                              T("NonWriteableArchive"), win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDYES;
        });
    };
    w.OnReplaceFile = [this](TObject *, const std::string &oldName, const std::string &newName, TDateTime,
                             TDateTime, std::uint32_t oldSize, std::uint32_t newSize, std::int32_t, std::int32_t,
                             bool &replace) {
        OnUi([&] {
            const int answer = Box(Format("\"%s\" (%s bytes) is already in the archive. Replace it with \"%s\" (%s bytes)?",
                                          {Outside(oldName), kvarn::GroupDigits(oldSize), Outside(newName),
                                           kvarn::GroupDigits(newSize)}),
                                   T("Confirm replacing"), win32::MB_YESNOCANCEL | win32::MB_ICONQUESTION);
            replace = answer == win32::IDYES;
            if (answer == win32::IDCANCEL && writer_) {
                cancelled_ = true;
                writer_->SetCancel(true);
            }
        });
    };
    w.OnClearDisk = [this](TObject *, const std::string &drive, std::uint32_t required, std::uint32_t freeSpace,
                           std::uint32_t, bool &cancel) {
        OnUi([&] {
            cancel = Box(Format("The disk in %s has %s bytes free; %s bytes are needed. Erase the files on it and go on?",
                                {Outside(drive), kvarn::GroupDigits(freeSpace), kvarn::GroupDigits(required)}),
                         T("Clear disk"), win32::MB_YESNO | win32::MB_ICONWARNING) != win32::IDYES;
        });
    };
}

void TAddFlow::ProgressPosted() {
    progressPosted_ = false;
    if (!dlgAdding_) return;
    dlgAdding_->SetProgress(byFile_, byArchive_);
    std::lock_guard<std::mutex> lock(currentLock_);
    if (!currentName_.isEmpty()) dlgAdding_->SetCurrent(currentName_, currentCount_);
}

void TAddFlow::CancelClick() {
    if (!thread_ || !writer_) return;
    TDlgAdding &dlg = AddingDialog();
    dlg.StopTimer();
    if (Box(T("Are you sure to interrupt?"), T("Confirm Interruption"), win32::MB_YESNO | win32::MB_ICONQUESTION) ==
            win32::IDYES &&
        writer_) {
        cancelled_ = true;
        writer_->SetCancel(true);
        dlg.CancelButton()->setEnabled(false);
    }
    if (thread_) dlg.ResumeTimer();
}

// ---------------------------------------------------------------------------
// Delete

void TAddFlow::DeleteSelected() {
    if (wnd_.Busy() || Running() || CurrentArchive().isEmpty()) return;
    const TArcType type = wnd_.VovOR1.ArcType();
    std::unique_ptr<TCompBase> w = IsArcCompressable(type) ? CreateWriter(type) : nullptr;
    if (!w) {
        Box(T("This archive is not compressable, and cannot delete files from it."), T("Archive type limitation"),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    const QList<CPathTree *> selection = wnd_.FileList()->Selection();
    if (wnd_.FileList()->RowCount() == 0 || selection.isEmpty()) {
        Box(T("Please select files to delete..."), T("No files selected."), win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    if (Box(T("Are you sure to delete selected files?"), T("Confirm delete files"),
            win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    w->FileSpec.Clear();
    for (const QString &name : SelectionNames(selection)) w->FileSpec.Add(name.toStdString());
    // When every file goes, what is left (nothing, or an archive without
    // entries) is not opened again.
    std::function<int(const CPathTree *)> files = [&files](const CPathTree *node) {
        int n = node->IsFolder() ? 0 : 1;
        for (const CPathTree *c = node->FirstChild; c; c = c->Next) n += files(c);
        return n;
    };
    int selectedFiles = 0;
    for (const CPathTree *node : selection)
        if (TPathTree::IsValid(node)) selectedFiles += files(node);
    const bool everything = wnd_.Tree() && selectedFiles >= files(wnd_.Tree()->Root());
    const QString archive = CurrentArchive();
    w->SetArchiveFile(Inside(archive));
    w->Switch = swDelete;
    StartWriter(std::move(w), T("Deleting Files.."), [this, archive, everything] {
        if (lastCancelled_) return;
        int n = lastCount_;
        const bool gone = !QFileInfo::exists(archive);
        // The writer removes an archive whose every entry went and then
        // counts one deleted entry as none: the entry is gone all the same.
        if (gone && !lastFailed_ && n == 0) n = 1;
        if (n > 0)
            Box(Format("%d files successfully deleted from archive \"%s\"", {QString::number(n), archive}),
                T("Deleted successful"), win32::MB_OK | win32::MB_ICONINFORMATION);
        else if (!lastFailed_)
            Box(T("No files deleted"), T("Deleted error"), win32::MB_OK | win32::MB_ICONWARNING);
        if (gone || (everything && n > 0)) {
            wnd_.Closearchive1Click();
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
        Box(T("Please open an archive to make SFX"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    if (wnd_.VovOR1.ArcType() != atZip) {
        Box(T("Only ZIP archive can be made into SFX"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    if (wnd_.VovOR1.Encrypted) {
        Box(T("SFX does NOT support password archive!"), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    QString target;
    return BuildSfx(archive, true, target);
}

bool TAddFlow::BuildSfx(const QString &archive, bool ask, QString &target) {
    if (ask && Box(Format("Are you sure to make archive \"%s\" an SFX?", {archive}), T("Confirm making SFX"),
                   win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return false;
    const QFileInfo info(archive);
    QString stubDir = SfxStubDir.isEmpty() ? kvarn::ProgramDir() : SfxStubDir;
    if (!stubDir.endsWith(QLatin1Char('/'))) stubDir += QLatin1Char('/');
    target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".EXE");
    if (!info.exists()) {
        Box(T("File not exist: ") + archive, AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    const QString stub = stubDir + QStringLiteral("KvarnZip.SFX");
    if (!QFileInfo::exists(stub)) {
        Box(T("File not exist: ") + stub, AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return false;
    }
    if (QFileInfo::exists(target)) {
        if (Box(T("File exists: ") + target + T(" Overwrite?"), T("Confirm overwriting"),
                win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
            return false;
        if (!QFile::remove(target)) {
            Box(Format("Cannot remove %s: ", {target}) + ErrnoText(), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
            return false;
        }
    }
    TMakeSfx sfx;
    bool errorShown = false;
    sfx.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t) {
        if (!errorShown) Box(T("Create SFX error!"), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
        errorShown = true;
    };
    sfx.OnFileExists = [](TObject *, const std::string &, TDateTime, TOverwriteMode &mode) { mode = omSkip; };
    sfx.SetStubDir(Inside(stubDir));
    sfx.SetArchiveFile(Inside(archive));
    sfx.SetTargetFile(Inside(target));
    bool ok = false;
    try {
        ok = sfx.CreateSfx();
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok) {
        if (!errorShown) Box(T("Create SFX error!"), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
        return false;
    }
    kvarn::OpenUrl(QUrl::fromLocalFile(info.absolutePath()));
    return true;
}

// ---------------------------------------------------------------------------
// The open archive as a file

void TAddFlow::CopyArchive() {
    const QString archive = CurrentArchive();
    if (archive.isEmpty() || wnd_.Busy()) return;
    const QString folder = PickFolder(T("Select a folder..."), Format("Copy archive %s to...", {archive}));
    if (folder.isEmpty()) return;
    const QString target = QDir(folder).absoluteFilePath(QFileInfo(archive).fileName());
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(archive).canonicalFilePath()) {
        Box(Format("Cannot copy %s onto itself.", {archive}), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    if (QFileInfo::exists(target) && Box(T("File exists: ") + target + T(" Overwrite?"), T("Confirm overwriting"),
                                         win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    QString error;
    if (!CopyWithProgress(&wnd_, archive, target, Format("Copying %s to %s...", {archive, folder}), error) &&
        !error.isEmpty())
        Box(Format("Cannot copy %s: ", {archive}) + error, AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
}

void TAddFlow::MoveArchive() {
    const QString archive = CurrentArchive();
    if (archive.isEmpty() || wnd_.Busy()) return;
    const QString folder = PickFolder(T("Select a folder..."), Format("Move archive %s to...", {archive}));
    if (folder.isEmpty()) return;
    const QString target = QDir(folder).absoluteFilePath(QFileInfo(archive).fileName());
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(archive).canonicalFilePath()) return;
    if (QFileInfo::exists(target) && Box(T("File exists: ") + target + T(" Overwrite?"), T("Confirm overwriting"),
                                         win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    // One rename on the same file system; across file systems a complete
    // copy first, and the original goes only after it.
    if (std::rename(QFile::encodeName(archive).constData(), QFile::encodeName(target).constData()) != 0) {
        if (errno != EXDEV) {
            Box(Format("Cannot move %s: ", {archive}) + target + QStringLiteral(": ") + ErrnoText(), AppTitle(),
                win32::MB_OK | win32::MB_ICONERROR);
            return;
        }
        QString error;
        if (!CopyWithProgress(&wnd_, archive, target, Format("Moving %s to %s...", {archive, folder}), error)) {
            if (!error.isEmpty())
                Box(Format("Cannot move %s: ", {archive}) + error, AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
            return;
        }
        if (!QFile::remove(archive))
            Box(Format("Cannot remove %s: ", {archive}) + ErrnoText(), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
    }
    wnd_.OpenArchiveFile(target);
}

void TAddFlow::RenameArchive() {
    const QString archive = CurrentArchive();
    if (archive.isEmpty() || wnd_.Busy()) return;
    QString target = archive;
    if (!TDlgRename::Ask(&wnd_, target) || target == archive) return;
    // A taken name is refused: renaming over it would lose that file, and
    // opening it would show another archive as if renamed.
    if (QFileInfo::exists(target)) {
        Box(Format("Cannot rename %s: %s already exists.", {archive, target}), AppTitle(),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    if (std::rename(QFile::encodeName(archive).constData(), QFile::encodeName(target).constData()) != 0) {
        Box(Format("Cannot rename %s: ", {archive}) + ErrnoText(), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
        return;
    }
    wnd_.OpenArchiveFile(target);
}

void TAddFlow::DeleteArchive() {
    const QString archive = CurrentArchive();
    if (archive.isEmpty() || wnd_.Busy()) return;
    if (Box(Format("Are you sure to remove archive - %s?", {archive}), T("Confirm removing archive"),
            win32::MB_OKCANCEL | win32::MB_ICONWARNING | kDefButton2) != win32::IDOK)
        return;
    const std::string inside = Inside(archive);
    win32::SetFileAttr(inside, win32::faArchive);
    if (!wnd_.VovOR1.EraseFile(inside, doAllowUndo)) {
        Box(Format("Cannot remove archive %s: it could not be moved to the trash.", {archive}), AppTitle(),
            win32::MB_OK | win32::MB_ICONERROR);
        return;
    }
    wnd_.Closearchive1Click();
    Box(Format("Archive %s removed.", {archive}), AppTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

void TAddFlow::ShowProperties() {
    if (CurrentArchive().isEmpty() || wnd_.Reading()) return;
    const TVovOR &v = wnd_.VovOR1;
    TDlgArcProp::TFacts facts;
    facts.Path = CurrentArchive();
    facts.Type = QString::fromStdString(v.ArcTypeName());
    facts.Encrypted = v.Encrypted;
    facts.Unpacked = v.TotalUnpackedSize;
    facts.Packed = v.TotalPackedSize;
    facts.Files = wnd_.ArchiveFileCount();
    facts.Ratio = v.Ratio;
    TDlgArcProp &dlg = PropertiesDialog();
    dlg.SetFacts(facts);
    dlg.exec();
}
