// kvarn-cli find [-r] [--nested] [--json] DIR SPEC...: the entries matching
// SPEC in every archive found in DIR (by detection, whatever the file's
// extension), one line per hit: "ARCHIVE[>INNER...]: ENTRY  size  date time".
// Exit 0 when something was found, 1 when nothing was, 2 on errors.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "cli/CliCommands.h"
#include "cli/CliExtractSupport.h"
#include "cli/CliText.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvFindFile.h"
#include "engine/listing/duvVovOR.h"
#include "platform/win32/Win32Files.h"

namespace cli {

namespace {

// Searches a folder's archives for matching entries and writes the hits as text lines or as a
// single JSON object. RunFind parses the arguments, configures a TduvFindFile and hangs handlers
// on it; Find then drives the work through these callbacks. The handlers share the hit and error
// counters and the JSON buffer, all locals of RunFind, so the results are complete only once Find
// has returned. Text hits are printed as they come, JSON is held back until the end, and the exit
// status follows from the two counters.
struct FindOptions {
    bool recurse = false, nested = false, json = false;
    std::string dir;
    std::vector<std::string> specs;
};

// The outermost archive as the user named its folder, then the archives
// inside it down to the one the entry is in.
std::string ArchivePath(const TduvFindFile &finder, const TVovOR &listing,
                        const std::string &absDir, const std::string &userDir) {
    std::string top = win32::ToOutsidePath(finder.TopArchive());
    // Swaps the absolute prefix for the folder as typed: with DIR zips and absDir /data/zips/, the
    // archive /data/zips/a.zip is shown as zips/a.zip. A path that does not start with absDir
    // stays as it is.
    if (top.compare(0, absDir.size(), absDir) == 0) top = userDir + top.substr(absDir.size());
    std::string path = top;
    const std::string &chain = finder.ParentArchive();   // "top\inner\", top first
    if (chain.empty()) return path;
    std::size_t from = chain.find('\\');
    while (from != std::string::npos && from + 1 < chain.size()) {
        const std::size_t next = chain.find('\\', from + 1);
        path += '>';
        path.append(chain, from + 1, next - from - 1);
        from = next;
    }
    return path + ">" + ExtractFileName(listing.ArchiveFile());
}

std::string Slashed(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

int ParseFind(const std::vector<std::string> &args, FindOptions &o) {
    bool options = true;
    for (const std::string &a : args) {
        if (options && a == "--") options = false;
        else if (options && a == "-r") o.recurse = true;
        else if (options && a == "--nested") o.nested = true;
        else if (options && a == "--json") o.json = true;
        else if (options && a.size() > 1 && a[0] == '-') return UsageError("unknown option '" + a + "'", "find");
        else if (o.dir.empty()) o.dir = a;
        else o.specs.push_back(a);
    }
    if (o.dir.empty()) return UsageError("no folder given", "find");
    if (o.specs.empty()) return UsageError("no entry name or pattern given", "find");
    return EXIT_OK;
}

int RunFind(const std::vector<std::string> &args) {
    FindOptions o;
    if (const int rc = ParseFind(args, o); rc != EXIT_OK) return rc;
    const std::string engineDir = ToEnginePath(o.dir);
    if (!DirExists(engineDir)) {
        PrintEngineError(o.dir, E_FOLDERNOTFOUND);
        return EXIT_USAGE;
    }
    std::string absDir = win32::ToOutsidePath(IncludeTrailingBackslash(engineDir));
    // ParseFind has refused an empty folder, which back() could not take. Both prefixes end in a
    // separator, so the swap in ArchivePath falls on a folder boundary.
    std::string userDir = o.dir.back() == '/' ? o.dir : o.dir + "/";

    TduvFindFile finder;
    finder.RecurseDirs = o.recurse;
    finder.RecurseNestedArchives = o.nested;
    SetEntrySpecs(finder, o.specs);   // "g*" also takes "g.txt", as elsewhere
    TStringList specs;
    specs.Assign(finder.FileSpec);
    finder.SetFileSpec(specs);
    finder.SetRootDir(engineDir);

    // The progress line stays off for JSON and when stderr is redirected, so no escape sequences
    // end up in a file.
    const bool progress = !o.json && isatty(STDERR_FILENO);
    const auto clearProgress = [progress] {
        if (progress) std::cerr << "\r\033[K" << std::flush;
    };
    long hits = 0, errors = 0;
    std::ostringstream json;
    finder.OnCurrentArchive = [&](TObject *, const std::string &archive) {
        if (progress) std::cerr << "\r\033[Ksearching " << Displayed(ExtractFileName(archive)) << std::flush;
    };
    finder.OnFoundFile = [&](TObject *sender) {
        auto *listing = dynamic_cast<TVovOR *>(sender);
        // A sender of another class has no entry fields to read, so it is passed over before the
        // hit is counted.
        if (!listing) return;
        ++hits;
        const std::string archive = ArchivePath(finder, *listing, absDir, userDir);
        std::string date, time;
        SplitDate(listing->Date, date, time);
        if (o.json) {
            // The counter was raised above, so the first hit sees 1 and gets no comma; later ones
            // put theirs in front, which leaves none after the last.
            json << (hits > 1 ? ",\n  " : "\n  ") << "{\"archive\": " << JsonString(archive)
                 << ", \"entry\": " << JsonString(Slashed(listing->FileName())) << ", \"size\": "
                 << listing->UnpackedSize << ", \"time\": \"" << date << 'T' << time << "\"}";
            return;
        }
        clearProgress();
        std::cout << Displayed(archive) << ": " << Displayed(listing->FileName()) << "  "
                  << listing->UnpackedSize << "  " << date << ' ' << time << '\n';
    };
    finder.OnError = [&](TObject *, const std::string &file, const std::string &extended,
                         const std::string &, std::int32_t code) {
        ++errors;
        clearProgress();
        PrintError(Displayed(file) + ": " + EngineCause(code, extended));
    };
    finder.Find("*.*");
    clearProgress();
    if (o.json)
        std::cout << "{\"folder\": " << JsonString(o.dir) << ", \"hits\": [" << json.str()
                  << (hits ? "\n" : "") << "]}\n";
    // Errors outrank hits: a run with 5 hits and 1 error ends with EXIT_USAGE although the hits
    // were printed.
    if (errors) return EXIT_USAGE;
    return hits ? EXIT_OK : EXIT_FAILED;
}

} // namespace

const TCommand FindCommand = {
    "find",
    "find [-r] [--nested] [--json] DIR SPEC...",
    "find entries matching SPEC in the archives of a folder",
    "Every file of DIR that is an archive (by its contents, whatever its name) is\n"
    "listed; each entry whose name or file name matches one of the SPECs ('*' and\n"
    "'?' as wildcards) is printed as 'ARCHIVE: ENTRY  size  date time'.\n"
    "\n"
    "  -r        search the subfolders of DIR too\n"
    "  --nested  search inside archives stored in archives (shown ARCHIVE>INNER);\n"
    "            at most 8 levels and 1 GiB unpacked per nested archive\n"
    "  --json    one JSON object with the hits\n"
    "\n"
    "Exit status: 0 when something was found, 1 when nothing was, 2 on errors.\n",
    RunFind,
};

} // namespace cli
