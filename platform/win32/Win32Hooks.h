// The message-box and message-pump hooks. The engine never shows a window of
// its own: the program installs a hook (a Qt box in Kvarn, a prompt or a fixed
// answer in kvarn-cli, a scripted answer in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace win32 {

// MessageBox flags and answers with their Windows values.
enum : std::uint32_t {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

using TMessageBoxHook =
    std::function<int(const std::string &text, const std::string &caption, std::uint32_t flags)>;
using TProcessMessagesHook = std::function<void()>;

// Returns the previous hook. Without a hook MessageBox answers the "negative"
// choice (IDCANCEL, or IDNO for MB_YESNO, IDOK for MB_OK) so that no engine
// loop waits for a person who is not there.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);
TProcessMessagesHook SetProcessMessagesHook(TProcessMessagesHook hook);

int MessageBox(const std::string &text, const std::string &caption, std::uint32_t flags);
void ProcessMessages();

// The application's title, used as the caption of engine boxes ("SorvaneZIP" until set).
const std::string &ApplicationTitle();
void SetApplicationTitle(const std::string &title);

} // namespace win32
