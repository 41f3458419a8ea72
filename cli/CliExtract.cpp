// kvarn-cli extract [-d DIR] [-p PASSWORD] [-o | -n] [-j] [-k] [-q] ARCHIVE [SPEC...]:
// the entries of an archive into a folder through the extractor of its type.
// A gzipped or compressed TAR gives the TAR's files, as tar -xf does; -k
// keeps the decompressed .tar instead.
//
// The engine makes every stored name safe before it reaches the disk and
// reports a name it refuses; this unit turns the engine's events into one
// line per entry, answers the questions it asks (existing file, password) at
// a terminal or with the safe default without one, and works out the exit
// status: 0 every selected entry extracted, 1 some entry failed, 2 the
// archive could not be read.
#include <filesystem>
#include <iostream>

#include "cli/CliCommands.h"
#include "cli/CliExtractSupport.h"
#include "engine/core/Err_msgs.h"
#include "engine/formats/tar/duvUnGZip.h"
#include "platform/win32/Win32Files.h"

namespace cli {

namespace {

struct Options {
    std::string dir;   // empty: the current folder
    std::optional<std::string> password;
    bool overwrite = false, never = false, junk = false, quiet = false, keepTar = false;
    std::string archive;
    std::vector<std::string> specs;
};

// Answers -1 when the arguments are fine, else the exit status.
int Parse(const std::vector<std::string> &args, Options &o) {
    bool options = true;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "-d" || a == "-p")) {
            if (i + 1 == args.size())
                return UsageError("extract: option '" + a + "' needs a value", "extract");
            (a == "-d" ? o.dir : o.password.emplace()) = args[++i];
            if (a == "-d" && o.dir.empty())
                return UsageError("extract: empty destination folder", "extract");
        } else if (options && a == "-o") {
            o.overwrite = true;
        } else if (options && a == "-n") {
            o.never = true;
        } else if (options && a == "-j") {
            o.junk = true;
        } else if (options && a == "-q") {
            o.quiet = true;
        } else if (options && a == "-k") {
            o.keepTar = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return UsageError("extract: unknown option '" + a + "'", "extract");
        } else {
            rest.push_back(a);
        }
    }
    if (o.overwrite && o.never) return UsageError("extract: -o and -n exclude each other", "extract");
    if (rest.empty()) return UsageError("extract: no archive given", "extract");
    o.archive = rest[0];
    o.specs.assign(rest.begin() + 1, rest.end());
    return -1;
}

// One extraction: the event handlers and what they count.
class TExtraction {
public:
    TExtraction(const Options &o, TUnBase &comp)
        : o_(o), comp_(comp), enginePath_(ToEnginePath(o.archive)), terminal_(HaveTerminal()) {}

    int Run();

private:
    void Wire();
    void Fail(TEntryOutcome &e, std::int32_t code, const std::string &extended = "");
    void Print(const std::string &line);

    const Options &o_;
    TUnBase &comp_;
    const std::string enginePath_;
    const bool terminal_;
    TProgressBar bar_;
    TEntryLog log_;
    std::string current_;                        // entry shown in the progress bar
    int extracted_ = 0, failed_ = 0, skipped_ = 0;
    bool archiveError_ = false;
    bool passwordGivenUp_ = false;   // the engine asks for no password after one was refused
    bool overwriteAll_ = false, skipAll_ = false;
};

void TExtraction::Print(const std::string &line) {
    bar_.Clear();
    std::cout << line << '\n';
}

void TExtraction::Fail(TEntryOutcome &e, std::int32_t code, const std::string &extended) {
    bar_.Clear();
    std::cout.flush();
    e.cause = EngineCause(code, extended);
    e.code = code;
    PrintError(Displayed(e.name) + ": " + e.cause);
    if (!e.failed) ++failed_;
    e.failed = true;
}

