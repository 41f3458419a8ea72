// TZipCommon: volume names and questions of volume sets, and the disks of
// spanned ZIP sets on simulated removable drives.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "engine/core/duvTypes.h"
#include "platform/win32/Win32SimulatedDrives.h"
#include "support/TestSupport.h"
#include "test_duvBase_Util.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteBytes;
using testsupport::WriteText;

namespace {

// Checks how a TZipCommon names, asks for and opens the next volume, and how it finds the right
// disk of a spanned ZIP set. The questions go to handlers whose cancel flag starts as true, so a
// handler has to clear it for the work to go on. Attach collects the errors reported through
// OnError, and the refused counter tells when a volume walk was ended. The disk tests play a
// change of disks by replacing one file and the label of a simulated drive from within the
// handlers.
struct ErrorLog {
    struct Entry {
        std::string ext, volume;
        std::int32_t code;
    };
    std::vector<Entry> entries;
    void Attach(TZipCommon &c) {
        // The handler keeps a pointer to this log, so the log must stay where it is while errors
        // can be reported.
        c.OnError = [this](TObject *, const std::string &, const std::string &ext,
                           const std::string &vol, std::int32_t code) {
            entries.push_back({ext, vol, code});
        };
    }
};

TEST(TZipCommonVolumes, NextVolumeNames) {
    // For RAR the last two digits follow the letter, and a number divisible by 100 raises the
    // letter first: 0 turns q into r and gives "r00", 100 turns r into s and gives "s00". ARJ
    // keeps its letter and drops it from the name at 100. The name is cut at its first dot, so
    // "my.set.ace" becomes "my.C00". A negative number gives an empty name and leaves the letter
    // alone.
    struct Case {
        TArcType type;
        char letter;
        std::int32_t number;
        const char *name, *expected;
        char letterAfter;
    } cases[] = {
        {atRar, 'q', 0, "\\v\\x.rar", "\\v\\x.r00", 'r'},
        {atRar, 'r', 1, "\\v\\x.r00", "\\v\\x.r01", 'r'},
        {atRar, 'r', 42, "\\v\\x.r41", "\\v\\x.r42", 'r'},
        {atRar, 'r', 100, "\\v\\x.r99", "\\v\\x.s00", 's'},
        {atRarExe, 's', 205, "x.s04", "x.s05", 's'},   // 205 -> 5: no letter raise
        {atArj, 'a', 1, "\\v\\x.arj", "\\v\\x.a01", 'a'},
        {atArj, 'a', 10, "\\v\\x.a09", "\\v\\x.a10", 'a'},
        {atArj, 'a', 100, "\\v\\x.a99", "\\v\\x.100", 'a'},
        {atAce, 'C', 0, "\\v\\my.set.ace", "\\v\\my.C00", 'C'},
        {atRar, 'q', -1, "\\v\\x.rar", "", 'q'},
    };
    for (const Case &k : cases) {
        TTestComponent c;
        c.SetType(k.type);
        c.VolumeLetter = k.letter;
        EXPECT_EQ(c.GetNextVolumeName(k.name, k.number), k.expected) << k.name << " " << k.number;
        // The raised letter stays in the component, because the next call builds on it.
        EXPECT_EQ(c.VolumeLetter, k.letterAfter) << k.name << " " << k.number;
    }
}

TEST(TZipCommonVolumes, GetNextVolumeRefusals) {
    // Each case breaks one condition: a number too high, no name, no handler. The error has to
    // come before any question is asked.
    struct Case {
        const char *name, *id;
        bool handler;
        std::int32_t code;
        const char *ext;
    } cases[] = {
        {"\\v\\x.r00", "1000", true, E_MAXVOLUMES, ""},
        {"", "1", true, E_INVALIDNAME, ""},
        {"\\v\\x.r00", "1", false, E_REQUIREDEVENT, "OnNextVolumeFile"},
    };
    for (const Case &k : cases) {
        TTestComponent c;
        ErrorLog log;
        log.Attach(c);
        int asked = 0;
        if (k.handler)
            c.OnNextVolume = [&](TObject *, std::string &, const std::string &, bool, bool &) {
                ++asked;
            };
        // Two recognisable values: a refusal moves CurrentPosition to the archive size, so that
        // reading sees the end, and leaves the volume number as it was.
        c.ArchiveSize = 777;
        c.VolumeNumber = 5;
        std::string name = k.name;
        EXPECT_FALSE(c.GetNextVolume(name, k.id));
        ASSERT_EQ(log.entries.size(), 1u) << k.id;
        EXPECT_EQ(log.entries[0].code, k.code);
        EXPECT_EQ(log.entries[0].ext, k.ext);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(c.refused, 1) << "a refusal ends the walk";
        EXPECT_EQ(c.CurrentPosition, 777);
        EXPECT_EQ(c.VolumeNumber, 5);
    }
}

TEST(TZipCommonVolumes, GetNextVolumeAsksUntilTheFileExists) {
    TempDir dir;
    WriteText(dir.file("x.r01"), "vol");
    TTestComponent c;
    c.VolumeNumber = 1;
    std::vector<std::pair<std::string, bool>> asked;
    c.OnNextVolume = [&](TObject *, std::string &name, const std::string &id, bool exists,
                         bool &cancel) {
        EXPECT_EQ(id, "1");
        // A handler that does nothing therefore refuses the volume.
        EXPECT_TRUE(cancel) << "Cancel starts true";
        asked.emplace_back(name, exists);
        cancel = false;
        // The first two answers keep "x.r00", which does not exist, so the question is repeated.
        // The third names a file that does exist, and no fourth question follows.
        if (asked.size() == 3) name = dir.inside("x.r01");   // the user picks the file
    };
    std::string name = dir.inside("x.r00");
    EXPECT_TRUE(c.GetNextVolume(name, 1));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[0].second);
    EXPECT_EQ(name, dir.inside("x.r01"));
    // The number goes up by one once a volume is accepted; a refusal further down leaves it at 2.
    EXPECT_EQ(c.VolumeNumber, 2);
    EXPECT_EQ(c.refused, 0);

