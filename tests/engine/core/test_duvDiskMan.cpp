// The disk manager over a scripted drive source: labels and disk numbers,
// serial texts, drive kinds and free space, the retry prompt, label changes,
// CheckDrive and the serial-number watch.
#include <gtest/gtest.h>

#include "engine/core/duvDiskMan.h"
#include "platform/win32/Win32Hooks.h"
#include "test_duvDiskMan_Fake.h"

using testdrives::FakeDrive;
using testdrives::ScopedBoxes;
using testdrives::ScopedDrives;

namespace {

// Runs TDiskManager against in-memory drives keyed by mount point, with its message boxes answered
// from a script. A test sets up drives, points the manager at one with SetDrive, then alters the
// drive behind its back and examines it again to see which figures are renewed and which survive a
// failure. ScopedDrives has to be in place before the manager makes its first query, and
// ScopedBoxes before a prompt can appear; both put the former hook back when they are destroyed.
FakeDrive Removable(const std::string &label, std::uint32_t serial) {
    FakeDrive d;
    d.type = win32::DRIVE_REMOVABLE;
    d.volume.label = label;
    d.volume.serialNumber = serial;
    d.volume.fileSystemName = "vfat";
    d.volume.fileSystemFlags = 0x3;
    d.space = {4, 512, 100, 2000};
    return d;
}

// Clusters are 8 * 512 = 4096 bytes, so Fixed(10, 20) describes 40960 free bytes out of 81920. The
// drive type is left at the default of FakeDrive, DRIVE_FIXED.
FakeDrive Fixed(std::uint32_t freeClusters, std::uint32_t totalClusters) {
    FakeDrive d;
    d.volume.fileSystemName = "ext4";
    d.volume.serialNumber = 0x1234ABCD;
    d.space = {8, 512, freeClusters, totalClusters};
    return d;
}

} // namespace

// A label without a usable number gives 0 and no error, whether the mark is missing, the digits
// are missing or the value exceeds 32 bits.
TEST(DiskManLabels, DiskNumberFromLabel) {
    struct Case {
        const char *label;
        std::int32_t num;
    } cases[] = {
        {"PKBACK# 012", 12},
        {"PKBACK# 003", 3},
        {"BACKUP", 0},
        {"", 0},
        {"PKBACK# abc", 0},
        {"PKBACK# ", 0},              // nothing after the mark: no number, no exception
        {"PKBACK# 99999999999", 0},   // too large for 32 bits
        {"PKBACK#012", 0},            // the mark includes the blank
        {"A PKBACK# 4 PKBACK# 7", 7}, // the last piece counts
    };
    for (const Case &c : cases)
        EXPECT_EQ(TDiskManager::ZipDiskLabelToNum(c.label), c.num) << c.label;
}

TEST(DiskManLabels, VolumeNumberUsesMinusOneForNone) {
    ScopedDrives drives;
    ScopedBoxes boxes;
    drives->drives["\\media\\a"] = Removable("PKBACK# 012", 1);
    drives->drives["\\media\\b"] = Removable("HOLIDAY", 2);
    TDiskManager dm;
    dm.SetDrive("\\media\\a");
    EXPECT_EQ(dm.ZipDiskNumber(), 12);
    EXPECT_EQ(dm.ZipDiskLabelToVolNum(), 12);
    dm.SetDrive("\\media\\b");
    EXPECT_EQ(dm.ZipDiskNumber(), 0);
    EXPECT_EQ(dm.ZipDiskLabelToVolNum(), -1);
    // A label without a disk number is a normal result and raises no prompt.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(DiskManSerial, Formatting) {
    // The two 16-bit halves are written in hex, high half first, without leading zeros: 0x0012ABCD
    // splits into 12 and ABCD. SerialNumberText below differs, with eight padded digits and no
    // dash.
    EXPECT_EQ(TDiskManager::FormatVolumeSerialNumber(0x1234ABCD), "1234-ABCD");
    EXPECT_EQ(TDiskManager::FormatVolumeSerialNumber(0x0012ABCD), "12-ABCD");
    EXPECT_EQ(TDiskManager::FormatVolumeSerialNumber(0), "0-0");

    ScopedDrives drives;
    drives->drives["\\media\\a"] = Removable("", 0xABCD);
    TDiskManager dm;
    dm.SetDrive("\\media\\a");
    EXPECT_EQ(dm.SerialNumberText(), "0000ABCD");
    EXPECT_EQ(dm.SerialNumber(), 0xABCDu);
}

