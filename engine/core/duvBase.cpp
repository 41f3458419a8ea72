// TZipCommon: creation with its defaults, the elapsed-time stopwatch, the
// attribute filter, cancel and progress, and the file patterns (FileSpec).
#include "engine/core/duvBase.h"

#include <chrono>

#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Hooks.h"

// ---------------------------------------------------------------------------
// TduvTimer

namespace {

// Milliseconds from a monotonic clock, never 0: a start tick of 0 means "not running".
std::uint64_t TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
               duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
           1;
}

} // namespace

// Restarting a running watch discards the earlier measurement and any pending suspension.
void TduvTimer::Start() {
    elapsed_ = 0;
    suspendTick_ = 0;
    start_ = TickCount();
}

void TduvTimer::Stop() {
    if (!Running()) return;
    // Must come before the subtraction, because it moves start_ past a suspension still open.
    Resume();   // time spent suspended does not count
    elapsed_ = static_cast<float>(TickCount() - start_) / 1000.0f;
    start_ = 0;
}

void TduvTimer::Suspend() {
    // A second Suspend keeps the first tick, so the whole pause is counted. Suspensions do not
    // nest: one Resume ends them.
    if (Running() && suspendTick_ == 0) suspendTick_ = TickCount();
}

void TduvTimer::Resume() {
    if (!Running() || suspendTick_ == 0) return;
    // Shifting the start hides the pause. With a start at 1000, a pause from 3000 to 5000 moves it
    // to 3000, and stopping at 6000 gives 3.0 seconds.
    start_ += TickCount() - suspendTick_;
    suspendTick_ = 0;
}

// ---------------------------------------------------------------------------
// TduvFileAttr

TduvFileAttr::TduvFileAttr() { Recalculate(); }

// Each setter passes the negated value, so FlagChanged knows whether a flag was switched off.
void TduvFileAttr::SetArchive(bool v) { archive_ = v; FlagChanged(!v); }
void TduvFileAttr::SetHidden(bool v) { hidden_ = v; FlagChanged(!v); }
void TduvFileAttr::SetReadOnly(bool v) { readOnly_ = v; FlagChanged(!v); }
void TduvFileAttr::SetSysFile(bool v) { sysFile_ = v; FlagChanged(!v); }
void TduvFileAttr::SetVolumeID(bool v) { volumeID_ = v; FlagChanged(!v); }
void TduvFileAttr::SetDirectory(bool v) { directory_ = v; FlagChanged(!v); }
void TduvFileAttr::SetZeroAttr(bool v) { zeroAttr_ = v; FlagChanged(!v); }

void TduvFileAttr::SetAnyFile(bool v) {
    anyFile_ = v;
    Recalculate();
}

// Keeps anyFile_ in step with the single flags. Clearing the last flag counts as no filter, so
// Recalculate then switches every one of them back on. Volume ID is not needed for "all", but it
// is switched on with the rest.
void TduvFileAttr::FlagChanged(bool cleared) {
    const bool all = archive_ && hidden_ && readOnly_ && sysFile_ && compressed_ && directory_ &&
                     zeroAttr_;
    const bool none = !archive_ && !hidden_ && !readOnly_ && !sysFile_ && !directory_ &&
                      !volumeID_ && !zeroAttr_;
    if (all || none)
        anyFile_ = true;
    else if (cleared)
        anyFile_ = false;
    Recalculate();
}

void TduvFileAttr::Recalculate() {
    if (anyFile_) {
        // 63 is the sum of the six attribute bits 1, 2, 4, 8, 16 and 32. The zero-attribute flag
        // has no bit in the mask.
        fileAttr_ = 63;
        archive_ = hidden_ = readOnly_ = sysFile_ = directory_ = volumeID_ = true;
        zeroAttr_ = true;
    } else {
        fileAttr_ = (archive_ ? 32 : 0) + (hidden_ ? 2 : 0) + (readOnly_ ? 1 : 0) +
                    (sysFile_ ? 4 : 0) + (directory_ ? 16 : 0) + (volumeID_ ? 8 : 0);
    }
    compressed_ = true;
    temporary_ = false;
}

