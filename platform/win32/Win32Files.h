// Files and paths, the way the engine expects the Windows file API to behave.
//
// The engine speaks "inside" paths: '\' separates components and there are no
// drive letters (\home\ann\a.zip). This unit is the only place that converts to
// the "outside" POSIX form (/home/ann/a.zip) and calls the operating system.
// Errors are kept per thread and read with GetLastError(), as on Windows.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

using THandle = std::intptr_t;
inline constexpr THandle INVALID_HANDLE_VALUE = -1;

// Error numbers as Windows reports them (GetLastError).
enum : std::uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_GEN_FAILURE = 31, // also any errno without a closer match
    ERROR_SHARING_VIOLATION = 32,
    ERROR_HANDLE_EOF = 38,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_DISK_FULL = 112,
    ERROR_INVALID_NAME = 123,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_DIRECTORY = 267,
    ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
    ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
    ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
};

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);
// The system's text for an error number (from strerror of the errno it came from
// when known, else a fixed text); never empty.
std::string SysErrorMessage(std::uint32_t code);

// --- paths -------------------------------------------------------------------
// "\home\a.zip" -> "/home/a.zip"; a relative inside path stays relative.
std::string ToOutsidePath(const std::string &inside);
// "/home/a.zip" -> "\home\a.zip".
std::string ToInsidePath(const std::string &outside);
std::string GetCurrentDir(); // inside form, no trailing '\' (root is "\")
bool SetCurrentDir(const std::string &dir);
// Absolute inside path of the running program's folder, with a trailing '\'.
std::string GetProgramDir();

// --- attributes (Windows bit values) ---------------------------------------
enum : std::uint32_t {
    faReadOnly = 0x01, // owner cannot write
    faHidden = 0x02,   // name begins with "."
    faSysFile = 0x04,  // never set here
    faVolumeID = 0x08, // never set here
    faDirectory = 0x10,
    faArchive = 0x20, // every regular file
    faSymLink = 0x40, // reserved for later use; never set by GetFileAttr
    faAnyFile = 0x3F,
};
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Attributes of a file or directory (symbolic links are followed);
// INVALID_FILE_ATTRIBUTES when it does not exist.
std::uint32_t GetFileAttr(const std::string &name);
// Only faReadOnly can be changed here: set clears the write bits of owner, group
// and others, clear gives the owner write access back. Others are ignored.
bool SetFileAttr(const std::string &name, std::uint32_t attr);
// Gives a file the permission bits an archive stored for it (mode & 0777),
// less the process's umask, as tar does for a user; set-id and sticky bits
// are never restored.
bool SetFileUnixMode(const std::string &name, std::uint32_t mode);
// Whether the name itself is a symbolic link (not followed; a dangling link
// counts). False when nothing of that name exists.
bool IsSymbolicLink(const std::string &name);
// Makes `link` (inside form) a symbolic link whose text is `target`, taken
// as it is ('/' separators, relative or not: the caller decides what is
// safe). A symbolic link already there is replaced; anything else is not
// (false, ERROR_ALREADY_EXISTS).
bool CreateSymbolicLink(const std::string &link, const std::string &target);

// --- file times --------------------------------------------------------------
// 100-nanosecond intervals since 1 January 1601 UTC, as Windows FILETIME.
using TFileTime = std::uint64_t;
TFileTime UnixToFileTime(std::int64_t seconds, std::uint32_t nanoseconds = 0);
std::int64_t FileTimeToUnix(TFileTime ft);
TFileTime FileTimeNow();
// Local file time <-> UTC file time with the current time-zone rule
// (TimeZoneInfo, see Win32TimeZone.h) in force at that moment.
TFileTime FileTimeToLocalFileTime(TFileTime utc);
TFileTime LocalFileTimeToFileTime(TFileTime local);
// DOS packed date-time (date in the high word) of a file time taken as it is
// (no zone change). Years outside 1980..2107 are clamped to the nearest end.
std::uint32_t FileTimeToDosDateTime(TFileTime ft);
TFileTime DosDateTimeToFileTime(std::uint32_t dos);

// Creation time is the birth time where the file system records one (statx),
// else the last change of the file's status, else the last write.
bool GetFileTimes(THandle h, TFileTime *creation, TFileTime *lastAccess, TFileTime *lastWrite);
// Pointers that are null leave that time as it is; creation cannot be set here
// and is ignored.
bool SetFileTimes(THandle h, const TFileTime *creation, const TFileTime *lastAccess,
                  const TFileTime *lastWrite);
bool SetFileTimesByName(const std::string &name, const TFileTime *lastAccess,
                        const TFileTime *lastWrite);

