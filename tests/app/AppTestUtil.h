// Helpers of the window tests: a main window per test with default settings,
// waiting for a read to end, recording the boxes the program shows.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/KvarnSrc.h"
#include "app/MainWnd.h"
#include "platform/win32/Win32Hooks.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace apptest {

// Answers every box with `answer` and remembers what was shown.
class BoxRecorder {
public:
    struct Box {
        std::string text, caption;
        std::uint32_t flags;
    };
    explicit BoxRecorder(int answer = win32::IDOK) {
        old_ = win32::SetMessageBoxHook([this, answer](const std::string &t, const std::string &c,
                                                       std::uint32_t f) {
            boxes.push_back({t, c, f});
            return answer;
        });
    }
    ~BoxRecorder() { win32::SetMessageBoxHook(old_); }
    std::vector<Box> boxes;

private:
    win32::TMessageBoxHook old_;
};

// Processes events until the read has ended (or 30 s have passed).
inline bool WaitRead(TMainWnd &w) {
    QElapsedTimer t;
    t.start();
    while ((w.Reading() || w.Busy()) && t.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(1);
    }
    QCoreApplication::processEvents();
    return !w.Reading();
}

// A shown main window with the settings as they are at first start.
inline std::unique_ptr<TMainWnd> NewWindow() {
    kvarn::SaveSettings(kvarn::TSettings{});
    auto w = std::make_unique<TMainWnd>(kvarn::TCommandLine{});
    w->resize(900, 600);
    w->show();
    (void)QTest::qWaitForWindowExposed(w.get());
    QApplication::setActiveWindow(w.get());
    return w;
}

// Opens and waits; false when the read did not end.
inline bool OpenAndWait(TMainWnd &w, const std::string &path) {
    w.OpenArchiveFile(QString::fromStdString(path));
    return WaitRead(w);
}

} // namespace apptest
