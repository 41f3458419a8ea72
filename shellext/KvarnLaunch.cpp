// Finding and starting Kvarn.
#include "shellext/KvarnLaunch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Registry.h"

extern char **environ;

namespace kvarnext {

namespace {

bool IsRunnable(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ReadInstallDir() {
    // The store may have changed since this library last looked (Kvarn writes
    // the value), so it is read afresh; one reader at a time, since a reload
    // invalidates the other readers' handles.
    static std::mutex readers;
    std::lock_guard<std::mutex> lock(readers);
    win32::RegReloadStore();
    win32::TRegistry reg(win32::HKEY_CURRENT_USER);
    if (!reg.OpenKey("Software\\Qorvel\\SorvaneZIP\\InstallDir", false)) return "";
    return reg.ReadString("");
}

std::string ResolveKvarn(const std::string &installDir, const std::string &ownFolder) {
    // Kvarn writes its path in the native form; the inside form ('\') is taken too.
    const std::string path = !installDir.empty() && installDir[0] == '\\'
                                 ? win32::ToOutsidePath(installDir)
                                 : installDir;
    if (IsRunnable(path)) return path;
    if (IsFolder(path) && IsRunnable(path + "/Kvarn")) return path + "/Kvarn";
    return ownFolder + "/Kvarn";
}

bool StartProgram(const std::string &program, const std::vector<std::string> &args,
                  std::string &error, pid_t *pid) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    // A host may block or ignore signals; Kvarn starts with a clean slate.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int rc = posix_spawn(&child, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    if (pid) *pid = child;
    return true;
}

} // namespace kvarnext
