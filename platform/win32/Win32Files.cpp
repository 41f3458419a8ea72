// Files and paths: per-thread last error, inside <-> outside paths,
// attributes, and handles over POSIX file descriptors.
//
// A file handle is the descriptor itself: no table to keep in step and no
// lock on every read. Search handles (Win32FileSearch.cpp) live in their own
// table. Where POSIX and Windows differ in what a caller can observe
// (read-only files, a directory opened as a file, "already exists" after
// CREATE_ALWAYS), the Windows behaviour is rebuilt here, because the engine
// was written against it. Times are in Win32FileTimes.cpp, moving and
// copying in Win32FileMove.cpp.
#include "platform/win32/Win32Files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/Win32Internal.h"

namespace win32 {

// --- errors ----------------------------------------------------------------------

namespace {

// The last failure of one thread. GetLastError reads only code; err and text let SysErrorMessage
// give a closer description. The setters replace the whole record, so details of an old failure
// never stay beside a new code; SetLastErrnoForPath then changes code alone and keeps err.
struct TLastError {
    std::uint32_t code = ERROR_SUCCESS;
    int err = 0;      // the errno it came from, 0 when none
    std::string text; // a text of its own (dlerror), empty when none
};
// Each thread starts with ERROR_SUCCESS, and a failure in one thread cannot overwrite the code
// another is about to read.
thread_local TLastError lastError;

struct TErrorText {
    std::uint32_t code;
    const char *text;
};
// Texts for numbers that did not come from an errno of this thread.
constexpr TErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The file cannot be found."},
    {ERROR_PATH_NOT_FOUND, "The path cannot be found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory."},
    {ERROR_NOT_SAME_DEVICE, "The item cannot be moved to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_GEN_FAILURE, "The device does not work."},
    {ERROR_SHARING_VIOLATION, "The file is in use."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INVALID_NAME, "The file name, directory name or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The resource data cannot be found in the image file."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The resource name cannot be found in the image file."},
};

std::string ErrnoText(int err) {
    char buf[256];
    // GNU strerror_r: thread-safe, returns the text (maybe not in buf).
    const char *text = strerror_r(err, buf, sizeof buf);
    // The text is copied into the returned string here, because it may point into buf, which ends
    // with this function. A null or empty text gives "Error 5" for err 5.
    return text && *text ? text : "Error " + std::to_string(err);
}

} // namespace

std::uint32_t GetLastError() {
    return lastError.code;
}

void SetLastError(std::uint32_t code) {
    lastError = TLastError{code, 0, {}};
}

// Picks the closest text available. If code is this thread's last error, its own text comes first,
// then the errno text; otherwise the table answers. So after an EPERM failure ERROR_ACCESS_DENIED
// gives the system's words for EPERM, while the same code in a thread that did not fail gives
// "Access is denied.".
std::string SysErrorMessage(std::uint32_t code) {
    if (code == lastError.code && code != ERROR_SUCCESS) {
        if (!lastError.text.empty())
            return lastError.text;
        if (lastError.err != 0)
            return ErrnoText(lastError.err);
    }
    for (const TErrorText &e : kErrorTexts)
        if (e.code == code)
            return e.text;
    return "System error " + std::to_string(code) + ".";
}

namespace detail {

// Several errno values share one code, so the mapping cannot be reversed; SetLastErrno keeps the
// errno beside the code for that reason. ENOENT gives ERROR_FILE_NOT_FOUND here, and
// SetLastErrnoForPath decides whether the directory was what was missing.
std::uint32_t ErrnoToError(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    // On Linux EOPNOTSUPP has the same value as ENOTSUP, so a case of its own would be a duplicate
    // label and not compile.
    case ENOTSUP:
    case ENOSYS:
        return ERROR_NOT_SUPPORTED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    // An errno without a case, such as EIO, ends here; SysErrorMessage can still describe it
    // through the stored errno.
    default:
        return ERROR_GEN_FAILURE;
    }
}

void SetLastErrno(int err) {
    lastError = TLastError{ErrnoToError(err), err, {}};
}

// Splits ENOENT, which POSIX reports both for a missing file and for a missing directory on the
// way to it. The parent is looked up: if it is a directory the code stays ERROR_FILE_NOT_FOUND,
// otherwise it becomes ERROR_PATH_NOT_FOUND. Callers pass errno by value, since the stat here may
// change it.
void SetLastErrnoForPath(int err, const std::string &outsidePath) {
    SetLastErrno(err);
    if (err != ENOENT)
        return;
    // Trailing slashes go first, or the parent of "/data/x/" would come out as "/data/x" instead
    // of "/data".
    std::string parent = outsidePath;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const auto slash = parent.rfind('/');
    // A bare "x" has the current directory as parent, "/x" has the root, and "a/b" has "a". The
    // root needs its own case because cutting at position 0 would leave an empty path.
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        lastError.code = ERROR_PATH_NOT_FOUND;
}

// The text takes precedence over the table as long as code stays this thread's last error. An
// empty text makes SysErrorMessage fall back to the table.
void SetLastErrorText(std::uint32_t code, const std::string &text) {
    lastError = TLastError{code, 0, text};
}

} // namespace detail

using detail::SetLastErrno;
using detail::SetLastErrnoForPath;

// --- paths -------------------------------------------------------------------

std::string ToOutsidePath(const std::string &inside) {
    // Only separators change; case and other characters stay. Replacing single bytes is sound for
    // UTF-8 too, as no multi-byte sequence contains the byte of a backslash or slash.
    std::string s = inside;
    for (char &c : s)
        if (c == '\\')
            c = '/';
    return s;
}

std::string ToInsidePath(const std::string &outside) {
    std::string s = outside;
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

// Returns an empty string on failure, with the last error set. ERANGE only means that the buffer
// is too small, so it is doubled and the call repeated.
std::string GetCurrentDir() {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) {
            SetLastErrno(errno);
            return {};
        }
        buf.resize(buf.size() * 2);
    }
    return ToInsidePath(buf.data());
}

