#include "app/ExtractFlow.h"

#include "app/MainWnd.h"

TExtractFlow::TExtractFlow(TMainWnd &wnd) : QObject(&wnd), wnd_(wnd) {}
TExtractFlow::~TExtractFlow() = default;

void TExtractFlow::Wire() {}