void TExtraction::Wire() {
    comp_.SetArchiveFile(enginePath_);
    SetEntrySpecs(comp_, o_.specs);
    if (auto *gz = dynamic_cast<TUnGZip *>(&comp_)) {
        // The names given select entries of the TAR inside, not the one member.
        if (!o_.keepTar) {
            gz->NestedFileSpec.Assign(comp_.FileSpec);
            comp_.FileSpec.Clear();
            comp_.FileSpec.Add("*.*");
        }
        comp_.OnNestedTarFile = [this](TObject *, const std::string &, bool &doUnTar) {
            doUnTar = !o_.keepTar;
        };
    }
    std::error_code ec;
    comp_.SetExtractDir(ToEnginePath(o_.dir.empty() ? std::filesystem::current_path(ec).string()
                                                    : o_.dir));
    comp_.UseStoredDirs = !o_.junk;
    comp_.CreateStoredDirs = !o_.junk;   // empty folders of the archive come back too
    comp_.RecurseDirs = true;            // "docs/" also selects docs/sub/...
    comp_.ConfirmOverwrites = !o_.overwrite;
    comp_.OverwriteMode = omOverwrite;
    if (o_.password) comp_.Passwords.Add(*o_.password);
    AnswerVolumes(comp_, o_.archive);
    log_.OnUnended = [this](const TEntryOutcome &e) {
        if (e.failed) return;
        ++failed_;   // wrong passwords typed, then the entry was dropped
        passwordGivenUp_ = true;
    };

    comp_.OnError = [this](TObject *sender, const std::string &file, const std::string &extended,
                           const std::string &, std::int32_t code) {
        if (file.empty() || file == enginePath_) {
            bar_.Clear();
            std::cout.flush();
            PrintError(o_.archive + ": " + EngineCause(code, extended));
            archiveError_ = true;
            return;
        }
        TEntryOutcome &e = log_.About(EntryOf(sender, file));
        if (code == E_INVALIDPASSWORD && terminal_ && !o_.password && !passwordGivenUp_) {
            // A mistyped password: the user is asked again.
            bar_.Clear();
            std::cout.flush();
            PrintError(Displayed(e.name) + ": " + EngineCause(code));
            e.cause = EngineCause(code);
            e.code = code;
            e.retried = true;
            return;
        }
        Fail(e, code, extended);
    };
    comp_.OnBegin = [this](TObject *sender, const std::string &fName, std::int32_t, bool &) {
        const std::string name = EntryOf(sender, fName);
        log_.About(name);
        current_ = name;
    };
    comp_.OnProgress = [this](TObject *, std::uint8_t, std::uint8_t byArchive) {
        bar_.Update(byArchive, current_);
    };
    comp_.OnFileExists = [this](TObject *sender, const std::string &fileName,
                                std::string &newName, TOverwriteMode &mode) {
        const std::string name = EntryOf(sender, fileName);
        log_.About(name);
        if (overwriteAll_) return;
        auto skip = [&] {
            mode = omSkip;
            ++skipped_;
            if (!o_.quiet) Print("skipped    " + Displayed(name) + " (exists)");
        };
        if (o_.never || skipAll_ || !terminal_) return skip();
        bar_.Clear();
        std::string typed;
        switch (AskOverwrite(Displayed(win32::ToOutsidePath(fileName)), typed)) {
        case TOverwriteAnswer::Yes: return;
        case TOverwriteAnswer::All: overwriteAll_ = true; return;
        case TOverwriteAnswer::No: return skip();
        case TOverwriteAnswer::None: skipAll_ = true; return skip();
        case TOverwriteAnswer::Rename: {
            // A bare name stays in the folder of the existing file.
            const std::string outside = win32::ToOutsidePath(fileName);
            const std::string folder = outside.substr(0, outside.find_last_of('/') + 1);
            newName = typed[0] == '/' ? win32::ToInsidePath(typed)
                                      : win32::ToInsidePath(folder + typed);
            return;
        }
        }
    };
    comp_.OnGetPassword = [this](TObject *sender, const std::string &fn, std::string &password,
                                 bool &tryAgain) {
        const std::string name = EntryOf(sender, fn);
        TEntryOutcome &e = log_.About(name);
        tryAgain = false;
        std::optional<std::string> typed;
        if (terminal_ && !o_.password) {
            bar_.Clear();
            std::cout.flush();
            typed = AskTerminal("Password for " + Displayed(name) + ": ", true);
        }
        if (!typed || typed->empty()) {
            passwordGivenUp_ = true;
            Fail(e, E_INVALIDPASSWORD);
            return;
        }
        password = *typed;
        tryAgain = true;
    };
    comp_.OnEnd = [this](TObject *sender, const std::string &fn, bool pass) {
        TEntryOutcome &e = log_.About(EntryOf(sender, fn));
        e.ended = true;
        if (pass && !e.failed) {
            ++extracted_;
            if (!o_.quiet) Print("extracted  " + Displayed(e.name));
            return;
        }
        const auto *ex = dynamic_cast<TUnBase *>(sender);
        const bool password = ex && ex->IsEncrypted && (passwordGivenUp_ || e.retried);
        if (e.failed) return;
        if (e.retried) {   // the typed passwords were all wrong; already shown
            passwordGivenUp_ = true;
            e.failed = true;
            ++failed_;
            return;
        }
        Fail(e, password ? E_INVALIDPASSWORD : E_CRCERROR);
    };
}

