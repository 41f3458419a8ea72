/*
 * Runs the commands that treat the open archive as one file on disk. Wire connects the window's
 * actions to the commands; each command takes the path from the window and returns at once when no
 * archive is open or the window is occupied. Copy and Move get a folder from PickFolder and ask
 * before replacing a file, but only Copy works through CopyWithProgress. Move and Rename then open
 * the new path, and Delete closes the archive, because the window would otherwise keep a path that
 * is gone.
 */
#include "app/ArchiveFileCmds.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

#include "app/ArcPropSrc.h"
#include "app/MainWnd.h"
#include "app/RenameSrc.h"
#include "app/UiHelpers.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

using namespace ui;

namespace {

constexpr std::uint32_t kDefButton2 = 0x100;   // MB_DEFBUTTON2

// The system's text for the last failed platform call.
QString LastErrorText() { return QString::fromStdString(win32::SysErrorMessage(win32::GetLastError())); }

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
    // The temporary file is in dst's own folder, so the last step is a move within one folder. The
    // name is fixed, and Truncate below empties a part file left there by an interrupted copy.
    const QString temp = dst + QStringLiteral(".kvarn-part");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = dst + QStringLiteral(": ") + out.errorString();
        return false;
    }
    // Progress is counted in thousandths, since the size in bytes may not fit the dialog's int
    // range.
    QProgressDialog progress(title, Tr("&Cancel"), 0, 1000, parent);
    progress.setWindowTitle(AppTitle());
    progress.setMinimumDuration(500);
    progress.setWindowModality(Qt::WindowModal);
    // At least 1, so that the division below cannot be by zero. An empty source ends the loop at
    // its first read and still counts as a complete copy.
    const qint64 total = std::max<qint64>(1, in.size());
    qint64 done = 0;
    QByteArray buf;
    for (;;) {
        buf = in.read(1 << 20);
        // An empty block means either the end of the file or a failed read; only in.error() tells
        // them apart.
        if (buf.isEmpty()) {
            if (in.error() != QFileDevice::NoError) error = src + QStringLiteral(": ") + in.errorString();
            break;
        }
        if (out.write(buf) != buf.size()) {
            error = dst + QStringLiteral(": ") + out.errorString();
            break;
        }
        done += buf.size();
        // With a 3 MiB file, the first block of 1 MiB gives 1048576 * 1000 / 3145728 = 333. The
        // product is computed in 64 bits and narrowed only afterwards.
        progress.setValue(static_cast<int>(done * 1000 / total));
        // The dialog is not run with exec, so a click on Cancel arrives only if events are handled
        // here. Window modality keeps the user from starting another command in the parent window
        // meanwhile.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) break;
    }
    // Cancelling leaves error empty, and CopyArchive shows no message then.
    const bool complete = error.isEmpty() && !progress.wasCanceled() && out.flush();
    out.close();
    if (complete && win32::MoveFile(Inside(temp), Inside(dst), true)) return true;
    // The error text is fetched before the temporary file is removed, so that it still belongs to
    // the failed move.
    if (complete) error = dst + QStringLiteral(": ") + LastErrorText();
    QFile::remove(temp);
    return false;
}

} // namespace

TArchiveFileCmds::TArchiveFileCmds(TMainWnd &wnd) : QObject(&wnd), wnd_(wnd) {
    PickFolder = [this](const QString &caption, const QString &title) {
        QFileDialog dlg(&wnd_, caption + QStringLiteral(" - ") + title);
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        dlg.setLabelText(QFileDialog::LookIn, title);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                : QString();
    };
}