    // A name without a folder is looked for in the current folder.
    std::string bare = "missing.r05";
    // The folder is put in front before the handler runs, so the user sees the full path.
    c.OnNextVolume = [&](TObject *, std::string &n, const std::string &, bool exists, bool &) {
        EXPECT_FALSE(exists);
        EXPECT_EQ(n, IncludeTrailingBackslash(win32::GetCurrentDir()) + "missing.r05");
    };
    EXPECT_FALSE(c.GetNextVolume(bare, 3)) << "Cancel left true";
    EXPECT_EQ(c.VolumeNumber, 2);
    EXPECT_EQ(c.refused, 1);
}

TEST(TZipCommonVolumes, DoGetNextVolumeOpensTheNextFile) {
    TempDir dir;
    WriteText(dir.file("x.rar"), "first");
    WriteText(dir.file("x.r00"), "second volume");
    TTestComponent c;
    c.SetType(atRar);
    // With this letter and number 0 the first call raises the letter to r and looks for "x.r00".
    c.VolumeLetter = 'q';
    c.VolumeNumber = 0;
    THandle h = INVALID_HANDLE;
    std::string volume = dir.inside("x.rar");
    // This refusal must not raise the letter, or the successful call below would look for "x.s00".
    EXPECT_FALSE(c.doGetNextVolume(h, volume)) << "no handler";

    std::vector<std::string> ids;
    c.OnNextVolume = [&](TObject *, std::string &, const std::string &id, bool exists,
                         bool &cancel) {
        ids.push_back(id);
        // Accepts a file that is there and refuses a missing one, so the question is not repeated
        // without end.
        cancel = !exists;
    };
    ASSERT_TRUE(c.OpenArchive(h, dir.inside("x.rar")));
    EXPECT_TRUE(c.doGetNextVolume(h, volume));
    EXPECT_EQ(volume, dir.inside("x.r00"));
    EXPECT_EQ(ids, std::vector<std::string>{"0"});
    EXPECT_EQ(c.VolumeNumber, 1);
    // The size is that of the new volume: "second volume" has 13 bytes.
    EXPECT_EQ(c.ArchiveSize, 13u);
    char buf[6] = {};
    // The handle was passed by reference and now belongs to the second file, positioned at its
    // start.
    EXPECT_EQ(duvReadFile(h, buf, 6), 6u);
    EXPECT_EQ(std::string(buf, 6), "second");

    // The next one is missing: refused, the handle stays on the open volume.
    EXPECT_FALSE(c.doGetNextVolume(h, volume));
    // The name has already moved on to the volume that was asked for, although the refusal kept
    // the old file open.
    EXPECT_EQ(volume, dir.inside("x.r01"));
    EXPECT_NE(h, INVALID_HANDLE);
    duvCloseFile(h);
}

