// Drive information from the mount table, sysfs, udev's /dev/disk links and
// statvfs, and the replaceable source the engine asks.
//
// A "drive" is the mount point that holds a path: the closest thing here to a
// drive letter, and the unit a removable disk is swapped in. The mount table
// is read on every question, because disks come and go while a spanned set is
// written. Nothing here runs a program or writes to a device. The source is a
// shared_ptr swapped under a lock, so a test may install a simulated one
// while the forwarders keep the source they started with alive.
#include "platform/win32/Win32Drives.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Internal.h"

namespace win32 {

namespace detail {

namespace {

// Answers -1 for a character that is no hex digit, so callers test for >= 0 before they use the
// value.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Runs of spaces count as one separator, so no field is ever empty. Lines are split before they
// are unescaped: a space inside a mount point is still written as "\040" here and cannot cut the
// field in two.
std::vector<std::string> SplitSpaces(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Whether mount point mp holds path (both absolute, without trailing '/').
bool Holds(const std::string &mp, const std::string &path) {
    // The root needs its own case: for "/home" the character after the prefix "/" is 'h', not the
    // '/' the test below asks for.
    if (mp == "/")
        return true;
    // The prefix must end at a component boundary: "/mnt/a" holds "/mnt/a" and "/mnt/a/x", but not
    // "/mnt/ab".
    return path.compare(0, mp.size(), mp) == 0 &&
           (path.size() == mp.size() || path[mp.size()] == '/');
}

} // namespace

// Turns a backslash and three octal digits back into one byte and copies everything else as it
// stands, including a backslash that starts no full escape.
std::string UnescapeMountField(const std::string &field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: "\377" gives 3 * 64 + 7 * 8 +
        // 7 = 255.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            // Three here and one from the loop step over the four characters of the escape.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The same idea for udev's hex form: "MY\x20DISK" becomes "MY DISK", since 2 * 16 + 0 = 32 is a
// space.
std::string UnescapeUdevName(const std::string &name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
            out += static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Lines that do not parse are left out rather than failing the whole table. The order of the lines
// is kept, because MountOfPath relies on it.
std::vector<TMountEntry> ParseMountInfo(const std::string &text) {
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw"
    std::vector<TMountEntry> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::vector<std::string> f = SplitSpaces(text.substr(start, end - start));
        // Moved on before any continue below, or a skipped line would be read again forever.
        start = end + 1;
        // In the sample above "master:1" is field 6 and the dash field 7, which puts the file
        // system at 8 and the source at 9. With no optional fields the dash itself is field 6.
        std::size_t dash = 6; // optional fields end with a lone "-"
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        if (f.size() < 5 || dash + 2 >= f.size())
            continue;
        TMountEntry m;
        const std::size_t colon = f[2].find(':');
        if (colon == std::string::npos)
            continue;
        // std::stoul throws when there are no digits or the number is too large; such a line is
        // skipped.
        try {
            m.major = static_cast<unsigned>(std::stoul(f[2].substr(0, colon)));
            m.minor = static_cast<unsigned>(std::stoul(f[2].substr(colon + 1)));
        } catch (const std::exception &) {
            continue;
        }
        m.mountPoint = UnescapeMountField(f[4]);
        m.fileSystem = UnescapeMountField(f[dash + 1]);
        m.source = UnescapeMountField(f[dash + 2]);
        if (m.mountPoint.empty() || m.mountPoint[0] != '/')
            continue;
        mounts.push_back(std::move(m));
    }
    return mounts;
}

// Picks the longest mount point that holds the path, so "/media/usb" beats "/". On equal length
// the later line wins, because a mount stacked on the same point hides the earlier one. The result
// points into mounts, which must outlive it; it is null when nothing matches.
const TMountEntry *MountOfPath(const std::vector<TMountEntry> &mounts, const std::string &outside) {
    const TMountEntry *best = nullptr;
    for (const TMountEntry &m : mounts)
        if (Holds(m.mountPoint, outside) &&
            (!best || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    return best;
}

// Each hex digit pushes the earlier ones up four bits and out at the top, so only the last eight
// count: "12345678-9ABC" gives 0x56789ABC. Other characters are passed over, and a text without
// hex digits gives 0.
std::uint32_t SerialFromUuid(const std::string &uuid) {
    std::uint32_t serial = 0;
    for (char c : uuid)
        if (HexValue(c) >= 0)
            serial = (serial << 4) | static_cast<std::uint32_t>(HexValue(c));
    return serial;
}

// The order of the tests decides: file system and disk name come before the removable flag, so an
// optical drive that also reports itself removable is still DRIVE_CDROM.
std::uint32_t DriveTypeOf(const std::string &fs, bool removableDevice,
                          const std::string &diskName) {
    static const char *const kRemote[] = {"nfs",   "nfs4",  "cifs",       "smb3",
                                          "smbfs", "sshfs", "fuse.sshfs", "9p",
                                          "afs",   "ncpfs", "davfs",      "fuse.davfs2"};
    for (const char *r : kRemote)
        if (fs == r)
            return DRIVE_REMOTE;
    if (fs == "iso9660" || fs == "udf" || diskName.rfind("sr", 0) == 0)
        return DRIVE_CDROM;
    if (fs == "tmpfs" || fs == "ramfs")
        return DRIVE_RAMDISK;
    if (removableDevice)
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

} // namespace detail

namespace {

using detail::TMountEntry;

// A file that cannot be opened reads as empty text, which callers take as no mounts or not
// removable. Reading to the end of the stream matters because files under /proc report a size of
// 0.
std::string ReadText(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Absolute outside path with symbolic links resolved as far as it exists
// (mount points are listed resolved).
std::string Resolve(const std::string &insidePath) {
    std::string path = ToOutsidePath(insidePath);
    if (path.empty() || path[0] != '/')
        path = ToOutsidePath(GetCurrentDir()) + "/" + path;
    // Collects the tail that does not exist yet. For "/media/usb/new/a.txt" with only "/media/usb"
    // present, it grows to "/a.txt" and then "/new/a.txt" before realpath succeeds and the tail is
    // put back.
    std::string rest;
    for (;;) {
        if (char *real = realpath(path.c_str(), nullptr)) {
            std::string r = real;
            free(real);
            // A resolved "/" is dropped before the tail is added, or the result would start with
            // "//".
            if (!rest.empty())
                r = (r == "/" ? "" : r) + rest;
            return r;
        }
        const auto slash = path.rfind('/');
        // Stops the walk if even "/" cannot be resolved; cutting it again would give "/" and never
        // end.
        if (slash == std::string::npos || path == "/")
            return "/";
        rest = path.substr(slash) + rest;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// The mount of a drive root; sets ERROR_PATH_NOT_FOUND when the root does not exist.
bool MountOfRoot(const std::string &root, TMountEntry &mount, std::string &outside) {
    std::string r = root;
    // Keeps the last character, so "\" stays the root instead of becoming empty, which is refused
    // below.
    while (r.size() > 1 && r.back() == '\\')
        r.pop_back();
    struct stat st;
    if (r.empty() || stat(ToOutsidePath(r).c_str(), &st) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Receives the resolved root itself, which may lie below the mount point; the statvfs calls
    // use it.
    outside = Resolve(r);
    const auto mounts = detail::ParseMountInfo(ReadText("/proc/self/mountinfo"));
    // The entry is copied because mounts ends with this function. If none matches, device 0:0
    // makes DiskOf and DiskLinkName answer empty.
    if (const TMountEntry *m = detail::MountOfPath(mounts, outside))
        mount = *m;
    else
        mount = TMountEntry{"/", "", "", 0, 0};
    return true;
}

// The whole disk behind a block device (partitions live under it in sysfs).
struct TDisk {
    bool removable = false;
    std::string name;
};

// Without a block device or its sysfs entry the name stays empty and removable false, which
// DriveTypeOf then judges by file system alone.
TDisk DiskOf(unsigned major, unsigned minor) {
    TDisk disk;
    if (major == 0)
        return disk; // no block device (tmpfs, nfs, overlay...)
    std::string dev = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char *real = realpath(dev.c_str(), nullptr);
    if (!real)
        return disk;
    std::string path = real;
    free(real);
    struct stat st;
    // Only a partition's folder has a "partition" file. For ".../block/sda/sda1" the path is cut
    // to ".../block/sda", where the removable flag is kept.
    if (stat((path + "/partition").c_str(), &st) == 0)
        path = path.substr(0, path.rfind('/'));
    disk.name = path.substr(path.rfind('/') + 1);
    disk.removable = ReadText(path + "/removable").substr(0, 1) == "1";
    return disk;
}

// The name of the /dev/disk/<folder> link that leads to the device major:minor.
std::string DiskLinkName(const std::string &folder, unsigned major, unsigned minor) {
    if (major == 0)
        return {};
    const std::string dir = "/dev/disk/" + folder;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat st;
        // stat follows the link to the device node; a link that leads nowhere is skipped.
        if (name == "." || name == ".." || stat((dir + "/" + name).c_str(), &st) != 0)
            continue;
        // st_rdev is the device the node stands for, while st_dev would be the file system that
        // holds the node.
        if (S_ISBLK(st.st_mode) && ::major(st.st_rdev) == major && ::minor(st.st_rdev) == minor) {
            found = name;
            break;
        }
    }
    closedir(d);
    return found;
}

// Keeps no data of its own. The three queries that take a root go through MountOfRoot first, so a
// missing root fails with the last error already set.
class TSystemDriveSource : public TDriveInfoSource {
  public:
    // The path need not exist: Resolve keeps its missing tail, and the mount is found from the
    // whole text.
    std::string DriveOfPath(const std::string &insidePath) override {
        const auto mounts = detail::ParseMountInfo(ReadText("/proc/self/mountinfo"));
        const TMountEntry *m = detail::MountOfPath(mounts, Resolve(insidePath));
        return ToInsidePath(m ? m->mountPoint : "/");
    }

    std::uint32_t GetDriveType(const std::string &root) override {
        TMountEntry mount;
        std::string outside;
        if (!MountOfRoot(root, mount, outside))
            return DRIVE_NO_ROOT_DIR;
        const TDisk disk = DiskOf(mount.major, mount.minor);
        return detail::DriveTypeOf(mount.fileSystem, disk.removable, disk.name);
    }

    // On failure info is left untouched, as it is only written after statvfs has succeeded.
    bool GetVolumeInformation(const std::string &root, TVolumeInformation &info) override {
        TMountEntry mount;
        std::string outside;
        if (!MountOfRoot(root, mount, outside))
            return false;
        struct statvfs vfs;
        if (statvfs(outside.c_str(), &vfs) != 0) {
            detail::SetLastErrno(errno);
            return false;
        }
        // Clears whatever an earlier query left in the caller's structure.
        info = TVolumeInformation{};
        info.fileSystemName = mount.fileSystem;
        info.label = detail::UnescapeUdevName(DiskLinkName("by-label", mount.major, mount.minor));
        const std::string uuid = DiskLinkName("by-uuid", mount.major, mount.minor);
        info.serialNumber = !uuid.empty() ? detail::SerialFromUuid(uuid)
                                          : static_cast<std::uint32_t>(vfs.f_fsid & 0xFFFFFFFFu);
        info.maxComponentLength = static_cast<std::uint32_t>(vfs.f_namemax);
        const bool foldsCase = mount.fileSystem == "vfat" || mount.fileSystem == "msdos" ||
                               mount.fileSystem == "exfat" || mount.fileSystem == "ntfs" ||
                               mount.fileSystem == "ntfs3" || mount.fileSystem == "iso9660";
        // A writable ext4 gives 0x2 + 0x4 + 0x1 = 0x7; a vfat mounted read-only gives 0x80006.
        std::uint32_t flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
        if (!foldsCase)
            flags |= FILE_CASE_SENSITIVE_SEARCH;
        if (vfs.f_flag & ST_RDONLY)
            flags |= FILE_READ_ONLY_VOLUME;
        info.fileSystemFlags = flags;
        return true;
    }

    bool GetDiskFreeSpace(const std::string &root, TDiskFreeSpace &space) override {
        TMountEntry mount;
        std::string outside;
        if (!MountOfRoot(root, mount, outside))
            return false;
        struct statvfs vfs;
        if (statvfs(outside.c_str(), &vfs) != 0) {
            detail::SetLastErrno(errno);
            return false;
        }
        // f_blocks and f_bavail are counted in units of f_frsize, so that is the cluster size;
        // f_bsize stands in when it is 0.
        const std::uint64_t cluster = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        // A plain cast would wrap, turning 0x100000001 clusters into 1; the limit reports
        // 0xFFFFFFFF instead.
        const auto clamp = [](std::uint64_t v) {
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
        };
        // Sector size times sectors per cluster gives the cluster size in both branches: 4096
        // becomes 512 * 8, while 1000, no multiple of 512, becomes 1000 * 1.
        if (cluster >= 512 && cluster % 512 == 0) {
            space.bytesPerSector = 512;
            space.sectorsPerCluster = clamp(cluster / 512);
        } else {
            space.bytesPerSector = clamp(cluster);
            space.sectorsPerCluster = 1;
        }
        space.freeClusters = clamp(vfs.f_bavail);
        space.totalClusters = clamp(vfs.f_blocks);
        return true;
    }

    bool SetVolumeLabel(const std::string &, const std::string &) override {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
};

// Guards the installed pointer, not the calls made through it.
std::mutex sourceMutex;

// Hands out the pointer itself, so the caller must hold sourceMutex while using the reference. It
// starts as the system's source on first use.
std::shared_ptr<TDriveInfoSource> &CurrentSource() {
    static std::shared_ptr<TDriveInfoSource> current = SystemDriveInfoSource();
    return current;
}

// Returns a copy taken under the lock, so the query itself runs unlocked and a slow disk does not
// block a replacement.
std::shared_ptr<TDriveInfoSource> Current() {
    std::lock_guard<std::mutex> lock(sourceMutex);
    return CurrentSource();
}

} // namespace

// The same object on each call. It must not take sourceMutex, because CurrentSource calls it while
// the lock is held.
std::shared_ptr<TDriveInfoSource> SystemDriveInfoSource() {
    static const std::shared_ptr<TDriveInfoSource> system = std::make_shared<TSystemDriveSource>();
    return system;
}

// The copy from Current ends on return, so the reference itself keeps nothing alive.
TDriveInfoSource &DriveInfo() {
    return *Current();
}

std::shared_ptr<TDriveInfoSource> SetDriveInfoSource(std::shared_ptr<TDriveInfoSource> source) {
    if (!source)
        source = SystemDriveInfoSource();
    std::lock_guard<std::mutex> lock(sourceMutex);
    // After the swap the parameter holds the previous source, which goes back to the caller and
    // can be passed in again to restore it.
    std::swap(CurrentSource(), source);
    return source;
}

// In this and the forwarders below, the temporary shared_ptr lives until the end of the full
// expression and so outlasts the call, even if the source is swapped meanwhile.
std::string DriveOfPath(const std::string &insidePath) {
    return Current()->DriveOfPath(insidePath);
}
std::uint32_t GetDriveType(const std::string &root) {
    return Current()->GetDriveType(root);
}
bool GetVolumeInformation(const std::string &root, TVolumeInformation &info) {
    return Current()->GetVolumeInformation(root, info);
}
bool GetDiskFreeSpace(const std::string &root, TDiskFreeSpace &space) {
    return Current()->GetDiskFreeSpace(root, space);
}
bool SetVolumeLabel(const std::string &root, const std::string &label) {
    return Current()->SetVolumeLabel(root, label);
}

} // namespace win32
