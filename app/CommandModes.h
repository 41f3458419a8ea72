// The command line's four modes, run once the main window is shown: the file
// manager hands its selection over in a selection file (one path per line,
// read and deleted by win32::ReadSelectionFile) whose path follows the
// switch: "Kvarn /e FILE". Each mode runs one operation of the window's own
// workflows (TExtractFlow, TAddFlow) with the window hidden; the caller then
// ends the program.
#pragma once

#include <QString>

#include "app/KvarnSrc.h"

class TMainWnd;

namespace kvarn {

// The name a mode gives its result: the first selected path's folder
// followed by its name without the last extension; a path without such a
// name (the root folder, ".profile") gives "Archive" in that folder.
QString NamedAfter(const QString &first);

// Runs the mode of `cmd` (cmd.Mode 0 "/aa", 1 "/a", 2 "/ea", 3 "/e") on the
// window and returns when its operation has ended: 0 when it ran, 1 when the
// selection was refused (shown, naming the file and the cause) or the
// operation failed or was cancelled.
int RunCommandMode(TMainWnd &wnd, const TCommandLine &cmd);

} // namespace kvarn
