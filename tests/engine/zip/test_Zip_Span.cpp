// A ZIP archive too large for the removable disk of its target is written as
// a spanned set over (simulated) disks labelled "PKBACK# 00n": Info-ZIP joins
// the disks into an archive that tests and extracts byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvZip.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32SimulatedDrives.h"
#include "support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class ZipSpanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.file("src"));
        fs::create_directories(dir_.file("drive"));
        fs::create_directories(dir_.file("disks"));
        std::vector<std::uint8_t> noise(230000);
        std::uint32_t x = 7;
        for (auto &b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        WriteBytes(dir_.file("src/noise.bin"), noise);
        std::string text;
        for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\n";
        WriteText(dir_.file("src/text.txt"), text);
        previous_ = win32::SetDriveInfoSource(drives_);
        Insert(0);
    }
    void TearDown() override { win32::SetDriveInfoSource(previous_); }

    // A fresh, empty disk of 100,000 bytes goes into the drive; the file the
    // previous disk holds is kept as disks/s.z0N.
    void Insert(int previous) {
        if (fs::exists(dir_.file("drive/s.zip")))
            fs::rename(dir_.file("drive/s.zip"), dir_.file("disks/s.z0" + std::to_string(previous)));
        drives_->AddDrive(dir_.inside("drive"), win32::DRIVE_REMOVABLE, "", 0x100 + previous, "FAT",
                          win32::TSimulatedDriveSource::FreeSpaceOf(100000, 100000));
    }

    void Pack(TZip &z) {
        z.SetArchiveFile(dir_.inside("drive\\s.zip"));
        z.FileSpec.Add(dir_.inside("src\\*.*"));
        z.OnError = [this](TObject *, const std::string &fn, const std::string &ext, const std::string &,
                           std::int32_t code) { errors_.push_back(std::to_string(code) + " " + fn + " " + ext); };
        z.Compress();
    }

    TempDir dir_;
    std::shared_ptr<win32::TSimulatedDriveSource> drives_ = std::make_shared<win32::TSimulatedDriveSource>();
    std::shared_ptr<win32::TDriveInfoSource> previous_;
    std::vector<std::string> errors_;
};

TEST_F(ZipSpanTest, SetOverLabelledDisksJoinsToTheArchive) {
    TZip z;
    z.LeaveSpaceOnFirstDisk = 20000;
    std::vector<std::string> asked, labels;
    z.OnInsertDisk = [&](TObject *, const std::string &volume, bool &cancel) {
        asked.push_back(volume);
        if (volume != "1") {
            labels.push_back(drives_->Drive(dir_.inside("drive"))->label);
            Insert(std::stoi(volume) - 1);
        }
        cancel = false;
    };
    Pack(z);
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    ASSERT_EQ(asked, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"PKBACK# 001", "PKBACK# 002"}));
    EXPECT_EQ(drives_->Drive(dir_.inside("drive"))->label, "PKBACK# 003");
    fs::rename(dir_.file("drive/s.zip"), dir_.file("disks/s.zip"));

    const auto first = ReadBytes(dir_.file("disks/s.z01"));
    // 195 sectors of 512 bytes; the first disk keeps its 20,000 bytes free.
    EXPECT_EQ(first.size(), 99840u - 20000u);
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.begin() + 4),
              (std::vector<std::uint8_t>{0x50, 0x4B, 0x07, 0x08}));
    EXPECT_EQ(fs::file_size(dir_.file("disks/s.z02")), 99840u);

    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.file("disks")) +
                               " && zip -q -s 0 s.zip --out joined.zip && unzip -tq joined.zip >/dev/null"
                               " && unzip -q joined.zip -d out"),
              0);
    for (const char *name : {"noise.bin", "text.txt"})
        EXPECT_EQ(ReadBytes(dir_.file(std::string("disks/out/") + name)), ReadBytes(dir_.file(std::string("src/") + name))) << name;
}

TEST_F(ZipSpanTest, RefusedOrUnaskedDiskLeavesNoArchive) {
    // No handler: the event's name is reported.
    {
        TZip z;
        Pack(z);
        EXPECT_EQ(errors_, (std::vector<std::string>{"25270 " + dir_.inside("drive\\s.zip") + " OnInsertDisk"}));
        EXPECT_FALSE(fs::exists(dir_.file("drive/s.zip")));
    }
    // The second disk refused: the set stops, nothing is reported as packed.
    errors_.clear();
    TZip z;
    z.OnInsertDisk = [&](TObject *, const std::string &volume, bool &cancel) { cancel = volume != "1"; };
    Pack(z);
    EXPECT_TRUE(z.GetCancel());
    EXPECT_TRUE(fs::is_empty(dir_.file("disks")));
    // A disk holding files is cleared through OnClearDisk or refused.
    errors_.clear();
    drives_->AddDrive(dir_.inside("drive"), win32::DRIVE_REMOVABLE, "", 9, "FAT",
                      win32::TSimulatedDriveSource::FreeSpaceOf(60000, 100000));
    TZip full;
    full.OnInsertDisk = [](TObject *, const std::string &, bool &cancel) { cancel = false; };
    int cleared = 0;
    full.OnClearDisk = [&](TObject *, const std::string &, std::uint32_t need, std::uint32_t free,
                           std::uint32_t total, bool &cancel) {
        EXPECT_EQ(need, 50000u);
        EXPECT_LT(free, total);
        ++cleared;
        cancel = false;
    };
    Pack(full);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(full.GetCancel());
}

} // namespace
