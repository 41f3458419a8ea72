// Drive information: the pieces of the system source, the system source on
// this machine, and the simulated source of the tests.
#include "platform/win32/Win32Drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/vfs.h>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32SimulatedDrives.h"
#include "support/TestSupport.h"

using namespace win32;
using testsupport::TempDir;

// Checks drive information from the bottom up: the helpers that parse mount lines, serials and
// types, then the source that answers from the running machine, then a simulated source whose
// drives are registered folders. The last test installs a simulated source behind the free
// functions and shows calls passing on to the system source when no registered folder holds the
// path. The installed source is shared by the whole process, so that test ends by returning to the
// system's.
TEST(Win32Drives, MountTableIsParsedAndUnescaped) {
    const std::string text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 8:17 / /media/ann/MY\\040STICK rw,nosuid shared:5 master:2 - vfat /dev/sdb1 "
        "rw,fmask=0022\n"
        "41 27 0:50 / /mnt/share rw - cifs //srv/share rw\n"
        "not a mount line\n"
        "42 27 0:51 / /mnt/half rw\n"
        "43 27 0:52 / /dev/shm rw - tmpfs tmpfs rw\n"
        "44 27 0:53 / /dev/shm rw - tmpfs shm2 rw"; // mounted again on top, no final newline
    const auto mounts = detail::ParseMountInfo(text);
    // Two of the seven lines yield no entry: the plain sentence and the /mnt/half line, which
    // lacks the " - " part with file system and source. The entries keep the order of the text,
    // which the indexes below rely on.
    ASSERT_EQ(mounts.size(), 5u);
    EXPECT_EQ(mounts[1].mountPoint, "/media/ann/MY STICK");
    EXPECT_EQ(mounts[1].fileSystem, "vfat");
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");
    EXPECT_EQ(mounts[1].major, 8u);
    EXPECT_EQ(mounts[1].minor, 17u);
    EXPECT_EQ(mounts[2].fileSystem, "cifs");

    const struct {
        const char *path, *mount;
    } cases[] = {
        {"/", "/"},
        {"/home/ann/a.zip", "/"},
        {"/media/ann/MY STICK", "/media/ann/MY STICK"},
        {"/media/ann/MY STICK/dir/a.zip", "/media/ann/MY STICK"},
        {"/media/ann/MY STICKER/a.zip", "/"}, // whole components only
        {"/mnt/share/x", "/mnt/share"},
    };
    for (const auto &c : cases) {
        const detail::TMountEntry *m = detail::MountOfPath(mounts, c.path);
        ASSERT_NE(m, nullptr) << c.path;
        EXPECT_EQ(m->mountPoint, c.mount) << c.path;
    }
    // Both /dev/shm entries have the same mount point, so its length cannot decide between them;
    // the differing sources, tmpfs and shm2, show which entry was picked.
    EXPECT_EQ(detail::MountOfPath(mounts, "/dev/shm/x")->source,
              "shm2"); // the later mount hides the earlier
}

