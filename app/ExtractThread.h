// TExtractThread runs one extraction off the window's thread, so that the
// window stays responsive; the extractor's questions are handed to the
// window's thread by the handlers the workflow gives it. The end is told
// through QThread::finished, queued to the window's thread.
#pragma once

#include <QThread>
#include <functional>

class TExtractThread : public QThread {
    Q_OBJECT
public:
    explicit TExtractThread(std::function<void()> body, QObject *parent = nullptr)
        : QThread(parent), body_(std::move(body)) {}

protected:
    void run() override;

private:
    std::function<void()> body_;
};
