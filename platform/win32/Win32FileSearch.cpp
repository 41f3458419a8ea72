// Directory search (FindFirstFile, FindNextFile, FindClose) and the
// Windows mask rules.
//
// A search reads and filters the folder's names when it starts and looks at
// each entry (stat) only when it is handed out, so a large folder costs one
// pass and entries removed meanwhile are simply skipped. Names come sorted
// without regard to case, the order a Windows disk lists them in, which also
// makes results repeatable. The mask follows the Windows rules, where '*'
// before a dot, a dot before a wildcard and '?' have the DOS meanings
// ("*.*" is every name, "*." a name without a dot).
#include "platform/win32/Win32Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "platform/win32/Win32Internal.h"

namespace win32 {

namespace detail {

namespace {

// The mask in the form the Windows matcher works on.
enum : char { kStar = '*', kDosStar = '<', kDosQm = '>', kDosDot = '"' };

struct TMaskChar {
    char c;
    bool special; // one of the wildcard kinds above, not a literal
};

std::vector<TMaskChar> TranslateMask(const std::string &mask) {
    // "*.*" needs no case of its own: a DOS star, a DOS dot and a star match
    // every name, with a dot or without.
    std::vector<TMaskChar> out;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        const char next = i + 1 < mask.size() ? mask[i + 1] : '\0';
        if (c == '?')
            out.push_back({kDosQm, true});
        else if (c == '*')
            out.push_back({next == '.' ? kDosStar : kStar, true});
        else if (c == '.' && (next == '?' || next == '*' || next == '\0'))
            out.push_back({kDosDot, true});
        else
            out.push_back({c, false});
    }
    return out;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

bool MatchMask(const std::string &name, const std::string &mask) {
    const std::vector<TMaskChar> p = TranslateMask(mask);
    const std::size_t n = name.size(), m = p.size();
    const std::size_t lastDot = name.rfind('.');
    // reach[j]: the first i characters of the name can be matched by the first
    // j mask characters. One row per name position keeps it O(n * m).
    std::vector<char> reach(m + 1, 0), nextReach(m + 1, 0);
    auto closeZeroWidth = [&](std::vector<char> &r, std::size_t i) {
        for (std::size_t j = 0; j < m; ++j) {
            if (!r[j] || !p[j].special)
                continue;
            const char k = p[j].c;
            const bool atEnd = i == n;
            const bool atDot = !atEnd && name[i] == '.';
            if (k == kStar || k == kDosStar)
                r[j + 1] = 1;
            else if (k == kDosQm && (atEnd || atDot))
                r[j + 1] = 1;
            else if (k == kDosDot && atEnd)
                r[j + 1] = 1;
        }
    };
    reach[0] = 1;
    closeZeroWidth(reach, 0);
    for (std::size_t i = 0; i < n; ++i) {
        std::fill(nextReach.begin(), nextReach.end(), 0);
        const char ch = name[i];
        for (std::size_t j = 0; j < m; ++j) {
            if (!reach[j])
                continue;
            const TMaskChar &pc = p[j];
            if (!pc.special) {
                if (Upper(pc.c) == Upper(ch))
                    nextReach[j + 1] = 1;
                continue;
            }
            switch (pc.c) {
            case kStar:
                nextReach[j] = 1;
                break;     // takes this character, may take more
            case kDosStar: // anything but the last dot
                if (lastDot == std::string::npos || i != lastDot)
                    nextReach[j] = 1;
                break;
            case kDosQm:
                if (ch != '.')
                    nextReach[j + 1] = 1;
                break;
            case kDosDot:
                if (ch == '.')
                    nextReach[j + 1] = 1;
                break;
            }
        }
        reach.swap(nextReach);
        closeZeroWidth(reach, i + 1);
    }
    return reach[m] != 0;
}

} // namespace detail

namespace {

struct TSearch {
    std::string folder;             // outside form
    std::vector<std::string> names; // matching names, in the order handed out
    std::size_t next = 0;
};

std::mutex searchesMutex;
std::map<THandle, std::unique_ptr<TSearch>> searches;
// Far above any descriptor number, so that a search handle given to the file
// calls fails instead of touching a file.
THandle nextSearchHandle = THandle(1) << 40;

bool HasWildcards(const std::string &mask) {
    return mask.find_first_of("*?") != std::string::npos;
}

// Fills data for folder/name; false when the entry is gone or a dangling link.
bool Describe(const std::string &folder, const std::string &name, TFindData &data) {
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct statx stx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return false;
    data.attributes = detail::AttributesOf(stx.stx_mode, name);
    auto ft = [](const struct statx_timestamp &t) { return UnixToFileTime(t.tv_sec, t.tv_nsec); };
    data.creationTime = ft((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime);
    data.lastAccessTime = ft(stx.stx_atime);
    data.lastWriteTime = ft(stx.stx_mtime);
    data.size = (stx.stx_mode & S_IFMT) == S_IFDIR ? 0 : stx.stx_size;
    data.name = name;
    const unsigned type = stx.stx_mode & S_IFMT;
    data.special = type == S_IFIFO || type == S_IFSOCK || type == S_IFCHR || type == S_IFBLK;
    data.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    data.inode = stx.stx_ino;
    return true;
}

bool CaseLess(const std::string &a, const std::string &b) {
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = upper(static_cast<unsigned char>(a[i])),
                  y = upper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Hands out the next entry that can still be described.
bool Advance(TSearch &search, TFindData &data) {
    while (search.next < search.names.size())
        if (Describe(search.folder, search.names[search.next++], data))
            return true;
    return false;
}

} // namespace

THandle FindFirstFile(const std::string &pattern, TFindData &data) {
    const std::string outside = ToOutsidePath(pattern);
    const auto slash = outside.rfind('/');
    auto search = std::make_unique<TSearch>();
    search->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : outside.substr(0, slash);
    const std::string mask = slash == std::string::npos ? outside : outside.substr(slash + 1);

    struct stat st;
    if (stat(search->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!HasWildcards(mask)) {
        search->names.push_back(mask);
    } else {
        DIR *dir = opendir(search->folder.c_str());
        if (!dir) {
            detail::SetLastErrnoForPath(errno, outside);
            if (errno == ENOENT || errno == ENOTDIR)
                SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::string> names;
        while (const dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && detail::MatchMask(name, mask))
                names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end(), CaseLess);
        // A Windows folder other than a drive's root lists "." and ".." first.
        char *real = realpath(search->folder.c_str(), nullptr);
        const bool root = real && std::string(real) == "/";
        free(real);
        if (!root)
            for (const char *dots : {"..", "."})
                if (detail::MatchMask(dots, mask))
                    names.insert(names.begin(), dots);
        search->names = std::move(names);
    }
    if (!Advance(*search, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(searchesMutex);
    const THandle h = nextSearchHandle++;
    searches.emplace(h, std::move(search));
    return h;
}

bool FindNextFile(THandle handle, TFindData &data) {
    TSearch *search;
    {
        std::lock_guard<std::mutex> lock(searchesMutex);
        const auto it = searches.find(handle);
        if (it == searches.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        search = it->second.get(); // one search belongs to one caller at a time
    }
    if (Advance(*search, data))
        return true;
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

bool FindClose(THandle handle) {
    std::lock_guard<std::mutex> lock(searchesMutex);
    if (searches.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool IsEmptyDirectory(const std::string &name) {
    DIR *dir = opendir(ToOutsidePath(name).c_str());
    if (!dir) return false;
    bool empty = true;
    while (const dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

} // namespace win32
