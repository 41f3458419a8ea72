// The registry store.
//
// Each root is a tree of keys held in memory and loaded from its file on first
// use. The file is text so that a person can read it:
//
//   SorvaneZIP registry 1
//   [Software\Qorvel\SorvaneZIP\Settings]
//   "FontName"="System"
//   @="default value"
//   end
//
// Key names cannot hold '\'; in a key line, control characters and '%' are
// written as %XX. Value names and data are quoted with C escapes (\\ \" \n \r
// \t \xHH), so any byte string survives. The closing "end" line tells a
// complete file from a cut one. Anything that does not parse makes the whole
// file count as damaged: a half-read store could hold keys that contradict
// each other, while an empty one is simply recreated with its defaults.
//
// Handles name a key by its path, not by a pointer: a key deleted while a
// handle is open answers ERROR_KEY_DELETED instead of reaching freed memory.
#include "platform/win32/Win32Registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

namespace win32 {

namespace {

// Keeps three registry roots as in-memory trees and writes a root's whole file again after a
// change to it. A registry call takes the store's mutex, has Resolve turn the handle into a root
// and a key (loading the root's file on first need), works on that key, and passes changes to
// Saved. The mutex is not recursive, so the helpers in the unnamed namespaces expect it to be held
// already and must not call the public functions. TRegistry sits on top, goes through those public
// functions and holds no lock of its own.
constexpr LSTATUS kSuccess = ERROR_SUCCESS;
constexpr const char *kHeader = "SorvaneZIP registry 1";
constexpr const char *kTrailer = "end";

// Depends on no locale: bytes outside A-Z, including those of multi-byte UTF-8 characters, come
// back unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equality for value names. It has to agree with CaseLess, which decides the same question for key
// names.
bool SameText(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Orders subkeys, and so also defines when two key names are the same: "Ab" and "AB" are neither
// less than the other, so the map holds one entry for both.
struct CaseLess {
    bool operator()(const std::string &a, const std::string &b) const {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where plain char
            // is signed.
            const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
            const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        // With equal beginnings the shorter name comes first: "Font" before "FontName". Without
        // this, both would count as one key.
        return a.size() < b.size();
    }
};

// One key with its values and the subkeys it owns; erasing a map entry frees the whole subtree.
// The unique_ptr keeps a TKey at one address while siblings come and go.
struct TKey {
    // The name in the case it was created with. It stays empty for the key at the top of a root.
    std::string name;
    std::map<std::string, std::unique_ptr<TKey>, CaseLess> subkeys;
    // A vector rather than a map, because RegEnumValue promises the order of first setting. An
    // empty name marks the default value.
    std::vector<std::pair<std::string, std::string>> values;

    // Linear search without regard to case; returns values.end() when the name is absent. The
    // iterator is good only until values is next changed.
    std::vector<std::pair<std::string, std::string>>::iterator FindValue(const std::string &n) {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (SameText(it->first, n))
                return it;
        return values.end();
    }
};

struct TRoot {
    HKEY hkey;
    const char *fileName;
    // Means that loading was tried, not that it succeeded: a missing or damaged file also leaves
    // it true, with an empty tree.
    bool loaded = false;
    TKey tree;
};

// What an open handle stands for. The path is looked up again on every use, so a handle whose key
// was deleted works again once a key with the same path is created.
struct THandleInfo {
    HKEY root;
    std::vector<std::string> path;
};

// Guards all the variables below it, and the key trees reached through them. A TKey pointer must
// not be used after the lock is released.
std::mutex storeMutex;
TRoot roots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT.reg", false, {}},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER.reg", false, {}},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE.reg", false, {}},
};
std::map<HKEY, THandleInfo> handles;
// Counts up and is not reset by RegReloadStore, so a handle from before a reload does not turn
// into a new one. Zero is never given out at the start of the count and serves as "no key".
HKEY nextHandle = 0x1000;
std::string storeDir; // resolved on first use after a reload
// Collected here because loading happens inside calls whose result code has no room for the text.
// It outlives RegReloadStore.
std::vector<std::string> problems;

// --- paths -------------------------------------------------------------------

std::string ResolveStoreDir() {
    // A variable that is set but empty counts as unset. This folder is used as given, while the
    // other choices get "/SorvaneZIP/registry" appended.
    if (const char *dir = std::getenv("KVARN_REGISTRY_DIR"); dir && *dir)
        return dir;
    std::string base;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/SorvaneZIP/registry";
}

// An empty storeDir means "not resolved yet". Later changes to the environment have no effect
// until RegReloadStore clears it.
const std::string &StoreDirLocked() {
    if (storeDir.empty())
        storeDir = ResolveStoreDir();
    return storeDir;
}

// "A\\B\\\\C\\" -> {"A", "B", "C"}; empty components are dropped.
std::vector<std::string> SplitPath(const std::string &path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\') {
            if (!cur.empty())
                parts.push_back(std::move(cur));
            // A moved-from string has an unspecified content, so it is emptied before the next
            // component is collected.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(std::move(cur));
    return parts;
}

// --- the file format ---------------------------------------------------------

std::string EscapeKeyName(const std::string &name) {
    std::string out;
    // Taken as unsigned so that UTF-8 bytes from 0x80 up do not look like control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            // Room for '%', two digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reverses EscapeKeyName. Returns false for a cut or non-hex escape and for an empty result; name
// may then be partly filled.
bool UnescapeKeyName(const std::string &text, std::string &name) {
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%0A" has size 3 and passes at i = 0 (2 < 3), "%0"
        // has size 2 and is refused.
        if (i + 2 >= text.size())
            return false;
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        name += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return !name.empty();
}

// Turns line breaks into escapes, which keeps a value on one line; Parse reads line by line and
// depends on that.
std::string Quote(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Exactly two digits are written, and Unquote reads exactly two, so byte 1
                // followed by the letter A becomes \x01A and is read back as the same two
                // characters.
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Reads a quoted string at pos; pos ends after the closing quote.
bool Unquote(const std::string &line, std::size_t &pos, std::string &out) {
    out.clear();
    // The caller may pass a position past the end; that fails here before the line is indexed.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size())
            return false;
        switch (line[pos]) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            if (pos + 2 >= line.size())
                return false;
            const int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    // The line ended before a closing quote. As with the other failures, out may hold a partial
    // text.
    return false;
}

// Writes a key before its subkeys, recursively; path is already escaped. Software with a subkey
// Qorvel gives [Software], its values, then [Software\Qorvel]. A key without values still gets its
// line, which is what preserves it across a reload.
void WriteKey(std::ostringstream &out, const TKey &key, const std::string &path) {
    if (!path.empty()) {
        out << '[' << path << "]\n";
        for (const auto &[name, data] : key.values)
            out << (name.empty() ? std::string("@") : Quote(name)) << '=' << Quote(data) << '\n';
    }
    for (const auto &[name, sub] : key.subkeys)
        WriteKey(out, *sub,
                 path.empty() ? EscapeKeyName(sub->name) : path + '\\' + EscapeKeyName(sub->name));
}

std::string Serialise(const TKey &tree) {
    std::ostringstream out;
    out << kHeader << '\n';
    // Values directly on a root are not allowed by the calls, so the root
    // itself has no line.
    WriteKey(out, tree, "");
    out << kTrailer << '\n';
    return out.str();
}

// Follows path down from a key; an empty path yields the key itself. Without create, the first
// missing component gives nullptr and the tree is unchanged. With create, missing keys are added
// and existing ones keep their stored case. *created tells whether a key was added anywhere along
// the path.
TKey *Descend(TKey &from, const std::vector<std::string> &path, bool create,
              bool *created = nullptr) {
    TKey *key = &from;
    if (created)
        *created = false;
    for (const auto &part : path) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) {
            if (!create)
                return nullptr;
            auto sub = std::make_unique<TKey>();
            sub->name = part;
            it = key->subkeys.emplace(part, std::move(sub)).first;
            if (created)
                *created = true;
        }
        key = it->second.get();
    }
    return key;
}

// Parses a whole file into tree; false (tree left partly filled) when damaged.
bool Parse(const std::string &text, TKey &tree, std::string &why) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    TKey *current = nullptr;
    bool ended = false;
    while (std::getline(in, line)) {
        ++lineNo;
        // Accepts files saved with CRLF line ends. No data are lost, since a carriage return
        // inside a name or value is written as an escape.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (lineNo == 1) {
            if (line != kHeader) {
                why = "it does not begin with the store's header line";
                return false;
            }
            continue;
        }
        // Even a blank line after the end line counts as text. The newline that closes the end
        // line itself does not produce another line in getline.
        if (ended) {
            why = "there is text after its end line";
            return false;
        }
        if (line == kTrailer) {
            ended = true;
            continue;
        }
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // Refuses "[]" as well, which has just two characters. A line such as "[\]" passes
            // here and is caught below, when it yields no components.
            if (line.size() < 3 || line.back() != ']') {
                why = "line " + std::to_string(lineNo) + " is not a valid key line";
                return false;
            }
            std::vector<std::string> parts;
            std::string part;
            // Split first, unescape afterwards, so that the separators are found in the text as
            // written.
            for (const auto &raw : SplitPath(line.substr(1, line.size() - 2))) {
                if (!UnescapeKeyName(raw, part)) {
                    why = "line " + std::to_string(lineNo) + " names an invalid key";
                    return false;
                }
                parts.push_back(part);
            }
            if (parts.empty()) {
                why = "line " + std::to_string(lineNo) + " names no key";
                return false;
            }
            // Missing parents are created, and a key named twice is continued rather than
            // replaced, so hand-edited files may list keys in any order.
            current = Descend(tree, parts, true);
            continue;
        }
        std::size_t pos = 0;
        std::string name, data;
        // A value line before the first key line has nowhere to go and is refused.
        bool ok = current != nullptr;
        // '@' leaves name empty, the default value. For @="x" the '=' is found at 1, Unquote
        // starts at 2 and ends at 5, the line's size, so nothing trails the value.
        if (ok && line.front() == '@')
            pos = 1;
        else
            ok = ok && Unquote(line, pos, name);
        ok = ok && pos < line.size() && line[pos] == '=';
        // Also runs after a failed check, which does no harm because ok then stops the next test
        // from using pos.
        ++pos;
        ok = ok && Unquote(line, pos, data) && pos == line.size();
        if (!ok) {
            why = "line " + std::to_string(lineNo) + " is not a valid value line";
            return false;
        }
        // When a name occurs twice, the last data win, in the place and case of the first.
        auto it = current->FindValue(name);
        if (it == current->values.end())
            current->values.emplace_back(std::move(name), std::move(data));
        else
            it->second = std::move(data);
    }
    if (lineNo == 0)
        return true; // an empty file holds nothing that could be lost
    // A file with just the header line also ends up here, unlike one with no lines at all.
    if (!ended) {
        why = "it is cut short (no end line)";
        return false;
    }
    return true;
}

