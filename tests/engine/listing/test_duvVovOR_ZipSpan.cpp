// ZIP sets over several files: a spanned set on (simulated) removable disks
// labelled "PKBACK# 00n", walked disk by disk as the handlers insert them,
// and a split set (x.z01, x.zip) on a fixed disk listed from its last file.
// Both are made by Info-ZIP zip with enough entries that the central
// directory itself crosses from the first file into the second.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "platform/win32/Win32SimulatedDrives.h"
#include "support/TestSupport.h"
#include "test_duvVovOR_Util.h"

using namespace testsupport;
using namespace listingtest;

namespace {

constexpr int kEntries = 400;

class ZipSpanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("zip"));
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) +
                                   " && mkdir f && for i in $(seq 1 " + std::to_string(kEntries) +
                                   "); do echo \"file $i\" > f/entry_with_a_longer_name_$i.txt; done"
                                   " && zip -q -r -s 64k s.zip f"),
                  0);
        ASSERT_TRUE(std::filesystem::exists(dir_.file("s.z01")));
        ASSERT_FALSE(std::filesystem::exists(dir_.file("s.z02")));
    }
    TempDir dir_;
};

TEST_F(ZipSpanTest, SplitSetOnAFixedDiskIsListedFromItsLastFile) {
    TVovOR comp;
    Recorder rec(comp);
    std::set<std::string> volumes;
    comp.OnRead = [&](TObject *, std::int32_t, std::int32_t) {
        rec.names.push_back(comp.FileName());
        volumes.insert(comp.VolumeName);
    };
    comp.SetArchiveFile(dir_.inside("s.zip"));
    EXPECT_EQ(comp.ArcType(), atZipMV);
    comp.FileSpec.Add("*.*");
    ASSERT_TRUE(comp.Activate());
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(rec.totalFiles, kEntries);
    EXPECT_EQ(rec.names.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(rec.names.front().rfind("f\\entry_with_a_longer_name_", 0), 0u);
    EXPECT_TRUE(volumes.count("PKBACK# 001"));   // entries stored on the first file

    // Without the earlier file the walk stops with an error, no crash.
    std::filesystem::remove(dir_.file("s.z01"));
    TVovOR lost;
    Recorder lostRec(lost);
    lost.SetArchiveFile(dir_.inside("s.zip"));
    lost.FileSpec.Add("*.*");
    lost.Activate();
    EXPECT_EQ(lostRec.errors, std::vector<int>{E_FOPEN});
    EXPECT_TRUE(lostRec.names.empty());
}

TEST_F(ZipSpanTest, SpannedSetOnRemovableDisks) {
    const std::string drive = dir_.inside("drive");
    std::filesystem::create_directory(dir_.file("drive"));
    auto drives = std::make_shared<win32::TSimulatedDriveSource>();
    auto previous = win32::SetDriveInfoSource(drives);
    struct Restore {
        std::shared_ptr<win32::TDriveInfoSource> p;
        ~Restore() { win32::SetDriveInfoSource(p); }
    } restore{previous};

    int inserted = 0;
    std::vector<std::string> asked;
    auto insert = [&](int disk) {
        const std::string from = dir_.file(disk == 2 ? "s.zip" : "s.z01");
        std::filesystem::copy_file(from, dir_.file("drive/s.zip"),
                                   std::filesystem::copy_options::overwrite_existing);
        char label[16];
        std::snprintf(label, sizeof label, "PKBACK# %03d", disk);
        drives->AddDrive(drive, win32::DRIVE_REMOVABLE, label, 0x1000 + disk);
        ++inserted;
    };
    insert(1);

    TVovOR comp;
    Recorder rec(comp);
    std::set<std::string> volumes;
    comp.OnRead = [&](TObject *, std::int32_t, std::int32_t) {
        rec.names.push_back(comp.FileName());
        volumes.insert(comp.VolumeName);
    };
    comp.OnGetZipFirstDisk = [&](TObject *, bool &cancel) {
        asked.push_back("first");
        insert(1);
        cancel = false;
    };
    comp.OnGetZipLastDisk = [&](TObject *, bool &cancel) {
        asked.push_back("last");
        insert(2);
        cancel = false;
    };
    comp.OnGetZipNextDisk = [&](TObject *, const std::string &volume, bool &cancel) {
        asked.push_back("next " + volume);
        insert(std::stoi(volume));
        cancel = false;
    };
    comp.SetArchiveFile(drive + "\\s.zip");
    ASSERT_EQ(comp.ArcType(), atZipMV);
    comp.FileSpec.Add("*.*");
    ASSERT_TRUE(comp.Activate());
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(rec.names.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(rec.totalFiles, kEntries);
    // The last disk for the end record, the first for the start of the
    // central directory, the last again for its rest.
    EXPECT_EQ(asked, (std::vector<std::string>{"last", "first", "last"}));
    EXPECT_EQ(volumes, std::set<std::string>{"PKBACK# 001"});   // every entry starts on disk 1
}

TEST_F(ZipSpanTest, RefusedLastDiskListsNothing) {
    const std::string drive = dir_.inside("drive");
    std::filesystem::create_directory(dir_.file("drive"));
    std::filesystem::copy_file(dir_.file("s.z01"), dir_.file("drive/s.zip"));
    auto drives = std::make_shared<win32::TSimulatedDriveSource>();
    drives->AddDrive(drive, win32::DRIVE_REMOVABLE, "PKBACK# 001");
    auto previous = win32::SetDriveInfoSource(drives);
    TVovOR comp;
    Recorder rec(comp);
    int asked = 0;
    comp.OnGetZipLastDisk = [&](TObject *, bool &cancel) {
        ++asked;
        cancel = true;
    };
    comp.SetArchiveFile(drive + "\\s.zip");
    comp.FileSpec.Add("*.*");
    EXPECT_TRUE(comp.Activate());
    win32::SetDriveInfoSource(previous);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(rec.names.empty());
    EXPECT_EQ(rec.totalFiles, 0);
}

} // namespace
