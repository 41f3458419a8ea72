/*
 * Asking for a function is enough to bring its library in, because ProcAddress goes through Load
 * first.
 */
#include "engine/core/duvLoadLib.h"

#include <utility>

#include "platform/win32/Win32Files.h"

win32::HMODULE MyLoadLibrary(const std::string &name) { return win32::LoadLibrary(name); }

TLibraryBinding::TLibraryBinding(std::string dllName) : dllName_(std::move(dllName)) {}

TLibraryBinding::~TLibraryBinding() {
    if (module_) win32::FreeLibrary(module_);
}

bool TLibraryBinding::Load() {
    // A failed load is final: tried_ makes later calls return false without asking the system
    // again, so reason_ keeps the first error.
    if (module_ || tried_) return module_ != nullptr;
    tried_ = true;
    module_ = MyLoadLibrary(dllName_);
    if (!module_) reason_ = win32::SysErrorMessage(win32::GetLastError());
    return module_ != nullptr;
}

void *TLibraryBinding::ProcAddress(const char *name) {
    if (!Load()) return nullptr;
    void *p = win32::GetProcAddress(module_, name);
    if (!p) reason_ = win32::SysErrorMessage(win32::GetLastError());
    return p;
}