// --- loading and saving ------------------------------------------------------

std::string RootFile(const TRoot &root) {
    return StoreDirLocked() + "/" + root.fileName;
}

// Reads a root's file once; later calls return at once. A missing file gives an empty tree and no
// report.
void LoadLocked(TRoot &root) {
    if (root.loaded)
        return;
    // Set before reading, so a damaged file is reported and copied once rather than on every call.
    root.loaded = true;
    root.tree = TKey();
    const std::string file = RootFile(root);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // An empty file puts the failure state on text, not on in, so it still reaches Parse as an
    // empty string.
    if (in)
        text << in.rdbuf();
    std::string why;
    if (!in || in.bad()) {
        why = "it cannot be read";
    } else if (Parse(text.str(), root.tree, why)) {
        return;
    }
    // Parse may have added keys before it met the bad line; they are dropped so that no half-read
    // tree is used.
    root.tree = TKey();
    // Keep the damaged file for the user; the next save replaces it.
    std::filesystem::copy_file(file, file + ".bad",
                               std::filesystem::copy_options::overwrite_existing, ec);
    problems.push_back("The settings file \"" + file + "\" is damaged (" + why +
                       "); the settings in it were reset to their defaults" +
                       (ec ? std::string(".") : ", a copy was kept as \"" + file + ".bad\"."));
}

