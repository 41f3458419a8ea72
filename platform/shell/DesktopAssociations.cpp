// The desktop's file associations through its own tools (see the header).
#include "platform/shell/DesktopAssociations.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Reads and changes the desktop's file associations through files in the user's folders and the
// desktop's own tools. Installing and removing build paths from the XDG variables, then run an
// update tool so that its database follows the folder. Lookups take types from the globs2 files
// and the current default from xdg-mime. UserDefault reads the user's own entry, which
// RestoreUserDefault can put back in the same mimeapps.list. Nothing is remembered between calls.
extern char **environ;

namespace shell {

namespace {

std::string Env(const char *name) {
    // An unset, empty or relative value comes back empty, which sends the callers to their folder
    // under HOME.
    const char *v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : std::string();
}

std::string Home() {
    const char *v = std::getenv("HOME");
    return v ? std::string(v) : std::string();
}

std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool ReadFile(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    // A failed open leaves text as it was; an empty file gives true and an empty text.
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// mkdir -p for the user's folders.
bool MakeFolders(const std::string &dir, std::string &error) {
    // Runs up to dir.size() so that the last folder is made too: "/a/b" gives mkdir of "/a", then
    // of "/a/b". One that exists already counts as made.
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Writes through a temporary file renamed over the old one: a reader never
// sees half a file.
bool WriteWhole(const std::string &path, const std::string &text, std::string &error) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), error)) return false;
    // The temporary file lies in the target's own folder, since rename cannot work across file
    // systems.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && fchmod(fd, 0644) == 0;
    // close runs even after a failed write, to free the descriptor, and its own failure stops the
    // rename, leaving the old file in place.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool Refresh(const std::vector<std::string> &argv, std::string &error) {
    const int rc = RunProgram(argv, nullptr, error);
    if (rc == 0) return true;
    if (rc > 0) error = argv[0] + " " + argv.back() + ": exit status " + std::to_string(rc);
    return false;
}

bool InSystemFolder(const std::string &sub, const std::string &name) {
    for (const std::string &d : DataDirs())
        if (Exists(d + "/" + sub + "/" + name)) return true;
    return false;
}

// The last line counts with or without its newline, and blank lines are kept: "a\n\nb\n" gives
// "a", "" and "b". RestoreUserDefault writes the lines back, so none may be lost here.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string MimeAppsList() { return ConfigHome() + "/mimeapps.list"; }

constexpr const char *kDefaultGroup = "[Default Applications]";

} // namespace

