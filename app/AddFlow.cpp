#include "app/AddFlow.h"

#include "app/MainWnd.h"

TAddFlow::TAddFlow(TMainWnd &wnd) : QObject(&wnd), wnd_(wnd) {}
TAddFlow::~TAddFlow() = default;

void TAddFlow::Wire() {}