TEST(Win32Drives, NamesSerialsAndTypes) {
    // Escapes are a backslash and three octal digits: 040 is 32, a space; 011 is 9, a tab; 134 is
    // 92, the backslash itself.
    EXPECT_EQ(detail::UnescapeMountField("a\\040b\\011c\\134d"), "a b\tc\\d");
    EXPECT_EQ(detail::UnescapeMountField("end\\04"), "end\\04");
    EXPECT_EQ(detail::UnescapeUdevName("MY\\x20DISK"), "MY DISK");
    // Here the escapes are hexadecimal: x2f becomes a slash, while xZZ has no hex digits and is
    // kept unchanged.
    EXPECT_EQ(detail::UnescapeUdevName("A\\x2fB\\xZZ"), "A/B\\xZZ");

    EXPECT_EQ(detail::SerialFromUuid("ABCD-1234"), 0xABCD1234u);
    // The dashes are dropped and the last eight hex digits count: the final group b9a761bde3fb
    // gives 61BDE3FB. A short id such as ABCD-1234 has just eight, so it is used whole.
    EXPECT_EQ(detail::SerialFromUuid("1b4e28ba-2fa1-11d2-883f-b9a761bde3fb"), 0x61BDE3FBu);
    EXPECT_EQ(detail::SerialFromUuid(""), 0u);

    // The rows pin which input wins. A disk named sr1 is a CD drive even with vfat on it, and udf
    // is one even on loop0; otherwise vfat and ext4 follow the removable flag. Network and memory
    // file systems are known by name, with no disk given.
    const struct {
        const char *fs;
        bool removable;
        const char *disk;
        std::uint32_t type;
    } cases[] = {
        {"vfat", true, "sdb", DRIVE_REMOVABLE}, {"exfat", true, "sdb", DRIVE_REMOVABLE},
        {"ext4", true, "sdc", DRIVE_REMOVABLE}, {"vfat", false, "sda", DRIVE_FIXED},
        {"ext4", false, "vda", DRIVE_FIXED},    {"overlay", false, "", DRIVE_FIXED},
        {"nfs4", false, "", DRIVE_REMOTE},      {"cifs", false, "", DRIVE_REMOTE},
        {"smb3", false, "", DRIVE_REMOTE},      {"fuse.sshfs", false, "", DRIVE_REMOTE},
        {"iso9660", true, "sr0", DRIVE_CDROM},  {"udf", false, "loop0", DRIVE_CDROM},
        {"vfat", true, "sr1", DRIVE_CDROM},     {"tmpfs", false, "", DRIVE_RAMDISK},
        {"ramfs", false, "", DRIVE_RAMDISK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detail::DriveTypeOf(c.fs, c.removable, c.disk), c.type) << c.fs << " " << c.disk;
}

TEST(Win32Drives, SystemSourceOnThisMachine) {
    const auto system = SystemDriveInfoSource();
    EXPECT_EQ(system->DriveOfPath("\\"), "\\");
    EXPECT_EQ(system->GetDriveType("\\"), DRIVE_FIXED);
    TVolumeInformation info;
    ASSERT_TRUE(system->GetVolumeInformation("\\", info));
    EXPECT_FALSE(info.fileSystemName.empty());
    EXPECT_GT(info.maxComponentLength, 0u);
    TDiskFreeSpace space;
    ASSERT_TRUE(system->GetDiskFreeSpace("\\", space));
    EXPECT_GT(space.bytesPerSector * space.sectorsPerCluster, 0u);
    EXPECT_GT(space.totalClusters, 0u);
    EXPECT_LE(space.freeClusters, space.totalClusters);
    EXPECT_FALSE(system->SetVolumeLabel("\\", "NEW"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    EXPECT_EQ(system->GetDriveType(""), DRIVE_NO_ROOT_DIR);
    // A root that does not exist has a drive type of its own, whereas the two queries below return
    // false for it.
    EXPECT_EQ(system->GetDriveType("\\no\\such\\root\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_FALSE(system->GetVolumeInformation("\\no\\such\\root", info));
    EXPECT_FALSE(system->GetDiskFreeSpace("\\no\\such\\root", space));

    // A folder belongs to a mount point above it, also through a file not yet made.
    TempDir dir;
    const std::string drive = system->DriveOfPath(dir.inside("not\\yet\\there.zip"));
    // The temporary folder may be reached through a symbolic link, so the mount point is compared
    // with the resolved path.
    const std::string real = ToInsidePath(std::filesystem::canonical(dir.path()).string());
    // The root needs its own case: adding a backslash to it would give two in a row, which no
    // resolved path starts with.
    EXPECT_TRUE(drive == "\\" || real.rfind(drive + "\\", 0) == 0) << drive << " " << real;
}

TEST(Win32Drives, SystemSourceSeesRamDisks) {
    struct statfs fs;
    // The expected answers below hold just where /dev/shm is a tmpfs mount; elsewhere the test is
    // skipped, not failed.
    if (statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994 /* TMPFS_MAGIC */)
        GTEST_SKIP() << "/dev/shm is not a tmpfs here";
    const auto system = SystemDriveInfoSource();
    EXPECT_EQ(system->DriveOfPath("\\dev\\shm\\file"), "\\dev\\shm");
    EXPECT_EQ(system->GetDriveType("\\dev\\shm\\"), DRIVE_RAMDISK);
    TVolumeInformation info;
    ASSERT_TRUE(system->GetVolumeInformation("\\dev\\shm", info));
    EXPECT_EQ(info.fileSystemName, "tmpfs");
}

TEST(Win32SimulatedDrives, RegisteredFoldersActAsDrives) {
    TempDir dir;
    const std::string floppy = dir.inside("floppy"), cd = dir.inside("floppy\\cd");
    TSimulatedDriveSource drives;
    // Registered with a trailing backslash and looked up below with and without one, so both
    // spellings must lead to the same drive.
    drives.AddDrive(floppy + "\\", DRIVE_REMOVABLE, "PKBACK# 001", 0xABCD1234);
    drives.AddDrive(cd, DRIVE_CDROM, "DISC", 7, "iso9660");

    EXPECT_EQ(drives.DriveOfPath(floppy + "\\sub\\a.zip"), floppy);
    EXPECT_EQ(drives.DriveOfPath(floppy), floppy);
    EXPECT_EQ(drives.DriveOfPath(cd + "\\a.zip"), cd);                 // the innermost drive
    EXPECT_EQ(drives.DriveOfPath(dir.inside("floppyX\\a.zip")), "\\"); // whole components only
    EXPECT_EQ(drives.GetDriveType(floppy + "\\"), DRIVE_REMOVABLE);
    EXPECT_EQ(drives.GetDriveType(cd), DRIVE_CDROM);
    // Without a fallback source, a folder outside the registered drives is reported as a fixed
    // disk.
    EXPECT_EQ(drives.GetDriveType(dir.inside()), DRIVE_FIXED);
    EXPECT_EQ(drives.GetDriveType(""), DRIVE_NO_ROOT_DIR);

    TVolumeInformation info;
    ASSERT_TRUE(drives.GetVolumeInformation(floppy, info));
    EXPECT_EQ(info.label, "PKBACK# 001");
    EXPECT_EQ(info.serialNumber, 0xABCD1234u);
    EXPECT_EQ(info.fileSystemName, "FAT");
    TDiskFreeSpace space;
    ASSERT_TRUE(drives.GetDiskFreeSpace(floppy + "\\", space));
    // No free space was given to AddDrive, so this is a default: 2847 times 512 bytes. The cast
    // comes first so that the whole product is computed in 64 bits.
    EXPECT_EQ(std::uint64_t(space.freeClusters) * space.sectorsPerCluster * space.bytesPerSector,
              1457664u);

    // Labels are written to writable disks only.
    ASSERT_TRUE(drives.SetVolumeLabel(floppy + "\\", "PKBACK# 002"));
    EXPECT_EQ(drives.Drive(floppy)->label, "PKBACK# 002");
    ASSERT_TRUE(drives.GetVolumeInformation(floppy, info));
    EXPECT_EQ(info.label, "PKBACK# 002");
    EXPECT_FALSE(drives.SetVolumeLabel(cd, "X"));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
    // The refused write to the CD is not counted.
    EXPECT_EQ(drives.LabelWrites(), 1);
    EXPECT_FALSE(drives.SetVolumeLabel(dir.inside(), "X"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // Swapping the disk: a new description for the same folder.
    TSimulatedDrive empty = *drives.Drive(floppy);
    empty.ready = false;
    // The description is a changed copy, so type and label carry over and just the readiness
    // differs once it is stored.
    drives.SetDrive(floppy, empty);
    EXPECT_FALSE(drives.GetVolumeInformation(floppy, info));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_FALSE(drives.GetDiskFreeSpace(floppy, space));
    EXPECT_EQ(drives.GetDriveType(floppy), DRIVE_REMOVABLE); // the drive is still there
    TSimulatedDrive locked;
    locked.freeSpace = TSimulatedDriveSource::FreeSpaceOf(1000, 4096);
    locked.writeProtected = true;
    drives.SetDrive(floppy, locked);
    EXPECT_FALSE(drives.SetVolumeLabel(floppy, "X"));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
    ASSERT_TRUE(drives.GetDiskFreeSpace(floppy, space));
    EXPECT_EQ(space.freeClusters, 1u); // 512-byte clusters, rounded down
    EXPECT_EQ(space.totalClusters, 8u);

    EXPECT_TRUE(drives.RemoveDrive(floppy + "\\"));
    EXPECT_FALSE(drives.Drive(floppy));
    EXPECT_EQ(drives.DriveOfPath(floppy + "\\a.zip"), "\\");
}

TEST(Win32SimulatedDrives, InstalledSourceAnswersTheForwardersWithFallback) {
    TempDir dir;
    auto drives = std::make_shared<TSimulatedDriveSource>(SystemDriveInfoSource());
    drives->AddDrive(dir.inside("a"), DRIVE_REMOVABLE, "STICK");
    // The former source is returned and kept, so that it can be installed again below.
    const auto previous = SetDriveInfoSource(drives);

    EXPECT_EQ(DriveOfPath(dir.inside("a\\x.zip")), dir.inside("a"));
    EXPECT_EQ(GetDriveType(dir.inside("a")), DRIVE_REMOVABLE);
    TVolumeInformation info, systemInfo;
    ASSERT_TRUE(GetVolumeInformation(dir.inside("a"), info));
    EXPECT_EQ(info.label, "STICK");
    EXPECT_TRUE(SetVolumeLabel(dir.inside("a"), "PKBACK# 001"));
    EXPECT_EQ(drives->Drive(dir.inside("a"))->label, "PKBACK# 001");
    // Everything else is the system's answer.
    ASSERT_TRUE(GetVolumeInformation("\\", info));
    ASSERT_TRUE(SystemDriveInfoSource()->GetVolumeInformation("\\", systemInfo));
    EXPECT_EQ(info.fileSystemName, systemInfo.fileSystemName);
    EXPECT_EQ(GetDriveType("\\no\\such\\root"), DRIVE_NO_ROOT_DIR);
    EXPECT_FALSE(SetVolumeLabel("\\", "X"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    EXPECT_EQ(SetDriveInfoSource(previous), drives);
    EXPECT_EQ(GetDriveType(dir.inside("a")), DRIVE_NO_ROOT_DIR); // the folder does not exist
    SetDriveInfoSource(drives);
    EXPECT_EQ(SetDriveInfoSource(nullptr), drives); // null: the system's again
    // Comparing addresses shows that the system source is one shared object, not built anew for
    // each call.
    EXPECT_EQ(&DriveInfo(), SystemDriveInfoSource().get());
}
