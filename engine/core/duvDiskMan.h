// The disk manager: examines one drive (label and the spanned-set disk number
// written in it, serial number, file system, drive kind, free space) for the
// archive components, and CheckDrive, which makes sure a drive can be read.
//
// On this platform a drive is the mount point that holds a path, in inside
// form ("\" or "\media\ann\STICK"); its root is the drive with one trailing
// '\'. Every query goes through win32::DriveInfo(), so tests replace the
// source to simulate removable disks. An unreadable drive raises the retry
// prompt through win32::MessageBox; nothing here throws.
//
// The serial-number watch uses TTimer, a timer without a thread: whoever owns
// the message loop (or a test) drives it with Tick or Advance, so the engine
// stays free of locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/duvGbls.h"

// A timer of the engine, driven by its owner: Tick fires the handler at once,
// Advance lets time pass and fires once per elapsed interval.
class TTimer {
public:
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    void Tick();
    void Advance(std::uint32_t ms);

    TNotifyEvent OnTimer;
    TObject *Sender = nullptr;

private:
    std::uint32_t interval_ = 1000;
    std::uint32_t pending_ = 0;   // milliseconds since the last firing
    bool enabled_ = false;
};

// Free-space figures. The byte totals are 64-bit: disks above 2 GB would
// overflow the 32-bit products, and the writer only compares them.
struct TDiscFreeSpace {
    std::int64_t SectorsPerCluster = 0;
    std::int64_t BytesPerSector = 0;
    std::int64_t FreeClusters = 0;
    std::int64_t TotalClusters = 0;
    std::int64_t TotalBytes = 0;   // bytes per cluster x total clusters
    std::int64_t FreeBytes = 0;    // bytes per cluster x free clusters
};

// Display names of TduvDriveType by ordinal ("Unknown" ... "5¼ Floppy", UTF-8).
extern const char *const DriveTypeNames[9];
static_assert(dtFloppy5 == 8, "DriveTypeNames has one text per TduvDriveType");

// The drive's root: the drive with one trailing '\'; empty for an empty drive.
std::string DriveRoot(const std::string &drive);

class TDiskManager : public TObject {
public:
    TDiskManager();
    ~TDiskManager() override;
    TDiskManager(const TDiskManager &) = delete;
    TDiskManager &operator=(const TDiskManager &) = delete;

    const std::string &Drive() const { return drive_; }
    // Stores the drive and examines it (see CheckSNChange); fires OnChangeDrive when Ready.
    void SetDrive(const std::string &drive);

    std::int32_t CheckPeriod() const { return checkPeriod_; }
    void SetCheckPeriod(std::int32_t ms);
    bool CheckSNChange() const { return checkSNChange_; }
    void SetCheckSNChange(bool on);

    const std::string &VolumeLabel() const { return volumeLabel_; }
    std::int32_t ZipDiskNumber() const { return zipDiskNumber_; }
    const std::string &SerialNumberText() const { return serialNumberText_; }
    const std::string &LastSerialNumberText() const { return lastSerialNumberText_; }
    std::uint32_t SerialNumber() const { return serialNumber_; }
    std::uint32_t MaxComponentLength() const { return maxComponentLength_; }
    std::uint32_t FileSystemFlags() const { return fileSystemFlags_; }
    const std::string &FileSystemName() const { return fileSystemName_; }
    TduvDriveType DriveType() const { return driveType_; }
    TduvDriveType FloppySize() const { return floppySize_; }
    const std::string &DriveTypeName() const { return driveTypeName_; }
    const TDiscFreeSpace &FreeSpace() const { return freeSpace_; }
    bool Ready() const { return ready_; }

    TNotifyEvent OnChangeDrive;
    TNotifyEvent OnSerialNumberChange;

    // Fills the whole state for Drive; the answer is the new Ready.
    bool ExamineDrive();
    // The platform's drive-type value (0..6) of the drive's root; 1 for an empty drive.
    std::uint32_t GetDriveType(const std::string &drive) const;
    // A network drive answers true and keeps the record; otherwise the record is
    // cleared and filled, and the answer is whether the query succeeded.
    bool GetDiscFreeSpace(const std::string &drive, TDiscFreeSpace &space) const;
    // Only for a removable drive: FloppySize, then the free space with the retry prompt.
    bool GetFloppyInfo(const std::string &drive);
    // No BIOS call exists here, so the kind of a removable drive is never known.
    TduvDriveType FloppyDriveSize(const std::string &drive) const;
    static std::int32_t ZipDiskLabelToNum(const std::string &label);
    std::int32_t ZipDiskLabelToVolNum() const;
    bool ChangeDiskLabel(const std::string &label);
    static std::string FormatVolumeSerialNumber(std::uint32_t n);
    // The watch's timer handler.
    void DriveStateChecker(TObject *Sender);
    // The watch's timer while it runs (null otherwise).
    TTimer *Timer() const { return timer_ && timer_->Enabled() ? timer_.get() : nullptr; }

private:
    void StartTimer(std::int32_t ms);
    void StopTimer();

    std::string drive_;
    std::int32_t checkPeriod_ = 2000;
    bool checkSNChange_ = false;
    std::string volumeLabel_;
    std::int32_t zipDiskNumber_ = 0;
    std::string serialNumberText_;
    std::string lastSerialNumberText_;
    std::uint32_t serialNumber_ = 0;
    std::uint32_t maxComponentLength_ = 0;
    std::uint32_t fileSystemFlags_ = 0;
    std::string fileSystemName_;
    TduvDriveType driveType_ = dtUnknown;
    TduvDriveType floppySize_ = dtUnknown;
    std::string driveTypeName_;
    TDiscFreeSpace freeSpace_;
    bool ready_ = false;
    std::unique_ptr<TTimer> timer_;
};

// Makes sure the drive of an absolute path can be read, repeating the retry
// prompt while it cannot; false only when the user chose Cancel. Relative and
// network ("\\server") paths answer true at once.
bool CheckDrive(const std::string &path);
