// duvGbls: path and name routines, the name readers and the directory search.
// Paths are inside paths ('\' separators). This platform has no drive letters:
// the current drive is empty and "\" is the root, so the routines that look for
// a drive treat a leading '\' as one (see AppendDrive and ForceDirectories).
#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvGbls.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32CodePage.h"

namespace {

std::string Replace(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

} // namespace

std::string AppendDirTail(const std::string &path) {
    if (path.empty() || path.back() == '\\') return path;
    return path + '\\';
}

std::string RemoveDirTail(const std::string &path) {
    if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
    return path;
}

std::string AppendDrive(const std::string &path) {
    // A path that names its drive, or begins at the root, keeps it.
    if (path.find(":\\") != std::string::npos || (!path.empty() && path[0] == '\\')) return path;
    return ExtractFileDrive(win32::GetCurrentDir()) + "\\" + path;
}

std::string MakeRelativeDir(const std::string &path) {
    if (!path.empty() && path[0] == '\\') return path.substr(1);
    if (path.size() >= 2 && path[1] == ':') {
        std::size_t skip = path.size() >= 3 && path[2] == '\\' ? 3 : 2;
        return path.substr(skip);
    }
    return path;
}

bool IsUncPath(const std::string &path) {
    return path.size() > 2 && path[0] == '\\' && path[1] == '\\';
}

bool DirExists(const std::string &path) {
    std::uint32_t attr = win32::GetFileAttr(path);
    return attr != win32::INVALID_FILE_ATTRIBUTES && (attr & win32::faDirectory) != 0;
}

bool ForceDirectories(const std::string &path) {
    if (path.empty()) throw E_RAISE(E_CREATEDIR);
    const std::string dir = RemoveDirTail(path);
    // The root, a bare drive or a share always exist (the "fewer than three
    // characters" of a drive-letter system), as does an existing folder.
    if (dir.empty() || dir == ExtractFileDrive(dir) || DirExists(dir)) return true;
    std::size_t slash = dir.rfind('\\');
    // A folder directly under the root or the current folder has no parent to make.
    bool parentOk = slash == std::string::npos || slash == 0 ||
                    ForceDirectories(dir.substr(0, slash));
    return parentOk && win32::CreateDirectory(dir);
}

bool duvFileExists(const std::string &name) {
    win32::TFindData data;
    THandle h = win32::FindFirstFile(name, data);
    if (h == INVALID_HANDLE) return false;
    win32::FindClose(h);
    return true;
}

bool IsWriteable(const std::string &name) {
    constexpr std::uint32_t kBlocking = win32::faReadOnly | win32::faHidden | win32::faSysFile |
                                        win32::faVolumeID | win32::faDirectory;
    std::uint32_t attr = win32::GetFileAttr(name);
    return attr != win32::INVALID_FILE_ATTRIBUTES && (attr & kBlocking) == 0;
}

std::string UnixToDosFilename(const std::string &name) { return Replace(name, '/', '\\'); }
std::string DOSToUnixFilename(const std::string &name) { return Replace(name, '\\', '/'); }

std::string doOemToChar(const std::string &name, bool translate) {
    return Replace(translate ? win32::OemToAnsi(name) : name, '/', '\\');
}

std::string DoCharToUnixOem(const std::string &name, bool translate) {
    return Replace(translate ? win32::AnsiToOem(name) : name, '\\', '/');
}

std::string doCharToOem(const std::string &name, bool translate) {
    return translate ? win32::AnsiToOem(name) : name;
}

std::string DecodeDir(const std::string &name) {
    // The lead-byte rule protects the second byte of a double-byte character
    // (0x5C may be one). It is meant for double-byte code pages; in valid UTF-8
    // no multi-byte sequence holds '/', '\' or 0xFF, and bytes 81-9F are
    // continuation bytes there, so the rule would only swallow real separators.
    const bool dbcs = !win32::IsValidUtf8(name);
    std::string r;
    r.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto b = static_cast<std::uint8_t>(name[i]);
        // 0xFF is no trail byte in any double-byte code page: after a lead
        // byte it is still the separator (a Latin-1 'ú' then 0xFF is not one
        // character).
        if (dbcs && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFD)) && i + 1 < name.size() &&
            static_cast<std::uint8_t>(name[i + 1]) != 0xFF) {
            r += name[i];
            r += name[++i];
        } else if (b == '/' || b == 0xFF || b == '\\') {
            r += '\\';
        } else {
            r += name[i];
        }
    }
    std::size_t first = r.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return r.substr(first, r.find_last_not_of(' ') - first + 1);
}

