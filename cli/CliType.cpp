// kvarn-cli type FILE...: the archive type and start offset of each file, as
// detection finds them when the archive is opened.
#include <iostream>

#include "cli/CliCommands.h"
#include "engine/core/duvRegister.h"

namespace cli {

namespace {

// Reads all arguments before opening any file, so a usage error never leaves partial output. After
// "--" each argument is a file name, even one that starts with a dash; a lone "-" is too short to
// be an option and is also taken as a file.
int RunType(const std::vector<std::string> &args) {
    std::vector<std::string> files;
    bool options = true;
    for (const std::string &a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return UsageError("type: unknown option '" + a + "'", "type");
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return UsageError("type: no file given", "type");

    bool allValid = true;
    for (const std::string &file : files) {
        // A fresh component per file keeps the type and offset of one file from showing up for the
        // next.
        TRegisterVovOR comp;
        comp.SetZipCmntBufSize(32000);   // what the archiver's listing component searches
        // The handler holds file by reference, which is sound because comp is destroyed in the
        // same iteration. It must be set before SetArchiveFile so that errors raised while opening
        // are printed.
        comp.OnError = [&file](TObject *, const std::string &, const std::string &,
                               const std::string &, std::int32_t code) {
            PrintEngineError(file, code);
        };
        comp.SetArchiveFile(ToEnginePath(file));
        std::cout << file << '\t' << ArcTypeTrimmedName(comp.ArcType()) << '\t'
                  << comp.StartOffset << '\n';
        // One bad file makes the exit status a failure, but the remaining files are still listed.
        allValid = allValid && IsArcValid(comp.ArcType());
    }
    std::cout.flush();
    return allValid ? EXIT_OK : EXIT_FAILED;
}

} // namespace

const TCommand TypeCommand = {
    "type",
    "type FILE...",
    "print the archive type and start offset of each file",
    "Prints one line per file: the path as given, the archive type (\"ZIP\",\n"
    "\"ZIP SFX\", \"Unknown\" ...) and the start offset, separated by tabs. The\n"
    "start offset is where reading begins: for ZIP types the 0-based offset of\n"
    "the first header to read, for the other types the 1-based offset of the\n"
    "first header.\n"
    "\n"
    "Exit status: 0 when every file is an archive of a known type, 1 otherwise,\n"
    "2 on a usage error.\n",
    RunType,
};

} // namespace cli