// The current directory belongs to the process, so this changes how relative paths resolve in all
// threads.
bool SetCurrentDir(const std::string &dir) {
    const std::string path = ToOutsidePath(dir);
    if (chdir(path.c_str()) != 0) {
        SetLastErrnoForPath(errno, path);
        return false;
    }
    return true;
}

// The result ends in a backslash, so a file name can be appended directly: "/opt/app/run" gives
// "\opt\app\". If the link cannot be read, the root "\" is returned and kept for the rest of the
// run.
std::string GetProgramDir() {
    // The program does not move while it runs: read the link once.
    static const std::string dir = [] {
        std::vector<char> buf(PATH_MAX);
        for (;;) {
            const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
            if (n < 0)
                return std::string("\\");
            // readlink neither ends the text with a zero nor reports that it cut it. A result that
            // fills the buffer may be incomplete, so only a shorter one is accepted.
            if (static_cast<std::size_t>(n) < buf.size()) {
                std::string exe(buf.data(), static_cast<std::size_t>(n));
                const auto slash = exe.rfind('/');
                return ToInsidePath(exe.substr(0, slash + 1));
            }
            buf.resize(buf.size() * 2);
        }
    }();
    return dir;
}

// --- attributes ----------------------------------------------------------------

namespace {

// The last component of an outside path, trailing separators ignored.
std::string LastComponent(const std::string &outside) {
    // "/a/b/" gives "b". The root gives an empty string, which AttributesOf accepts and does not
    // treat as hidden.
    std::string s = outside;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    const auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Tests the mode bit that AttributesOf reports as faReadOnly, not the rights of the caller. A
// read-only file is therefore refused even to root, whom the kernel would let write.
bool OwnerCannotWrite(const struct stat &st) {
    return (st.st_mode & S_IWUSR) == 0;
}

} // namespace

// mode must include the file type bits, and name must be the last component only. A regular file
// ".cfg" with mode 0444 gives faReadOnly, faHidden and faArchive; a device or socket gets neither
// faDirectory nor faArchive.
std::uint32_t detail::AttributesOf(std::uint32_t mode, const std::string &name) {
    std::uint32_t attr = 0;
    if ((mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attr |= faHidden;
    if (S_ISDIR(mode))
        attr |= faDirectory;
    else if (S_ISREG(mode))
        attr |= faArchive;
    return attr;
}

// stat follows symbolic links, so the mode is that of the target while the hidden flag comes from
// the name that was passed in.
std::uint32_t GetFileAttr(const std::string &name) {
    const std::string path = ToOutsidePath(name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastErrnoForPath(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    return detail::AttributesOf(st.st_mode, LastComponent(path));
}

// Only faReadOnly has an effect; other bits in attr are ignored and the call still succeeds.
bool SetFileAttr(const std::string &name, std::uint32_t attr) {
    const std::string path = ToOutsidePath(name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastErrnoForPath(errno, path);
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    // Setting the flag removes write permission for everyone, but clearing it returns it to the
    // owner alone: 0664 becomes 0444 and then 0644.
    mode = (attr & faReadOnly) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    // With nothing to change chmod is skipped, so the call also succeeds on a file whose mode this
    // process may not change.
    if (mode == (st.st_mode & 07777))
        return true;
    if (chmod(path.c_str(), mode) != 0) {
        SetLastErrno(errno);
        return false;
    }
    return true;
}

bool SetFileUnixMode(const std::string &name, std::uint32_t mode) {
    // umask can only be read by setting it: read once, put back at once.
    static const mode_t mask = [] {
        const mode_t m = umask(022);
        umask(m);
        return m;
    }();
    const std::string path = ToOutsidePath(name);
    // chmod does not apply the umask itself, so it is taken off here: 0777 with a umask of 022
    // gives 0755. Bits above 0777, such as setuid, are dropped.
    if (chmod(path.c_str(), static_cast<mode_t>(mode & 0777) & ~mask) != 0) {
        SetLastErrnoForPath(errno, path);
        return false;
    }
    return true;
}

// link is converted from an inside path, but target is stored exactly as given, so the caller must
// pass it with forward slashes.
bool CreateSymbolicLink(const std::string &link, const std::string &target) {
    const std::string path = ToOutsidePath(link);
    struct stat st;
    // lstat also sees a link whose target is gone. Only a symbolic link is replaced; any other
    // existing file stays and makes symlink fail with EEXIST.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
    if (symlink(target.c_str(), path.c_str()) != 0) {
        SetLastErrnoForPath(errno, path);
        return false;
    }
    return true;
}

// False means either that the name is no link or that it could not be examined; only the second
// case sets the last error.
bool IsSymbolicLink(const std::string &name) {
    struct stat st;
    if (lstat(ToOutsidePath(name).c_str(), &st) != 0) {
        SetLastErrno(errno);
        return false;
    }
    return S_ISLNK(st.st_mode);
}

// --- open, read, write -------------------------------------------------------

namespace {

// The range is checked before the cast, so that a large value is not cut down to the number of
// some open descriptor. Callers take -1 as an invalid handle.
int Fd(THandle h) {
    return h >= 0 && h <= INT_MAX ? static_cast<int>(h) : -1;
}

// One open(2) with EINTR retried.
int OpenRetry(const std::string &path, int flags, mode_t mode) {
    int fd;
    do
        fd = open(path.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

// Tries an exclusive create where the disposition allows it, and otherwise checks and opens the
// existing file. The caller owns the returned handle and must pass it to CloseHandle. The last
// error is set on success too, so it can be read after either outcome.
THandle CreateFile(const std::string &name, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes) {
    (void)share;
    const std::string path = ToOutsidePath(name);
    const bool wantRead = access & GENERIC_READ;
    const bool wantWrite = access & GENERIC_WRITE;
    // Access with neither bit set opens for reading. O_CLOEXEC keeps the descriptor from passing
    // to programs started with exec.
    int flags = O_CLOEXEC | (wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY);
    // The umask narrows this further. A file created with 0444 can still be written through the
    // handle that created it, as the mode is checked only at later opens.
    const mode_t mode = (attributes & faReadOnly) ? 0444 : 0666;

    // For the dispositions that may create, try creating first so that we know
    // whether the file was there (ERROR_ALREADY_EXISTS on success, and the
    // read-only check applies only to a file that existed).
    const int createFlags = O_CREAT | O_EXCL;
    int existingFlags = 0;
    bool mayCreate = true, mayOpen = true;
    switch (disposition) {
    case CREATE_NEW:
        mayOpen = false;
        break;
    case CREATE_ALWAYS:
        existingFlags = O_TRUNC;
        break;
    case OPEN_EXISTING:
        mayCreate = false;
        break;
    case OPEN_ALWAYS:
        break;
    case TRUNCATE_EXISTING:
        if (!wantWrite) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        mayCreate = false;
        existingFlags = O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Another process may delete or create the name between the steps. Each such change starts a
    // new round, and the limit keeps the loop from running forever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (mayCreate) {
            // O_EXCL makes the test for existence and the creation one atomic step, so a success
            // proves that the file is new.
            const int fd = OpenRetry(path, flags | createFlags, mode);
            if (fd >= 0) {
                SetLastError(ERROR_SUCCESS);
                return fd;
            }
            if (errno != EEXIST || !mayOpen) {
                SetLastErrnoForPath(errno, path);
                return INVALID_HANDLE_VALUE;
            }
        }
        // The file exists: check before truncating that writing is allowed.
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT && mayCreate)
                continue; // gone meanwhile: create again
            SetLastErrnoForPath(errno, path);
            return INVALID_HANDLE_VALUE;
        }
        // open(2) would accept a directory for reading, so it is refused here. A read-only file
        // must be refused before O_TRUNC is used: CREATE_ALWAYS on a 0444 file fails with its
        // contents intact.
        if (S_ISDIR(st.st_mode) || (wantWrite && OwnerCannotWrite(st)) ||
            ((existingFlags & O_TRUNC) && OwnerCannotWrite(st))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        const int fd = OpenRetry(path, flags | existingFlags, 0);
        if (fd < 0) {
            if (errno == ENOENT && mayCreate)
                continue;
            SetLastErrnoForPath(errno, path);
            return INVALID_HANDLE_VALUE;
        }
        struct stat opened;
        if (fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode)) { // swapped meanwhile
            close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // For CREATE_ALWAYS and OPEN_ALWAYS the handle is valid although the code is
        // ERROR_ALREADY_EXISTS; callers must judge success by the handle.
        SetLastError(mayCreate ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return fd;
    }
    SetLastError(ERROR_SHARING_VIOLATION); // the name kept appearing and vanishing
    return INVALID_HANDLE_VALUE;
}

// The system may give the same number to the next file opened, so a handle must not be used or
// closed again afterwards.
bool CloseHandle(THandle h) {
    const int fd = Fd(h);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // After close(2) fails with EINTR the descriptor is gone on Linux: no retry.
    if (close(fd) != 0 && errno != EINTR) {
        SetLastErrno(errno);
        return false;
    }
    return true;
}

// End of file is a success with bytesRead below count, or 0 when nothing was left. If 100 bytes
// are asked for and read gives 60 and then 0, the result is true with 60. After an error bytesRead
// still counts what arrived before it.
bool ReadFile(THandle h, void *buf, std::uint32_t count, std::uint32_t &bytesRead) {
    bytesRead = 0;
    const int fd = Fd(h);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    auto *p = static_cast<char *>(buf);
    // A file read delivers all it can, as on Windows; read(2) may stop short.
    while (bytesRead < count) {
        const ssize_t n = read(fd, p + bytesRead, count - bytesRead);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrno(errno);
            return false;
        }
        if (n == 0)
            break;
        bytesRead += static_cast<std::uint32_t>(n);
    }
    return true;
}

// True means that all count bytes were accepted; short writes are continued from where they
// stopped. On failure bytesWritten tells how much went out before the error.
bool WriteFile(THandle h, const void *buf, std::uint32_t count, std::uint32_t &bytesWritten) {
    bytesWritten = 0;
    const int fd = Fd(h);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const auto *p = static_cast<const char *>(buf);
    while (bytesWritten < count) {
        const ssize_t n = write(fd, p + bytesWritten, count - bytesWritten);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrno(errno);
            return false;
        }
        if (n == 0) { // nothing written and no error: a full device
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytesWritten += static_cast<std::uint32_t>(n);
    }
    return true;
}

// Returns the new position counted from the start, or -1. In a file of 100 bytes, FILE_END with
// -10 gives 90. A position past the end is allowed and does not grow the file by itself; one
// before the start fails.
std::int64_t SetFilePointer(THandle h, std::int64_t distance, std::uint32_t origin) {
    const int fd = Fd(h);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    int whence;
    switch (origin) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const off_t pos = lseek(fd, static_cast<off_t>(distance), whence);
    if (pos < 0) {
        SetLastErrno(errno);
        return -1;
    }
    return pos;
}

// Uses fstat rather than seeking to the end, so the file position stays where it was. An empty
// file gives 0, a failure -1.
std::int64_t GetFileSize(THandle h) {
    const int fd = Fd(h);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd < 0)
            SetLastError(ERROR_INVALID_HANDLE);
        else
            SetLastErrno(errno);
        return -1;
    }
    return st.st_size;
}

// Cuts or extends the file to the current position, which itself does not move. With 100 bytes,
// position 40 leaves 40, and position 150 adds 50 zero bytes. If the position cannot be read,
// SetFilePointer has already set the error.
bool SetEndOfFile(THandle h) {
    const std::int64_t pos = SetFilePointer(h, 0, FILE_CURRENT);
    if (pos < 0)
        return false;
    if (ftruncate(Fd(h), static_cast<off_t>(pos)) != 0) {
        SetLastErrno(errno);
        return false;
    }
    return true;
}

// WriteFile hands its data straight to the kernel, so there is no buffer of our own to empty;
// fsync makes the kernel pass it on to the device.
bool FlushFileBuffers(THandle h) {
    const int fd = Fd(h);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (fsync(fd) != 0) {
        SetLastErrno(errno);
        return false;
    }
    return true;
}

// --- whole-file operations -----------------------------------------------------

bool DeleteFile(const std::string &name) {
    const std::string path = ToOutsidePath(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        SetLastErrnoForPath(errno, path);
        return false;
    }
    // unlink asks for write permission on the directory, not on the file, so the read-only rule
    // has to be applied here. lstat looked at the name itself: a symbolic link is removed whatever
    // the mode of its target.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && OwnerCannotWrite(st))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        SetLastErrnoForPath(errno, path);
        return false;
    }
    return true;
}

// Creates one level only. EEXIST is handled here because ErrnoToError would give
// ERROR_FILE_EXISTS, and ENOENT because for mkdir it points to the parent, not to the directory
// being made.
bool CreateDirectory(const std::string &name) {
    const std::string path = ToOutsidePath(name);
    if (mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            SetLastErrno(errno);
        return false;
    }
    return true;
}

bool RemoveDirectory(const std::string &name) {
    const std::string path = ToOutsidePath(name);
    if (rmdir(path.c_str()) != 0) {
        // Saved first, because the lstat below may overwrite errno.
        const int err = errno;
        struct stat st;
        // POSIX lets rmdir report a directory that is not empty with either value. ENOTDIR has two
        // meanings as well: if lstat finds the name, it is itself no directory; if not, an earlier
        // component is at fault and the code becomes ERROR_PATH_NOT_FOUND.
        if (err == ENOTEMPTY || err == EEXIST)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else if (err == ENOTDIR && lstat(path.c_str(), &st) == 0)
            SetLastError(ERROR_DIRECTORY);
        else
            SetLastErrnoForPath(err, path);
        return false;
    }
    return true;
}

} // namespace win32
