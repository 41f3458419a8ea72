// The command line's modes (see the header).
#include "app/CommandModes.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRadioButton>
#include <QTimer>

#include "app/AddFlow.h"
#include "app/AddSrc.h"
#include "app/ExtractFlow.h"
#include "app/ExtractToSrc.h"
#include "app/MainWnd.h"
#include "app/UiHelpers.h"
#include "platform/win32/Win32SelectionFile.h"

using namespace ui;

namespace kvarn {

namespace {

// Opens the archive in the window and waits for its reading to end; false
// when it did not open (the window has said why).
bool OpenAndRead(TMainWnd &wnd, const QString &archive) {
    wnd.OpenArchiveFile(archive);
    if (wnd.Reading()) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!wnd.Reading()) loop.quit();
        });
        poll.start(20);
        loop.exec();
    }
    return !wnd.ArchivePath().isEmpty() && wnd.ListValid();
}

int Extract(TMainWnd &wnd, const QString &archive, bool withDialog) {
    if (!OpenAndRead(wnd, archive)) return 1;
    TExtractFlow &flow = *wnd.ExtractFlow();
    if (withDialog) {
        flow.ExtractClicked();
        return 0;
    }
    // Into the folder named after the archive, everything, asking before
    // anything there is replaced.
    flow.ExtractTo()->radExtractAll->setChecked(true);
    flow.ExtractTo()->radPromptMe->setChecked(true);
    flow.NoExtractDialog = true;
    flow.ExtractClicked();
    flow.NoExtractDialog = false;
    return 0;
}

int Add(TMainWnd &wnd, const QStringList &files, const QString &named, bool withDialog) {
    TAddFlow &flow = *wnd.AddFlow();
    if (withDialog) {
        // The dialog proposes "Archive" in the current folder: the files' own.
        QDir::setCurrent(QFileInfo(named).absolutePath());
        flow.NewAdd(files);
    } else {
        TDlgAdd &dlg = flow.AddDialog();
        dlg.Prepare(files);
        dlg.SetArchiveName(named);
        dlg.SetTypeIndex(TDlgAdd::tiZip);
        flow.RunAdding();
    }
    return flow.LastFailed() || flow.LastCancelled() ? 1 : 0;
}

} // namespace

QString NamedAfter(const QString &first) {
    const QFileInfo info(QDir::cleanPath(first));
    QString base = info.completeBaseName();
    if (base.isEmpty()) base = QStringLiteral("Archive");
    return QDir(info.absolutePath()).filePath(base);
}

int RunCommandMode(TMainWnd &wnd, const TCommandLine &cmd) {
    wnd.hide();
    std::vector<std::string> paths;
    std::string error;
    if (cmd.SelectionFile.isEmpty())
        error = Tr("no selection file was given").toStdString();
    else
        win32::ReadSelectionFile(cmd.SelectionFile.toStdString(), paths, error);
    if (paths.empty()) {
        Box(Format("Cannot read the selection: %s", QString::fromStdString(error)), AppTitle(),
            win32::MB_OK | win32::MB_ICONWARNING);
        return 1;
    }
    QStringList files;
    for (const std::string &p : paths) files << QString::fromStdString(p);
    const QString named = NamedAfter(files.first());
    switch (cmd.Mode) {
    case 0: return Add(wnd, files, named, true);
    case 1: return Add(wnd, files, named, false);
    case 2: return Extract(wnd, files.first(), true);
    case 3: return Extract(wnd, files.first(), false);
    default: return 1;
    }
}

} // namespace kvarn
