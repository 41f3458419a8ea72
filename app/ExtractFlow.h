// The extraction workflow of the main window: the Extract commands, the
// "Extract to" dialog and its answers, viewing one entry, dragging entries
// out; and the Favorites, History and Options menus and dialog.
#pragma once

#include <QObject>

class TMainWnd;

class TExtractFlow : public QObject {
    Q_OBJECT
public:
    explicit TExtractFlow(TMainWnd &wnd);
    ~TExtractFlow() override;

    // Connects the window's actions of this workflow.
    void Wire();

private:
    TMainWnd &wnd_;
};
