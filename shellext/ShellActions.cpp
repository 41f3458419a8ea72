// The file managers' action files.
#include "shellext/ShellActions.h"

namespace shellactions {

namespace {

// The texts of the action files are built here purely as strings; reading and writing them is left
// to the callers. The table in Actions() drives both the Dolphin menu and the Thunar entries,
// while NautilusScript gets its offset from the caller. Each builder first quotes the launcher for
// the program that will parse the line, then appends the output of Arguments. AddToUca runs
// RemoveFromUca first, so adding twice still leaves one set of entries.
constexpr const char *kIcon = "sorvanezip";
// UcaAction writes this prefix and RemoveFromUca recognises our entries by it alone; after a
// change, entries already in a user's file would no longer be found.
constexpr const char *kUcaIdPrefix = "sorvanezip-";

std::string XmlEscape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Both Exec and Thunar's command expand '%' codes: a literal one is doubled.
std::string DoublePercent(const std::string &text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The "--" ends kvarn-shell's options, so a selected file whose name begins with dashes is still
// taken as a file. `files` is inserted as it stands and must already suit the target format.
std::string Arguments(int offset, const char *files) {
    return " --offset " + std::to_string(offset) + " -- " + files;
}

std::string UcaAction(const std::string &launcher, const TAction &a) {
    // The order matters: shell quoting, then percent doubling, then XML escaping when the command
    // is written below. "%F" is appended after the doubling, so it stays a live code:
    // /a%b/kvarn-shell becomes '/a%%b/kvarn-shell' --offset 0 -- %F.
    const std::string command = DoublePercent(QuoteShell(launcher)) + Arguments(a.Offset, "%F");
    std::string x = "<action>\n";
    x += "\t<icon>" + std::string(kIcon) + "</icon>\n";
    x += "\t<name>" + XmlEscape(a.Label) + "</name>\n";
    x += "\t<submenu>" + std::string(kSubmenu) + "</submenu>\n";
    x += "\t<unique-id>" + std::string(kUcaIdPrefix) + a.Id + "</unique-id>\n";
    x += "\t<command>" + XmlEscape(command) + "</command>\n";
    x += "\t<description>" + XmlEscape(std::string(kMarker)) + "</description>\n";
    x += "\t<range></range>\n\t<patterns>*</patterns>\n";
    x += "\t<directories/>\n\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n"
         "\t<text-files/>\n\t<video-files/>\n";
    x += "</action>\n";
    return x;
}

} // namespace

const std::vector<TAction> &Actions() {
    static const std::vector<TAction> actions = {
        {0, "open", "Open with SorvaneZIP"},
        {1, "here", "Extract here or add to ZIP"},
        {2, "choose", "Extract or add to..."},
    };
    return actions;
}

// Two layers are applied, the inner one for the quoted argument and the outer one for the value. A
// dollar sign first becomes \$ and then \\$, and a single backslash ends up as four.
std::string QuoteExecArgument(const std::string &arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The value's own escapes: a backslash is written twice.
    std::string out;
    for (char c : DoublePercent(quoted)) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

std::string QuoteShell(const std::string &arg) {
    std::string out = "'";
    for (char c : arg) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string DolphinServiceMenu(const std::string &launcher) {
    std::string ids;
    for (const TAction &a : Actions()) ids += std::string(a.Id) + ";";
    std::string t = "# " + std::string(kMarker) + "\n";
    // Every file type inherits application/octet-stream; folders are inode/directory.
    t += "[Desktop Entry]\nType=Service\nName=" + std::string(kSubmenu) +
         "\nServiceTypes=KonqPopupMenu/Plugin\nMimeType=application/octet-stream;inode/directory;\n";
    t += "Actions=" + ids + "\n";
    t += "X-KDE-Submenu=" + std::string(kSubmenu) + "\nIcon=" + kIcon + "\n";
    for (const TAction &a : Actions()) {
        t += "\n[Desktop Action " + std::string(a.Id) + "]\n";
        t += "Name=" + std::string(a.Label) + "\nIcon=" + kIcon + "\n";
        t += "Exec=" + QuoteExecArgument(launcher) + Arguments(a.Offset, "%F") + "\n";
    }
    return t;
}

// The quoted "$@" hands on each file name as one word, spaces included, and exec replaces the
// shell with the launcher.
std::string NautilusScript(const std::string &launcher, int offset) {
    return "#!/bin/sh\n# " + std::string(kMarker) + "\nexec " + QuoteShell(launcher) +
           Arguments(offset, "\"$@\"") + "\n";
}

std::string RemoveFromUca(const std::string &uca) {
    std::string out = uca;
    size_t from = 0;
    for (;;) {
        // The closing bracket in the search text keeps the enclosing <actions> element from
        // matching.
        const size_t start = out.find("<action>", from);
        if (start == std::string::npos) break;
        const size_t end = out.find("</action>", start);
        // An entry that is never closed ends the search, and the text from there on is left as it
        // is.
        if (end == std::string::npos) break;
        size_t stop = end + 9;
        const std::string block = out.substr(start, stop - start);
        if (block.find("<unique-id>" + std::string(kUcaIdPrefix)) == std::string::npos) {
            from = stop;
            continue;
        }
        // The whole lines: indentation before, the line break after.
        size_t begin = start;
        while (begin > 0 && (out[begin - 1] == ' ' || out[begin - 1] == '\t')) --begin;
        // If something other than indentation stands before the entry on its line, the blanks
        // between them belong to the user's text and are kept.
        if (begin > 0 && out[begin - 1] != '\n') begin = start;
        if (stop < out.size() && out[stop] == '\n') ++stop;
        out.erase(begin, stop - begin);
        // The erased text has closed up, so the search goes on at the place where the entry began.
        from = begin;
    }
    return out;
}

bool AddToUca(const std::string &uca, const std::string &launcher, std::string &out) {
    std::string text = uca.empty() ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n"
                                   : RemoveFromUca(uca);
    // New entries go before the last closing tag, after the user's own. A self-closed <actions/>
    // has no such tag and gives false, with `out` untouched.
    const size_t close = text.rfind("</actions>");
    if (close == std::string::npos || text.find("<actions") == std::string::npos) return false;
    std::string ours;
    for (const TAction &a : Actions()) ours += UcaAction(launcher, a);
    text.insert(close, ours);
    out = std::move(text);
    return true;
}

bool UcaHasActions(const std::string &uca) { return uca.find("<action>") != std::string::npos; }

} // namespace shellactions
