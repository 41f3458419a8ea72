// kvarn-cli's command table and the services every command shares. A command
// is one unit (CliType.cpp, later CliList.cpp, CliExtract.cpp ...) that adds
// one entry to the table below; main.cpp only parses the command name and the
// help switches and dispatches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvGbls.h"

class TZipCommon;

namespace cli {

// Exit statuses shared by every command.
enum : int { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

struct TCommand {
    const char *name;      // "type"
    const char *synopsis;  // "type FILE..."
    const char *summary;   // one line for the command list
    const char *help;      // the rest of "kvarn-cli NAME --help"
    // Runs with the arguments after the command name (help switches already handled).
    int (*run)(const std::vector<std::string> &args);
};

// Every command, in the order the help lists them.
const std::vector<TCommand> &Commands();

// The commands' entries, one per unit.
extern const TCommand TypeCommand;
extern const TCommand ListCommand;
extern const TCommand ExtractCommand;
extern const TCommand TestCommand;
extern const TCommand AddCommand;
extern const TCommand DeleteCommand;
extern const TCommand CommentCommand;
extern const TCommand SfxCommand;
extern const TCommand FindCommand;

// Prints "kvarn-cli: <text>" on stderr.
void PrintError(const std::string &text);
// Prints "kvarn-cli: FILE: message (number)" with the engine's text of the number.
void PrintEngineError(const std::string &userPath, std::int32_t code);
// A usage error: prints the text and a pointer to --help; returns EXIT_USAGE.
int UsageError(const std::string &text, const char *command = nullptr);
// A path as the user typed it (outside form, maybe relative) in the engine's
// inside form, made absolute first.
std::string ToEnginePath(const std::string &userPath);
// Volumes of a set are the files next to the archive (the name the engine
// asks for, or that name with its extension in the other case); disks of a
// spanned set cannot be swapped from here, so each disk question is answered
// once with "go on" and refused when it comes again.
void AnswerVolumesFromFiles(TZipCommon &comp);
// The type of an existing archive; a missing, unreadable or unknown file is
// reported and answered with EXIT_USAGE.
int DetectExisting(const std::string &userPath, const std::string &enginePath, TArcType &type);
// Engine message boxes get the negative answer at once: nobody is there to ask.
void InstallNonInteractiveHooks();

} // namespace cli
