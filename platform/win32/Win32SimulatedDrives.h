// A drive source for tests: folders registered with AddDrive act as drives
// (a removable disk, a CD-ROM, a network share...) with the label, serial
// number, file system and free space given, so that spanned sets, disk
// prompts and drive detection are tested without hardware. A path inside a
// registered folder belongs to that drive (the innermost one when folders
// nest); every other path goes to the fallback source given to the
// constructor, or, without one, to a plain fixed drive "\".
//
//   auto drives = std::make_shared<win32::TSimulatedDriveSource>();
//   drives->AddDrive(dir.inside("a"), win32::DRIVE_REMOVABLE, "PKBACK# 001");
//   auto previous = win32::SetDriveInfoSource(drives);
//   ...                              // the engine sees dir/a as a removable disk
//   drives->AddDrive(dir.inside("a"), win32::DRIVE_REMOVABLE, "PKBACK# 002", 2);
//   ...                              // the next disk was "inserted"
//   auto disk = *drives->Drive(dir.inside("a"));
//   disk.ready = false;              // ... or the drive was emptied
//   drives->SetDrive(dir.inside("a"), disk);
//   win32::SetDriveInfoSource(previous);
//
// All calls may come from any thread. Paths are inside paths as the engine
// passes them; they are compared as given (no links resolved).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/win32/Win32Drives.h"

namespace win32 {

struct TSimulatedDrive {
    std::uint32_t type = DRIVE_REMOVABLE;
    std::string label;
    std::uint32_t serialNumber = 0x1234ABCD;
    std::string fileSystemName = "FAT";
    TDiskFreeSpace freeSpace{1, 512, 2847, 2847}; // an empty 1.44 MB floppy (as kFloppyFreeSpace)
    bool ready = true;                            // false: no disk in the drive (ERROR_NOT_READY)
    bool writeProtected = false;                  // SetVolumeLabel fails with ERROR_WRITE_PROTECT
};

class TSimulatedDriveSource : public TDriveInfoSource {
  public:
    explicit TSimulatedDriveSource(std::shared_ptr<TDriveInfoSource> fallback = nullptr);

    static constexpr TDiskFreeSpace kFloppyFreeSpace{1, 512, 2847, 2847}; // an empty 1.44 MB disk
    static_assert(2847 * 512 == 1457664, "the free bytes of a formatted 1.44 MB floppy");

    // Adds the drive at insideFolder (trailing '\' or not), or replaces its
    // description: that is how a test swaps the disk in a drive.
    void AddDrive(const std::string &insideFolder, std::uint32_t type = DRIVE_REMOVABLE,
                  const std::string &label = "", std::uint32_t serialNumber = 0x1234ABCD,
                  const std::string &fileSystemName = "FAT",
                  TDiskFreeSpace freeSpace = kFloppyFreeSpace);
    // The same with every field of the description (ready, write protection).
    void SetDrive(const std::string &insideFolder, const TSimulatedDrive &drive);
    bool RemoveDrive(const std::string &insideFolder);
    // The drive's current description (a label set through SetVolumeLabel
    // included); nullopt when the folder is not a drive.
    std::optional<TSimulatedDrive> Drive(const std::string &insideFolder) const;
    // Successful SetVolumeLabel calls so far.
    int LabelWrites() const;

    // Free space given in bytes: 512-byte sectors, one sector per cluster.
    static TDiskFreeSpace FreeSpaceOf(std::uint64_t freeBytes, std::uint64_t totalBytes);

    std::string DriveOfPath(const std::string &insidePath) override;
    std::uint32_t GetDriveType(const std::string &root) override;
    bool GetVolumeInformation(const std::string &root, TVolumeInformation &info) override;
    bool GetDiskFreeSpace(const std::string &root, TDiskFreeSpace &space) override;
    bool SetVolumeLabel(const std::string &root, const std::string &label) override;

  private:
    // The registered folder that holds path; empty when none. Lock held.
    std::string Find(const std::string &insidePath) const;

    std::shared_ptr<TDriveInfoSource> fallback_;
    mutable std::mutex mutex_;
    std::map<std::string, TSimulatedDrive> drives_; // by folder, no trailing '\'
    int labelWrites_ = 0;
};

} // namespace win32
