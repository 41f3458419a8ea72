// The small helpers every part of the window uses: a looked-up text (Tr)
// with its "%s" filled in (Format), a message box through the platform's
// hook (Box, so tests and the engine see the same boxes), the engine's
// inside names to what the window shows and back, and running a piece of
// work on an object's thread from a worker thread (RunOnUi).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "app/LangFiles.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace ui {

// The text in the interface language (the English text is the key).
inline QString Tr(const char *s) { return kvarn::TranslateText(QString::fromUtf8(s)); }

// A looked-up text with its first "%s" replaced.
inline QString Format(const char *text, const QString &arg) {
    QString t = Tr(text);
    const qsizetype at = t.indexOf(QStringLiteral("%s"));
    if (at >= 0) t.replace(at, 2, arg);
    return t;
}

// A looked-up text with its "%s" and "%d" replaced in order.
inline QString Format(const char *text, const QStringList &args) {
    QString t = Tr(text);
    for (const QString &a : args) {
        const qsizetype s = t.indexOf(QStringLiteral("%s")), d = t.indexOf(QStringLiteral("%d"));
        const qsizetype at = s < 0 ? d : d < 0 ? s : std::min(s, d);
        if (at < 0) break;
        t.replace(at, 2, a);
    }
    return t;
}

// A message box; flags and answers as win32::MessageBox's.
inline int Box(const QString &text, const QString &caption, std::uint32_t flags) {
    return win32::MessageBox(text.toStdString(), caption.toStdString(), flags);
}

inline QString AppTitle() { return QString::fromStdString(win32::ApplicationTitle()); }

// A name from the engine (UTF-8, or OEM from an older archive) as text.
inline QString FromEngine(const std::string &s) {
    return QString::fromStdString(win32::IsValidUtf8(s) ? s : win32::OemToAnsi(s));
}
// "\home\a.zip" -> "/home/a.zip" as text; and back.
inline QString Outside(const std::string &inside) { return FromEngine(win32::ToOutsidePath(inside)); }
inline std::string Inside(const QString &outside) { return win32::ToInsidePath(outside.toStdString()); }

// Runs f on owner's thread and waits for it: at once when called there,
// else through a blocking queued call (from a TWorkerThread).
inline void RunOnUi(QObject *owner, const std::function<void()> &f) {
    if (QThread::currentThread() == owner->thread())
        f();
    else
        QMetaObject::invokeMethod(owner, f, Qt::BlockingQueuedConnection);
}

} // namespace ui
