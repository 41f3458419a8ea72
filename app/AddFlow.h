// The adding workflow of the main window: New/Add with its dialogs, the
// writers' questions and progress, Delete, Create SFX; and the commands on
// the open archive as a file (copy, move, rename, delete), its properties
// and its comment.
#pragma once

#include <QObject>

class TMainWnd;

class TAddFlow : public QObject {
    Q_OBJECT
public:
    explicit TAddFlow(TMainWnd &wnd);
    ~TAddFlow() override;

    // Connects the window's actions of this workflow.
    void Wire();

private:
    TMainWnd &wnd_;
};
