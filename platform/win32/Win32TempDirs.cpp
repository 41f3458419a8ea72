/*
 * Makes uniquely named temporary folders and deletes whole trees. Both functions take inside
 * paths, convert them for the system calls and report failure through the last-error value.
 */
#include "platform/win32/Win32TempDirs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Internal.h"

namespace win32 {

std::string CreatePrivateTempDir(const std::string &dir, const std::string &prefix) {
    std::string outside = ToOutsidePath(dir);
    if (outside.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return "";
    }
    if (outside.back() != '/') outside += '/';
    outside += prefix + "XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buf(outside.begin(), outside.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {   // mkdtemp makes it 0700
        detail::SetLastErrno(errno);
        return "";
    }
    return ToInsidePath(buf.data()) + "\\";
}

namespace {
// An entry that has already vanished counts as removed; another failure returns -1, which ends the
// walk and leaves the rest in place.
int RemoveOne(const char *path, const struct stat *, int, struct FTW *) {
    return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}
} // namespace

bool RemoveTree(const std::string &dir) {
    std::string outside = ToOutsidePath(dir);
    while (outside.size() > 1 && outside.back() == '/') outside.pop_back();
    // Refuses the root folder, and a path with no outside form, before anything is deleted.
    if (outside.empty() || outside == "/") {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // FTW_PHYS: links are removed as links, never followed; FTW_DEPTH: the
    // contents before their folder.
    if (nftw(outside.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS) != 0) {
        detail::SetLastErrno(errno);
        return false;
    }
    return true;
}

} // namespace win32
