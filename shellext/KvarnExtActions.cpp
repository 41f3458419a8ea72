// The action files in the user's folders.
#include "shellext/KvarnExtActions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "shellext/ShellActions.h"

namespace kvarnext {

namespace {

// Installs and removes the actions that file managers read from the user's own folders: a Dolphin
// service menu, one Nautilus script per action, and entries merged into Thunar's uca.xml. Whole
// files are recognised by a marker in their text, so a user's file of the same name is neither
// overwritten nor deleted; uca.xml is shared, so it is edited instead. InstallUserActions appends
// what it creates to a list, and RemoveUserActions needs that list to know which folders it may
// take away. Both carry on after a failure and report the first problem.
struct TPaths {
    std::string DolphinDir, NautilusDir, ThunarDir;
};

// $name when it holds an absolute path, else $HOME + fallback.
std::string XdgDir(const char *name, const char *fallback) {
    if (const char *v = std::getenv(name); v && *v == '/') return v;
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + fallback;
}

TPaths UserPaths() {
    const std::string data = XdgDir("XDG_DATA_HOME", "/.local/share");
    const std::string config = XdgDir("XDG_CONFIG_HOME", "/.config");
    return {data + "/kio/servicemenus", data + "/nautilus/scripts/" + shellactions::kNautilusFolder,
            config + "/Thunar"};
}

// lstat looks at the link itself, so a dangling link still counts as a name in use.
bool Exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Reads errno, so call it before another library call can change it.
std::string Errno(const std::string &what) { return what + ": " + std::strerror(errno); }

// mkdir -p, recording each folder it made (parents first).
bool MakeFolders(const std::string &dir, std::vector<std::string> &created, std::string &error) {
    if (dir.empty() || dir[0] != '/') {
        error = "no home folder for the file managers' actions";
        return false;
    }
    // Starts at 1 to pass over the leading slash. "/a/b" stops at 2 for "/a" and at 4, the end,
    // for "/a/b". If one mkdir fails, the folders already made stay in created, so they can still
    // be undone.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        if (Exists(part)) continue;
        if (mkdir(part.c_str(), 0755) != 0) {
            error = Errno(part);
            return false;
        }
        created.push_back(part);
    }
    return true;
}

bool ReadFile(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

// Written whole through a temporary file beside it, so the old text stays
// until the new one is complete.
bool WriteFile(const std::string &path, const std::string &text, mode_t mode, std::string &error) {
    // The same folder means the same file system, which rename needs to replace the target in one
    // step.
    const std::string temp = path + ".kvarn-tmp";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = Errno(temp);
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so the file is closed on every path and a failed flush is noticed. The
    // mode is set before the rename, so the final name never appears with the wrong permissions.
    if (std::fclose(f) != 0 || !ok || chmod(temp.c_str(), mode) != 0 ||
        std::rename(temp.c_str(), path.c_str()) != 0) {
        error = Errno(path);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// A file that cannot be read counts as not ours, and is therefore neither replaced nor removed.
bool IsOurFile(const std::string &path) {
    std::string text;
    return ReadFile(path, text) && text.find(shellactions::kMarker) != std::string::npos;
}

// Writes a file of ours, never over one of the user's.
bool PutOurFile(const std::string &path, const std::string &text, std::string &error) {
    if (Exists(path) && !IsOurFile(path)) {
        error = path + ": a file of this name is already there and is not ours";
        return false;
    }
    return WriteFile(path, text, 0755, error);
}

std::string DolphinFile(const TPaths &p) {
    return p.DolphinDir + "/" + shellactions::kDolphinFileName;
}
std::string NautilusFile(const TPaths &p, const shellactions::TAction &a) {
    return p.NautilusDir + "/" + a.Label;
}
std::string UcaFile(const TPaths &p) { return p.ThunarDir + "/uca.xml"; }

// Keeps the permissions of an existing uca.xml, since WriteFile puts a new file in its place.
mode_t ModeOf(const std::string &path, mode_t fallback) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : fallback;
}

} // namespace

bool InstallUserActions(const std::string &launcher, std::vector<std::string> &created,
                        std::string &error) {
    const TPaths p = UserPaths();
    bool ok = true;
    std::string problem;
    auto fail = [&](const std::string &text) {
        if (ok) error = text; // the first problem is the one reported
        ok = false;
    };
    // Each file manager on its own: one that fails leaves the others in place.
    if (!MakeFolders(p.DolphinDir, created, problem) ||
        !PutOurFile(DolphinFile(p), shellactions::DolphinServiceMenu(launcher), problem))
        fail(problem);
    if (MakeFolders(p.NautilusDir, created, problem)) {
        for (const auto &a : shellactions::Actions())
            if (!PutOurFile(NautilusFile(p, a), shellactions::NautilusScript(launcher, a.Offset), problem))
                fail(problem);
    } else {
        fail(problem);
    }
    if (MakeFolders(p.ThunarDir, created, problem)) {
        const std::string uca = UcaFile(p);
        // Noted before writing, because afterwards the file is there either way. Only a uca.xml
        // made here goes into created; one the user already had must not be deleted later.
        const bool existed = Exists(uca);
        std::string text, merged;
        if (existed && !ReadFile(uca, text)) {
            fail(Errno(uca));
        } else if (!shellactions::AddToUca(text, launcher, merged)) {
            fail(uca + ": not a list of actions; left as it is");
        } else if (!WriteFile(uca, merged, ModeOf(uca, 0644), problem)) {
            fail(problem);
        } else if (!existed) {
            created.push_back(uca);
        }
    } else {
        fail(problem);
    }
    return ok;
}

bool RemoveUserActions(const std::vector<std::string> &created, std::string &error) {
    const TPaths p = UserPaths();
    bool ok = true;
    // A missing file fails IsOurFile and is no error, so removal can be repeated. ok is tested
    // last: after a first failure the remaining files are still removed, and the first message
    // stays.
    auto removeOurs = [&](const std::string &path) {
        if (IsOurFile(path) && std::remove(path.c_str()) != 0 && ok) {
            error = Errno(path);
            ok = false;
        }
    };
    removeOurs(DolphinFile(p));
    for (const auto &a : shellactions::Actions()) removeOurs(NautilusFile(p, a));
    const std::string uca = UcaFile(p);
    std::string text;
    if (Exists(uca) && ReadFile(uca, text)) {
        const std::string rest = shellactions::RemoveFromUca(text);
        std::string problem;
        // An unchanged list is not rewritten. As above, ok comes last so the write is tried even
        // after an earlier error.
        if (rest != text && !WriteFile(uca, rest, ModeOf(uca, 0644), problem) && ok) {
            error = problem;
            ok = false;
        }
    }
    // What registration created, deepest first, when nothing else is in it.
    std::vector<std::string> paths = created;
    // A path inside a folder is longer than the folder's own, so sorting by length puts
    // ".../Thunar/uca.xml" before ".../Thunar" and lets rmdir find the folder empty.
    std::sort(paths.begin(), paths.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &path : paths) {
        struct stat st {};
        // Something already gone is skipped without an error.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            rmdir(path.c_str()); // fails, as it should, when the user put something there
        } else if (path == uca && ReadFile(path, text) && !shellactions::UcaHasActions(text)) {
            std::remove(path.c_str());
        }
    }
    return ok;
}

} // namespace kvarnext
