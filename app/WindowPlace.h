// The main window's size and position, kept between runs in the settings
// store (the program key's "Settings", value "WindowGeometry"). Qt's own
// geometry record is stored (Base64): restoring it keeps the window on a
// screen that exists now, and it carries the maximized state.
#pragma once

class QWidget;

namespace kvarn {

void SaveWindowPlace(const QWidget &window);
// Gives the window its saved size and position; false when none is saved
// or the record cannot be used (the window keeps its size then).
bool RestoreWindowPlace(QWidget &window);

} // namespace kvarn
