// The context menu's entries and their conditions.
#include "shellext/KvarnExMenu.h"

#include <sys/stat.h>

namespace kvarnext {

namespace {

// In this order of comparison.
const char *const kArchiveExtensions[] = {".zip", ".rar", ".lzh", ".lha", ".cab", ".ace", ".arj",
                                          ".jar", ".pak", ".pk3", ".zoo", ".arc", ".tar", ".z",
                                          ".gz",  ".gzip", ".tgz", ".bh", ".exe"};
// Adding or dropping an extension stops the build until this count is changed too.
static_assert(sizeof kArchiveExtensions / sizeof *kArchiveExtensions == 19);

// Kvarn's own switches, which an archive argument must never equal.
const char *const kKvarnSwitches[] = {"/uninstall", "/reg", "/e", "/ea", "/a", "/aa"};

// ASCII letters only, whatever the locale; bytes of a UTF-8 sequence pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length test keeps ".z" from matching ".zip" and keeps b[i] in range.
bool SameText(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The last component, trailing slashes ignored ("/" has none).
std::string LastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "/home/a/" gives "a". For "/" the slash is at 0 and the substring from 1 is empty, which
    // MenuText checks for.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Expects a bare name: with a folder in front, a dot in the folder's name could be taken for the
// extension's. Just the last extension goes, so "a.tar.gz" becomes "a.tar".
std::string WithoutLastExtension(const std::string &name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A single '&' in a menu text marks the access key, so "R&D" must become "R&&D" to show as
// written.
std::string EscapeAmpersands(const std::string &text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

// stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
// counts as none and is then judged by its name.
bool IsFolder(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The last dot must belong to the last component: in "/a.zip/readme" the dot at 2 lies before the
// slash at 6, so it is no archive name.
bool IsArchiveName(const std::string &path) {
    if (path.empty() || path.back() == '/') return false;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string ext = path.substr(dot);
    for (const char *known : kArchiveExtensions)
        if (SameText(ext, known)) return true;
    return false;
}

TSelection JudgeSelection(std::vector<std::string> paths) {
    TSelection sel;
    sel.Paths = std::move(paths);
    if (sel.Paths.size() > 1) {
        sel.Several = true;
    } else if (sel.Paths.size() == 1) {
        // The folder test comes first and overrules the name, so a folder called "x.zip" gets add
        // mode. Several items skip both tests and leave the flags false.
        sel.IsFolder = IsFolder(sel.Paths[0]);
        sel.IsArchive = !sel.IsFolder && IsArchiveName(sel.Paths[0]);
    }
    return sel;
}

std::string MenuText(const TSelection &sel, int offset) {
    const bool archive = sel.ArchiveMode();
    const std::string first = sel.Paths.empty() ? std::string() : sel.Paths[0];
    switch (offset) {
    case 0:
        return archive ? "&Open with SorvaneZIP" : "&Try to open";
    case 1: {
        if (archive) {
            // "/home/u/a.tar.gz" yields "/home/u/a.tar/". Folder and name are joined before
            // escaping, so ampersands in either are doubled while the entry's own access mark
            // stays single.
            const size_t slash = first.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "" : first.substr(0, slash + 1);
            const std::string name = slash == std::string::npos ? first : first.substr(slash + 1);
            return "&Extract to \"" + EscapeAmpersands(folder + WithoutLastExtension(name) + "/") + "\"";
        }
        // The archive is named after the first item even when several are selected: "/d/notes.txt"
        // offers "notes.zip".
        const std::string component = LastComponent(first);
        // The root folder has no name to give the archive.
        const std::string name = component.empty() ? "Archive" : WithoutLastExtension(component);
        return "&Add to \"" + EscapeAmpersands(name + ".zip") + "\"";
    }
    case 2:
        return archive ? "E&xtract to..." : "A&dd to...";
    default:
        return "";
    }
}

std::string HelpText(bool archiveMode, int offset) {
    static const char *const archiveTexts[] = {"Open with SorvaneZIP...", "Extract to this folder...",
                                               "Specify a folder to extract..."};
    static const char *const addTexts[] = {"Try to open this file with SorvaneZIP...",
                                           "Add to this archive...", "Specify an archive to add..."};
    // Guards the indexing below; both tables need kCommandCount texts in the same order as
    // MenuText's cases.
    if (offset < 0 || offset >= kCommandCount) return "";
    return archiveMode ? archiveTexts[offset] : addTexts[offset];
}

std::string Verb(bool archiveMode, int offset) {
    static const char *const archiveVerbs[] = {"open", "extract", "extractto"};
    static const char *const addVerbs[] = {"tryopen", "add", "addto"};
    if (offset < 0 || offset >= kCommandCount) return "";
    return archiveMode ? archiveVerbs[offset] : addVerbs[offset];
}

// i stays within the range Verb accepts, so an empty verb matches nothing and gives -1.
int OffsetOfVerb(bool archiveMode, const std::string &verb) {
    for (int i = 0; i < kCommandCount; ++i)
        if (SameText(verb, Verb(archiveMode, i))) return i;
    return -1;
}

// A switch added here belongs in kKvarnSwitches as well, or OpenArgument would let a path equal to
// it through.
std::string ModeSwitch(bool archiveMode, int offset) {
    if (offset == 1) return archiveMode ? "/e" : "/a";
    if (offset == 2) return archiveMode ? "/ea" : "/aa";
    return "";
}

// The "/." prefix changes the spelling but not the file: "/e" becomes "/./e". Case is ignored, so
// "/E" is changed too, while "/home/e" passes as it is.
std::string OpenArgument(const std::string &path) {
    for (const char *sw : kKvarnSwitches)
        if (SameText(path, sw)) return "/." + path;
    return path;
}

} // namespace kvarnext