TEST(TZipCommonVolumes, DoGetNextVolumeThatCannotBeOpenedReopensTheArchive) {
    TempDir dir;
    WriteText(dir.file("x.rar"), "first");
    fs::create_directory(dir.file("x.r00"));   // exists, but cannot be opened as a file
    TTestComponent c;
    // This name is what gets reopened after the failure. SetArchiveFile works out a type from the
    // contents, so the type is set after it.
    c.SetArchiveFile(dir.inside("x.rar"));
    c.SetType(atRar);
    c.VolumeLetter = 'q';
    c.VolumeNumber = 0;
    ErrorLog log;
    log.Attach(c);
    // Accepts whatever is offered. A folder of that name counts as existing, so the failure comes
    // at the opening and not at the question.
    c.OnNextVolume = [](TObject *, std::string &, const std::string &, bool, bool &cancel) {
        cancel = false;
    };
    THandle h = INVALID_HANDLE;
    ASSERT_TRUE(c.OpenArchive(h, dir.inside("x.rar")));
    std::string volume = dir.inside("x.rar");
    try {
        c.doGetNextVolume(h, volume);
        ADD_FAILURE() << "no exception";
    } catch (const E_RAISE &e) {
        EXPECT_EQ(e.Code(), E_FREAD);
    }
    // The failure is reported through OnError as well as raised, and the entry carries the number
    // of the volume that failed.
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().code, E_FREAD);
    EXPECT_EQ(log.entries.back().volume, "0");
    ASSERT_NE(h, INVALID_HANDLE) << "the archive itself is open again";
    // The size is that of "first" again, so handle and size both describe the archive.
    EXPECT_EQ(c.ArchiveSize, 5u);
    duvCloseFile(h);
}

// ---------------------------------------------------------------------------
// Spanned ZIP sets. One entry "a.txt" stored over two or three disks: disk 1
// holds the spanning marker and the local header, the last disk the central
// directory and the end record.

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

template <class R>
std::vector<std::uint8_t> Record(const R &r) {
    // R needs a constant Size and a Write that fills a buffer of that length, which gives the
    // record exactly as it lies on the disk.
    std::vector<std::uint8_t> b(R::Size);
    r.Write(b.data(), b.size());
    return b;
}

// Element i holds the contents of disk i + 1. The count has to be at least 2, because the first
// and the last disk are built separately.
struct SpannedSet {
    std::vector<std::vector<std::uint8_t>> disks;

    explicit SpannedSet(int count) {
        const std::string data = "hello, spanned world";
        std::uint32_t crc = CRC_MASK;
        Crc32_buf(data.data(), data.size(), crc);
        TLocal l;
        l.Signature = LOCAL_FILE_HEADER_SIGNATURE;
        l.VersionNeeded = 10;
        // The stored value is the inverted running CRC.
        l.CRC32 = ~crc;
        l.PackedSize = l.UnpackedSize = static_cast<std::uint32_t>(data.size());
        l.FilenameLen = 5;
        const std::vector<std::uint8_t> name{'a', '.', 't', 'x', 't'};
        disks.push_back(Concat({{'P', 'K', 7, 8}, Record(l), name,
                                std::vector<std::uint8_t>(data.begin(), data.end())}));
        // A set of three has one middle disk. Its three bytes carry neither the marker nor an end
        // record, so it cannot be told from its contents.
        for (int i = 1; i < count - 1; ++i) disks.push_back({'m', 'i', 'd'});
        TCentral c;
        c.Signature = CENTRAL_FILE_HEADER_SIGNATURE;
        c.VersionMadeBy = 20;
        c.VersionNeeded = 10;
        c.CRC32 = l.CRC32;
        c.PackedSize = c.UnpackedSize = l.PackedSize;
        c.FilenameLen = 5;
        // The local header follows the four bytes of the spanning marker on the first disk.
        c.LocalOffset = 4;
        TEnd e;
        e.Signature = END_OF_CENTRAL_SIGNATURE;
        // Disks are numbered from 0 in the end record: a set of two stores 1, while the labels and
        // VolumeNumber count from 1.
        e.DiskNumber = e.CentralDisk = static_cast<std::uint16_t>(count - 1);
        e.EntriesThisDisk = e.EntriesTotal = 1;
        // The central directory is one header and the five letters of its name, and it begins at
        // offset 0 of the last disk.
        e.CentralSize = TCentral::Size + 5;
        e.CentralOffset = 0;
        disks.push_back(Concat({Record(c), name, Record(e)}));
    }
};

class SpannedDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ordinary folder stands for the removable drive.
        fs::create_directory(dir.file("a"));
        drive = dir.inside("a");
        archive = dir.inside("a\\set.zip");
        // The source applies to the whole process, so the old one is kept and put back in
        // TearDown, or later tests would see the simulated drives.
        previous = win32::SetDriveInfoSource(drives);
        log.Attach(c);
    }
    void TearDown() override { win32::SetDriveInfoSource(previous); }

    // Puts disk n (1-based) of the set in the drive, labelled or not.
    void Insert(const SpannedSet &set, int n, bool labelled = true) {
        char label[16] = "";
        // Disk 2 gets the label "PKBACK# 002", which is compared with VolumeName later.
        if (labelled) std::snprintf(label, sizeof label, "PKBACK# %03d", n);
        drives->AddDrive(drive, win32::DRIVE_REMOVABLE, label, 0x1000u + static_cast<unsigned>(n));
        // Each disk has its file under the same path, so inserting one overwrites the last. Label
        // and contents are what tell them apart.
        WriteBytes(dir.file("a/set.zip"), set.disks[static_cast<std::size_t>(n - 1)]);
        inDrive = n;
    }

    TempDir dir;
    std::shared_ptr<win32::TSimulatedDriveSource> drives =
        std::make_shared<win32::TSimulatedDriveSource>();
    std::shared_ptr<win32::TDriveInfoSource> previous;
    std::string drive, archive;
    TTestComponent c;
    ErrorLog log;
    int inDrive = 0;
};

