// The message-box and message-pump hooks.
//
// The hooks are plain std::function values behind one mutex: a test may set
// them from its own thread while an engine operation runs. A hook is copied
// out before it is called, so a hook that shows a box (or sets another hook)
// never runs with the lock held.
#include "platform/win32/Win32Hooks.h"

#include <mutex>

namespace win32 {

namespace {

std::mutex hookMutex;
TMessageBoxHook messageBoxHook;
TProcessMessagesHook processMessagesHook;
std::string applicationTitle = "SorvaneZIP";

// The answer nobody waits for: the choice that stops or declines.
int NegativeAnswer(std::uint32_t flags) {
    switch (flags & 0x0F) {
    case MB_OK:
        return IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL; // MB_OKCANCEL, MB_YESNOCANCEL, MB_RETRYCANCEL
    }
}

} // namespace

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    std::swap(messageBoxHook, hook);
    return hook;
}

TProcessMessagesHook SetProcessMessagesHook(TProcessMessagesHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    std::swap(processMessagesHook, hook);
    return hook;
}

int MessageBox(const std::string &text, const std::string &caption, std::uint32_t flags) {
    TMessageBoxHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = messageBoxHook;
    }
    return hook ? hook(text, caption, flags) : NegativeAnswer(flags);
}

void ProcessMessages() {
    TProcessMessagesHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = processMessagesHook;
    }
    if (hook)
        hook();
}

const std::string &ApplicationTitle() {
    std::lock_guard<std::mutex> lock(hookMutex);
    return applicationTitle;
}

void SetApplicationTitle(const std::string &title) {
    std::lock_guard<std::mutex> lock(hookMutex);
    applicationTitle = title;
}

} // namespace win32