TEST(DiskManExamine, RemovableDrive) {
    ScopedDrives drives;
    drives->drives["\\media\\stick"] = Removable("PKBACK# 002", 7);
    TDiskManager dm;
    int changes = 0;
    // The manager passes itself as the sender, and the counter shows that one SetDrive raises the
    // event once.
    dm.OnChangeDrive = [&](TObject *sender) {
        EXPECT_EQ(sender, &dm);
        ++changes;
    };
    dm.SetDrive("\\media\\stick");
    EXPECT_TRUE(dm.Ready());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dm.DriveType(), dtFloppy);
    // No BIOS query exists here: the kind of a removable drive stays unknown.
    EXPECT_EQ(dm.FloppySize(), dtUnknown);
    EXPECT_EQ(dm.DriveTypeName(), "Unknown");
    EXPECT_EQ(dm.FileSystemName(), "vfat");
    EXPECT_EQ(dm.FileSystemFlags(), 3u);
    EXPECT_EQ(dm.VolumeLabel(), "PKBACK# 002");
    // Byte totals are sectors per cluster * bytes per sector * clusters: 4 * 512 * 2000 = 4096000
    // in total and 4 * 512 * 100 = 204800 free.
    EXPECT_EQ(dm.FreeSpace().TotalBytes, 4 * 512 * 2000);
    EXPECT_EQ(dm.FreeSpace().FreeBytes, 4 * 512 * 100);
    // Queries go to the root: the drive with one trailing backslash.
    ASSERT_FALSE(drives->volumeQueries.empty());
    EXPECT_EQ(drives->volumeQueries.back(), "\\media\\stick\\");
}

TEST(DiskManExamine, FixedDriveTotalsAbove2GB) {
    ScopedDrives drives;
    drives->drives["\\"] = Fixed(1500000, 3000000);   // 4096-byte clusters: 12 GB
    TDiskManager dm;
    dm.SetDrive("\\");
    EXPECT_EQ(dm.DriveType(), dtFixed);
    EXPECT_EQ(dm.DriveTypeName(), "Fixed");
    // The product is 12288000000, which needs more than 32 bits; the int64_t factor keeps the
    // expected value itself from overflowing as an int.
    EXPECT_EQ(dm.FreeSpace().TotalBytes, std::int64_t{4096} * 3000000);
    EXPECT_EQ(dm.FreeSpace().FreeBytes, std::int64_t{4096} * 1500000);
    // The root of "\" is "\" itself, not "\\".
    EXPECT_EQ(drives->volumeQueries.back(), "\\");
    EXPECT_EQ(drives->spaceQueries.back(), "\\");
}

