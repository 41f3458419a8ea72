// kvarn-cli sfx [-o] ARCHIVE [TARGET]: writes the self-extracting program,
// the stub KvarnZip.SFX from the program's folder followed by the archive.
// Exit status: 0 written, 2 not written.
#include <iostream>

#include "cli/CliCommands.h"
#include "cli/CliWriteSupport.h"
#include "engine/core/Err_msgs.h"
#include "engine/zip/duvMakeSFX.h"
#include "platform/win32/Win32Files.h"

namespace cli {

namespace {

// Builds a self-extracting program from an archive by setting up a TMakeSfx and calling CreateSfx.
// The handlers must be in place before that call, because they decide whether an existing target
// is replaced and record what went wrong. Their two records, errors and exists, then select the
// message for a failed run, so that the user gets a reason without hearing it twice.
int RunSfx(const std::vector<std::string> &args) {
    bool overwrite = false, options = true;
    std::vector<std::string> rest;
    for (const std::string &a : args) {
        if (options && a == "--") options = false;
        else if (options && a == "-o") overwrite = true;
        else if (options && a.size() > 1 && a[0] == '-')
            return UsageError("sfx: unknown option '" + a + "'", "sfx");
        else rest.push_back(a);
    }
    if (rest.empty() || rest.size() > 2) return UsageError("sfx: give an archive and at most one target", "sfx");
    const std::string &userPath = rest[0];
    const std::string archive = ToEnginePath(userPath);
    TMakeSfx sfx;
    // A stub beside the program wins; KVARN_SFX_DIR names another folder.
    if (const char *dir = std::getenv("KVARN_SFX_DIR"); dir && *dir)
        sfx.SetStubDir(win32::ToInsidePath(dir));
    int errors = 0;
    sfx.OnError = [&](TObject *, const std::string &file, const std::string &, const std::string &,
                      std::int32_t code) {
        // The count tells the code after CreateSfx that a reason has already been printed.
        ++errors;
        PrintError(Displayed(file) + ": " + LoadErrorStr(code) + " (" + std::to_string(code) + ")");
    };
    bool exists = false;
    sfx.OnFileExists = [&](TObject *, const std::string &, TDateTime, TOverwriteMode &mode) {
        exists = true;
        // Without -o the answer is to skip, so an existing target is kept; exists remembers that
        // the question came up.
        mode = overwrite ? omOverwrite : omSkip;
    };
    if (rest.size() == 2) sfx.SetTargetFile(ToEnginePath(rest[1]));
    sfx.SetArchiveFile(archive);
    const bool made = sfx.CreateSfx();
    if (!made) {
        // An existing file is named first, with the option that helps. The general message is only
        // for a run in which no error was reported.
        if (exists && !overwrite)
            PrintError(Displayed(sfx.GetTargetFile()) + ": the file exists; -o replaces it");
        else if (errors == 0)
            PrintError(userPath + ": no self-extracting program was written");
        return EXIT_USAGE;
    }
    // The name is asked back from the component because TARGET may have been left out.
    std::cout << "written  " << Displayed(sfx.GetTargetFile()) << '\n';
    return EXIT_OK;
}

} // namespace

const TCommand SfxCommand = {
    "sfx",
    "sfx [-o] ARCHIVE [TARGET]",
    "make a self-extracting program of a ZIP archive",
    "The program is the self-extractor followed by the archive; its offsets are\n"
    "moved so that every ZIP reader still opens it. TARGET defaults to the\n"
    "archive's name with the extension '.exe'.\n"
    "\n"
    "  -o   replace TARGET when it exists\n"
    "\nExit status: 0 written, 2 not written.\n",
    RunSfx,
};

} // namespace cli