// Finds the program through PATH and waits for its end. Returns its exit status, or -1 with error
// set when it could not be run or a signal ended it. Output is appended to out, or discarded when
// out is null.
int RunProgram(const std::vector<std::string> &argv, std::string *out, std::string &error) {
    if (argv.empty()) {
        error = "no program to run";
        return -1;
    }
    int pipeFd[2] = {-1, -1};
    if (out && pipe2(pipeFd, O_CLOEXEC) != 0) {
        error = argv[0] + ": " + std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop below would never see the end of the
    // output.
    if (out) close(pipeFd[1]);
    if (rc != 0) {
        if (out) close(pipeFd[0]);
        error = argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    if (out) {
        char buf[4096];
        // Output is drained before waitpid: a child that fills the pipe would block and never exit
        // if the parent waited first.
        for (;;) {
            const ssize_t n = read(pipeFd[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out->append(buf, static_cast<std::size_t>(n));
        }
        close(pipeFd[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            error = argv[0] + ": " + std::strerror(errno);
            return -1;
        }
    if (!WIFEXITED(status)) {
        error = argv[0] + ": ended by a signal";
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string DataHome() {
    const std::string v = Env("XDG_DATA_HOME");
    return v.empty() ? Home() + "/.local/share" : v;
}

std::string ConfigHome() {
    const std::string v = Env("XDG_CONFIG_HOME");
    return v.empty() ? Home() + "/.config" : v;
}

// Trailing slashes go, and relative or empty entries are skipped: "/opt/share/:rel::/usr/share"
// gives "/opt/share" and "/usr/share". An unset or empty variable gives the two usual folders.
std::vector<std::string> DataDirs() {
    const char *v = std::getenv("XDG_DATA_DIRS");
    const std::string all = v && *v ? v : "/usr/local/share:/usr/share";
    std::vector<std::string> dirs;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string d = all.substr(start, end - start);
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        if (!d.empty() && d[0] == '/') dirs.push_back(d);
        start = end + 1;
    }
    return dirs;
}

bool InstallUserFiles(const TDesktopFiles &files, std::string &error) {
    const struct {
        const char *sub;
        const std::string &name, &text;
        std::vector<std::string> refresh;
    } parts[] = {
        {"mime/packages", files.MimeName, files.MimePackage,
         {"update-mime-database", DataHome() + "/mime"}},
        {"applications", files.DesktopId, files.DesktopEntry,
         {"update-desktop-database", "-q", DataHome() + "/applications"}},
    };
    for (const auto &p : parts) {
        // An empty name means there is no such part, and a file of that name in a system folder
        // makes the user's copy needless.
        if (p.name.empty() || InSystemFolder(p.sub, p.name)) continue;
        const std::string path = DataHome() + "/" + p.sub + "/" + p.name;
        if (p.text.empty()) {
            error = path + ": nothing to write";
            return false;
        }
        std::string old;
        if (ReadFile(path, old) && old == p.text) continue;
        if (!WriteWhole(path, p.text, error) || !Refresh(p.refresh, error)) return false;
    }
    return true;
}

// Touches the user's data folder alone. Unlike installing, it goes on after a failure, so error
// holds the last one.
bool RemoveUserFiles(const TDesktopFiles &files, std::string &error) {
    const struct {
        const char *sub;
        const std::string &name;
        std::vector<std::string> refresh;
    } parts[] = {
        {"mime/packages", files.MimeName, {"update-mime-database", DataHome() + "/mime"}},
        {"applications", files.DesktopId, {"update-desktop-database", "-q", DataHome() + "/applications"}},
    };
    bool ok = true;
    for (const auto &p : parts) {
        const std::string path = DataHome() + "/" + p.sub + "/" + p.name;
        if (p.name.empty() || !Exists(path)) continue;
        if (unlink(path.c_str()) != 0) {
            error = path + ": " + std::strerror(errno);
            ok = false;
            continue;
        }
        // Refresh stands first because && would skip it once ok is false.
        ok = Refresh(p.refresh, error) && ok;
    }
    return ok;
}

// Looks for globs of the form "*.ext", in the user's file before the system ones, and returns each
// type once in the order found; the weights play no part. The extension may come with or without
// its dot.
std::vector<std::string> MimeTypesOfExtension(const std::string &extension) {
    std::string ext = extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::vector<std::string> types;
    if (ext.empty()) return types;
    const std::string wanted = "*." + Lower(ext);
    std::vector<std::string> files{DataHome() + "/mime/globs2"};
    for (const std::string &d : DataDirs()) files.push_back(d + "/mime/globs2");
    for (const std::string &file : files) {
        std::string text;
        if (!ReadFile(file, text)) continue;
        // weight:type:glob[:flags]
        for (const std::string &line : SplitLines(text)) {
            if (line.empty() || line[0] == '#') continue;
            // In "50:application/zip:*.zip" a is 2 and b is 18, so the glob starts at 19. Without
            // a third colon c is npos and the glob runs to the end.
            const std::size_t a = line.find(':');
            const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos) continue;
            const std::size_t c = line.find(':', b + 1);
            const std::string glob = line.substr(b + 1, c == std::string::npos ? c : c - b - 1);
            const bool caseSensitive =
                c != std::string::npos && line.find("cs", c + 1) != std::string::npos;
            const bool match = caseSensitive ? glob == "*." + ext : Lower(glob) == wanted;
            const std::string type = line.substr(a + 1, b - a - 1);
            if (match && !type.empty() &&
                std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
        }
    }
    return types;
}

std::string QueryDefault(const std::string &mimeType) {
    std::string out, error;
    if (RunProgram({"xdg-mime", "query", "default", mimeType}, &out, error) != 0) return "";
    const std::size_t end = out.find_first_of("\r\n");
    return end == std::string::npos ? out : out.substr(0, end);
}

bool SetDefault(const std::string &desktopId, const std::string &mimeType, std::string &error) {
    const int rc = RunProgram({"xdg-mime", "default", desktopId, mimeType}, nullptr, error);
    if (rc > 0) error = "xdg-mime default " + desktopId + " " + mimeType + ": exit status " + std::to_string(rc);
    return rc == 0;
}

// Unlike QueryDefault, this looks at the user's own list alone. False leaves value untouched.
bool UserDefault(const std::string &mimeType, std::string &value) {
    std::string text;
    if (!ReadFile(MimeAppsList(), text)) return false;
    bool inGroup = false;
    for (const std::string &line : SplitLines(text)) {
        if (!line.empty() && line[0] == '[') {
            inGroup = line.rfind(kDefaultGroup, 0) == 0;
        } else if (inGroup && line.rfind(mimeType + "=", 0) == 0) {
            value = line.substr(mimeType.size() + 1);
            return true;
        }
    }
    return false;
}

// The arguments take the form UserDefault gives: present puts the line back with value, otherwise
// it is removed. The first match in the group is changed, the one UserDefault reads.
bool RestoreUserDefault(const std::string &mimeType, bool present, const std::string &value,
                        std::string &error) {
    std::string text;
    if (!ReadFile(MimeAppsList(), text) && !present) return true;
    const std::string prefix = mimeType + "=";
    std::vector<std::string> lines = SplitLines(text);
    bool inGroup = false, done = false;
    int group = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == '[') {
            inGroup = lines[i].rfind(kDefaultGroup, 0) == 0;
            if (inGroup && group < 0) group = static_cast<int>(i);
        } else if (inGroup && !done && lines[i].rfind(prefix, 0) == 0) {
            // After an erase the next line moves into slot i, so i steps back for ++i to reach it.
            // The group heading came earlier, so i is at least 1 and cannot wrap.
            if (present)
                lines[i] = prefix + value;
            else
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i--));
            done = true;
        }
    }
    if (!done && present) {
        if (group < 0) {
            lines.push_back(kDefaultGroup);
            group = static_cast<int>(lines.size()) - 1;
        }
        lines.insert(lines.begin() + group + 1, prefix + value);
    }
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return WriteWhole(MimeAppsList(), out, error);
}

} // namespace shell
