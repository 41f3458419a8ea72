// kvarn-cli: the console front end to the archive engine. main() handles the
// global help and dispatches to one command of the table in CliCommands.h.
#include <cstring>
#include <iostream>

#include "cli/CliCommands.h"

namespace cli {

const std::vector<TCommand> &Commands() {
    static const std::vector<TCommand> table = {TypeCommand,  ListCommand,   ExtractCommand,
                                                TestCommand,  AddCommand,    DeleteCommand,
                                                CommentCommand, SfxCommand,   FindCommand};
    return table;
}

} // namespace cli

namespace {

bool IsHelp(const std::string &a) { return a == "--help" || a == "-h"; }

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
    for (const cli::TCommand &c : cli::Commands()) {
        if (args[0] != c.name) continue;
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        for (const std::string &a : rest) {
            if (a == "--") break;
            if (IsHelp(a)) {
                std::cout << "Usage: kvarn-cli " << c.synopsis << "\n\n" << c.summary << ".\n\n"
                          << c.help;
                return cli::EXIT_OK;
            }
        }
        cli::InstallNonInteractiveHooks();
        return c.run(rest);
    }
    return cli::UsageError("unknown command '" + args[0] + "'");
}