// Writes the root's whole tree to a temporary file and moves that over the old one. On failure the
// old file is not replaced, the tree in memory keeps its change, and a problem is recorded.
bool SaveLocked(TRoot &root) {
    const std::string dir = StoreDirLocked();
    std::error_code ec;
    // The result is not tested here; without a usable folder the steps below fail and are
    // reported.
    std::filesystem::create_directories(dir, ec);
    const std::string insideDir = ToInsidePath(dir);
    // Made in the store's own folder, so that the final move is a rename within one directory.
    const std::string temp = GetTempFileName(insideDir, "reg");
    bool ok = !temp.empty();
    if (ok) {
        const std::string text = Serialise(root.tree);
        // TRUNCATE_EXISTING opens a file only if it exists, so this counts on GetTempFileName
        // having created it.
        const THandle h = CreateFile(temp, GENERIC_WRITE, 0, TRUNCATE_EXISTING, 0);
        ok = h != INVALID_HANDLE_VALUE;
        if (ok) {
            std::uint32_t written = 0;
            // Comparing written with the full size catches a short write, and also a text whose
            // size does not fit in 32 bits. The flush comes before the move, so that the new name
            // is not given to data still waiting to be written.
            ok = WriteFile(h, text.data(), static_cast<std::uint32_t>(text.size()), written) &&
                 written == text.size() && FlushFileBuffers(h);
            // CloseHandle stands first so that it runs even after a failed write.
            ok = CloseHandle(h) && ok;
        }
        ok = ok && MoveFile(temp, ToInsidePath(RootFile(root)), true);
        if (!ok)
            DeleteFile(temp);
    }
    if (!ok)
        problems.push_back("The settings file \"" + RootFile(root) +
                           "\" could not be written: " + SysErrorMessage(GetLastError()));
    return ok;
}