// --- open, read, write -------------------------------------------------------
enum : std::uint32_t { GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u };
enum : std::uint32_t { FILE_SHARE_READ = 1, FILE_SHARE_WRITE = 2, FILE_SHARE_DELETE = 4 };
enum : std::uint32_t {
    CREATE_NEW = 1,    // fails when the file exists
    CREATE_ALWAYS = 2, // creates or truncates
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
};
enum : std::uint32_t { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

// Opening a directory for reading fails with ERROR_ACCESS_DENIED.
// Share modes are accepted and not enforced (POSIX has no mandatory locks).
// A file with faReadOnly cannot be opened for writing (ERROR_ACCESS_DENIED),
// also for root, so that read-only means the same for every user.
// CREATE_ALWAYS and OPEN_ALWAYS set ERROR_ALREADY_EXISTS on success when the
// file was there, as Windows does. faReadOnly in attributes makes a new file
// read-only (the handle may still write).
THandle CreateFile(const std::string &name, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes);
bool CloseHandle(THandle h);
// Reads up to count bytes; bytesRead = 0 at the end of the file (still true).
bool ReadFile(THandle h, void *buf, std::uint32_t count, std::uint32_t &bytesRead);
bool WriteFile(THandle h, const void *buf, std::uint32_t count, std::uint32_t &bytesWritten);
// New absolute position, or -1 on failure (negative result position included).
std::int64_t SetFilePointer(THandle h, std::int64_t distance, std::uint32_t origin);
std::int64_t GetFileSize(THandle h); // -1 on failure
bool SetEndOfFile(THandle h);        // truncates or extends at the current position
bool FlushFileBuffers(THandle h);

// --- whole-file operations -----------------------------------------------------
// As on Windows, a read-only file or a directory is not deleted (ERROR_ACCESS_DENIED).
bool DeleteFile(const std::string &name);
// Fails when newName exists (ERROR_ALREADY_EXISTS) unless replace is set; a
// directory or a read-only file is never replaced (ERROR_ACCESS_DENIED).
// Works across file systems for files when rename(2) cannot: the data go to a
// temporary name in the target's folder that is renamed over the target, so
// that no half-written target is ever seen; the source is removed last.
// Directories move only within a file system (else ERROR_NOT_SAME_DEVICE).
bool MoveFile(const std::string &oldName, const std::string &newName, bool replace = false);
// Copies the data, the permission bits (so faReadOnly) and the last-write time.
// An existing target: ERROR_FILE_EXISTS with failIfExists, ERROR_ACCESS_DENIED
// when it is read-only, ERROR_SHARING_VIOLATION when it is the source itself.
bool CopyFile(const std::string &from, const std::string &to, bool failIfExists);
bool CreateDirectory(const std::string &name);
bool RemoveDirectory(const std::string &name);
// Whether name is a directory that can be read and holds no entries; false
// for anything else (a file, a missing or unreadable directory).
bool IsEmptyDirectory(const std::string &name);

// --- temporary names --------------------------------------------------------------
// $TMPDIR or /tmp, inside form with a trailing '\'.
std::string GetTempPath();
// As GetTempFileNameA with unique 0: creates an empty file "<dir>\<prefix(3)>XXXX.tmp"
// (XXXX: four upper-case hexadecimal digits) that did not exist and returns its
// name; empty on failure. Creation is exclusive, so no name is handed out twice,
// also not to another process.
std::string GetTempFileName(const std::string &dir, const std::string &prefix);

// --- replacing a file through a temporary one ---------------------------------------
// The file an update replaces: `name` itself or, when it is a symbolic link
// (or a chain of them), the file the link leads to, so that the link stays
// and the real file is updated. Inside form; `name` unchanged when it is no link.
std::string ReplaceTarget(const std::string &name);
// Gives `tempName` the permission bits, and where allowed the owner and group,
// of `oldName`, before the temporary file replaces it. False (last error set)
// when oldName cannot be read or the bits cannot be set.
bool KeepFileMode(const std::string &oldName, const std::string &tempName);
// Temporary files that must not outlive the process: RemoveTempFiles, safe to
// call from a signal handler, removes those registered and not yet released.
void RegisterTempFile(const std::string &name);
// The device and inode of what a name leads to (links followed); false when
// it cannot be looked at.
bool FileIdentity(const std::string &name, std::uint64_t &device, std::uint64_t &inode);
void ReleaseTempFile(const std::string &name);
void RemoveTempFiles();

// --- directory search -----------------------------------------------------------
struct TFindData {
    std::uint32_t attributes = 0;
    TFileTime creationTime = 0;
    TFileTime lastAccessTime = 0;
    TFileTime lastWriteTime = 0;
    std::uint64_t size = 0;
    std::string name; // the entry's name only, no directory
    bool special = false;   // a FIFO, socket or device: no file data to read
    std::uint64_t device = 0, inode = 0;   // identity of what the entry leads to
};
// pattern: "<dir>\<mask>" where mask may hold '*' and '?' (matched as Windows does:
// without regard to case for ASCII letters; "*.*" and "*" match every name,
// "*." names without a dot, "a.*" also "a", '?' matches no '.'). Entries come
// in name order, case ignored. "." and ".." are
// reported like Windows does for a non-root directory. A pattern without
// wildcards finds that one entry. Symbolic links report their target's
// attributes; dangling links are skipped.
// Returns a search handle, or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND
// (nothing matched) or ERROR_PATH_NOT_FOUND (no such directory).
THandle FindFirstFile(const std::string &pattern, TFindData &data);
// false with ERROR_NO_MORE_FILES at the end.
bool FindNextFile(THandle search, TFindData &data);
bool FindClose(THandle search);

} // namespace win32