void TArchiveFileCmds::Wire() {
    // Adapts the triggered signal, which carries a bool, to commands without parameters. With this
    // object as context, the connections end when it is destroyed.
    auto on = [this](const char *name, void (TArchiveFileCmds::*slot)()) {
        connect(wnd_.Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    on("Archiveproperties1", &TArchiveFileCmds::ShowProperties);
    on("CopyArchive1", &TArchiveFileCmds::CopyArchive);
    on("MoveArchive1", &TArchiveFileCmds::MoveArchive);
    on("RenameArchive1", &TArchiveFileCmds::RenameArchive);
    on("DeleteArchive1", &TArchiveFileCmds::DeleteArchive);
}

// Created on first use and then reused; the window is its parent and deletes it.
TDlgArcProp &TArchiveFileCmds::PropertiesDialog() {
    if (!dlgProp_) dlgProp_ = new TDlgArcProp(&wnd_);
    return *dlgProp_;
}

void TArchiveFileCmds::CopyArchive() {
    const QString archive = wnd_.ArchivePath();
    if (archive.isEmpty() || wnd_.Busy()) return;
    const QString folder = PickFolder(Tr("Select a folder..."), Format("Copy archive %s to...", {archive}));
    if (folder.isEmpty()) return;
    const QString target = QDir(folder).absoluteFilePath(QFileInfo(archive).fileName());
    // canonicalFilePath resolves links and "..", so the archive is recognised even when the folder
    // was reached by another route: with /b linked to /a, /b/x.zip and /a/x.zip compare equal. It
    // is empty for a file that does not exist, so a new target does not match an existing archive.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(archive).canonicalFilePath()) {
        Box(Format("Cannot copy %s onto itself.", {archive}), AppTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    if (QFileInfo::exists(target) && Box(Tr("File exists: ") + target + Tr(" Overwrite?"), Tr("Confirm overwriting"),
                                         win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    QString error;
    if (!CopyWithProgress(&wnd_, archive, target, Format("Copying %s to %s...", {archive, folder}), error) &&
        !error.isEmpty())
        Box(Format("Cannot copy %s: ", {archive}) + error, AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
}

void TArchiveFileCmds::MoveArchive() {
    const QString archive = wnd_.ArchivePath();
    if (archive.isEmpty() || wnd_.Busy()) return;
    const QString folder = PickFolder(Tr("Select a folder..."), Format("Move archive %s to...", {archive}));
    if (folder.isEmpty()) return;
    const QString target = QDir(folder).absoluteFilePath(QFileInfo(archive).fileName());
    // Moving into the folder the archive is already in changes nothing, so it ends without a
    // message, unlike Copy.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(archive).canonicalFilePath()) return;
    if (QFileInfo::exists(target) && Box(Tr("File exists: ") + target + Tr(" Overwrite?"), Tr("Confirm overwriting"),
                                         win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return;
    // One rename on the same file system; across file systems a complete
    // copy first, and the original goes only after it.
    if (!win32::MoveFile(Inside(archive), Inside(target), true)) {
        Box(Format("Cannot move %s: ", {archive}) + target + QStringLiteral(": ") + LastErrorText(), AppTitle(),
            win32::MB_OK | win32::MB_ICONERROR);
        return;
    }
    // Reached only after a successful move; on failure the window keeps the old path, where the
    // archive still is.
    wnd_.OpenArchiveFile(target);
}

void TArchiveFileCmds::RenameArchive() {
    const QString archive = wnd_.ArchivePath();
    if (archive.isEmpty() || wnd_.Busy()) return;
    QString target = archive;
    // Ask gets the current path in target and leaves the chosen one there; cancelling and an
    // unchanged name both end the command.
    if (!TDlgRename::Ask(&wnd_, target) || target == archive) return;
    // A taken name is refused: renaming over it would lose that file, and
    // opening it would show another archive as if renamed.
    if (QFileInfo::exists(target)) {
        Box(Format("Cannot rename %s: %s already exists.", {archive, target}), AppTitle(),
            win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    // Replacing is off here, unlike in MoveArchive, because the user was never asked about
    // overwriting a file.
    if (!win32::MoveFile(Inside(archive), Inside(target), false)) {
        Box(Format("Cannot rename %s: ", {archive}) + LastErrorText(), AppTitle(), win32::MB_OK | win32::MB_ICONERROR);
        return;
    }
    wnd_.OpenArchiveFile(target);
}

void TArchiveFileCmds::DeleteArchive() {
    const QString archive = wnd_.ArchivePath();
    if (archive.isEmpty() || wnd_.Busy()) return;
    // The second button, Cancel, is the default, so pressing Enter by habit does not remove the
    // archive.
    if (Box(Format("Are you sure to remove archive - %s?", {archive}), Tr("Confirm removing archive"),
            win32::MB_OKCANCEL | win32::MB_ICONWARNING | kDefButton2) != win32::IDOK)
        return;
    const std::string inside = Inside(archive);
    win32::SetFileAttr(inside, win32::faArchive);
    if (!wnd_.VovOR1.EraseFile(inside, doAllowUndo)) {
        Box(Format("Cannot remove archive %s: it could not be moved to the trash.", {archive}), AppTitle(),
            win32::MB_OK | win32::MB_ICONERROR);
        return;
    }
    // Closed only once the file is in the trash, so a failed removal leaves the archive open. The
    // message below uses the local copy of the path, which closing does not affect.
    wnd_.CloseArchiveClicked();
    Box(Format("Archive %s removed.", {archive}), AppTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

void TArchiveFileCmds::ShowProperties() {
    // Tests Reading rather than Busy: the figures below come from the listing and are not complete
    // until the read has ended.
    if (wnd_.ArchivePath().isEmpty() || wnd_.Reading()) return;
    const TVovOR &v = wnd_.VovOR1;
    TDlgArcProp::TFacts facts;
    facts.Path = wnd_.ArchivePath();
    facts.Type = QString::fromStdString(v.ArcTypeName());
    facts.Encrypted = v.Encrypted;
    facts.Unpacked = v.TotalUnpackedSize;
    facts.Packed = v.TotalPackedSize;
    facts.Files = wnd_.ArchiveFileCount();
    facts.Ratio = wnd_.TotalRatio();   // the status bar's figure
    TDlgArcProp &dlg = PropertiesDialog();
    dlg.SetFacts(facts);
    dlg.exec();
}
