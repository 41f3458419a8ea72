// TWorkerThread runs one body off the window's thread: a writer's Compress,
// an extraction, or the listing that builds the entry tree. The window stays
// responsive and Cancel is seen at once. The body catches what its component
// raises; the owner learns of the end through QThread::finished, queued to
// its own thread, and the component's questions come back to the window's
// thread through blocking queued calls (RunOnUi in UiHelpers.h).
#pragma once

#include <QThread>
#include <functional>
#include <utility>

class TWorkerThread : public QThread {
public:
    explicit TWorkerThread(std::function<void()> body, QObject *parent = nullptr)
        : QThread(parent), body_(std::move(body)) {}

protected:
    void run() override {
        if (body_) body_();
    }

private:
    std::function<void()> body_;
};