void TduvFileAttr::SetAttribute(std::int32_t value) {
    // Zero, all six bits or bit 0x80 select any file. Other values become single flags: 33 sets
    // archive (32) and read-only (1).
    if (value == 0 || (value & 63) == 63 || (value & 0x80) != 0) {
        SetAnyFile(true);
        return;
    }
    // The fields are written directly because the setters could pass through a state with no flag
    // set, which FlagChanged turns into "any file".
    archive_ = (value & 32) != 0;
    hidden_ = (value & 2) != 0;
    readOnly_ = (value & 1) != 0;
    sysFile_ = (value & 4) != 0;
    directory_ = (value & 16) != 0;
    volumeID_ = (value & 8) != 0;
    anyFile_ = false;
    Recalculate();
}

void TduvFileAttr::Assign(const TduvFileAttr &other) {
    archive_ = other.archive_;
    hidden_ = other.hidden_;
    readOnly_ = other.readOnly_;
    sysFile_ = other.sysFile_;
    compressed_ = other.compressed_;
    volumeID_ = other.volumeID_;
    directory_ = other.directory_;
    temporary_ = other.temporary_;
    anyFile_ = other.anyFile_;
    zeroAttr_ = other.zeroAttr_;
    fileAttr_ = other.fileAttr_;
}

// ---------------------------------------------------------------------------
// TZipCommon: creation

TZipCommon::TZipCommon() {
    FileAttribute.SetZeroAttr(true);
    FileAttribute.SetAnyFile(true);
    // Must follow SetAnyFile(true), which switches directories on. Clearing the flag also drops
    // anyFile_ and leaves the mask at 63 - 16 = 47.
    FileAttribute.SetDirectory(false);   // writers add folders only when asked
    tempDir_ = win32::GetTempPath();
    ProgressRoutine = [this](std::uint8_t byFile, std::uint8_t byArchive) {
        RetProgress(byFile, byArchive);
    };
}

TZipCommon::~TZipCommon() = default;

// ---------------------------------------------------------------------------
// Cancel and progress

void TZipCommon::RetProgress(std::uint8_t byFile, std::uint8_t byArchive) {
    win32::ProcessMessages();
    if (OnProgress) OnProgress(this, byFile, byArchive);
}

void TZipCommon::doBranchProgress(std::uint64_t done, std::uint64_t total,
                                  std::uint64_t archiveTotal) {
    ProgressByFile = CalcProgress(done, total);
    // BytesToProcess counts down, so with 1000 in total and 250 left, 750 are done. The comparison
    // keeps the unsigned subtraction from wrapping when more is left than the total.
    const std::uint64_t archiveDone =
        BytesToProcess < archiveTotal ? archiveTotal - BytesToProcess : 0;
    ProgressByArchive = CalcProgress(archiveDone, archiveTotal);
    if (ProgressRoutine) ProgressRoutine(ProgressByFile, ProgressByArchive);
}

// ---------------------------------------------------------------------------
// File patterns (FileSpec, ExcludeSpec)

bool TZipCommon::CheckWildcard(const std::string &name) {
    // An empty FileSpec selects nothing, not everything.
    if (name.empty() || FileSpec.Empty()) return false;
    bool matched = false;
    // One matching pattern is enough; "*.*" takes every name, even one without a dot.
    for (std::size_t i = 0; i < FileSpec.Count() && !matched; ++i)
        matched = FileSpec[i] == "*.*" || WildCard(name, FileSpec[i]);
    if (!matched) return false;
    // Exclusions are tested last and win over any match in FileSpec.
    for (std::size_t i = 0; i < ExcludeSpec.Count(); ++i)
        if (ExcludeSpec[i] == "*.*" || WildCard(name, ExcludeSpec[i])) return false;
    return true;
}

bool TZipCommon::IsWildCard(const TStringList &list) {
    // True only for a single pattern containing '*'; a '?' does not count, nor does a list of
    // several patterns.
    return list.Count() == 1 && list[0].find('*') != std::string::npos;
}

bool TZipCommon::FileInExcludeList(const std::string &name, const std::string &defaultDir) {
    for (std::size_t i = 0; i < ExcludeSpec.Count(); ++i) {
        std::string spec;
        // Each exclusion is formatted with BaseDir and defaultDir before the comparison, so name
        // should be in that same form. CheckWildcard, by contrast, compares the patterns as
        // written.
        FormatFilename(ExcludeSpec[i], BaseDir, spec, defaultDir);
        if (WildCard(name, spec)) return true;
    }
    return false;
}
