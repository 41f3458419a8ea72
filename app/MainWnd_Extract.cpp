// What the extraction workflow needs of the window.
#include "app/MainWnd.h"

kvarn::TSettings &TMainWnd::Settings() { return settings_; }
