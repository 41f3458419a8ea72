// Moving, copying and temporary names.
//
// MoveFile keeps the Windows rules (no silent replace, never over a directory
// or a read-only file) and works across file systems: rename(2) cannot, so
// the data go to a temporary name beside the target that is renamed over it
// only when complete. A crash or a full disk thus never leaves a half-written
// file under the target's name. Without replace, the final step uses
// renameat2(RENAME_NOREPLACE) so that a file appearing meanwhile is not
// clobbered. GetTempFileName creates its file exclusively, so no name is handed
// out twice, not even to another process.
#include "platform/win32/Win32Files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/Win32Internal.h"

namespace win32 {

using detail::SetLastErrno;
using detail::SetLastErrnoForPath;

namespace {

bool IsReadOnlyFile(const struct stat &st) {
    return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

std::string FolderOf(const std::string &outside) {
    const auto slash = outside.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : outside.substr(0, slash);
}

// Copies all of in to out; sets the last error and answers false on failure.
bool CopyData(int in, int out) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrno(errno);
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                SetLastErrno(errno);
                return false;
            }
            if (w == 0) {
                SetLastError(ERROR_DISK_FULL);
                return false;
            }
            done += w;
        }
    }
}

// rename(2), refusing to replace when replace is false (atomically where the
// file system can, else by a check just before).
int RenameFile(const std::string &from, const std::string &to, bool replace) {
    if (replace)
        return rename(from.c_str(), to.c_str());
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

} // namespace

bool detail::MoveFileByCopy(const std::string &oldPath, const std::string &newPath, bool replace) {
    const int in = open(oldPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastErrnoForPath(errno, oldPath);
        return false;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        close(in);
        return false;
    }
    // The temporary name sits in the target's folder so that the last step is
    // a rename within one file system.
    std::string temp = FolderOf(newPath) + "/.kvarn-move-XXXXXX";
    const int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        SetLastErrnoForPath(errno, newPath);
        close(in);
        return false;
    }
    bool ok = CopyData(in, out);
    close(in);
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        fchmod(out, st.st_mode & 07777);
        futimens(out, times);
        // On disk before it gets the target's name, or a crash could leave an
        // empty file there.
        if (fsync(out) != 0) {
            SetLastErrno(errno);
            ok = false;
        }
    }
    if (close(out) != 0 && ok) {
        SetLastErrno(errno);
        ok = false;
    }
    if (ok && RenameFile(temp, newPath, replace) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetLastErrno(errno);
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // As on Windows, a source that cannot be removed stays and the move still
    // counts as done: the data are safe at the target.
    unlink(oldPath.c_str());
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool MoveFile(const std::string &oldName, const std::string &newName, bool replace) {
    const std::string from = ToOutsidePath(oldName);
    const std::string to = ToOutsidePath(newName);
    struct stat src, dst;
    if (lstat(from.c_str(), &src) != 0) {
        SetLastErrnoForPath(errno, from);
        return false;
    }
    if (lstat(to.c_str(), &dst) == 0 && !(src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
        if (!replace) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode) || IsReadOnlyFile(dst)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    if (RenameFile(from, to, replace) == 0)
        return true;
    if (errno == EXDEV) {
        if (!S_ISREG(src.st_mode)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return false;
        }
        return detail::MoveFileByCopy(from, to, replace);
    }
    if (errno == EEXIST)
        SetLastError(ERROR_ALREADY_EXISTS);
    else
        SetLastErrnoForPath(errno, to);
    return false;
}

bool CopyFile(const std::string &fromName, const std::string &toName, bool failIfExists) {
    const std::string from = ToOutsidePath(fromName);
    const std::string to = ToOutsidePath(toName);
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastErrnoForPath(errno, from);
        return false;
    }
    struct stat src, dst;
    if (fstat(in, &src) != 0 || S_ISDIR(src.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        close(in);
        return false;
    }
    if (stat(to.c_str(), &dst) == 0) {
        std::uint32_t refusal = ERROR_SUCCESS;
        if (failIfExists)
            refusal = ERROR_FILE_EXISTS;
        else if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
            refusal = ERROR_SHARING_VIOLATION;
        else if (S_ISDIR(dst.st_mode) || IsReadOnlyFile(dst))
            refusal = ERROR_ACCESS_DENIED;
        if (refusal != ERROR_SUCCESS) {
            SetLastError(refusal);
            close(in);
            return false;
        }
    }
    const int out =
        open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0600);
    if (out < 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            SetLastErrnoForPath(errno, to);
        close(in);
        return false;
    }
    bool ok = CopyData(in, out);
    close(in);
    if (ok) {
        const struct timespec times[2] = {src.st_atim, src.st_mtim};
        fchmod(out, src.st_mode & 07777);
        futimens(out, times);
    }
    if (close(out) != 0 && ok) {
        SetLastErrno(errno);
        ok = false;
    }
    return ok;
}

// --- temporary names --------------------------------------------------------------

std::string GetTempPath() {
    const char *env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::string inside = ToInsidePath(dir);
    if (inside.back() != '\\')
        inside += '\\';
    return inside;
}

std::string GetTempFileName(const std::string &dir, const std::string &prefix) {
    // A random start keeps processes that run at the same time from probing
    // the same names one after the other.
    static std::atomic<std::uint32_t> counter{[] {
        std::random_device rd;
        return static_cast<std::uint32_t>(rd());
    }()};
    std::string base = dir;
    if (!base.empty() && base.back() != '\\')
        base += '\\';
    const std::string pre = prefix.substr(0, 3);
    for (std::uint32_t tries = 0; tries < 0x10000; ++tries) {
        const std::uint32_t unique = counter.fetch_add(1) & 0xFFFF;
        if (unique == 0)
            continue; // 0 means "do not create" to Windows
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", unique);
        const std::string name = base + pre + hex + ".tmp";
        const std::string path = ToOutsidePath(name);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        if (errno != EEXIST) {
            SetLastErrnoForPath(errno, path);
            return {};
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return {};
}

} // namespace win32