// ---------------------------------------------------------------------------
// Name readers

std::string ReadFilename_DefinedLen(THandle f, std::int64_t &position, std::uint8_t length) {
    std::string name(length, '\0');
    std::uint32_t got = 0;
    bool ok = win32::SetFilePointer(f, position, win32::FILE_BEGIN) == position &&
              win32::ReadFile(f, name.data(), length, got) && got == length;
    position += length;
    if (!ok) return {};
    std::replace(name.begin(), name.end(), '\0', ' ');
    return name;
}

std::string ReadFilename_NullTerminate(THandle f, std::int64_t &position) {
    char buf[256];
    std::uint32_t got = 0;
    if (win32::SetFilePointer(f, position, win32::FILE_BEGIN) != position ||
        !win32::ReadFile(f, buf, sizeof buf, got))
        got = 0;
    std::size_t len = 0;
    while (len < got && buf[len] != '\0') ++len;
    position += static_cast<std::int64_t>(len) + 1;
    return std::string(buf, len);
}

// ---------------------------------------------------------------------------
// Directory search

namespace {

void FillSearchRec(TSearchRec32 &rec) {
    const win32::TFindData &d = rec.FindData;
    rec.Time = win32::FileTimeToDosDateTime(win32::FileTimeToLocalFileTime(d.lastWriteTime));
    rec.Size = static_cast<std::uint32_t>(d.size);
    rec.Attr = d.attributes;
    rec.Name = d.name;
}

// The error of a failed search call, never 0.
std::uint32_t SearchError(std::uint32_t fallback) {
    std::uint32_t e = win32::GetLastError();
    return e != 0 ? e : fallback;
}

// Steps past entries with an excluded attribute; 0 or the system's error.
std::uint32_t FindMatching(TSearchRec32 &rec) {
    while ((rec.FindData.attributes & rec.ExcludeAttr) != 0) {
        if (!win32::FindNextFile(rec.FindHandle, rec.FindData))
            return SearchError(win32::ERROR_NO_MORE_FILES);
    }
    FillSearchRec(rec);
    return 0;
}

} // namespace

std::uint32_t duvFindFirst(const std::string &path, std::uint32_t attributes, TSearchRec32 &rec) {
    rec.ExcludeAttr = ~attributes & win32::faAnyFile;
    rec.FindHandle = win32::FindFirstFile(path, rec.FindData);
    if (rec.FindHandle == INVALID_HANDLE) return SearchError(win32::ERROR_FILE_NOT_FOUND);
    std::uint32_t err = FindMatching(rec);
    if (err != 0) duvFindClose(rec);
    return err;
}

std::uint32_t duvFindNext(TSearchRec32 &rec) {
    if (rec.FindHandle == INVALID_HANDLE) return win32::ERROR_INVALID_HANDLE;
    if (!win32::FindNextFile(rec.FindHandle, rec.FindData))
        return SearchError(win32::ERROR_NO_MORE_FILES);
    return FindMatching(rec);
}

void duvFindClose(TSearchRec32 &rec) {
    if (rec.FindHandle != INVALID_HANDLE) win32::FindClose(rec.FindHandle);
    rec.FindHandle = INVALID_HANDLE;
}
