// Private temporary folders: made with a unique name and mode 0700, so that
// nothing another user runs can read, replace or plant files in them.
#pragma once

#include <string>

namespace win32 {

// Creates "<dir>\<prefix>XXXXXX" (inside form) and returns it with a trailing
// '\'; empty on failure (GetLastError tells why).
std::string CreatePrivateTempDir(const std::string &dir, const std::string &prefix);
// Removes the folder and everything below it, never following a symbolic link
// out of it; false when something could not be removed.
bool RemoveTree(const std::string &dir);

} // namespace win32
