// The disk manager over win32::DriveInfo(): see duvDiskMan.h.
#include "engine/core/duvDiskMan.h"

#include <cstdio>

#include "engine/core/Err_msgs.h"
#include "platform/win32/Win32Drives.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

// Reads a drive's volume data, kind and free space into the manager's fields and offers a retry
// while a query fails. ExamineDrive is the centre: SetDrive without the watch, ChangeDiskLabel, a
// switch of the watch and each timer tick run it, and the getters return what it stored last.
// RetryPrompt words its message from the last system error, so no other platform call belongs
// between a failed query and the prompt. Timer handlers run on the stack of whoever calls Tick or
// Advance, and may stop the watch from there. CheckDrive uses the same query and prompt without a
// manager.
const char *const DriveTypeNames[9] = {
    "Unknown", "None", "Floppy", "Fixed", "Network", "CD-ROM", "RAM", "3\u00BD Floppy",
    "5\u00BC Floppy",
};

namespace {

// The trailing blank is part of the mark: "PKBACK# 003" matches, "PKBACK#003" does not.
const std::string kSpanLabelMark = "PKBACK# ";

std::string UpperAscii(std::string s) {
    // Only ASCII letters: the bytes of UTF-8 sequences stay as they are.
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The volume-information query. There is no critical-error box to suppress
// here, so the query runs as it is; an empty drive fails without a query.
bool ReadVolumeInfo(const std::string &drive, win32::TVolumeInformation &info) {
    if (drive.empty()) {
        // Gives RetryPrompt an error to show, since no system call has set one.
        win32::SetLastError(win32::ERROR_NOT_READY);
        return false;
    }
    return win32::GetVolumeInformation(DriveRoot(drive), info);
}

// "<ROOT>is not accessible.\n\n<system text>" with Retry and Cancel; true for Retry.
bool RetryPrompt(const std::string &drive) {
    // Taken first, because loading the text or showing the box could replace the last error.
    const std::uint32_t err = win32::GetLastError();
    const std::string text = UpperAscii(DriveRoot(drive)) + LoadErrorStr(E_NOTACCESSIBLE) +
                             "\n\n" + win32::SysErrorMessage(err);
    return win32::MessageBox(text, win32::ApplicationTitle(),
                             win32::MB_RETRYCANCEL | win32::MB_ICONERROR) == win32::IDRETRY;
}

// Platform values 0 to 6 equal the enum's ordinals, so a cast is enough. The two sized floppy
// kinds, 7 and 8, never come from here.
TduvDriveType ToDriveType(std::uint32_t v) {
    return v <= win32::DRIVE_RAMDISK ? static_cast<TduvDriveType>(v) : dtUnknown;
}

} // namespace

// ---------------------------------------------------------------------------
// TTimer

void TTimer::SetInterval(std::uint32_t ms) {
    interval_ = ms;
    pending_ = 0;
}

void TTimer::SetEnabled(bool on) {
    enabled_ = on;
    pending_ = 0;
}

void TTimer::Tick() {
    // Cleared before the handler runs, so the next interval counts from this firing.
    pending_ = 0;
    if (enabled_ && OnTimer) OnTimer(Sender);
}

void TTimer::Advance(std::uint32_t ms) {
    if (!enabled_ || interval_ == 0) return;
    // The 64-bit sum cannot wrap. With an interval of 2000, 500 ms pending and 4000 ms passing,
    // the total is 4500: two firings, and 500 stays pending.
    std::uint64_t total = std::uint64_t{pending_} + ms;
    // Checked again after each firing, as the handler may disable the timer or set another
    // interval.
    while (enabled_ && total >= interval_) {
        total -= interval_;
        if (OnTimer) OnTimer(Sender);
    }
    pending_ = enabled_ ? static_cast<std::uint32_t>(total) : 0;
}

// ---------------------------------------------------------------------------

std::string DriveRoot(const std::string &drive) {
    // A root passes unchanged, so applying this twice does no harm: "C:" and "C:\" both give
    // "C:\".
    if (drive.empty() || drive.back() == '\\') return drive;
    return drive + '\\';
}

TDiskManager::TDiskManager() = default;
TDiskManager::~TDiskManager() = default;

void TDiskManager::SetDrive(const std::string &drive) {
    drive_ = drive;
    if (!checkSNChange_) {
        if (ExamineDrive()) SetCheckSNChange(false);
    } else {
        // The watch's next tick refreshes the figures of the new drive.
        SetCheckSNChange(true);
    }
    if (ready_ && OnChangeDrive) OnChangeDrive(this);
}

bool TDiskManager::ExamineDrive() {
    win32::TVolumeInformation info;
    while (!ReadVolumeInfo(drive_, info)) {
        if (!RetryPrompt(drive_)) {
            // After Cancel only the ready flag changes; label, serial number and the other figures
            // remain from the last successful read.
            ready_ = false;
            return false;
        }
    }
    volumeLabel_ = info.label;
    zipDiskNumber_ = ZipDiskLabelToNum(info.label);
    // Eight digits and the terminator: serial number 0x1A2B becomes "00001A2B".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(info.serialNumber));
    serialNumberText_ = hex;
    serialNumber_ = info.serialNumber;
    maxComponentLength_ = info.maxComponentLength;
    fileSystemName_ = info.fileSystemName;

    // Must be set before GetFloppyInfo, which refuses to work unless driveType_ is dtFloppy.
    driveType_ = ToDriveType(GetDriveType(drive_));
    if (driveType_ == dtFloppy) {
        GetFloppyInfo(drive_);   // a cancelled free-space read only ends that read
        driveTypeName_ = DriveTypeNames[floppySize_];
    } else {
        while (!GetDiscFreeSpace(drive_, freeSpace_)) {
            if (!RetryPrompt(drive_)) {
                // The volume was read: the drive counts as ready, the rest stays.
                ready_ = true;
                return true;
            }
        }
        driveTypeName_ = DriveTypeNames[driveType_];
    }
    fileSystemFlags_ = info.fileSystemFlags;
    ready_ = true;
    return true;
}

std::uint32_t TDiskManager::GetDriveType(const std::string &drive) const {
    if (drive.empty()) return win32::DRIVE_NO_ROOT_DIR;
    return win32::GetDriveType(DriveRoot(drive));
}

bool TDiskManager::GetDiscFreeSpace(const std::string &drive, TDiscFreeSpace &space) const {
    if (GetDriveType(drive) == win32::DRIVE_REMOTE) return true;
    // Cleared before the query, so a failure leaves zeros rather than the figures of another
    // drive.
    space = TDiscFreeSpace{};
    if (drive.empty()) return false;
    win32::TDiskFreeSpace s;
    if (!win32::GetDiskFreeSpace(DriveRoot(drive), s)) return false;
    space.SectorsPerCluster = s.sectorsPerCluster;
    space.BytesPerSector = s.bytesPerSector;
    space.FreeClusters = s.freeClusters;
    space.TotalClusters = s.totalClusters;
    // With 8 sectors of 512 bytes a cluster has 4096 bytes, so 1000 free clusters give 4,096,000
    // free bytes.
    const std::int64_t cluster = space.SectorsPerCluster * space.BytesPerSector;
    space.TotalBytes = cluster * space.TotalClusters;
    space.FreeBytes = cluster * space.FreeClusters;
    return true;
}

bool TDiskManager::GetFloppyInfo(const std::string &drive) {
    // Tests the kind found by the last examination, not that of the drive passed in.
    if (driveType_ != dtFloppy) return false;
    floppySize_ = FloppyDriveSize(drive);
    while (!GetDiscFreeSpace(drive, freeSpace_))
        if (!RetryPrompt(drive)) return false;
    return true;
}

TduvDriveType TDiskManager::FloppyDriveSize(const std::string &) const {
    // The drive kind came from a BIOS call of one old system; nothing like it exists here.
    return dtUnknown;
}

std::int32_t TDiskManager::ZipDiskLabelToNum(const std::string &label) {
    // The last mark in the label counts, and everything after it must be digits: "PKBACK# 012"
    // gives 12, "PKBACK# 12a" gives 0.
    const std::size_t at = label.rfind(kSpanLabelMark);
    if (at == std::string::npos) return 0;
    const std::string rest = label.substr(at + kSpanLabelMark.size());
    // An empty or oversized number is no disk number (it must not throw).
    if (rest.empty() || !IsNumeric(rest)) return 0;
    std::int64_t n = 0;
    for (char c : rest) {
        n = n * 10 + (c - '0');
        // Checked after every digit, so n never nears the 64-bit limit however long the number is.
        if (n > INT32_MAX) return 0;
    }
    return static_cast<std::int32_t>(n);
}

std::int32_t TDiskManager::ZipDiskLabelToVolNum() const {
    const std::int32_t n = ZipDiskLabelToNum(volumeLabel_);
    // Turns "no disk number" into -1; a label numbered 000 counts as none too.
    return n == 0 ? -1 : n;
}

bool TDiskManager::ChangeDiskLabel(const std::string &label) {
    // An unchanged label is not written again, but the drive is still examined below.
    if (label != volumeLabel_ && !win32::SetVolumeLabel(DriveRoot(drive_), label)) return false;
    ExamineDrive();
    // Reports the label write only; a cancelled examination shows in Ready instead.
    return true;
}

std::string TDiskManager::FormatVolumeSerialNumber(std::uint32_t n) {
    char buf[24];
    // The halves are not zero-padded: 0x12340056 gives "1234-56", unlike the eight digits of
    // SerialNumberText.
    std::snprintf(buf, sizeof buf, "%X-%X", static_cast<unsigned>(n >> 16),
                  static_cast<unsigned>(n & 0xFFFFu));
    return buf;
}

// ---------------------------------------------------------------------------
// The serial-number watch

// The timer object is kept once made and only disabled when the watch stops:
// a handler of OnSerialNumberChange may stop the watch from inside a tick.
void TDiskManager::StartTimer(std::int32_t ms) {
    if (!timer_) {
        timer_ = std::make_unique<TTimer>();
        timer_->Sender = this;
        timer_->OnTimer = [this](TObject *sender) { DriveStateChecker(sender); };
    }
    // Setting the interval and enabling both drop pending time, so the first tick comes a full
    // period from now.
    timer_->SetInterval(static_cast<std::uint32_t>(ms));
    timer_->SetEnabled(true);
}

void TDiskManager::StopTimer() {
    if (timer_) timer_->SetEnabled(false);
}

void TDiskManager::SetCheckSNChange(bool on) {
    if (on == checkSNChange_) {
        ready_ = true;
        return;
    }
    if (on) {
        // The flag stays false unless the drive can be read, the period is positive and the medium
        // is a removable one or a CD-ROM.
        checkSNChange_ = false;
        if (ExamineDrive() && checkPeriod_ > 0 &&
            (driveType_ == dtFloppy || driveType_ == dtCDROM)) {
            // The baseline is stored before the timer starts, so the first tick does not report
            // the present disk as a change.
            lastSerialNumberText_ = serialNumberText_;
            StartTimer(checkPeriod_);
            checkSNChange_ = true;
        }
    } else {
        checkSNChange_ = false;
        if (ExamineDrive()) StopTimer();
    }
}

void TDiskManager::SetCheckPeriod(std::int32_t ms) {
    if (ms != checkPeriod_) {
        StopTimer();
        // A period of 0 or less halts the timer but leaves the watch flag set, so a later positive
        // period starts it again.
        if (checkSNChange_ && ms > 0) StartTimer(ms);
    }
    checkPeriod_ = ms;
}

void TDiskManager::DriveStateChecker(TObject *) {
    // A cancelled read keeps the old baseline: the same disk put back raises no event, a different
    // one does.
    if (ExamineDrive() && serialNumberText_ != lastSerialNumberText_) {
        // Updated before the event, so a further tick from inside the handler does not report the
        // same disk twice.
        lastSerialNumberText_ = serialNumberText_;
        if (OnSerialNumberChange) OnSerialNumberChange(this);
    }
}

// ---------------------------------------------------------------------------

bool CheckDrive(const std::string &path) {
    std::string drive;
    // "C:\a.zip" is checked as "C:", while a bare "C:" is too short and answers true without a
    // query.
    if (path.size() >= 3 && path[1] == ':') {
        drive = path.substr(0, 2);
    } else if (!path.empty() && path[0] == '\\' && !IsUncPath(path)) {
        drive = win32::DriveOfPath(path);
    } else {
        return true;
    }
    win32::TVolumeInformation info;
    while (!ReadVolumeInfo(drive, info))
        if (!RetryPrompt(drive)) return false;
    return true;
}
