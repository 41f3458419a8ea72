// duvFileIO: the engine's file calls over the platform's. Opening never
// raises: a failure is reported through the component as error 25235 for the
// name, and the caller gets the invalid handle and decides what to do.
#include "engine/core/duvFileIO.h"

#include "engine/core/Err_msgs.h"

// Wraps the platform's handle calls so that callers test plain return values. The named open calls
// choose access, disposition and sharing, then pass through duvOpenFile, the one place that
// reports to comp. Its attributes, disposition and share arguments stand in another order than in
// win32::CreateFile, and as all are 32-bit numbers the compiler will not notice a swap. An opened
// handle belongs to the caller until duvCloseFile.
THandle duvOpenFile(TErrorReporter *comp, const std::string &name, std::uint32_t access,
                    std::uint32_t attributes, std::uint32_t disposition, std::uint32_t share) {
    THandle h = win32::CreateFile(name, access, share, disposition, attributes);
    if (h == INVALID_HANDLE && comp != nullptr) comp->RaiseErrorStr(name, "", "0", E_FOPEN);
    return h;
}

// Other readers may share the file, but no writer.
THandle duvOpenFileRead(TErrorReporter *comp, const std::string &name) {
    return duvOpenFile(comp, name, win32::GENERIC_READ, 0, win32::OPEN_EXISTING,
                       win32::FILE_SHARE_READ);
}

THandle duvOpenFileWrite(TErrorReporter *comp, const std::string &name, bool overwrite) {
    // CREATE_ALWAYS empties an existing file, CREATE_NEW fails on one; share 0 keeps others out
    // while it is open.
    return duvOpenFile(comp, name, win32::GENERIC_WRITE, 0,
                       overwrite ? win32::CREATE_ALWAYS : win32::CREATE_NEW, 0);
}

THandle duvOpenFileReadWrite(TErrorReporter *comp, const std::string &name) {
    return duvOpenFile(comp, name, win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                       win32::OPEN_EXISTING, 0);
}

// The file must already exist; it is not created.
THandle duvOpenFileAppend(TErrorReporter *comp, const std::string &name) {
    THandle h = duvOpenFile(comp, name, win32::GENERIC_WRITE, 0, win32::OPEN_EXISTING, 0);
    if (h != INVALID_HANDLE && win32::SetFilePointer(h, 0, win32::FILE_END) < 0) {
        // The caller never sees this handle, so it is closed here; comp hears nothing of a failed
        // seek.
        win32::CloseHandle(h);
        return INVALID_HANDLE;
    }
    return h;
}

// Accepts the result of a failed open and answers false.
bool duvCloseFile(THandle h) { return h != INVALID_HANDLE && win32::CloseHandle(h); }

std::uint32_t duvReadFile(THandle h, void *buf, std::uint32_t count) {
    std::uint32_t got = 0;
    // The count may be below the request, so callers compare the two.
    return win32::ReadFile(h, buf, count, got) ? got : 0;
}

std::uint32_t duvWriteFile(THandle h, const void *buf, std::uint32_t count) {
    std::uint32_t put = 0;
    return win32::WriteFile(h, buf, count, put) ? put : 0;
}

// Moving by 0 yields the present position; a failure comes back negative.
std::int64_t duvGetFilePos(THandle h) { return win32::SetFilePointer(h, 0, win32::FILE_CURRENT); }

bool duvSetFilePointer(THandle h, std::int64_t distance, std::uint32_t origin) {
    return win32::SetFilePointer(h, distance, origin) >= 0;
}

std::uint32_t duvGetFileSize(THandle h) {
    std::int64_t size = win32::GetFileSize(h);
    // The low 32 bits, as the engine's 32-bit size fields hold them.
    return size < 0 ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t duvGetFileDate(THandle h, TDateMethod method) {
    win32::TFileTime creation = 0, access = 0, write = 0;
    if (!win32::GetFileTimes(h, &creation, &access, &write)) return 0;
    switch (method) {
    case dtCreate: return win32::FileTimeToDosDateTime(creation);
    case dtLastAccess: return win32::FileTimeToDosDateTime(access);
    // Shares the final return, which also serves a value outside the enum.
    case dtLastWrite: break;
    }
    return win32::FileTimeToDosDateTime(write);
}
