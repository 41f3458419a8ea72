// Dialogs open centred over the window they belong to. Qt centres a dialog
// only the first time it shows; the window's dialogs are made once and shown
// again and again, and a parentless message box would go to the middle of
// the screen. One application-wide filter places every modal dialog as it shows:
// over its parent's window, else over the main window, kept on the screen.
#pragma once

class QWidget;

namespace kvarn {

// Installs the filter (once) and makes `mainWindow` the window parentless
// dialogs centre over.
void CentreDialogsOver(QWidget *mainWindow);

} // namespace kvarn