// Returns nullptr for anything but the three predefined roots, which is also how callers tell a
// root from an opened handle.
TRoot *RootOf(HKEY hkey) {
    for (auto &r : roots)
        if (r.hkey == hkey)
            return &r;
    return nullptr;
}

// Resolves a handle to its root and key; the code tells why it failed.
LSTATUS Resolve(HKEY hkey, TRoot *&root, TKey *&key, std::vector<std::string> *path = nullptr) {
    std::vector<std::string> p;
    root = RootOf(hkey);
    if (!root) {
        const auto it = handles.find(hkey);
        if (it == handles.end())
            return ERROR_INVALID_HANDLE;
        // Found for every stored handle, since handles are made with the hkey of an entry in
        // roots.
        root = RootOf(it->second.root);
        p = it->second.path;
    }
    LoadLocked(*root);
    key = Descend(root->tree, p, false);
    if (path)
        *path = std::move(p);
    return key ? kSuccess : ERROR_KEY_DELETED;
}

HKEY NewHandle(HKEY rootKey, std::vector<std::string> path) {
    const HKEY h = nextHandle++;
    handles.emplace(h, THandleInfo{rootKey, std::move(path)});
    return h;
}

// The change is already in the tree when this runs and is not undone on failure; ERROR_WRITE_FAULT
// tells the caller that it is not on disk.
LSTATUS Saved(TRoot &root) {
    return SaveLocked(root) ? kSuccess : ERROR_WRITE_FAULT;
}

} // namespace

