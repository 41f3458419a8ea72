// Drive information. Here a "drive" is the mount point that holds a path, in
// inside form without a trailing '\' ("\" for the root file system,
// "\media\ann\USBSTICK" for a stick). The default source reads the mount
// table (/proc/self/mountinfo), /sys/block/*/removable, /dev/disk/by-label and
// by-uuid and statvfs; tests install a source of their own to simulate
// removable disks with labels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace win32 {

// GetDriveType results with their Windows values.
enum : std::uint32_t {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// File-system flags of TVolumeInformation, with their Windows values.
enum : std::uint32_t {
    FILE_CASE_SENSITIVE_SEARCH = 0x1,
    FILE_CASE_PRESERVED_NAMES = 0x2,
    FILE_UNICODE_ON_DISK = 0x4,
    FILE_READ_ONLY_VOLUME = 0x80000,
};

struct TVolumeInformation {
    std::string label;
    std::uint32_t serialNumber = 0;
    std::uint32_t maxComponentLength = 255;
    std::uint32_t fileSystemFlags = 0;
    std::string fileSystemName; // "ext4", "vfat", ...
};

struct TDiskFreeSpace {
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t bytesPerSector = 0;
    std::uint32_t freeClusters = 0;  // clamped to 32 bits
    std::uint32_t totalClusters = 0; // clamped to 32 bits
};

// The system's source: the mount that holds a path is its drive. Drive type:
// a removable block device -> DRIVE_REMOVABLE; nfs, cifs, smb3, sshfs ->
// DRIVE_REMOTE; iso9660, udf or an sr* device -> DRIVE_CDROM; tmpfs, ramfs ->
// DRIVE_RAMDISK; a root that does not exist (or an empty one) ->
// DRIVE_NO_ROOT_DIR; else DRIVE_FIXED. A root that is not a mount point
// answers for the mount that holds it. The label comes from /dev/disk/by-label
// (empty when none), the serial number from the low 32 bits of the UUID in
// /dev/disk/by-uuid ("ABCD-1234" -> 0xABCD1234), else from statvfs f_fsid; free
// space from statvfs in 512-byte sectors (bytes available to unprivileged
// users). SetVolumeLabel fails with ERROR_NOT_SUPPORTED: relabelling a real
// device needs tools run as root, which a program must not do behind the
// user's back.
class TDriveInfoSource {
  public:
    virtual ~TDriveInfoSource() = default;
    // The drive (mount point, inside form) that holds the path.
    virtual std::string DriveOfPath(const std::string &insidePath) = 0;
    // root: a drive with or without a trailing '\'.
    virtual std::uint32_t GetDriveType(const std::string &root) = 0;
    virtual bool GetVolumeInformation(const std::string &root, TVolumeInformation &info) = 0;
    virtual bool GetDiskFreeSpace(const std::string &root, TDiskFreeSpace &space) = 0;
    virtual bool SetVolumeLabel(const std::string &root, const std::string &label) = 0;
};

// The source in use (the system's unless replaced). Replacing returns the old
// one; replacing with null puts the system's source back. The reference of
// DriveInfo() stays valid while the source is installed (the forwarders below
// keep their source alive for the length of the call).
TDriveInfoSource &DriveInfo();
std::shared_ptr<TDriveInfoSource> SetDriveInfoSource(std::shared_ptr<TDriveInfoSource> source);
std::shared_ptr<TDriveInfoSource> SystemDriveInfoSource();

// Convenience forwarders to DriveInfo().
std::string DriveOfPath(const std::string &insidePath);
std::uint32_t GetDriveType(const std::string &root);
bool GetVolumeInformation(const std::string &root, TVolumeInformation &info);
bool GetDiskFreeSpace(const std::string &root, TDiskFreeSpace &space);
bool SetVolumeLabel(const std::string &root, const std::string &label);

} // namespace win32
