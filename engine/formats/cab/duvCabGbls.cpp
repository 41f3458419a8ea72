// duvCabGbls: the library binding, the TCOMP word, the cabinet error and the
// file handler of the library's callbacks.
#include "engine/formats/cab/duvCabGbls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/core/duvFileIO.h"
#include "engine/core/duvLoadLib.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Files.h"

namespace {

// Built on first use and shared by both function tables and CabinetMissingReason.
TLibraryBinding &Library() {
    static TLibraryBinding lib(kCabinetDll);
    return lib;
}

// Handles given out by Open and not yet closed. Read, Write, Seek and Close refuse a handle that
// is not in this set.
std::set<CAB_INT_PTR> &OpenHandles() {
    static std::set<CAB_INT_PTR> handles;
    return handles;
}

// Never returns 0, because the callbacks use err == 0 for success: a failure that left no system
// error code becomes -1.
int LastError() {
    const std::uint32_t e = win32::GetLastError();
    return e ? static_cast<int>(e) : -1;
}

} // namespace

// The lambda runs once, on the first call; later calls return the same table.
const TFdiApi &FdiApi() {
    static const TFdiApi api = [] {
        TFdiApi a;
        TLibraryBinding &lib = Library();
        a.Create = lib.Proc<FnFDICreate>("FDICreate");
        a.IsCabinet = lib.Proc<FnFDIIsCabinet>("FDIIsCabinet");
        a.Copy = lib.Proc<FnFDICopy>("FDICopy");
        a.Destroy = lib.Proc<FnFDIDestroy>("FDIDestroy");
        return a;
    }();
    return api;
}

const TFciApi &FciApi() {
    static const TFciApi api = [] {
        TFciApi a;
        TLibraryBinding &lib = Library();
        a.Create = lib.Proc<FnFCICreate>("FCICreate");
        a.AddFile = lib.Proc<FnFCIAddFile>("FCIAddFile");
        a.FlushCabinet = lib.Proc<FnFCIFlushCabinet>("FCIFlushCabinet");
        a.FlushFolder = lib.Proc<FnFCIFlushFolder>("FCIFlushFolder");
        a.Destroy = lib.Proc<FnFCIDestroy>("FCIDestroy");
        return a;
    }();
    return api;
}

// Gives the file name alone when the binding has no reason to report, else "file: reason".
std::string CabinetMissingReason() {
    const std::string file = win32::ModuleFileName(kCabinetDll);
    return Library().Reason().empty() ? file : file + ": " + Library().Reason();
}

// The TCOMP word holds the type in bits 0-3, the level in bits 4-7 and the memory or LZX window in
// bits 8-12. 0x1572 gives type 2, level 7 and memory 21. Memory and window share their bits, so
// only the type tells which one is meant.
int CompressionTypeFromTCOMP(TCOMP t) { return t & 0x000F; }
int CompressionLevelFromTCOMP(TCOMP t) { return (t >> 4) & 0x000F; }
int CompressionMemoryFromTCOMP(TCOMP t) { return (t >> 8) & 0x001F; }
int LZXCompressionWindowFromTCOMP(TCOMP t) { return (t >> 8) & 0x001F; }
// The parts are added, not masked, so type and level must be at most 15 and memory at most 31, or
// they spill into the neighbouring field. Type 2, level 7, memory 21 gives 5376 + 112 + 2 = 5490,
// which is 0x1572.
TCOMP TCOMPfromTypeLevelMemory(int type, int level, int memory) {
    return static_cast<TCOMP>(memory * 256 + level * 16 + type);
}
// Type 3 is LZX and the level bits stay 0: window 21 gives 0x1503.
TCOMP TCOMPfromLZXWindow(int window) { return static_cast<TCOMP>(window * 256 + 3); }

ECabinetError::ECabinetError(int oper, int type)
    : std::runtime_error("Cabinet error " + std::to_string(oper) + " (type " + std::to_string(type) + ")"),
      oper_(oper), type_(type) {}

void RaiseCabinetError(int oper, int type) { throw ECabinetError(oper, type); }

