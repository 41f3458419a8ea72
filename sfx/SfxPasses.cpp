// The two passes. Every entry name is checked before it reaches the file
// system; a file whose data turns out damaged is deleted, so that nothing
// half-written is left looking complete.
#include "SfxPasses.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <fcntl.h>
#include <strings.h>
#include <vector>

#include "SfxStrings.h"
#include "ZipReader.h"

// notify_all is needed because the flag stays set: it releases the current waiters together, and
// later Wait calls pass until Reset.
void CManualEvent::Set()
{
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_cond.notify_all();
}

void CManualEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

void CManualEvent::Wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping and after each wake-up, so an event already set
    // returns at once and a spurious wake-up does not.
    m_cond.wait(lock, [this] { return m_set; });
}

bool CManualEvent::IsSet()
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

// Only runGate starts open. stopEvent and listingGate start unset, so RunListingPass blocks until
// another thread sets listingGate.
CSfxState::CSfxState()
{
    runGate.Set();
}

void CSfxState::SetDestination(const std::string &dir)
{
    std::lock_guard lock(m_mutex);
    m_destination = dir;
}

std::string CSfxState::Destination()
{
    std::lock_guard lock(m_mutex);
    return m_destination;
}

void CSfxState::SetSetupName(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    m_setupName = name;
}

std::string CSfxState::SetupName()
{
    std::lock_guard lock(m_mutex);
    return m_setupName;
}

