// kvarn-cli test [-p PASSWORD] [-q] ARCHIVE [SPEC...]: decodes the selected
// entries through the integrity tester without writing anything and prints
// one verdict per entry and a summary line. Exit status: 0 every entry
// passed, 1 some entry failed, 2 the archive could not be read.
#include <iostream>

#include "cli/CliCommands.h"
#include "cli/CliExtractSupport.h"
#include "engine/core/Err_msgs.h"
#include "engine/listing/duvZipCheck.h"

namespace cli {

namespace {

// Runs an archive's entries through TZipCheck and turns its events into one verdict per entry, a
// summary and an exit status. Handlers on the checker feed a TEntryLog, which holds the outcome of
// the entry in progress: errors and password answers are noted there, and OnStatus settles the
// verdict. An entry that had errors but no end reaches the same verdict function through
// OnUnended. The counters and flags are shared by the handlers and read only after Activate has
// returned and the log has been closed.
struct Options {
    std::optional<std::string> password;
    bool quiet = false;
    std::string archive;
    std::vector<std::string> specs;
};

int Parse(const std::vector<std::string> &args, Options &o) {
    bool options = true;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "-p") {
            if (i + 1 == args.size()) return UsageError("test: option '-p' needs a value", "test");
            // The next argument is taken as the password whatever it looks like, so -p -q sets the
            // password to -q and does not turn on quiet mode.
            o.password = args[++i];
        } else if (options && a == "-q") {
            o.quiet = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return UsageError("test: unknown option '" + a + "'", "test");
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) return UsageError("test: no archive given", "test");
    o.archive = rest[0];
    o.specs.assign(rest.begin() + 1, rest.end());
    // Tells the caller to go on. RunTest ends on a status of 0 or more, while for
    // DetectForExtraction, called next, 0 means success.
    return -1;
}

int RunTest(const std::vector<std::string> &args) {
    Options o;
    if (const int status = Parse(args, o); status >= 0) return status;
    const std::string enginePath = ToEnginePath(o.archive);
    TArcType type = atNA;
    if (const int status = DetectForExtraction(o.archive, enginePath, "testing", type)) return status;

    const bool terminal = HaveTerminal();
    TZipCheck check;
    TProgressBar bar;
    TEntryLog log;
    std::string current;
    int tested = 0, failed = 0;
    bool archiveError = false, passwordGivenUp = false;

    // An empty cause means that the entry passed, so callers must supply a text for a failure.
    // Quiet mode hides the passes but still counts them.
    auto verdict = [&](const std::string &name, const std::string &cause) {
        bar.Clear();
        ++tested;
        if (!cause.empty()) ++failed;
        if (cause.empty() && o.quiet) return;
        std::cout << (cause.empty() ? "OK    " : "FAIL  ") << Displayed(name)
                  << (cause.empty() ? "" : ": " + cause) << '\n';
    };
    log.OnUnended = [&](const TEntryOutcome &e) {
        // The typed password did not get this entry through, so later wrong-password errors are
        // treated as final.
        if (e.retried) passwordGivenUp = true;
        verdict(e.name, e.cause);
    };

    check.SetArchiveFile(enginePath);
    SetEntrySpecs(check, o.specs);
    check.RecurseDirs = true;
    if (o.password) check.Passwords.Add(*o.password);
    AnswerVolumes(check, o.archive);
    // Entries read from their local headers may all pass; the archive is
    // still damaged, and the run must say so.
    bool archiveDamaged = false;
    // The capture copies the present handler before the assignment replaces it, so the new one can
    // pass the question on and does not call itself. This must stay after AnswerVolumes, which
    // sets how a damaged directory is answered.
    check.OnCorruptZipHeader = [&, said = check.OnCorruptZipHeader](TObject *sender, std::uint8_t status,
                                                                     bool &cancel) {
        archiveDamaged = true;
        said(sender, status, cancel);
    };
    check.OnError = [&](TObject *sender, const std::string &file, const std::string &extended,
                        const std::string &, std::int32_t code) {
        if (file.empty() || file == enginePath) {
            bar.Clear();
            // Flushed before writing to stderr, so that verdicts and errors appear in the right
            // order when both go to the same place.
            std::cout.flush();
            PrintError(o.archive + ": " + EngineCause(code, extended));
            archiveError = true;
            return;
        }
        // About closes the previous entry if this error concerns another one, which may print that
        // entry's verdict first.
        TEntryOutcome &e = log.About(EntryOf(sender, file));
        e.cause = EngineCause(code, extended);
        e.code = code;
        // Only a password typed at a terminal gets this milder treatment: the cause is noted but
        // failed stays false, so a later correct password can still give OK. With -p or without a
        // terminal the entry fails at once.
        if (code == E_INVALIDPASSWORD && terminal && !o.password && !passwordGivenUp) {
            // A mistyped password: said at once, since the user is asked again.
            bar.Clear();
            std::cout.flush();
            PrintError(Displayed(e.name) + ": " + e.cause);
            e.retried = true;
            return;
        }
        e.failed = true;
    };
    check.OnBegin = [&](TObject *sender, const std::string &fName, std::int32_t, bool &) {
        current = EntryOf(sender, fName);
        log.About(current);
    };
    check.OnProgress = [&](TObject *, std::uint8_t, std::uint8_t byArchive) {
        bar.Update(byArchive, current);
    };
    check.OnGetPassword = [&](TObject *sender, const std::string &fn, std::string &password,
                              bool &tryAgain) {
        TEntryOutcome &e = log.About(EntryOf(sender, fn));
        tryAgain = false;
        std::optional<std::string> typed;
        if (terminal && !o.password) {
            bar.Clear();
            std::cout.flush();
            typed = AskTerminal("Password for " + Displayed(e.name) + ": ", true);
        }
        // No line or an empty one means giving up. The same path serves -p and runs without a
        // terminal, where nothing is asked and tryAgain stays false.
        if (!typed || typed->empty()) {
            passwordGivenUp = true;
            e.cause = EngineCause(E_INVALIDPASSWORD);
            e.code = E_INVALIDPASSWORD;
            e.failed = true;
            return;
        }
        password = *typed;
        tryAgain = true;
    };
    check.OnStatus = [&](TObject *sender, const std::string &fn, bool pass) {
        TEntryOutcome &e = log.About(EntryOf(sender, fn));
        e.ended = true;
        // A pass does not count if an error had already failed the entry. A cause left by a
        // mistyped password is ignored here, because an empty one is handed on.
        if (pass && !e.failed) return verdict(e.name, "");
        if (e.retried) passwordGivenUp = true;
        // A failure without a reported error still needs a text, or verdict would count it as
        // passed. An encrypted entry after a password was given up gets the password error, others
        // the CRC error.
        if (e.cause.empty()) {
            const auto *ex = dynamic_cast<TUnBase *>(sender);
            const bool password = ex && ex->IsEncrypted && passwordGivenUp;
            e.cause = EngineCause(password ? E_INVALIDPASSWORD : E_CRCERROR);
        }
        verdict(e.name, e.cause);
    };

    try {
        check.Activate();
    } catch (const std::exception &e) {   // the tester keeps its errors; this is a last guard
        bar.Clear();
        PrintError(o.archive + ": " + e.what());
        archiveError = true;
    }
    // The last entry may have had errors but no end. Closing the log hands it to OnUnended, so
    // this must come before the counters are read.
    log.Close();
    bar.Clear();
    // Nothing was tested, so the archive counts as unreadable and no summary is printed. If
    // entries had been reached before the error, the summary follows and the status is
    // EXIT_FAILED.
    if (archiveError && !log.AnyEntry()) {
        std::cout.flush();
        return EXIT_USAGE;
    }
    std::cout << tested << (tested == 1 ? " entry" : " entries") << " tested, " << failed
              << " failed" << (archiveDamaged ? "; the archive itself is damaged" : "") << '\n';
    std::cout.flush();
    if (failed > 0 || archiveError || archiveDamaged) return EXIT_FAILED;
    // Patterns that select nothing are a failure, so a mistyped name does not pass for a good
    // test. Without patterns, an archive with no entries reports 0 tested and ends with EXIT_OK.
    if (!o.specs.empty() && tested == 0) {
        PrintError(o.archive + ": no entry matches the names given");
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

const TCommand TestCommand = {
    "test",
    "test [-p PASSWORD] [-q] ARCHIVE [SPEC...]",
    "test the entries of an archive",
    "Decodes the entries of ARCHIVE that match one of the SPECs (as for\n"
    "'extract'; without SPEC every entry) without writing anything and checks\n"
    "their CRC. Prints one line per entry, 'OK    NAME' or 'FAIL  NAME: message\n"
    "(number)', and a summary line 'N entries tested, M failed'.\n"
    "\n"
    "Options:\n"
    "  -p PASSWORD  password of encrypted entries; without it the password is\n"
    "               asked for on a terminal, and without a terminal encrypted\n"
    "               entries fail with 'Invalid password (26517)'\n"
    "  -q           print only the failures and the summary\n"
    "\n"
    "Exit status: 0 when every selected entry passed, 1 when an entry failed, the\n"
    "archive itself is damaged (its central directory) or no entry matched a\n"
    "SPEC, 2 when the archive could not be read or on a usage error.\n",
    RunTest,
};

} // namespace cli
