// duvLoadLib: binds the outside libraries (cabinet.dll, unrar.dll, unace.dll)
// by name. A library is loaded when first needed, once, and freed at program
// end; a missing library or function leaves the binding unloaded and keeps
// the system's reason, so the caller can report an error naming the library.
#pragma once

#include <string>

#include "platform/win32/Win32Modules.h"

// The module, or null when the library cannot be loaded.
win32::HMODULE MyLoadLibrary(const std::string &name);

// One outside library and the functions looked up in it.
class TLibraryBinding {
public:
    explicit TLibraryBinding(std::string dllName);
    ~TLibraryBinding();
    TLibraryBinding(const TLibraryBinding &) = delete;
    TLibraryBinding &operator=(const TLibraryBinding &) = delete;

    // Loads the library on the first call; true when it is loaded.
    bool Load();
    bool Loaded() const { return module_ != nullptr; }
    // A function of the loaded library, or null (and Reason() says why).
    template <class F> F Proc(const char *name) {
        return reinterpret_cast<F>(ProcAddress(name));
    }
    const std::string &DllName() const { return dllName_; }
    // The system's reason for the last failure ("cannot open shared object ...").
    const std::string &Reason() const { return reason_; }

private:
    void *ProcAddress(const char *name);

    std::string dllName_;
    win32::HMODULE module_ = nullptr;
    bool tried_ = false;
    std::string reason_;
};
