// The listing and extraction passes of the self-extractor and the overwrite
// logic, apart from any window: they talk to the user through ISfxUi, which
// the FLTK dialog, the console (-s) and the tests implement.
//
// The passes run on worker threads in the program; the flags they share with
// the dialog are atomics and the three gates are manual-reset events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A manual-reset event: stays set until reset; Wait returns while it is set.
class CManualEvent {
public:
    void Set();
    void Reset();
    void Wait();
    bool IsSet();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set = false;
};

struct COverwriteInfo {
    std::string target;  // path of the existing file
    std::uint64_t archiveSize = 0;
    std::time_t archiveTime = 0;
    std::uint64_t diskSize = 0;
    std::time_t diskTime = 0;
};

enum class EOverwriteAnswer { Overwrite, Skip, All, None, Rename, Terminate };

class ISfxUi {
public:
    virtual ~ISfxUi() = default;
    virtual void SetBusy(bool busy) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void SetStatus(const std::string &text) = 0;
    virtual void ClearList() = 0;
    virtual void AddRow(const std::string &storedName) = 0;
    virtual bool AskYesNo(const std::string &text, const std::string &caption) = 0;
    virtual void Warn(const std::string &text, const std::string &caption) = 0;
    virtual EOverwriteAnswer AskOverwrite(const COverwriteInfo &info) = 0;
    // The new name, or nothing when the user cancels the rename.
    virtual std::optional<std::string> AskRename(const std::string &original) = 0;
    virtual bool ConfirmTerminate() = 0;
    // The platform's "Open" on a folder or a file.
    virtual void ShellOpen(const std::string &path) = 0;
};

struct CSfxState {
    CSfxState();

    std::atomic<bool> extracting{false};
    std::atomic<bool> runSetup{false};
    std::atomic<bool> terminate{false};
    std::atomic<bool> overwriteAll{false};
    std::atomic<bool> skipExisting{false};
    std::atomic<bool> openFolder{true};
    std::atomic<bool> listingCancelled{false};
    // Unattended answers (-y, -n) that every extraction pass starts with.
    bool presetOverwriteAll = false;
    bool presetSkipExisting = false;
    std::atomic<std::uint64_t> totalBytes{0};
    std::atomic<std::uint64_t> doneBytes{0};

    void SetDestination(const std::string &dir);
    std::string Destination();
    // The stored name of the top-level setup program, when one was found.
    void SetSetupName(const std::string &name);
    std::string SetupName();

    CManualEvent runGate;
    CManualEvent stopEvent;
    CManualEvent listingGate;

private:
    std::mutex m_mutex;
    std::string m_destination;
    std::string m_setupName;
};

struct CExtractResult {
    unsigned written = 0;  // files and folders
    unsigned skipped = 0;  // existing files left alone
    unsigned failed = 0;   // could not be created, damaged, refused
    bool stopped = false;  // ended before the last entry
    std::vector<std::string> leftOut;  // names refused as unsafe or too long

    bool AllWritten() const { return skipped == 0 && failed == 0 && !stopped; }
};

// Stored names must fit this buffer with their terminator.
constexpr std::size_t kNameBufferSize = 260;

// "1234567" -> "1,234,567".
std::string ThousandsSeparated(const std::string &digits);
// The name after the last separator, a trailing one dropped.
std::string LastComponent(std::string path);
// A name that would leave the destination: a drive, a leading slash, a ".."
// component, or nothing at all.
bool IsUnsafeName(const std::string &name);
// Percentage of done in total without overflow; 0 for a total of 0.
int Percent(std::uint64_t done, std::uint64_t total);

// Counts the entries and their size, asks about a top-level SETUP.EXE, and
// shows the totals. False when the archive cannot be read or the pass was
// stopped (state.listingCancelled is then set).
bool RunListingPass(const std::string &archive, CSfxState &state, ISfxUi &ui);

// Extracts every entry below state.Destination(), then opens the folder and
// starts the chosen setup program as the user asked.
CExtractResult RunExtractionPass(const std::string &archive, CSfxState &state, ISfxUi &ui);
