// The program's answers to the platform hooks: message boxes of the engine
// and of the program become Qt message boxes, and "process pending messages"
// runs Qt's event loop once.
#pragma once

#include <cstdint>
#include <string>

class QMessageBox;

namespace kvarn {

// Installs both hooks (win32::SetMessageBoxHook, SetProcessMessagesHook).
void InstallQtHooks();

// The box the hook shows, built but not run: buttons, icon and the answer
// each button gives. Its standard buttons carry the translated captions.
// Exposed so that the mapping of flags can be checked without a person.
QMessageBox *CreateMessageBox(const std::string &text, const std::string &caption,
                              std::uint32_t flags);
// The Windows answer (IDOK ...) for the button that closed the box.
int AnswerOf(const QMessageBox &box, int result);

} // namespace kvarn
