// What "extract" and "test" share: finding the extractor for an archive,
// entry patterns as the user types them, names fit for the terminal, the
// questions that only a person at a terminal is asked (password, existing
// file) and a progress bar on stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

namespace cli {

// Detects the archive's type and reports why it cannot be processed: a
// missing or unreadable file, an unknown type, a type without an extractor.
// `verb` completes "kvarn-cli: FILE: VERB TYPE archives is not supported yet".
// Answers EXIT_OK with the type, or the exit status to end with.
int DetectForExtraction(const std::string &userPath, const std::string &enginePath,
                        const char *verb, TArcType &type);
// The extractor component for a type; null when there is none yet.
std::unique_ptr<TUnBase> MakeExtractor(TArcType type);

// Entry patterns as typed ("docs/", "src/*.c") in the engine's form
// ("docs\*" and "docs\*.*", "src\*.c"); without patterns, every entry.
void SetEntrySpecs(TZipCommon &comp, const std::vector<std::string> &specs);

// An engine name ('\' separators, maybe an absolute inside path) for the
// terminal: '/' separators, control characters as '?', bytes that are no
// UTF-8 read as OEM.
std::string Displayed(const std::string &engineName);
// Any text from an archive as the terminal may show it: UTF-8 (an OEM text
// converted), every C0 and C1 control and DEL replaced by '?' so that no
// name or comment can move the cursor, retitle the window or ring; with
// keepLines, line ends and tabs stay (a comment's lines).
std::string TerminalSafe(const std::string &text, bool keepLines = false);
// The name of the entry an event is about: the stored name of the extractor
// that sent it, else the event's own file name.
std::string EntryOf(TObject *sender, const std::string &fileName);

// Volumes and disks of a set are taken from the files next to the archive;
// nothing is asked. A damaged central directory is read from the local headers.
void AnswerVolumes(TZipCommon &comp, const std::string &userPath);

// A person can be asked: standard input is a terminal and /dev/tty opens.
bool HaveTerminal();
// Prints the prompt on the terminal and reads one line from it, without echo
// when secret. Nothing on end of input or without a terminal.
std::optional<std::string> AskTerminal(const std::string &prompt, bool secret);

// The answers to "FILE exists" on a terminal.
enum class TOverwriteAnswer { Yes, No, All, None, Rename };
TOverwriteAnswer AskOverwrite(const std::string &shownName, std::string &newName);

// A one-line bar on stderr when stderr is a terminal and the work takes more
// than a moment; redrawn at most ten times a second. Clear() before printing
// anything else.
class TProgressBar {
public:
    TProgressBar();
    ~TProgressBar();
    void Update(int percent, const std::string &name);
    void Clear();

private:
    bool enabled_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
    int percent_ = -1;
};

} // namespace cli

namespace cli {

// What the engine reported about one entry. Events name the entry by its
// stored name; errors come before the entry's end.
struct TEntryOutcome {
    std::string name;          // stored name
    std::string cause;         // "message (number)" of the last error about it
    std::int32_t code = 0;     // its number
    bool failed = false;       // an error that fails the entry was reported
    bool retried = false;      // a wrong password was typed; a later one may pass
    bool ended = false;        // the entry's end was reported
};

// Follows the entry in progress through the events; a report about another
// entry closes the current one, and an entry that had errors but no end is
// handed to OnUnended (the extractors drop an entry whose step raised).
class TEntryLog {
public:
    std::function<void(const TEntryOutcome &)> OnUnended;
    TEntryOutcome &About(const std::string &name);
    void Close();
    bool AnyEntry() const { return any_; }

private:
    TEntryOutcome cur_;
    bool open_ = false;
    bool any_ = false;
};

// "message (number)" with the engine's text, and the extra text when there is one.
std::string EngineCause(std::int32_t code, const std::string &extended = "");
// The system's reason for a file error just raised ("No space left on
// device"); empty for other errors or when the system gave none.
std::string SystemReason(std::int32_t code);

} // namespace cli
