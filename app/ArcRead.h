// TArcRead, the thread that reads an archive for display: its body (given by
// the window) frees the old entry tree, makes a new root and runs the listing
// component, whose handlers build the tree on this thread. The window is told
// of the end through QThread::finished, queued to its own thread.
#pragma once

#include <QThread>
#include <functional>

class TArcRead : public QThread {
    Q_OBJECT
public:
    explicit TArcRead(std::function<void()> body, QObject *parent = nullptr)
        : QThread(parent), body_(std::move(body)) {}

protected:
    void run() override;

private:
    std::function<void()> body_;
};