TEST(DiskManExamine, NetworkDriveKeepsFreeSpaceAndNeverPrompts) {
    ScopedDrives drives;
    ScopedBoxes boxes;
    drives->drives["\\net"] = Fixed(10, 20);
    TDiskManager dm;
    dm.SetDrive("\\net");
    // This is a copy, so the examination below cannot change the figures it is compared with.
    const TDiscFreeSpace before = dm.FreeSpace();
    ASSERT_EQ(before.TotalClusters, 20);

    // The same path now becomes a network drive whose free-space query would fail, and whose
    // figures differ from the old ones. Unchanged totals together with an empty query list prove
    // that the query is skipped, not merely ignored.
    drives->drives["\\net"].type = win32::DRIVE_REMOTE;
    drives->drives["\\net"].space = {1, 1, 1, 1};
    drives->drives["\\net"].spaceFailures = -1;
    // SetDrive has already asked for the space of the fixed drive, so the list must be emptied
    // before it can show that no new query was made.
    drives->spaceQueries.clear();
    EXPECT_TRUE(dm.ExamineDrive());
    EXPECT_EQ(dm.FreeSpace().TotalClusters, before.TotalClusters);
    EXPECT_EQ(dm.FreeSpace().FreeBytes, before.FreeBytes);
    EXPECT_EQ(dm.DriveTypeName(), "Network");
    EXPECT_TRUE(drives->spaceQueries.empty());
    EXPECT_TRUE(boxes.boxes.empty());

    // Called directly for a network drive, the function answers true and leaves the caller's
    // record alone: the 6 put into the last field is still there.
    TDiscFreeSpace rec{1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(dm.GetDiscFreeSpace("\\net", rec));
    EXPECT_EQ(rec.FreeBytes, 6);
}

TEST(DiskManExamine, FailedFreeSpaceLeavesZeros) {
    ScopedDrives drives;
    drives->drives["\\"] = Fixed(10, 20);
    drives->drives["\\"].spaceFailures = -1;
    TDiskManager dm;
    // The nonzero start values prove that the zeros come from the call. A failed query clears the
    // record, unlike the network case, which keeps it.
    TDiscFreeSpace rec{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(dm.GetDiscFreeSpace("\\", rec));
    EXPECT_EQ(rec.SectorsPerCluster, 0);
    EXPECT_EQ(rec.FreeBytes, 0);
    // The fake does have a fixed drive at the root, so this also shows that an empty name is not
    // taken for the root.
    EXPECT_EQ(dm.GetDriveType(""), win32::DRIVE_NO_ROOT_DIR);
}

TEST(DiskManPrompt, EmptyDriveTextAndCancel) {
    ScopedDrives drives;
    ScopedBoxes boxes({win32::IDCANCEL});
    TDiskManager dm;
    int changes = 0;
    dm.OnChangeDrive = [&](TObject *) { ++changes; };
    dm.SetDrive("");
    EXPECT_FALSE(dm.Ready());
    EXPECT_EQ(changes, 0);
    // The empty drive is never queried.
    EXPECT_TRUE(drives->volumeQueries.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const testdrives::Box &b = boxes.boxes[0];
    // Searching backwards from position 0 makes rfind a test for a prefix. With no drive to name,
    // the text starts directly with the message.
    EXPECT_EQ(b.text.rfind("is not accessible.\n\n", 0), 0u) << b.text;
    // The expected text is built from the current last error, so this holds only as long as
    // nothing has set another error since the prompt.
    EXPECT_EQ(b.text.substr(b.text.find("\n\n") + 2), win32::SysErrorMessage(win32::GetLastError()));
    EXPECT_EQ(b.caption, win32::ApplicationTitle());
    EXPECT_EQ(b.flags, win32::MB_RETRYCANCEL | win32::MB_ICONERROR);
}

TEST(DiskManPrompt, RetryRepeatsTheReadAndCancelKeepsState) {
    ScopedDrives drives;
    drives->drives["\\media\\stick"] = Removable("PKBACK# 001", 5);
    TDiskManager dm;
    dm.SetDrive("\\media\\stick");
    ASSERT_TRUE(dm.Ready());

    {   // Two failures, Retry twice: the third read succeeds.
        // The single answer serves both boxes, because the script repeats its last entry. The
        // failure counter goes from 2 to 1 to 0, so the third read delivers the new label.
        ScopedBoxes boxes({win32::IDRETRY});
        drives->drives["\\media\\stick"].volumeFailures = 2;
        drives->drives["\\media\\stick"].volume.label = "PKBACK# 002";
        EXPECT_TRUE(dm.ExamineDrive());
        ASSERT_EQ(boxes.boxes.size(), 2u);
        // The root in upper case, glued to the message.
        EXPECT_EQ(boxes.boxes[0].text.rfind("\\MEDIA\\STICK\\is not accessible.", 0), 0u);
        EXPECT_EQ(dm.ZipDiskNumber(), 2);
    }
    {   // Cancel: not ready, the figures of the last reading stay.
        ScopedBoxes boxes({win32::IDCANCEL});
        // With -1 the read fails however often it is repeated, so only Cancel ends the loop. The
        // label is changed as well, because OTHER would show up if a failed read were stored.
        drives->drives["\\media\\stick"].volumeFailures = -1;
        drives->drives["\\media\\stick"].volume.label = "OTHER";
        EXPECT_FALSE(dm.ExamineDrive());
        EXPECT_FALSE(dm.Ready());
        EXPECT_EQ(dm.VolumeLabel(), "PKBACK# 002");
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}

TEST(DiskManPrompt, CancelledFreeSpaceEndsExaminationReady) {
    ScopedDrives drives;
    drives->drives["\\"] = Fixed(1, 2);
    drives->drives["\\"].volume.fileSystemFlags = 1;
    TDiskManager dm;
    dm.SetDrive("\\");
    ASSERT_EQ(dm.DriveTypeName(), "Fixed");

    ScopedBoxes boxes({win32::IDCANCEL});
    drives->drives["\\"].type = win32::DRIVE_CDROM;
    drives->drives["\\"].volume.fileSystemFlags = 9;
    drives->drives["\\"].spaceFailures = -1;
    // A cancelled free-space query is milder than a cancelled volume query: the drive still counts
    // as ready. The drive type is stored before that step, the type name and file system flags
    // after it, so the manager is left with a mix of new and old values: dtCDROM beside "Fixed"
    // and flags 1 instead of 9.
    EXPECT_TRUE(dm.ExamineDrive());
    EXPECT_TRUE(dm.Ready());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(dm.DriveType(), dtCDROM);
    EXPECT_EQ(dm.DriveTypeName(), "Fixed");   // left as it was
    EXPECT_EQ(dm.FileSystemFlags(), 1u);      // left as it was
}

TEST(DiskManLabel, ChangeDiskLabel) {
    ScopedDrives drives;
    drives->drives["\\media\\a"] = Removable("PKBACK# 001", 1);
    TDiskManager dm;
    dm.SetDrive("\\media\\a");
    // Taken after SetDrive, whose own queries would otherwise be counted, so that one more
    // examination shows as exactly one more query.
    const std::size_t queries = drives->volumeQueries.size();

    // The same label: nothing written, examined again.
    EXPECT_TRUE(dm.ChangeDiskLabel("PKBACK# 001"));
    EXPECT_TRUE(drives->labelWrites.empty());
    EXPECT_EQ(drives->volumeQueries.size(), queries + 1);

    EXPECT_TRUE(dm.ChangeDiskLabel("PKBACK# 002"));
    ASSERT_EQ(drives->labelWrites.size(), 1u);
    // The write goes to the root form with its trailing backslash. The disk number already follows
    // the new label, without a further call from the test.
    EXPECT_EQ(drives->labelWrites[0].first, "\\media\\a\\");
    EXPECT_EQ(dm.ZipDiskNumber(), 2);

    // A failed write answers false without examining.
    drives->drives["\\media\\a"].labelWritable = false;
    const std::size_t before = drives->volumeQueries.size();
    EXPECT_FALSE(dm.ChangeDiskLabel("PKBACK# 003"));
    EXPECT_EQ(drives->volumeQueries.size(), before);
    EXPECT_EQ(dm.VolumeLabel(), "PKBACK# 002");
}

TEST(DiskManCheckDrive, PromptsOnlyForUnreadableDrives) {
    ScopedDrives drives;
    drives->drives["\\media\\a"] = Removable("X", 1);
    {
        ScopedBoxes boxes;
        EXPECT_TRUE(CheckDrive("\\media\\a\\x.zip"));
        // The fake knows just one drive, and neither this path nor the server path lies on it.
        // Both are still accepted without a box, so they are not treated as unreadable drives.
        EXPECT_TRUE(CheckDrive("relative\\x.zip"));
        EXPECT_TRUE(CheckDrive("\\\\server\\share\\x.zip"));
        EXPECT_TRUE(boxes.boxes.empty());
    }
    drives->drives["\\media\\a"].volumeFailures = 1;
    {
        ScopedBoxes boxes({win32::IDRETRY});
        EXPECT_TRUE(CheckDrive("\\media\\a\\x.zip"));
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
    drives->drives["\\media\\a"].volumeFailures = -1;
    {
        // Retry leads to a second failed read and a second box, and Cancel there makes the result
        // false.
        ScopedBoxes boxes({win32::IDRETRY, win32::IDCANCEL});
        EXPECT_FALSE(CheckDrive("\\media\\a\\x.zip"));
        EXPECT_EQ(boxes.boxes.size(), 2u);
    }
    {   // A drive letter is a drive of its own, which does not exist here.
        ScopedBoxes boxes({win32::IDCANCEL});
        EXPECT_FALSE(CheckDrive("C:\\x.zip"));
        EXPECT_EQ(boxes.boxes.at(0).text.rfind("C:\\is not accessible.", 0), 0u);
    }
}

TEST(DiskManWatch, SerialNumberChangeOnRemovableDrive) {
    ScopedDrives drives;
    drives->drives["\\media\\a"] = Removable("A", 0x1111);
    TDiskManager dm;
    dm.SetDrive("\\media\\a");
    int fired = 0;
    dm.OnSerialNumberChange = [&](TObject *) { ++fired; };

    // Switching the watch on creates the timer and takes the present serial number as the base for
    // comparison, which is why the last serial number is filled before the first tick.
    dm.SetCheckSNChange(true);
    ASSERT_TRUE(dm.CheckSNChange());
    ASSERT_NE(dm.Timer(), nullptr);
    EXPECT_EQ(dm.Timer()->Interval(), 2000u);
    EXPECT_EQ(dm.LastSerialNumberText(), "00001111");

    dm.Timer()->Tick();   // nothing changed
    EXPECT_EQ(fired, 0);
    drives->drives["\\media\\a"].volume.serialNumber = 0x2222;
    // The direct Tick above does not count towards the period: 1999 is still one short of 2000,
    // and the next step of 1 completes it.
    dm.Timer()->Advance(1999);
    EXPECT_EQ(fired, 0);
    dm.Timer()->Advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(dm.LastSerialNumberText(), "00002222");
    // The reported number has become the new base, so the same disk is not reported twice.
    dm.Timer()->Tick();
    EXPECT_EQ(fired, 1);

    // A new period takes effect while the watch is running. The timer is fetched again afterwards,
    // so the test does not depend on the same timer object surviving the change.
    dm.SetCheckPeriod(500);
    ASSERT_NE(dm.Timer(), nullptr);
    EXPECT_EQ(dm.Timer()->Interval(), 500u);

    dm.SetCheckSNChange(false);
    EXPECT_FALSE(dm.CheckSNChange());
    EXPECT_EQ(dm.Timer(), nullptr);
}

TEST(DiskManWatch, StaysOffForFixedDrivesAndZeroPeriod) {
    ScopedDrives drives;
    drives->drives["\\"] = Fixed(1, 2);
    drives->drives["\\media\\a"] = Removable("A", 1);
    TDiskManager dm;
    dm.SetDrive("\\");
    // The request is turned down quietly: the property reads back as false and no timer exists, so
    // callers have to read it back to learn whether the watch runs.
    dm.SetCheckSNChange(true);
    EXPECT_FALSE(dm.CheckSNChange());
    EXPECT_EQ(dm.Timer(), nullptr);

    dm.SetDrive("\\media\\a");
    // This drive is removable and could be watched, so the zero period alone keeps the watch off.
    dm.SetCheckPeriod(0);
    dm.SetCheckSNChange(true);
    EXPECT_FALSE(dm.CheckSNChange());
    EXPECT_EQ(dm.Timer(), nullptr);
}

TEST(DiskManWatch, HandlerMayStopTheWatchFromATick) {
    ScopedDrives drives;
    drives->drives["\\media\\a"] = Removable("A", 1);
    TDiskManager dm;
    dm.SetDrive("\\media\\a");
    dm.SetCheckSNChange(true);
    // The stop arrives while Advance is still running on the very timer that is being dropped, so
    // the ticking code has to cope with losing its timer inside the handler.
    dm.OnSerialNumberChange = [&](TObject *) { dm.SetCheckSNChange(false); };
    drives->drives["\\media\\a"].volume.serialNumber = 2;
    ASSERT_NE(dm.Timer(), nullptr);
    dm.Timer()->Advance(10000);   // would fire five times if the stop were ignored
    EXPECT_FALSE(dm.CheckSNChange());
    EXPECT_EQ(dm.Timer(), nullptr);
}
