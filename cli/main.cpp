// kvarn-cli: the console front end to the archive engine. main() handles the
// global help and dispatches to one command of the table in CliCommands.h.
#include <csignal>
#include <cstring>
#include <iostream>

#include "cli/CliCommands.h"
#include "platform/win32/Win32Files.h"

namespace cli {

const std::vector<TCommand> &Commands() {
    // The command objects live in other source files, whose initialisation order relative to this
    // one is not fixed. Building the table on the first call, made from main(), ensures they exist
    // before they are copied.
    static const std::vector<TCommand> table = {TypeCommand,  ListCommand,   ExtractCommand,
                                                TestCommand,  AddCommand,    DeleteCommand,
                                                CommentCommand, SfxCommand,   FindCommand};
    return table;
}

} // namespace cli

namespace {

bool IsHelp(const std::string &a) { return a == "--help" || a == "-h"; }

// An interrupted update leaves no temporary file behind; the signal then
// ends the program as it would have.
void RemoveTempFilesAndDie(int sig) {
    win32::RemoveTempFiles();
    // The default action has to be back before raise, or the signal would come to this handler
    // again. Dying by the signal itself lets the parent process see the real cause instead of an
    // ordinary exit status.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void PrintMainHelp() {
    std::cout << "Usage: kvarn-cli COMMAND [ARGS...]\n"
                 "       kvarn-cli COMMAND --help\n"
                 "\n"
                 "Commands:\n";
    for (const cli::TCommand &c : cli::Commands())
        std::cout << "  " << c.synopsis << "\n      " << c.summary << '\n';
    std::cout << "\nPaths are given as usual ('/' separators, relative to the current folder).\n"
                 "Questions of the engine are answered with Cancel or No; only 'extract' and\n"
                 "'test' ask for a password or about an existing file, and only on a terminal.\n"
                 "'add' replaces an entry whose file differs and leaves unchanged ones alone.\n";
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return cli::UsageError("no command given");
    if (IsHelp(args[0])) {
        PrintMainHelp();
        return cli::EXIT_OK;
    }
    // Command names must match exactly, including case; the first match ends the loop through one
    // of the returns.
    for (const cli::TCommand &c : cli::Commands()) {
        if (args[0] != c.name) continue;
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        for (const std::string &a : rest) {
            // What follows "--" is data, so "type -- -h" examines a file named -h instead of
            // printing help.
            if (a == "--") break;
            if (IsHelp(a)) {
                std::cout << "Usage: kvarn-cli " << c.synopsis << "\n\n" << c.summary << ".\n\n"
                          << c.help;
                return cli::EXIT_OK;
            }
        }
        // Hooks and signal handlers are in place before the command runs, since it may ask
        // questions or create temporary files from its first step. Help requests return earlier
        // and need neither.
        cli::InstallNonInteractiveHooks();
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveTempFilesAndDie);
        return c.run(rest);
    }
    return cli::UsageError("unknown command '" + args[0] + "'");
}
