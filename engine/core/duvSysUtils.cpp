// Path and string helpers in the inside path form; see duvSysUtils.h.
#include "engine/core/duvSysUtils.h"

#include <vector>

#include "platform/win32/Win32Files.h"

namespace {

// Index of the last '\' or ':', or npos.
std::size_t LastDelimiter(const std::string &s) { return s.find_last_of("\\:"); }

// The cast makes bytes from 0x80 up compare as large values; with a signed char they would be
// negative and get trimmed as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

} // namespace

// Keeps the delimiter, so this result followed by ExtractFileName gives the name back: "X:a.txt"
// splits into "X:" and "a.txt".
std::string ExtractFilePath(const std::string &name) {
    std::size_t i = LastDelimiter(name);
    return i == std::string::npos ? std::string() : name.substr(0, i + 1);
}

std::string ExtractFileName(const std::string &name) {
    std::size_t i = LastDelimiter(name);
    return i == std::string::npos ? name : name.substr(i + 1);
}

std::string ExtractFileExt(const std::string &name) {
    // Dots and delimiters are searched together so that a dot in a folder name does not count:
    // "a.b\c" stops at the '\' and has no extension.
    std::size_t i = name.find_last_of(".\\:");
    if (i == std::string::npos || name[i] != '.') return {};
    return name.substr(i);
}

std::string ExtractFileDir(const std::string &name) {
    std::size_t i = LastDelimiter(name);
    if (i == std::string::npos) return {};
    // Keep the '\' of a root ("\", "X:\"); drop any other trailing one.
    if (i > 0 && name[i] == '\\' && name[i - 1] != '\\' && name[i - 1] != ':') return name.substr(0, i);
    return name.substr(0, i + 1);
}

std::string ExtractFileDrive(const std::string &name) {
    if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
        // "\\server\share": stop before the '\' that follows the share.
        std::size_t seps = 0, i = 2;
        // For "\\srv\share\dir" the second separator is at index 11, giving "\\srv\share". With
        // fewer separators the loop runs out and the whole name is returned.
        for (; i < name.size(); ++i) {
            if (name[i] == '\\' && ++seps == 2) break;
        }
        return name.substr(0, i);
    }
    return {};
}

// The new extension brings its own dot; an empty one strips the old. A name without an extension
// gets it appended.
std::string ChangeFileExt(const std::string &name, const std::string &ext) {
    std::size_t i = name.find_last_of(".\\:");
    if (i == std::string::npos || name[i] != '.') return name + ext;
    return name.substr(0, i) + ext;
}

std::string IncludeTrailingBackslash(const std::string &s) {
    return !s.empty() && s.back() == '\\' ? s : s + '\\';
}

// Removes a single '\' and makes no exception for roots: "X:\" becomes "X:", where ExtractFileDir
// keeps it.
std::string ExcludeTrailingBackslash(const std::string &s) {
    return !s.empty() && s.back() == '\\' ? s.substr(0, s.size() - 1) : s;
}

// Changes ASCII letters only, independent of the locale; other bytes and the length stay as they
// are.
std::string UpperCase(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string LowerCase(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string TrimLeft(const std::string &s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlankOrControl(s[i])) ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string &s) {
    std::size_t n = s.size();
    while (n > 0 && IsBlankOrControl(s[n - 1])) --n;
    return s.substr(0, n);
}

std::string Trim(const std::string &s) { return TrimRight(TrimLeft(s)); }

// Accepts leading spaces, one sign, then decimal digits or hexadecimal ones after "$" or "0x".
// Anything else, trailing spaces included, gives def.
std::int32_t StrToIntDef(const std::string &s, std::int32_t def) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches text with no digits: empty, a lone sign, or a bare "$" or "0x".
    if (i == s.size()) return def;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return def;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and long input cannot wrap the 64-bit value.
        if (v > 0xFFFFFFFFull) return def;
    }
    if (base == 16) {
        // Hexadecimal text is the bit pattern, as "$FFFFFFFF" is -1.
        auto bits = static_cast<std::uint32_t>(v);
        auto r = static_cast<std::int32_t>(bits);
        // Negated as unsigned, where wrapping is defined: "-$1" gives 0xFFFFFFFF, which is -1.
        return negative ? static_cast<std::int32_t>(0u - bits) : r;
    }
    // The negative range reaches one further, so "-2147483648" is accepted. The negation is done
    // in 64 bits because 2147483648 does not fit an int32.
    if (negative) return v > 0x80000000ull ? def : static_cast<std::int32_t>(-static_cast<std::int64_t>(v));
    return v > 0x7FFFFFFFull ? def : static_cast<std::int32_t>(v);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string IntToHex(std::uint64_t value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string r;
    // The body runs at least once so that zero gives "0".
    do {
        r.insert(r.begin(), kHex[value & 15]);
        value >>= 4;
    } while (value != 0);
    // digits is a minimum width: 10 with 4 gives "000A", while a longer number is never cut.
    if (digits > 0 && r.size() < static_cast<std::size_t>(digits))
        r.insert(0, static_cast<std::size_t>(digits) - r.size(), '0');
    return r;
}

// Works on the text alone, without checking that the path exists; only a relative name needs the
// current folder.
std::string ExpandFileName(const std::string &name) {
    if (name.empty()) return {};
    std::string prefix, rest;
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
        prefix = ExtractFileDrive(name);
        rest = name.substr(prefix.size());
    } else if (name.size() >= 2 && name[1] == ':') {
        prefix = name.substr(0, 2);
        rest = name.substr(2);
    } else if (name[0] == '\\') {
        rest = name;
    } else {
        std::string cur = win32::GetCurrentDir();
        // The current folder is always absolute; guard against a relative one
        // so that this cannot recurse for ever.
        if (cur.empty() || (cur[0] != '\\' && !(cur.size() >= 2 && cur[1] == ':')))
            cur = "\\" + cur;
        return ExpandFileName(IncludeTrailingBackslash(cur) + name);
    }

    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" lets an empty rest or a trailing '\' yield one last empty part, which is dropped
    // below.
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        // A ".." with nothing left to remove is ignored, so the result never climbs above the
        // prefix: "X:\..\a" becomes "X:\a".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string r = prefix + "\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) r += '\\';
        r += parts[i];
    }
    // A trailing '\' of the input is kept, except when no parts remain: the root already ends in
    // one, and "X:\a\..\" must give "X:\".
    if (!parts.empty() && name.back() == '\\') r += '\\';
    return r;
}