int TExtraction::Run() {
    Wire();
    bool fatal = false;
    try {
        comp_.Extract();
    } catch (const E_RAISE &) {
        fatal = true;   // reported through OnError
    } catch (const std::exception &e) {
        bar_.Clear();
        PrintError(o_.archive + ": " + e.what());
        fatal = true;
    }
    log_.Close();
    bar_.Clear();
    std::cout.flush();
    // The TAR was only the way to its files.
    if (const auto *gz = dynamic_cast<const TUnGZip *>(&comp_); gz && !gz->NestedTarFile().empty())
        win32::DeleteFile(gz->NestedTarFile());
    if (fatal || (archiveError_ && !log_.AnyEntry())) return EXIT_USAGE;
    if (failed_ > 0 || archiveError_) return EXIT_FAILED;
    if (!o_.specs.empty() && extracted_ + skipped_ == 0) {
        PrintError(o_.archive + ": no entry matches the names given");
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int RunExtract(const std::vector<std::string> &args) {
    Options o;
    if (const int status = Parse(args, o); status >= 0) return status;
    TArcType type = atNA;
    if (const int status = DetectForExtraction(o.archive, ToEnginePath(o.archive), "extracting", type))
        return status;
    const std::unique_ptr<TUnBase> comp = MakeExtractor(type);
    TExtraction run(o, *comp);
    return run.Run();
}

} // namespace

const TCommand ExtractCommand = {
    "extract",
    "extract [-d DIR] [-p PASSWORD] [-o | -n] [-j] [-k] [-q] ARCHIVE [SPEC...]",
    "extract the entries of an archive",
    "Extracts the entries of ARCHIVE that match one of the SPECs (wildcards '*'\n"
    "and '?', paths with '/'; a name ending in '/' stands for the whole folder;\n"
    "without SPEC every entry) into the destination folder, with their stored\n"
    "folders, dates and attributes. Names that would lead outside the folder\n"
    "are refused. Prints one line per entry; errors name the entry and the\n"
    "cause: 'kvarn-cli: NAME: message (number)'.\n"
    "\n"
    "Options:\n"
    "  -d DIR       destination folder (default: the current folder; created\n"
    "               when missing)\n"
    "  -p PASSWORD  password of encrypted entries; without it the password is\n"
    "               asked for on a terminal, and without a terminal encrypted\n"
    "               entries fail with 'Invalid password (26517)'\n"
    "  -o           overwrite existing files without asking\n"
    "  -n           never overwrite existing files\n"
    "               (default: ask on a terminal, keep the file without one)\n"
    "  -j           junk the stored folders: every file goes into DIR itself\n"
    "  -k           a gzipped or compressed TAR (.tgz, .tar.gz, .tar.Z): keep\n"
    "               the decompressed .tar instead of extracting its files\n"
    "               (default: its files, as tar -xf gives them; SPECs then\n"
    "               select entries of the TAR)\n"
    "  -q           print only errors\n"
    "\n"
    "Exit status: 0 when every selected entry was extracted (or kept as it\n"
    "exists), 1 when an entry failed (CRC, password, unsupported method, unsafe\n"
    "name) or no entry matched a SPEC, 2 when the archive could not be read or on\n"
    "a usage error.\n",
    RunExtract,
};

} // namespace cli
