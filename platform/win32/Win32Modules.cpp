// Loading libraries by name over dlopen.
//
// "X.dll" becomes "X.so", looked for first in the program's folder (where the
// build puts cabinet.so, unrar.so, unace.so and KvarnExt.so beside the
// programs) and then on the system's search path, as Windows looks in the
// application's folder first. RTLD_LOCAL keeps the symbols of one library
// from answering for another's; RTLD_NOW makes a missing symbol fail the load
// instead of a later call. The dlerror text is kept for SysErrorMessage.
#include "platform/win32/Win32Modules.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Internal.h"

namespace win32 {

namespace {

std::string DlError() {
    const char *text = dlerror();
    return text ? text : "";
}

} // namespace

std::string ModuleFileName(const std::string &dllName) {
    if (dllName.size() > 4) {
        std::string ext = dllName.substr(dllName.size() - 4);
        for (char &c : ext)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".dll")
            return dllName.substr(0, dllName.size() - 4) + ".so";
    }
    return dllName;
}

HMODULE LoadLibrary(const std::string &name) {
    const std::string file = ToOutsidePath(ModuleFileName(name));
    if (file.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;
    if (file.find('/') != std::string::npos) { // a path: that file only
        if (void *h = dlopen(file.c_str(), kFlags))
            return h;
        detail::SetLastErrorText(ERROR_MOD_NOT_FOUND, DlError());
        return nullptr;
    }
    const std::string local = ToOutsidePath(GetProgramDir()) + file;
    if (void *h = dlopen(local.c_str(), kFlags))
        return h;
    // When the program's copy exists but cannot be loaded, its reason is the
    // one worth reporting.
    struct stat st;
    const std::string localError = stat(local.c_str(), &st) == 0 ? DlError() : "";
    if (void *h = dlopen(file.c_str(), kFlags))
        return h;
    const std::string systemError = DlError();
    detail::SetLastErrorText(ERROR_MOD_NOT_FOUND, localError.empty() ? systemError : localError);
    return nullptr;
}

void *GetProcAddress(HMODULE module, const std::string &name) {
    if (!module) { // dlsym would search every library for a null handle
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    dlerror();
    void *p = dlsym(module, name.c_str());
    if (!p)
        detail::SetLastErrorText(ERROR_PROC_NOT_FOUND, DlError());
    return p;
}

bool FreeLibrary(HMODULE module) {
    if (!module || dlclose(module) != 0) {
        detail::SetLastErrorText(ERROR_INVALID_HANDLE, DlError());
        return false;
    }
    return true;
}

} // namespace win32
