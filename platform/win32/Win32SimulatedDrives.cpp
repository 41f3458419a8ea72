// The simulated drive source of the tests (see the header for its use).
//
// It is deliberately plain: a map from folder to description, read and
// changed under one lock, with no file-system access except the current
// folder for relative paths, so that a test controls every answer.
#include "platform/win32/Win32SimulatedDrives.h"

#include <algorithm>

#include "platform/win32/Win32Files.h"

namespace win32 {

namespace {

// Gives keys and queries one form, so that they can be compared as text. With the current folder
// "\work", "a\" becomes "\work\a"; the root stays "\", and an empty path stays empty.
std::string Normalize(const std::string &insidePath) {
    std::string p = insidePath;
    if (!p.empty() && p[0] != '\\')
        p = GetCurrentDir() + (GetCurrentDir() == "\\" ? "" : "\\") + p;
    while (p.size() > 1 && p.back() == '\\')
        p.pop_back();
    return p;
}

// The character after the prefix must be a separator: "\a" holds "\a" and "\a\b" but not "\ab".
// The root needs its own case because its separator is already part of the prefix.
bool Holds(const std::string &folder, const std::string &path) {
    if (folder == "\\")
        return !path.empty() && path[0] == '\\';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '\\');
}

// The fixed drive "\" that answers for unregistered paths without a fallback.
constexpr std::uint64_t kFixedFree = 1ull << 30, kFixedTotal = 4ull << 30;

} // namespace

TSimulatedDriveSource::TSimulatedDriveSource(std::shared_ptr<TDriveInfoSource> fallback)
    : fallback_(std::move(fallback)) {}

void TSimulatedDriveSource::AddDrive(const std::string &insideFolder, std::uint32_t type,
                                     const std::string &label, std::uint32_t serialNumber,
                                     const std::string &fileSystemName, TDiskFreeSpace freeSpace) {
    // Starts from the default description, so replacing a drive this way also makes it ready and
    // writable again.
    TSimulatedDrive drive;
    drive.type = type;
    drive.label = label;
    drive.serialNumber = serialNumber;
    drive.fileSystemName = fileSystemName;
    drive.freeSpace = freeSpace;
    SetDrive(insideFolder, drive);
}

void TSimulatedDriveSource::SetDrive(const std::string &insideFolder,
                                     const TSimulatedDrive &drive) {
    std::lock_guard<std::mutex> lock(mutex_);
    drives_[Normalize(insideFolder)] = drive;
}

// Paths below the removed folder then belong to an enclosing registered folder if there is one,
// else to the fallback. False means nothing was registered under exactly this folder.
bool TSimulatedDriveSource::RemoveDrive(const std::string &insideFolder) {
    std::lock_guard<std::mutex> lock(mutex_);
    return drives_.erase(Normalize(insideFolder)) > 0;
}

std::optional<TSimulatedDrive> TSimulatedDriveSource::Drive(const std::string &insideFolder) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = drives_.find(Normalize(insideFolder));
    if (it == drives_.end())
        return std::nullopt;
    // The caller gets a copy; changes to it take effect only when passed back through SetDrive.
    return it->second;
}

int TSimulatedDriveSource::LabelWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return labelWrites_;
}

TDiskFreeSpace TSimulatedDriveSource::FreeSpaceOf(std::uint64_t freeBytes,
                                                  std::uint64_t totalBytes) {
    const auto sectors = [](std::uint64_t bytes) {
        // Rounds down to whole sectors, so 1000 bytes count as 1. The cap keeps sizes of 2 TiB and
        // more from wrapping to a small number in 32 bits.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / 512, 0xFFFFFFFFu));
    };
    return TDiskFreeSpace{1, 512, sectors(freeBytes), sectors(totalBytes)};
}

