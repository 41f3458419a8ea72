/*
 * Passes a list of paths from one process to another through a file that is read once. Writer and
 * reader both take the folder from SelectionFolder, so they must see the same XDG and HOME
 * variables to meet. The writer checks the whole list before it creates anything and removes a
 * file it could not finish. The reader checks the folder, then the opened file, deletes it and
 * parses the text it has in memory. Failures come back as an empty string or false, with the
 * reason in `error`.
 */
#include "platform/win32/Win32SelectionFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

std::string Errno(const std::string &what) { return what + ": " + std::strerror(errno); }

// mkdir that accepts an existing folder; the check of what is there comes after.
bool MakeFolder(const std::string &dir, std::string &error) {
    if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
    error = Errno(dir);
    return false;
}

bool IsPrivateFolder(const std::string &dir, std::string &error) {
    struct stat st {};
    // lstat describes a link itself, so a link to a private folder fails the S_ISDIR test below.
    if (lstat(dir.c_str(), &st) != 0) {
        error = Errno(dir);
        return false;
    }
    // 077 masks the group and other bits: 0700 leaves 0, while 0750 leaves 050 and is refused. A
    // folder that is too open is not repaired.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        error = dir + ": not a private folder of this user";
        return false;
    }
    return true;
}

bool IsFolder(const char *path) {
    struct stat st {};
    // An unset variable (null) and a relative value both count as no folder.
    return path && *path == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    // "/run/x/sel-1" gives "/run/x"; "/sel-1" and "sel-1" both give an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

std::string SelectionFolder(std::string &error) {
    std::string dir;
    if (IsFolder(std::getenv("XDG_RUNTIME_DIR"))) {
        dir = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/sorvanezip";
    } else {
        std::string cache;
        if (IsFolder(std::getenv("XDG_CACHE_HOME"))) {
            cache = std::getenv("XDG_CACHE_HOME");
        } else if (const char *home = std::getenv("HOME"); home && *home == '/') {
            cache = std::string(home) + "/.cache";
            if (!MakeFolder(cache, error)) return "";
        } else {
            error = "no HOME folder for the selection file";
            return "";
        }
        // mkdir makes one level only, so this folder must exist before "selections" is made in it.
        if (!MakeFolder(cache + "/sorvanezip", error)) return "";
        dir = cache + "/sorvanezip/selections";
    }
    if (!MakeFolder(dir, error) || !IsPrivateFolder(dir, error)) return "";
    return dir;
}

std::string WriteSelectionFile(const std::vector<std::string> &paths, std::string &error) {
    if (paths.empty()) {
        error = "nothing selected";
        return "";
    }
    std::string text;
    for (const std::string &p : paths) {
        if (p.empty() || p.find_first_of("\r\n") != std::string::npos) {
            error = "a selected path is empty or holds a line break";
            return "";
        }
        text += p;
        text += '\n';
    }
    const std::string dir = SelectionFolder(error);
    if (dir.empty()) return "";
    // mkstemp replaces the six X in place, so `name` then holds the real path that is returned.
    std::string name = dir + "/sel-XXXXXX";
    // mkstemp creates the file 0600 with O_EXCL: never an existing file or link.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = Errno(name);
        return "";
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before close and unlink, since either may change errno.
            error = Errno(name);
            close(fd);
            unlink(name.c_str());
            return "";
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        error = Errno(name);
        unlink(name.c_str());
        return "";
    }
    return name;
}

bool ReadSelectionFile(const std::string &file, std::vector<std::string> &paths,
                       std::string &error) {
    paths.clear();
    const std::string dir = SelectionFolder(error);
    if (dir.empty()) return false;
    // Resolving both folders lets two spellings of one folder compare equal. The last component of
    // `file` is left unresolved, so that O_NOFOLLOW below can still refuse a link there.
    char *real = realpath(Parent(file).c_str(), nullptr);
    char *realDir = realpath(dir.c_str(), nullptr);
    const bool inside = real && realDir && std::strcmp(real, realDir) == 0 &&
                        file.find_last_of('/') != std::string::npos;
    std::free(real);
    std::free(realDir);
    if (!inside) {
        error = file + ": not a selection file";
        return false;
    }
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = Errno(file);
        return false;
    }
    struct stat st {};
    // fstat asks about the descriptor, so the answer holds for the file actually opened even if
    // its name is reused meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        error = file + ": not a selection file";
        return false;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Errno(file);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // Read once: the file is spent whatever it held.
    unlink(file.c_str());
    // "/a\n/b\n" gives "/a" from 0 to 2, then "/b" from 3 to 5, and stops at start 6. A last line
    // without LF is taken too.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find('\r') != std::string::npos) {
            error = file + ": a path holds a line break";
            // Drops the lines already parsed, so a refused file never yields part of a selection.
            paths.clear();
            return false;
        }
        if (!line.empty()) paths.push_back(line);
    }
    if (paths.empty()) {
        error = file + ": the selection is empty";
        return false;
    }
    return true;
}

} // namespace win32
