// kvarn-cli list [--json] [--all] ARCHIVE [SPEC...]: the entries of an
// archive through the listing component, as a table or as one JSON object.
//
// Names and comments come from hostile archives: the table replaces control
// characters so that a name cannot drive the terminal, and the JSON writer
// escapes them and turns bytes that are no UTF-8 into their OEM reading, so
// the output always parses. Volumes of a set are answered from the files next
// to the archive; nothing here waits for a person.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/CliCommands.h"
#include "cli/CliExtractSupport.h"
#include "cli/CliText.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvVovOR.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"

namespace cli {

namespace {

// Collects an archive's entries through a TVovOR and prints them as an aligned table or as one
// JSON object. RunList parses the arguments, sets patterns and handlers on the component and calls
// Activate, which reports back through the callbacks: OnRead adds an Entry, OnTotals fills Totals,
// OnError prints and may mark the run as failed. Nothing is written to stdout until Activate has
// returned without an early failure, so a failed listing leaves no half-finished table or JSON.
// PrintTable and PrintJson then work from the same collected data; only the table passes its names
// and comment through Printable.
struct Entry {
    std::string name;   // '/' separators, UTF-8
    std::uint32_t size = 0, packed = 0, crc = 0;
    int ratio = 0;
    std::string method, attr, date, time;
    bool encrypted = false, dir = false;
    std::optional<std::string> comment;
};

// The sums need 64 bits although an entry's sizes have 32: two entries of 3,000,000,000 bytes give
// 6,000,000,000, past the 32-bit limit of 4,294,967,295. The ratio is a percentage, not a sum.
struct Totals {
    std::int64_t files = 0, size = 0, packed = 0, ratio = 0;
};

// A text for the terminal: control characters become '?'.
std::string Printable(const std::string &raw) { return TerminalSafe(raw); }

// Display width in characters (UTF-8 continuation bytes do not count).
std::size_t Width(const std::string &s) {
    // A continuation byte has the top bits 10, so masking with 0xC0 gives 0x80. The letter é is C3
    // A9: C3 gives C0 and counts, A9 gives 80 and does not, so the width is 1. The mask also drops
    // the sign bits that a signed char brings along.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Pad(const std::string &s, std::size_t width, bool right) {
    const std::size_t w = Width(s);
    // A text that is too long is returned whole rather than cut, so it pushes its row to the
    // right. The test also keeps the unsigned subtraction below from wrapping round to a huge
    // fill.
    if (w >= width) return s;
    const std::string fill(width - w, ' ');
    return right ? fill + s : s + fill;
}

std::string Hex8(std::uint32_t v) {
    // Eight digits and the terminating zero. Leading zeros are kept, so 255 becomes 000000ff.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

void PrintTable(const std::vector<Entry> &entries, const Totals &t,
                const std::optional<std::string> &comment) {
    // Four is the width of the heading Name, the least the column may have when the names are
    // shorter or there are no entries.
    std::size_t nameWidth = 4;
    // Measured on the printable form, the one the rows print, since the conversion may change the
    // number of characters.
    for (const Entry &e : entries) nameWidth = std::max(nameWidth, Width(Printable(e.name)));
    std::ostringstream o;
    auto row = [&](const std::string &name, const std::string &size, const std::string &packed,
                   const std::string &ratio, const std::string &date, const std::string &time,
                   const std::string &method, const std::string &attr, const std::string &crc) {
        o << Pad(name, nameWidth, false) << "  " << Pad(size, 10, true) << "  "
          << Pad(packed, 10, true) << "  " << Pad(ratio, 5, true) << "  " << Pad(date, 10, false)
          << "  " << Pad(time, 8, false) << "  " << Pad(method, 9, false) << "  "
          << Pad(attr, 10, false) << "  " << crc << '\n';
    };
    // The headings go through the same lambda as the entries, so a changed column width applies to
    // both. CRC is the last column and needs no padding.
    row("Name", "Size", "Packed", "Ratio", "Date", "Time", "Method", "Attr", "CRC");
    for (const Entry &e : entries)
        row(Printable(e.name), std::to_string(e.size), std::to_string(e.packed),
            std::to_string(e.ratio) + "%", e.date, e.time, e.method, e.attr, Hex8(e.crc));
    o << t.files << " file" << (t.files == 1 ? "" : "s") << ", " << t.size << " bytes, "
      << t.packed << " packed, " << t.ratio << "%\n";
    if (comment) o << "\nComment:\n" << Printable(*comment) << '\n';
    std::cout << o.str();
}

void PrintJson(const std::string &archive, const std::string &type,
               const std::vector<Entry> &entries, const Totals &t,
               const std::optional<std::string> &comment) {
    std::ostringstream o;
    o << "{\"archive\": " << JsonString(archive) << ", \"type\": " << JsonString(type)
      << ", \"comment\": " << (comment ? JsonString(*comment) : "null") << ", \"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        // The separator goes in front of an entry, without a comma for the first, so the array
        // never ends in a comma. The line break before the closing bracket is left out for an
        // empty list, which prints as [].
        o << (i ? ",\n  " : "\n  ") << "{\"name\": " << JsonString(e.name)
          << ", \"size\": " << e.size << ", \"packed\": " << e.packed << ", \"ratio\": " << e.ratio
          << ", \"method\": " << JsonString(e.method) << ", \"crc\": \"" << Hex8(e.crc)
          << "\", \"time\": \"" << e.date << 'T' << e.time << "\", \"attr\": "
          << JsonString(e.attr) << ", \"encrypted\": " << (e.encrypted ? "true" : "false")
          << ", \"dir\": " << (e.dir ? "true" : "false")
          << ", \"comment\": " << (e.comment ? JsonString(*e.comment) : "null") << '}';
    }
    o << (entries.empty() ? "" : "\n") << "], \"totals\": {\"files\": " << t.files
      << ", \"size\": " << t.size << ", \"packed\": " << t.packed << ", \"ratio\": " << t.ratio
      << "}}\n";
    std::cout << o.str();
}

int RunList(const std::vector<std::string> &args) {
    bool json = false, all = false, options = true;
    std::vector<std::string> rest;
    for (const std::string &a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--json") {
            json = true;
        } else if (options && a == "--all") {
            all = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return UsageError("list: unknown option '" + a + "'", "list");
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) return UsageError("list: no archive given", "list");
    // Two spellings of the same path are kept: the typed one for messages and the JSON, the
    // engine's for the component and for comparing file names in OnError.
    const std::string userPath = rest[0];
    const std::string enginePath = ToEnginePath(userPath);

    TVovOR comp;
    std::vector<Entry> entries;
    Totals totals;
    bool failedEarly = false;
    // Detection's own report of a file it cannot open would repeat what
    // Activate says: the handler is set afterwards.
    comp.SetArchiveFile(enginePath);
    comp.OnError = [&](TObject *, const std::string &file, const std::string &,
                       const std::string &, std::int32_t code) {
        // An error without a file name, or with the archive's own, is reported under the path as
        // the user typed it. Another file, such as a volume, is shown by its converted path.
        const bool archive = file.empty() || file == enginePath;
        PrintEngineError(archive ? userPath : win32::ToOutsidePath(file), code);
        // OnRead fills entries while Activate runs, so an empty list here means that the error
        // came before the first entry. Such a run ends with EXIT_USAGE even if Activate returns
        // true; an error after the first entry is printed and the listing still goes out.
        if (entries.empty()) failedEarly = true;
    };
    comp.ShowEmptyDirs = all;
    if (rest.size() == 1) {
        comp.FileSpec.Add("*.*");
    } else {
        for (std::size_t i = 1; i < rest.size(); ++i) {
            std::string spec = rest[i];
            std::replace(spec.begin(), spec.end(), '/', '\\');
            comp.FileSpec.Add(spec);
        }
    }
    AnswerVolumesFromFiles(comp);
    // The component's fields describe the current entry only while this handler runs, so they are
    // copied into an Entry of its own.
    comp.OnRead = [&](TObject *, std::int32_t, std::int32_t) {
        Entry e;
        e.name = comp.FileName();
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.size = comp.UnpackedSize;
        e.packed = comp.PackedSize;
        e.crc = comp.FileCrc;
        e.ratio = comp.Ratio;
        e.method = comp.MethodText;
        e.attr = comp.FileAttrToString(comp.ExternalAttr, '-');
        SplitDate(comp.Date, e.date, e.time);
        e.encrypted = comp.Encrypted;
        e.dir = comp.IsDirectory;
        // Left unset when the entry has no comment, so that JSON can tell null from an empty text.
        if (comp.HasFileComment) e.comment = comp.FileComment;
        entries.push_back(std::move(e));
    };
    // The totals are taken from the engine as reported and not added up from entries.
    comp.OnTotals = [&](TObject *, std::int64_t unpack, std::int64_t pack, std::int32_t ratio,
                        std::int32_t files) {
        totals.size = unpack;
        totals.packed = pack;
        totals.ratio = ratio;
        totals.files = files;
    };

    const bool ran = comp.Activate();
    if (!ran || failedEarly) return EXIT_USAGE;   // 2: the archive could not be listed

    std::optional<std::string> comment;
    std::string text;
    // A result of zero or less leaves the comment unset: the table then omits its Comment section
    // and JSON prints null.
    if (comp.GetArchiveComment(text) > 0) comment = text;
    const std::string type = ArcTypeTrimmedName(comp.ArcType());
    if (json)
        PrintJson(userPath, type, entries, totals, comment);
    else
        PrintTable(entries, totals, comment);
    return EXIT_OK;
}

} // namespace

const TCommand ListCommand = {
    "list",
    "list [--json] [--all] ARCHIVE [SPEC...]",
    "list the entries of an archive",
    "Lists the entries of ARCHIVE that match one of the SPECs (wildcards '*' and\n"
    "'?', paths with '/'; without SPEC every entry). Any archive type the engine\n"
    "reads can be listed; volumes of a set are taken from the files next to it.\n"
    "\n"
    "Options:\n"
    "  --all    also show directory entries (they are never counted in the totals)\n"
    "  --json   print one JSON object instead of the table:\n"
    "           {\"archive\", \"type\", \"comment\" (or null), \"entries\": [...],\n"
    "            \"totals\": {\"files\", \"size\", \"packed\", \"ratio\"}}\n"
    "           each entry {\"name\" ('/' separators, UTF-8), \"size\", \"packed\",\n"
    "           \"ratio\", \"method\", \"crc\" (8 hex digits), \"time\" (local,\n"
    "           YYYY-MM-DDTHH:MM:SS), \"attr\", \"encrypted\", \"dir\", \"comment\"}\n"
    "\n"
    "The table has the columns Name, Size, Packed, Ratio, Date, Time, Method,\n"
    "Attr and CRC, then a totals line and the archive comment, if any.\n"
    "Errors are printed as 'kvarn-cli: FILE: message (number)'.\n"
    "\n"
    "Exit status: 0 when the archive was listed (errors after some entries are\n"
    "printed but do not change it), 2 when it could not be listed or on a usage\n"
    "error.\n",
    RunList,
};

} // namespace cli