// A comma goes in where the digits still to come are a multiple of three: for "1234567" at i = 1
// (6 left) and i = 4 (3 left). The input must be digits alone.
std::string ThousandsSeparated(const std::string &digits)
{
    if (digits.size() < 4)
        return digits;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// At most one trailing separator is dropped, so "data/sub/" gives "sub". The backslash is looked
// for first, and '/' only when there is none.
std::string LastComponent(std::string path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos)
        cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsUnsafeName(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return true;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // Setting bit 0x20 folds ASCII capitals to small letters, so "C:x" and "c:x" are both refused,
    // while "ab:c" passes.
    if (name.size() >= 2 && name[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z'))
        return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        // Whole components are compared: "a/../b" is refused, "a..b" is not. After a trailing
        // separator the last round compares an empty component.
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

int Percent(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return 0;
    if (done >= total)
        return 100;
    // The product is formed in long double because done * 100 could wrap in 64 bits. The fraction
    // is cut off, so 999 of 1000 gives 99.
    return int(static_cast<long double>(done) * 100 / total);
}

bool RunListingPass(const std::string &archive, CSfxState &state, ISfxUi &ui)
{
    auto cancel = [&] {
        state.listingCancelled = true;
        return false;
    };
    try {
        CZipReader reader;
        reader.Open(archive);
        const std::uint32_t n = reader.GetGlobalInfo().numberEntry;
        std::uint32_t count = 0;
        std::uint64_t sum = 0;
        for (;;) {
            // Closing the gate pauses the listing before the next entry. To stop a paused pass, a
            // thread must set stopEvent and open the gate as well, since the stop is tested only
            // after Wait.
            state.listingGate.Wait();
            ui.SetProgress(n ? int(std::uint64_t(count) * 100 / n) : 0);
            if (state.stopEvent.IsSet())
                return cancel();
            CZipFileInfo info;
            char name[kNameBufferSize];
            reader.GetCurrentEntryInfo(info, name, sizeof name);
            // The whole stored name is compared, so "tools/setup.exe" does not count. The stored
            // spelling is kept because RunExtractionPass builds the path to start from it.
            if (info.sizeFilename < kNameBufferSize && strcasecmp(name, "SETUP.EXE") == 0) {
                state.SetSetupName(name);
                if (ui.AskYesNo(SfxString(IDS_SETUP_FOUND), SfxString(IDS_SETUP_FOUND_CAPTION)))
                    state.runSetup = true;
            }
            ++count;
            sum += info.uncompressedSize;
            if (!reader.GoToNextEntry())
                break;
        }
        state.totalBytes = sum;
        ui.SetStatus(SfxFormat(IDS_TOTALS, ThousandsSeparated(std::to_string(n)),
                               ThousandsSeparated(std::to_string(sum))));
        reader.Close();
        return true;
    } catch (const std::exception &) {
        ui.Warn(SfxString(IDS_CANNOT_READ), SfxString(IDS_READ_ARCHIVE_ERROR));
        return cancel();
    }
}

namespace {

// lstat looks at a link itself, so a dangling link counts as existing too.
bool Exists(const std::string &path, struct stat &st) { return ::lstat(path.c_str(), &st) == 0; }

// Every folder along path, including the last one when path ends in '/'.
void CreateFolders(const std::string &path)
{
    // Starting at 1 skips the leading slash of an absolute path. "/out/a/b.txt" tries "/out" and
    // "/out/a"; the part after the last slash is left to the caller.
    for (std::size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
        const std::string dir = path.substr(0, i);
        struct stat st;
        if (!Exists(dir, st))
            ::mkdir(dir.c_str(), 0777);  // a failure shows when the file is created
    }
}

void SetWriteTime(const std::string &path, std::time_t time)
{
    // The first slot is the access time, left as it is, the second the modification time. Call
    // this after the file is closed, as a late write would set the time anew.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time;
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class CEntryExtractor {
public:
    CEntryExtractor(CZipReader &reader, CSfxState &state, ISfxUi &ui, CExtractResult &result)
        : m_reader(reader), m_state(state), m_ui(ui), m_result(result), m_buffer(65535)
    {
    }

    // Extracts the current entry; returns its stored name for the list.
    std::string Extract(const std::string &base);

private:
    enum class Decision { Write, Leave };
    Decision AskAboutExisting(const CZipFileInfo &info, const std::string &base, std::string &target,
                              const struct stat &st);
    void CountDone(std::uint64_t bytes)
    {
        m_state.doneBytes += bytes;
        m_ui.SetProgress(Percent(m_state.doneBytes, m_state.totalBytes));
    }
    // The stream on target must be closed by now. Whether the pass goes on is the caller's choice:
    // Extract continues after an entry that cannot be opened and sets stopEvent after a data or
    // write error.
    void Damaged(const std::string &name, const std::string &target, const std::string &cause)
    {
        std::remove(target.c_str());
        m_ui.Warn(std::string(SfxString(IDS_DATA_READ_ERROR)) + "\n\n" + name + ": " + cause,
                  SfxString(IDS_READ_DATA_ERROR));
        ++m_result.failed;
    }

    CZipReader &m_reader;
    CSfxState &m_state;
    ISfxUi &m_ui;
    CExtractResult &m_result;
    std::vector<unsigned char> m_buffer;
};

// target is in and out: a rename replaces it, and Extract goes on with the new path. Inside the
// switch, continue restarts the loop and so repeats the prompt.
CEntryExtractor::Decision CEntryExtractor::AskAboutExisting(const CZipFileInfo &info, const std::string &base,
                                                            std::string &target, const struct stat &st)
{
    if (m_state.skipExisting) {
        CountDone(info.uncompressedSize);
        ++m_result.skipped;
        return Decision::Leave;
    }
    COverwriteInfo prompt;
    prompt.target = target;
    prompt.archiveSize = info.uncompressedSize;
    prompt.archiveTime = info.time;
    prompt.diskSize = std::uint64_t(st.st_size);
    prompt.diskTime = st.st_mtime;
    for (;;) {
        switch (m_ui.AskOverwrite(prompt)) {
        case EOverwriteAnswer::Overwrite:
            return Decision::Write;
        case EOverwriteAnswer::All:
            m_state.overwriteAll = true;
            return Decision::Write;
        case EOverwriteAnswer::Skip:
            ++m_result.skipped;
            return Decision::Leave;
        case EOverwriteAnswer::None:
            m_state.skipExisting = true;
            CountDone(info.uncompressedSize);
            ++m_result.skipped;
            return Decision::Leave;
        case EOverwriteAnswer::Rename: {
            const std::string original = LastComponent(target);
            const std::optional<std::string> name = m_ui.AskRename(original);
            // No value means the rename was cancelled; an empty string keeps the original name.
            if (!name)
                continue;  // back to the prompt
            target = base + (name->empty() ? original : *name);
            return Decision::Write;
        }
        case EOverwriteAnswer::Terminate:
            if (!m_ui.ConfirmTerminate())
                continue;
            m_state.terminate = true;
            ++m_result.skipped;
            return Decision::Leave;
        }
    }
}

std::string CEntryExtractor::Extract(const std::string &base)
{
    CZipFileInfo info;
    char stored[kNameBufferSize];
    m_reader.GetCurrentEntryInfo(info, stored, sizeof stored);
    std::string name = stored;
    // A 259-byte name still fits with its terminator; from 260 on, stored holds only the
    // beginning, which must not be used as a path.
    if (info.sizeFilename >= kNameBufferSize) {
        m_ui.Warn("The name of an entry is " + std::to_string(info.sizeFilename) +
                      " bytes long; names of 260 bytes or more are not extracted:\n" + name.substr(0, 80) + "...",
                  "Name too long");
        m_result.leftOut.push_back(name.substr(0, 80) + "...");
        ++m_result.failed;
        return name;
    }
    // Archives made on the original platform may separate with backslashes.
    for (char &c : name)
        if (c == '\\')
            c = '/';
    // Runs before any path is built from the name. The refusal is only noted here; ReportLeftOut
    // shows the list at the end of the pass.
    if (IsUnsafeName(name)) {
        m_result.leftOut.push_back(stored);
        ++m_result.failed;
        return stored;
    }

    std::string target = base + name;
    // An empty name has been refused above, so a final '/' comes from the entry and marks a
    // folder, as is usual in ZIP archives.
    const bool isFolder = target.back() == '/';
    struct stat st;
    if (!m_state.overwriteAll && !isFolder && Exists(target, st)) {
        if (AskAboutExisting(info, base, target, st) == Decision::Leave)
            return stored;
    }
    // Comes after the decision, so that a skipped file creates no folders and a renamed one gets
    // those of its new path.
    CreateFolders(target);
    if (isFolder) {
        ++m_result.written;
        return stored;
    }

    std::FILE *out = std::fopen(target.c_str(), "wb");
    if (!out) {
        m_ui.Warn(SfxFormat(IDS_CANNOT_OPEN_FILE, target), SfxString(IDS_FILE_OPEN_ERROR));
        ++m_result.failed;
        return stored;
    }
    try {
        m_reader.OpenCurrentEntry();
    } catch (const std::exception &e) {
        // The entry cannot be read at all; the next one may well be.
        std::fclose(out);
        Damaged(stored, target, e.what());
        return stored;
    }
    std::uint64_t written = 0;
    try {
        // An entry of 100000 bytes is read as 65535 and then 34465. An empty entry skips the loop,
        // yet is still opened and closed, so its CRC is checked too.
        while (written < info.uncompressedSize) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(m_buffer.size(), info.uncompressedSize - written));
            const std::size_t got = m_reader.ReadCurrentEntry(m_buffer.data(), n);
            if (got != n)
                throw CZipException(CZipException::dataError, "", "compressed data ends before the entry's size");
            if (std::fwrite(m_buffer.data(), 1, n, out) != n)
                throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
            written += n;
            CountDone(n);
        }
        m_reader.CloseCurrentEntry();  // the CRC check belongs to this entry
        // Closing flushes the last buffered bytes, so a full disk may show only here. The stream
        // is gone even when fclose fails; out is cleared to keep the handler from closing it
        // twice.
        if (std::fclose(out) != 0) {
            out = nullptr;
            throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
        }
        out = nullptr;
    } catch (const std::exception &e) {
        if (out)
            std::fclose(out);
        // Frees the inflate state. A second error is dropped in favour of the one being reported;
        // after a CRC failure the entry is already closed and the call returns at once.
        try {
            m_reader.CloseCurrentEntry();
        } catch (const std::exception &) {
        }
        Damaged(stored, target, e.what());
        m_state.stopEvent.Set();
        return stored;
    }
    SetWriteTime(target, info.time);
    ++m_result.written;
    return stored;
}

void ReportLeftOut(const CExtractResult &result, ISfxUi &ui)
{
    if (result.leftOut.empty())
        return;
    std::string text = "These entries were not extracted, because their names would place them outside the "
                       "destination folder or are too long:";
    const std::size_t shown = std::min<std::size_t>(result.leftOut.size(), 20);
    for (std::size_t i = 0; i < shown; ++i)
        text += "\n" + result.leftOut[i];
    if (shown < result.leftOut.size())
        text += "\n... and " + std::to_string(result.leftOut.size() - shown) + " more";
    ui.Warn(text, "Entries left out");
}

}  // namespace

CExtractResult RunExtractionPass(const std::string &archive, CSfxState &state, ISfxUi &ui)
{
    CExtractResult result;
    // Signals and counters left by an earlier pass are cleared before the first entry, or an old
    // stop would end this one at once. skipExisting falls back to its preset, which drops an
    // earlier "None" answer.
    state.stopEvent.Reset();
    state.runGate.Set();
    state.doneBytes = 0;
    state.terminate = false;
    state.skipExisting = state.presetSkipExisting;
    if (state.presetOverwriteAll)
        state.overwriteAll = true;
    ui.SetBusy(true);
    state.extracting = true;

    const std::string destination = state.Destination();
    std::string base = destination;
    if (base.empty() || base.back() != '/')
        base += '/';

    {
        CZipReader reader;
        bool finished = false;
        try {
            reader.Open(archive);
            ui.ClearList();
            CEntryExtractor extractor(reader, state, ui, result);
            for (;;) {
                // Pausing works between entries only; one in progress is finished first. As in the
                // listing, a stop must also open the gate.
                state.runGate.Wait();
                // A stop confirmed while the gate was closed starts no new entry.
                if (state.stopEvent.IsSet()) {
                    result.stopped = true;
                    break;
                }
                const std::string stored = extractor.Extract(base);
                if (state.terminate || state.stopEvent.IsSet()) {
                    result.stopped = true;
                    break;
                }
                ui.AddRow(stored);
                if (!reader.GoToNextEntry()) {
                    finished = true;
                    break;
                }
            }
        } catch (const std::exception &e) {
            // The directory itself is damaged past the listing's checks.
            ui.Warn(std::string(SfxString(IDS_DATA_READ_ERROR)) + "\n\n" + e.what(), SfxString(IDS_READ_DATA_ERROR));
            ++result.failed;
            result.stopped = true;
        }
        if (finished)
            result.stopped = false;
        ReportLeftOut(result, ui);
        // A confirmed Terminate opens no folder and leaves closing to the reader's destructor.
        if (!state.terminate) {
            try {
                reader.Close();
            } catch (const std::exception &) {
                // Every entry was closed and checked on its own already.
            }
            if (state.openFolder)
                ui.ShellOpen(destination);
        }
    }

    state.extracting = false;
    ui.SetBusy(false);
    if (state.runSetup)
        ui.ShellOpen(base + state.SetupName());
    return result;
}