std::string TSimulatedDriveSource::Find(const std::string &insidePath) const {
    if (insidePath.empty())
        return {};
    const std::string path = Normalize(insidePath);
    std::string best;
    // The longest match wins: with "\a" and "\a\b" registered, "\a\b\c" belongs to "\a\b". All
    // matches are prefixes of the same path, so no two have the same length.
    for (const auto &[folder, drive] : drives_)
        if (Holds(folder, path) && folder.size() > best.size())
            best = folder;
    return best;
}

std::string TSimulatedDriveSource::DriveOfPath(const std::string &insidePath) {
    {
        // The inner block frees the lock before the fallback is called, so a slow fallback does
        // not hold up other threads. The mutex is not recursive, which is why Find relies on its
        // caller's lock. The other queries follow the same pattern.
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string folder = Find(insidePath);
        if (!folder.empty())
            return folder;
    }
    return fallback_ ? fallback_->DriveOfPath(insidePath) : "\\";
}

std::uint32_t TSimulatedDriveSource::GetDriveType(const std::string &root) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string folder = Find(root);
        // `ready` is not looked at: a drive without a disk still reports its type, while the
        // volume and free space queries fail.
        if (!folder.empty())
            return drives_.at(folder).type;
    }
    if (fallback_)
        return fallback_->GetDriveType(root);
    return root.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
}

bool TSimulatedDriveSource::GetVolumeInformation(const std::string &root,
                                                 TVolumeInformation &info) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string folder = Find(root);
        if (!folder.empty()) {
            // at() cannot throw here: Find returned a key of this map, and the lock has been held
            // since.
            const TSimulatedDrive &d = drives_.at(folder);
            if (!d.ready) {
                SetLastError(ERROR_NOT_READY);
                return false;
            }
            // Clears whatever the caller's structure held, so no field of an earlier query
            // survives. On the not-ready path above, `info` stays untouched.
            info = TVolumeInformation{};
            info.label = d.label;
            info.serialNumber = d.serialNumber;
            info.fileSystemName = d.fileSystemName;
            // These flags are the same for every registered drive, whatever its fileSystemName;
            // none reports case-sensitive search, unlike the plain drive below.
            info.fileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
            return true;
        }
    }
    if (fallback_)
        return fallback_->GetVolumeInformation(root, info);
    if (root.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    info = TVolumeInformation{};
    info.fileSystemName = "ext4";
    info.fileSystemFlags =
        FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return true;
}

bool TSimulatedDriveSource::GetDiskFreeSpace(const std::string &root, TDiskFreeSpace &space) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string folder = Find(root);
        if (!folder.empty()) {
            const TSimulatedDrive &d = drives_.at(folder);
            if (!d.ready) {
                SetLastError(ERROR_NOT_READY);
                return false;
            }
            space = d.freeSpace;
            return true;
        }
    }
    if (fallback_)
        return fallback_->GetDiskFreeSpace(root, space);
    if (root.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // 1 GiB free of 4 GiB becomes 2097152 of 8388608 sectors.
    space = FreeSpaceOf(kFixedFree, kFixedTotal);
    return true;
}

bool TSimulatedDriveSource::SetVolumeLabel(const std::string &root, const std::string &label) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string folder = Find(root);
        if (!folder.empty()) {
            TSimulatedDrive &d = drives_.at(folder);
            // Readiness is tested first, so an empty drive that is also write-protected reports
            // ERROR_NOT_READY.
            if (!d.ready) {
                SetLastError(ERROR_NOT_READY);
                return false;
            }
            // A CD-ROM refuses labels even when writeProtected is false.
            if (d.writeProtected || d.type == DRIVE_CDROM) {
                SetLastError(ERROR_WRITE_PROTECT);
                return false;
            }
            d.label = label;
            // Counts only labels stored in registered drives; refused calls and those passed to
            // the fallback leave it alone.
            ++labelWrites_;
            return true;
        }
    }
    if (fallback_)
        return fallback_->SetVolumeLabel(root, label);
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

} // namespace win32
