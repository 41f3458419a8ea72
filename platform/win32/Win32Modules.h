// Loading libraries by name: LoadLibrary("X.dll") looks for X.so in the
// program's folder, then on the system's search path (dlopen).
#pragma once

#include <string>

namespace win32 {

using HMODULE = void *;

HMODULE LoadLibrary(const std::string &name);   // null on failure, ERROR_MOD_NOT_FOUND
void *GetProcAddress(HMODULE module, const std::string &name);   // null, ERROR_PROC_NOT_FOUND
bool FreeLibrary(HMODULE module);
// The .so file name a .dll name maps to ("cabinet.dll" -> "cabinet.so");
// a name without ".dll" keeps its name.
std::string ModuleFileName(const std::string &dllName);

} // namespace win32
