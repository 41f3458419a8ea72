// kvarn-cli delete [-q] ARCHIVE SPEC...: removes the matching entries through
// the writer of the archive's type; the archive is rewritten and replaced
// only when complete. Exit status: 0 entries were deleted, 1 none matched,
// 2 the archive could not be changed.
#include <iostream>

#include "cli/CliCommands.h"
#include "cli/CliWriteSupport.h"
#include "engine/core/Err_msgs.h"

namespace cli {

namespace {

// The first plain argument is the archive and the others select entries, so "-q a.zip docs/" and
// "a.zip docs/ -q" mean the same.
int RunDelete(const std::vector<std::string> &args) {
    bool quiet = false, options = true;
    std::vector<std::string> rest;
    for (const std::string &a : args) {
        // The "--" itself is dropped and ends the options: "a.zip -- -q" deletes an entry named
        // "-q".
        if (options && a == "--") options = false;
        else if (options && a == "-q") quiet = true;
        else if (options && a.size() > 1 && a[0] == '-')
            return UsageError("delete: unknown option '" + a + "'", "delete");
        else rest.push_back(a);
    }
    if (rest.empty()) return UsageError("delete: no archive given", "delete");
    // This must stop here: SetEntrySpecs turns an empty list into "*.*", which would select the
    // whole archive for deletion.
    if (rest.size() == 1) return UsageError("delete: no entries given", "delete");
    const std::string &userPath = rest[0];
    const std::string archive = ToEnginePath(userPath);
    TArcType type = atNA;
    if (const int status = DetectExisting(userPath, archive, type)) return status;
    const bool gzipTar = false;
    std::unique_ptr<TCompBase> w = MakeWriter(type, gzipTar, userPath);
    if (!w) return EXIT_USAGE;
    w->SetArchiveFile(archive);
    w->Switch = swDelete;
    // The range after the archive name holds at least one spec, thanks to the two checks on the
    // size of rest.
    SetEntrySpecs(*w, {rest.begin() + 1, rest.end()});
    // The run is attached to the writer before Compress starts; its ReadOnlyArchive and Errors
    // answers are read afterwards.
    TWriteRun run(*w, quiet, "deleted");
    std::int32_t deleted = 0;
    bool ok = true;
    try {
        deleted = w->Compress();
    } catch (const E_RAISE &) {
        ok = false;
    }
    // Failures are sorted out first, so that a count still at 0 after an exception is not reported
    // as "no entry matches".
    if (!ok || run.ReadOnlyArchive() || w->GetCancel()) {
        if (run.ReadOnlyArchive())
            PrintError(userPath + ": the archive is read-only; nothing was changed");
        return EXIT_USAGE;
    }
    // DetectExisting found the file earlier, so its absence after a successful run means that the
    // deletion removed it. The test precedes the one on the count, so this case is a success
    // whatever number Compress returned.
    if (!duvFileExists(archive)) {
        if (!quiet) std::cout << "the archive held only that entry and was removed\n";
        return EXIT_OK;
    }
    if (deleted == 0) {
        PrintError(userPath + ": no entry matches");
        return EXIT_FAILED;
    }
    if (!quiet) std::cout << deleted << (deleted == 1 ? " entry" : " entries") << " deleted\n";
    return run.Errors() > 0 ? EXIT_FAILED : EXIT_OK;
}

} // namespace

const TCommand DeleteCommand = {
    "delete",
    "delete [-q] ARCHIVE SPEC...",
    "delete entries from an archive",
    "SPEC is an entry name or pattern as 'list' shows it ('docs/', 'src/*.c').\n"
    "Deleting every entry of an archive leaves an empty archive; deleting the\n"
    "only entry removes the archive file.\n"
    "\nExit status: 0 entries were deleted, 1 no entry matched, 2 the archive\n"
    "could not be changed.\n",
    RunDelete,
};

} // namespace cli
