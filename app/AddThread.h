// TAddThread runs a writer's Compress away from the window's thread, so the
// window stays responsive and Cancel is seen at once. The body catches what
// the writer raises; the window learns of the end through QThread::finished,
// queued to its own thread. The writer's questions come back to the window's
// thread through TAddFlow (blocking queued calls).
#pragma once

#include <QThread>
#include <functional>

class TAddThread : public QThread {
    Q_OBJECT
public:
    explicit TAddThread(std::function<void()> body, QObject *parent = nullptr)
        : QThread(parent), body_(std::move(body)) {}

protected:
    void run() override;

private:
    std::function<void()> body_;
};
