// The commands on the open archive as a file: copy it to a folder, move it
// (and open it there), rename it (and open the new name), delete it to the
// trash, show its properties. Moving and renaming go through the platform's
// MoveFile, which never leaves a half-written target; a copy is written to a
// temporary name beside the target and replaces it only when complete.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class TMainWnd;
class TDlgArcProp;

class TArchiveFileCmds : public QObject {
    Q_OBJECT
public:
    explicit TArchiveFileCmds(TMainWnd &wnd);

    // Connects the window's actions of these commands.
    void Wire();

    void CopyArchive();
    void MoveArchive();
    void RenameArchive();
    void DeleteArchive();
    void ShowProperties();

    TDlgArcProp &PropertiesDialog();
    // Picks the target folder of Copy and Move (empty: cancelled); a folder
    // dialog unless tests replace it.
    std::function<QString(const QString &caption, const QString &title)> PickFolder;

private:
    TMainWnd &wnd_;
    TDlgArcProp *dlgProp_ = nullptr;
};