LSTATUS RegOpenKeyEx(HKEY parent, const std::string &subKey, HKEY &result) {
    std::lock_guard<std::mutex> lock(storeMutex);
    // Cleared first, so after any failure the caller holds 0 and not an old handle.
    result = 0;
    TRoot *root;
    TKey *key;
    std::vector<std::string> path;
    if (const LSTATUS rc = Resolve(parent, root, key, &path); rc != ERROR_SUCCESS)
        return rc;
    const auto parts = SplitPath(subKey);
    TKey *found = Descend(*key, parts, false);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    // Keep the case as stored, so that handles print the real names.
    TKey *walk = key;
    for (const auto &part : parts) {
        // find cannot miss here: Descend has just followed the same components under the same
        // lock.
        walk = walk->subkeys.find(part)->second.get();
        path.push_back(walk->name);
    }
    result = NewHandle(root->hkey, std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY parent, const std::string &subKey, HKEY &result, bool *created) {
    std::lock_guard<std::mutex> lock(storeMutex);
    result = 0;
    if (created)
        *created = false;
    TRoot *root;
    TKey *key;
    std::vector<std::string> path;
    if (const LSTATUS rc = Resolve(parent, root, key, &path); rc != ERROR_SUCCESS)
        return rc;
    const auto parts = SplitPath(subKey);
    // An empty path is refused on a predefined root. On an opened handle it just makes a second
    // handle to the same key.
    if (parts.empty() && RootOf(parent))
        return ERROR_BADKEY;
    bool isNew = false;
    TKey *walk = key;
    for (const auto &part : parts) {
        auto it = walk->subkeys.find(part);
        if (it == walk->subkeys.end()) {
            auto sub = std::make_unique<TKey>();
            sub->name = part;
            it = walk->subkeys.emplace(part, std::move(sub)).first;
            isNew = true;
        } else {
            // A new key has no subkeys, so once one component is new all later ones are too. With
            // A present, "A\B\C" gives false, true, true; the last answer therefore also tells
            // whether anything needs saving.
            isNew = false;
        }
        walk = it->second.get();
        path.push_back(walk->name);
    }
    if (created)
        *created = isNew;
    // The handle is made before saving, so result is valid even with ERROR_WRITE_FAULT.
    // TRegistry::OpenKey relies on this.
    result = NewHandle(root->hkey, std::move(path));
    return isNew ? Saved(*root) : kSuccess;
}

LSTATUS RegCloseKey(HKEY key) {
    std::lock_guard<std::mutex> lock(storeMutex);
    // Closing a predefined root succeeds and does nothing. Closing an opened handle twice gives
    // ERROR_INVALID_HANDLE the second time.
    if (RootOf(key))
        return ERROR_SUCCESS;
    return handles.erase(key) ? kSuccess : static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}

LSTATUS RegQueryValueEx(HKEY hkey, const std::string &name, std::string &data) {
    std::lock_guard<std::mutex> lock(storeMutex);
    TRoot *root;
    TKey *key;
    if (const LSTATUS rc = Resolve(hkey, root, key); rc != ERROR_SUCCESS)
        return rc;
    const auto it = key->FindValue(name);
    // data is left as it was when the value is absent.
    if (it == key->values.end())
        return ERROR_FILE_NOT_FOUND;
    data = it->second;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY hkey, const std::string &name, const std::string &data) {
    std::lock_guard<std::mutex> lock(storeMutex);
    TRoot *root;
    TKey *key;
    if (const LSTATUS rc = Resolve(hkey, root, key); rc != ERROR_SUCCESS)
        return rc;
    // Compares the key, not the handle, because opening a root with an empty path gives an
    // ordinary handle to the same tree.
    if (key == &root->tree)
        return ERROR_ACCESS_DENIED; // roots hold keys only
    const auto it = key->FindValue(name);
    if (it == key->values.end())
        key->values.emplace_back(name, data);
    else if (it->second == data)
        return ERROR_SUCCESS;
    else
        it->second = data;
    return Saved(*root);
}

LSTATUS RegDeleteValue(HKEY hkey, const std::string &name) {
    std::lock_guard<std::mutex> lock(storeMutex);
    TRoot *root;
    TKey *key;
    if (const LSTATUS rc = Resolve(hkey, root, key); rc != ERROR_SUCCESS)
        return rc;
    const auto it = key->FindValue(name);
    if (it == key->values.end())
        return ERROR_FILE_NOT_FOUND;
    // Later values move down by one index, which matters to a caller that deletes while
    // enumerating.
    key->values.erase(it);
    return Saved(*root);
}

LSTATUS RegEnumKeyEx(HKEY hkey, std::uint32_t index, std::string &name) {
    std::lock_guard<std::mutex> lock(storeMutex);
    TRoot *root;
    TKey *key;
    if (const LSTATUS rc = Resolve(hkey, root, key); rc != ERROR_SUCCESS)
        return rc;
    // Has to come before the advance, since stepping a map iterator past its end is undefined. The
    // map has no index, so each call walks from the first subkey.
    if (index >= key->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = key->subkeys.begin();
    std::advance(it, index);
    name = it->second->name;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValue(HKEY hkey, std::uint32_t index, std::string &name) {
    std::lock_guard<std::mutex> lock(storeMutex);
    TRoot *root;
    TKey *key;
    if (const LSTATUS rc = Resolve(hkey, root, key); rc != ERROR_SUCCESS)
        return rc;
    if (index >= key->values.size())
        return ERROR_NO_MORE_ITEMS;
    // The default value is listed too, as an empty name.
    name = key->values[index].first;
    return ERROR_SUCCESS;
}

namespace {

// Shared by RegDeleteKey and RegDeleteTree; tree decides whether subkeys may go with the key.
// Handles to deleted keys stay in the table until closed and fail in Resolve.
LSTATUS DeleteKeyLocked(HKEY parent, const std::string &subKey, bool tree) {
    TRoot *root;
    TKey *key;
    if (const LSTATUS rc = Resolve(parent, root, key); rc != ERROR_SUCCESS)
        return rc;
    auto parts = SplitPath(subKey);
    // An empty path would mean the parent itself, which cannot be deleted through its own handle.
    if (parts.empty())
        return ERROR_BADKEY;
    // A copy, because pop_back destroys the element.
    const std::string last = parts.back();
    parts.pop_back();
    TKey *holder = Descend(*key, parts, false);
    if (!holder)
        return ERROR_FILE_NOT_FOUND;
    const auto it = holder->subkeys.find(last);
    if (it == holder->subkeys.end())
        return ERROR_FILE_NOT_FOUND;
    if (!tree && !it->second->subkeys.empty())
        return ERROR_ACCESS_DENIED;
    holder->subkeys.erase(it);
    return Saved(*root);
}

} // namespace

LSTATUS RegDeleteKey(HKEY parent, const std::string &subKey) {
    std::lock_guard<std::mutex> lock(storeMutex);
    return DeleteKeyLocked(parent, subKey, false);
}

LSTATUS RegDeleteTree(HKEY parent, const std::string &subKey) {
    std::lock_guard<std::mutex> lock(storeMutex);
    return DeleteKeyLocked(parent, subKey, true);
}

std::string RegStoreDir() {
    std::lock_guard<std::mutex> lock(storeMutex);
    return StoreDirLocked();
}

// Changes that could not be saved are lost here, as the trees are dropped without writing.
void RegReloadStore() {
    std::lock_guard<std::mutex> lock(storeMutex);
    for (auto &r : roots) {
        r.loaded = false;
        r.tree = TKey();
    }
    handles.clear();
    storeDir.clear();
}

std::vector<std::string> RegTakeStoreProblems() {
    std::lock_guard<std::mutex> lock(storeMutex);
    // Hands the list over and leaves an empty one, so a problem is delivered once.
    return std::exchange(problems, {});
}

// --- TRegistry -------------------------------------------------------------------

bool TRegistry::OpenKey(const std::string &path, bool canCreate) {
    // The old key is closed first, so after a failed open no key is open.
    CloseKey();
    HKEY k = 0;
    const LSTATUS rc = canCreate ? RegCreateKeyEx(root_, path, k) : RegOpenKeyEx(root_, path, k);
    // A key that was made but not saved is still usable for this run.
    if (k == 0 || (rc != ERROR_SUCCESS && rc != ERROR_WRITE_FAULT))
        return false;
    key_ = k;
    return true;
}

// May be called repeatedly; zero in key_ means that nothing is open. The destructor uses it as
// well.
void TRegistry::CloseKey() {
    if (key_)
        RegCloseKey(key_);
    key_ = 0;
}

// Opens a handle of its own and closes it again, so the currently open key is untouched.
bool TRegistry::KeyExists(const std::string &path) const {
    HKEY k = 0;
    if (RegOpenKeyEx(root_, path, k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

bool TRegistry::ValueExists(const std::string &name) const {
    std::string data;
    return key_ && RegQueryValueEx(key_, name, data) == ERROR_SUCCESS;
}

// An absent value and an empty one look the same here; ValueExists tells them apart.
std::string TRegistry::ReadString(const std::string &name) const {
    std::string data;
    if (!key_ || RegQueryValueEx(key_, name, data) != ERROR_SUCCESS)
        return {};
    return data;
}

// False also covers a value that was stored in memory but could not be written to the file.
bool TRegistry::WriteString(const std::string &name, const std::string &value) {
    return key_ && RegSetValueEx(key_, name, value) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string &name) {
    return key_ && RegDeleteValue(key_, name) == ERROR_SUCCESS;
}

// If the open key lies in the deleted part, key_ stays set and later reads and writes through it
// fail until another key is opened.
bool TRegistry::DeleteKey(const std::string &path) {
    return RegDeleteTree(root_, path) == ERROR_SUCCESS;
}

// Stops at the first code other than success, so a deleted key gives an empty list just as a key
// without subkeys does.
std::vector<std::string> TRegistry::GetKeyNames() const {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; key_ && RegEnumKeyEx(key_, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; key_ && RegEnumValue(key_, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

} // namespace win32