namespace cabfiles {

// Translates C runtime open flags to Win32 access and disposition. _O_CREAT is tested first and
// wins: together with _O_WRONLY it still opens for reading and writing, and an existing file is
// emptied. With none of the three flags the file is opened read-only and must exist.
CAB_INT_PTR Open(const char *name, int oflag, int &err) {
    err = 0;
    if (!name) {
        err = -1;
        return -1;
    }
    std::uint32_t access = win32::GENERIC_READ, disposition = win32::OPEN_EXISTING;
    if (oflag & _O_CREAT) {
        access = win32::GENERIC_READ | win32::GENERIC_WRITE;
        disposition = win32::CREATE_ALWAYS;
    } else if (oflag & _O_RDWR) {
        access = win32::GENERIC_READ | win32::GENERIC_WRITE;
    } else if (oflag & _O_WRONLY) {
        access = win32::GENERIC_WRITE;
    }
    const THandle h = duvOpenFile(nullptr, name, access, 0, disposition, 0);
    if (h == INVALID_HANDLE) {
        err = LastError();
        return -1;
    }
    // Registered only after a successful open; without this the other callbacks would refuse the
    // handle.
    OpenHandles().insert(h);
    return h;
}

// A short count at the end of the file is not an error: err stays 0 and the caller sees fewer
// bytes than cb.
unsigned Read(CAB_INT_PTR hf, void *buf, unsigned cb, int &err) {
    if (!OpenHandles().count(hf)) {
        err = -1;
        return 0;
    }
    std::uint32_t got = 0;
    err = win32::ReadFile(hf, buf, cb, got) ? 0 : LastError();
    return got;
}

unsigned Write(CAB_INT_PTR hf, const void *buf, unsigned cb, int &err) {
    if (!OpenHandles().count(hf)) {
        err = -1;
        return 0;
    }
    std::uint32_t put = 0;
    // A partial write is a failure: 1000 of 4096 bytes written sets err, though the 1000 is still
    // returned.
    const bool ok = win32::WriteFile(hf, buf, cb, put) && put == cb;
    err = ok ? 0 : LastError();
    return put;
}

int Close(CAB_INT_PTR hf, int &err) {
    err = 0;
    // Taken out of the set before closing, so a second Close of the same value fails here and
    // cannot close another file that has since received that handle value.
    if (OpenHandles().erase(hf) == 0) {
        err = -1;
        return -1;
    }
    if (!duvCloseFile(hf)) {
        err = LastError();
        return -1;
    }
    return 0;
}

long Seek(CAB_INT_PTR hf, long dist, int origin, int &err) {
    if (!OpenHandles().count(hf)) {
        err = -1;
        return -1;
    }
    const std::int64_t pos = win32::SetFilePointer(hf, dist, static_cast<std::uint32_t>(origin));
    // A seek from the start must land exactly on dist; for the other origins only a negative
    // position counts as failure.
    err = pos < 0 || (origin == 0 && pos != dist) ? LastError() : 0;
    return err ? -1 : static_cast<long>(pos);
}

int Delete(const char *name, int &err) {
    // A null name skips the deletion and takes the error branch, where LastError gives a nonzero
    // code.
    err = name && win32::DeleteFile(name) ? 0 : LastError();
    return err ? -1 : 0;
}

// Alloc and Free are a pair: memory from one must go back through the other. Alloc returns null
// when memory runs out.
void *Alloc(unsigned long cb) { return std::malloc(cb); }
void Free(void *p) { std::free(p); }

// The FDI callbacks have no error parameter, so these wrappers drop err and report failure through
// the return value alone.
CAB_INT_PTR FdiOpen(char *name, int oflag, int) {
    int err = 0;
    return Open(name, oflag, err);
}
unsigned FdiRead(CAB_INT_PTR hf, void *pv, unsigned cb) {
    int err = 0;
    const unsigned n = Read(hf, pv, cb, err);
    // All bits set marks a failed read, which keeps it apart from 0, the end of the file.
    return err ? static_cast<unsigned>(-1) : n;
}
int FdiClose(CAB_INT_PTR hf) {
    int err = 0;
    return Close(hf, err);
}
long FdiSeek(CAB_INT_PTR hf, long dist, int origin) {
    int err = 0;
    return Seek(hf, dist, origin, err);
}

} // namespace cabfiles

// Tries the exact path first, then scans the directory for a name that differs only in case.
// Without a match the path comes back unchanged, so a result does not prove that the file exists.
std::string FindCabinetFile(const std::string &path) {
    if (duvFileExists(path)) return path;
    const std::string dir = ExtractFilePath(path);
    const std::string want = LowerCase(ExtractFileName(path));
    std::string found = path;
    win32::TFindData data;
    const THandle search = win32::FindFirstFile(dir + "*", data);
    if (search == INVALID_HANDLE) return path;
    do {
        if (!(data.attributes & win32::faDirectory) && LowerCase(data.name) == want) {
            found = dir + data.name;
            break;
        }
    } while (win32::FindNextFile(search, data));
    win32::FindClose(search);
    return found;
}

// n is the whole field with its terminator: a field of 256 takes up to 255 characters. Longer text
// is not cut short; the field becomes empty and the result is false.
bool CopyToField(char *field, std::size_t n, const std::string &text) {
    if (n == 0) return false;
    if (text.size() >= n) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}
