// Replacing a user's file by a rewritten one: where the new data go (the file
// a symbolic link leads to, so the link survives), which mode and owner the
// replacement carries (the old file's, so an update never widens who may read
// an archive), and the temporary files a signal must not leave behind.
//
// The register of temporary files is a fixed table of plain character arrays
// so that RemoveTempFiles does only what a signal handler may: read memory
// and call unlink(2).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Internal.h"

namespace win32 {

namespace {

std::string FolderOf(const std::string &outside) {
    const auto slash = outside.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : outside.substr(0, slash);
}

constexpr int kMaxTemps = 16;
enum : int { kFree, kClaimed, kReady };   // kClaimed: path being written
struct TTempSlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
TTempSlot g_temps[kMaxTemps];

} // namespace

std::string ReplaceTarget(const std::string &name) {
    std::string path = ToOutsidePath(name);
    // A bounded walk: a loop of links ends here and the last name is used.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
        if (n <= 0) break;
        target.resize(static_cast<std::size_t>(n));
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    return ToInsidePath(path);
}

bool KeepFileMode(const std::string &oldName, const std::string &tempName) {
    const std::string from = ToOutsidePath(oldName), to = ToOutsidePath(tempName);
    struct stat st;
    if (stat(from.c_str(), &st) != 0) {
        detail::SetLastErrnoForPath(errno, from);
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    // Another owner cannot always be given; then the set-id bits do not pass
    // to a file the user owns.
    if (chown(to.c_str(), st.st_uid, st.st_gid) != 0) mode &= 0777;
    if (chmod(to.c_str(), mode) != 0) {
        detail::SetLastErrnoForPath(errno, to);
        return false;
    }
    return true;
}

bool FileIdentity(const std::string &name, std::uint64_t &device, std::uint64_t &inode) {
    struct stat st;
    if (stat(ToOutsidePath(name).c_str(), &st) != 0) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

void RegisterTempFile(const std::string &name) {
    const std::string path = ToOutsidePath(name);
    if (path.size() >= PATH_MAX) return;
    for (TTempSlot &slot : g_temps) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kReady);
        return;
    }
}

void ReleaseTempFile(const std::string &name) {
    const std::string path = ToOutsidePath(name);
    for (TTempSlot &slot : g_temps)
        if (slot.state.load() == kReady && path == slot.path) slot.state.store(kFree);
}

void RemoveTempFiles() {
    for (TTempSlot &slot : g_temps)
        if (slot.state.load() == kReady) unlink(slot.path);
}

} // namespace win32
