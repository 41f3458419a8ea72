// A ZIP set spanned over (simulated) removable disks labelled "PKBACK# 00n":
// the extractor asks for the last disk, then for each disk its entries and
// their data need, and entries whose data cross a disk boundary come out whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/core/test_UnBase_Util.h"
#include "engine/zip/duvUnZIP.h"
#include "platform/win32/Win32SimulatedDrives.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

TEST(UnZipSpan, SpannedSetOnRemovableDisks) {
    ASSERT_TRUE(HaveTool("zip"));
    TempDir dir;
    fs::create_directories(dir.file("src/f"));
    std::vector<std::uint8_t> big(150000);
    std::uint32_t x = 99;
    // The unsigned product wraps at 32 bits and the top byte is kept, so the data are the same on
    // each run. Stored with -0, 150000 bytes fill two parts of 65536 and leave 18928 for a third.
    for (auto &b : big) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    WriteBytes(dir.file("src/f/big.bin"), big);
    WriteText(dir.file("src/f/small.txt"), "small");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir.file("src")) + " && zip -q -r -0 -s 64k ../s.zip f"), 0);
    ASSERT_TRUE(fs::exists(dir.file("s.z02")));   // three disks: the data cross two boundaries

    const std::string drive = dir.inside("drive");
    fs::create_directory(dir.file("drive"));
    auto drives = std::make_shared<win32::TSimulatedDriveSource>();
    auto previous = win32::SetDriveInfoSource(drives);
    // The drive source is global to the process, so the destructor puts the earlier one back even
    // when an ASSERT leaves the test early.
    struct Restore {
        std::shared_ptr<win32::TDriveInfoSource> p;
        ~Restore() { win32::SetDriveInfoSource(p); }
    } restore{previous};
    const int disks = 3;
    auto insert = [&](int disk) {
        // The last part of a split set carries the plain .zip name: disk 3 is s.zip, disk 2 is
        // s.z02. On the drive each of them is called s.zip.
        const std::string from = dir.file(disk == disks ? "s.zip" : "s.z0" + std::to_string(disk));
        fs::copy_file(from, dir.file("drive/s.zip"), fs::copy_options::overwrite_existing);
        char label[16];
        std::snprintf(label, sizeof label, "PKBACK# %03d", disk);
        drives->AddDrive(drive, win32::DRIVE_REMOVABLE, label, 0x1000 + disk);
    };
    // Starting with disk 1 forces the extractor to ask for the last one, where the central
    // directory is.
    insert(1);

    TUnZip comp;
    Recorder rec(comp);
    std::vector<std::string> asked;
    comp.OnGetZipFirstDisk = [&](TObject *, bool &cancel) {
        asked.push_back("first");
        insert(1);
        cancel = false;
    };
    comp.OnGetZipLastDisk = [&](TObject *, bool &cancel) {
        asked.push_back("last");
        insert(disks);
        cancel = false;
    };
    comp.OnGetZipNextDisk = [&](TObject *, const std::string &volume, bool &cancel) {
        asked.push_back(volume);
        // The volume arrives as a decimal disk number, which stoi turns back into the part to
        // insert.
        insert(std::stoi(volume));
        cancel = false;
    };
    comp.SetArchiveFile(drive + "\\s.zip");
    ASSERT_EQ(comp.ArcType(), atZipMV);
    comp.SetExtractDir(dir.inside("out"));
    comp.FileSpec.Add("*.*");
    EXPECT_EQ(comp.Extract(), 2);
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(ReadBytes(dir.file("out/f/big.bin")), big);
    const auto small = ReadBytes(dir.file("out/f/small.txt"));
    EXPECT_EQ(std::string(small.begin(), small.end()), "small");
    EXPECT_EQ(asked.front(), "last");
    EXPECT_NE(std::find(asked.begin(), asked.end(), "2"), asked.end());

    // A refused disk ends the extraction with what was done, no hang.
    insert(1);
    // A new component with only the last-disk question answered; the refusal comes before an entry
    // is known, so not even the destination folder appears.
    TUnZip refused;
    Recorder rec2(refused);
    refused.OnGetZipLastDisk = [&](TObject *, bool &cancel) { cancel = true; };
    refused.SetArchiveFile(drive + "\\s.zip");
    refused.SetExtractDir(dir.inside("out2"));
    refused.FileSpec.Add("*.*");
    EXPECT_EQ(refused.Extract(), 0);
    EXPECT_FALSE(fs::exists(dir.file("out2")));
}

} // namespace
