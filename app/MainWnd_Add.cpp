// What the adding workflow (AddFlow.cpp) needs of the window's state.
#include "app/MainWnd.h"

void TMainWnd::SetBusy(bool on) { busy_ = on; }