TEST_F(SpannedDiskTest, LastThenFirstDisk) {
    SpannedSet set(2);
    Insert(set, 1);
    c.SetArchiveFile(archive);
    // The marker at the start makes this a multi-volume ZIP. The end record is on disk 2, so it
    // cannot be found yet.
    ASSERT_EQ(c.ArcType(), atZipMV);
    ASSERT_EQ(c.HeaderStatus & HS_END_FOUND, 0);
    THandle h = INVALID_HANDLE;
    ASSERT_TRUE(c.OpenArchive(h, archive));

    int askedLast = 0, askedFirst = 0;
    c.OnGetZipLastDisk = [&](TObject *, bool &cancel) {
        EXPECT_TRUE(cancel);
        ++askedLast;
        // The disks are changed while the question is open, just as a user would do it before
        // answering.
        Insert(set, 2);
        cancel = false;
    };
    c.OnGetZipFirstDisk = [&](TObject *, bool &cancel) {
        ++askedFirst;
        Insert(set, 1);
        cancel = false;
    };
    // The handle is passed by reference and afterwards belongs to the file of the last disk.
    EXPECT_TRUE(c.ZipDiskGetLast(h));
    EXPECT_EQ(askedLast, 1);
    EXPECT_NE(c.HeaderStatus & HS_END_FOUND, 0);
    EXPECT_EQ(c.EndRec.DiskNumber, 1);
    EXPECT_EQ(c.VolumeNumber, 2);
    EXPECT_EQ(c.VolumeName, "PKBACK# 002");
    EXPECT_EQ(c.ArchiveSize, set.disks[1].size());
    ASSERT_NE(h, INVALID_HANDLE);

    EXPECT_TRUE(c.ZipDiskGetNext(h, 2)) << "already in the drive";
    EXPECT_EQ(askedLast, 1);
    // Disk 1 has its own question, OnGetZipFirstDisk. By now the drive holds disk 2, so it has to
    // be asked.
    EXPECT_TRUE(c.ZipDiskGetNext(h, 1));
    EXPECT_EQ(askedFirst, 1);
    EXPECT_EQ(inDrive, 1);
    EXPECT_EQ(c.ArchiveSize, set.disks[0].size());
    std::uint8_t sig[4];
    ASSERT_EQ(duvReadFile(h, sig, 4), 4u);
    // The marker is P, K, 7, 8. On the last disk the third byte would be 1, from the central
    // header.
    EXPECT_EQ(sig[2], 7) << "reading from the first disk's file";
    duvCloseFile(h);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(SpannedDiskTest, WrongDisksRepeatTheQuestion) {
    SpannedSet set(3);
    Insert(set, 3);
    c.SetArchiveFile(archive);
    // Starting on the last disk makes the end record known at once. In a set of three, disk 2 is
    // then neither first nor last and goes to OnGetZipNextDisk.
    ASSERT_NE(c.HeaderStatus & HS_END_FOUND, 0);
    THandle h = INVALID_HANDLE;
    ASSERT_TRUE(c.OpenArchive(h, archive));
    std::vector<std::string> asked;
    c.OnGetZipNextDisk = [&](TObject *, const std::string &volume, bool &cancel) {
        asked.push_back(volume);
        // The name was added just before, so the size is 1 at the first question, which gets disk
        // 1, and 2 at the second, which gets disk 2.
        Insert(set, asked.size() == 1 ? 1 : 2);   // the wrong disk first
        cancel = false;
    };
    EXPECT_TRUE(c.ZipDiskGetNext(h, 2));
    EXPECT_EQ(asked, (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(inDrive, 2);
    // Three bytes is the length of the middle disk's file, which shows that it is the one now
    // open.
    EXPECT_EQ(c.ArchiveSize, 3u);
    duvCloseFile(h);
}

TEST_F(SpannedDiskTest, UnlabelledDisksAreKnownByTheirContents) {
    SpannedSet set(2);
    Insert(set, 2, false);
    c.SetArchiveFile(archive);
    THandle h = INVALID_HANDLE;
    ASSERT_TRUE(c.OpenArchive(h, archive));
    int asked = 0;
    c.OnGetZipFirstDisk = [&](TObject *, bool &cancel) {
        ++asked;
        Insert(set, 1, false);
        cancel = false;
    };
    // Has to be present but stay unused: the counter would rise if the last disk were asked for.
    c.OnGetZipLastDisk = [&](TObject *, bool &cancel) {
        ++asked;
        cancel = false;
    };
    EXPECT_TRUE(c.ZipDiskGetNext(h, 1)) << "the marker makes it disk 1";
    EXPECT_EQ(asked, 1);
    // The test changes the disk itself before the call, so the search can succeed by looking at
    // the drive alone.
    Insert(set, 2, false);
    EXPECT_TRUE(c.ZipDiskGetNext(h, 2)) << "the end record makes it the last disk";
    EXPECT_EQ(asked, 1) << "found without a question";
    duvCloseFile(h);
}

TEST_F(SpannedDiskTest, CancelAndMissingHandlers) {
    SpannedSet set(3);
    Insert(set, 1);
    c.SetArchiveFile(archive);
    THandle h = INVALID_HANDLE;
    ASSERT_TRUE(c.OpenArchive(h, archive));

    // Without a handler nobody can be asked, so each call fails and reports the name of the event
    // it needed.
    EXPECT_FALSE(c.ZipDiskGetLast(h));
    EXPECT_FALSE(c.ZipDiskGetNext(h, 2));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].code, E_REQUIREDEVENT);
    EXPECT_EQ(log.entries[0].ext, "OnGetZipLastDisk");
    EXPECT_EQ(log.entries[1].ext, "OnGetZipNextDisk");
    ASSERT_NE(h, INVALID_HANDLE) << "the archive is open again";

    int asked = 0;
    c.OnGetZipLastDisk = [&](TObject *, bool &) { ++asked; };   // leaves Cancel true
    // The handler returns with cancel still true. That ends the search after one question, with no
    // end record found and the archive open again.
    EXPECT_FALSE(c.ZipDiskGetLast(h));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(c.HeaderStatus & HS_END_FOUND, 0);
    ASSERT_NE(h, INVALID_HANDLE);
    duvCloseFile(h);
}

} // namespace
