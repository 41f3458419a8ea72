// duvFileIO: opening reports 25235 through the component and never raises;
// the open variants honour their access and disposition; the small calls
// answer false or 0 on failure.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "support/TestSupport.h"

namespace {

// Runs the duvFileIO calls on real files in a temporary directory and checks both the returned
// values and the bytes left on disk. The open calls take an error reporter first; when an open
// fails they hand it the file name and error code and return INVALID_HANDLE. TRecorder stands in
// as that reporter and stores what it is told, so a test can inspect the reports afterwards.
// Handles are closed before a file's bytes are read back.
struct Reported {
    std::string fileName, extended, volume;
    std::int32_t code;
};

class TRecorder : public TErrorReporter {
public:
    // Returns normally after storing the report, so the failed open can go on to return
    // INVALID_HANDLE; a reporter that threw would keep the caller from seeing that value.
    void RaiseErrorStr(const std::string &FileName, const std::string &ExtendedMsg,
                       const std::string &VolumeID, std::int32_t ECode) override {
        errors.push_back({FileName, ExtendedMsg, VolumeID, ECode});
    }
    std::vector<Reported> errors;
};

class FileIOTest : public ::testing::Test {
protected:
    // Gives the path as text for the duv calls, while dir_.file serves the testsupport helpers.
    std::string Name(const char *n) { return dir_.inside(n); }
    testsupport::TempDir dir_;
    TRecorder rec_;
};

TEST_F(FileIOTest, FailedOpenReports25235AndReturnsInvalidHandle) {
    const std::string missing = Name("missing.zip");
    EXPECT_EQ(duvOpenFileRead(&rec_, missing), INVALID_HANDLE);
    ASSERT_EQ(rec_.errors.size(), 1u);
    EXPECT_EQ(rec_.errors[0].code, E_FOPEN);
    EXPECT_EQ(rec_.errors[0].fileName, missing);
    EXPECT_EQ(rec_.errors[0].extended, "");
    EXPECT_EQ(rec_.errors[0].volume, "0");

    // Neither read-write nor append creates a missing file. The write call fails for another
    // reason: its directory does not exist. With the read above this makes four reports.
    EXPECT_EQ(duvOpenFileReadWrite(&rec_, missing), INVALID_HANDLE);
    EXPECT_EQ(duvOpenFileAppend(&rec_, missing), INVALID_HANDLE);
    EXPECT_EQ(duvOpenFileWrite(&rec_, Name("no\\such\\dir\\x"), true), INVALID_HANDLE);
    EXPECT_EQ(rec_.errors.size(), 4u);
    for (const Reported &r : rec_.errors) EXPECT_EQ(r.code, E_FOPEN);

    // Without a component nothing is reported, and nothing breaks.
    EXPECT_EQ(duvOpenFileRead(nullptr, missing), INVALID_HANDLE);
}

TEST_F(FileIOTest, WriteRefusesAnExistingFileUnlessOverwriting) {
    testsupport::WriteText(dir_.file("f.txt"), "old");
    EXPECT_EQ(duvOpenFileWrite(&rec_, Name("f.txt"), false), INVALID_HANDLE);
    ASSERT_EQ(rec_.errors.size(), 1u);
    // The three bytes of "old" are still there, so the refusal comes before anything is truncated.
    EXPECT_EQ(testsupport::ReadBytes(dir_.file("f.txt")).size(), 3u);

    THandle h = duvOpenFileWrite(&rec_, Name("f.txt"), true);
    ASSERT_NE(h, INVALID_HANDLE);
    EXPECT_EQ(duvWriteFile(h, "new!", 4), 4u);
    EXPECT_TRUE(duvCloseFile(h));
    EXPECT_EQ(testsupport::ReadBytes(dir_.file("f.txt")),
              (std::vector<std::uint8_t>{'n', 'e', 'w', '!'}));
    EXPECT_FALSE(duvCloseFile(INVALID_HANDLE));
}

TEST_F(FileIOTest, AppendStartsAtTheEnd) {
    testsupport::WriteText(dir_.file("log"), "abc");
    THandle h = duvOpenFileAppend(&rec_, Name("log"));
    ASSERT_NE(h, INVALID_HANDLE);
    // The position is already 3 after opening, so the write lands behind "abc" without a seek.
    EXPECT_EQ(duvGetFilePos(h), 3);
    EXPECT_EQ(duvWriteFile(h, "de", 2), 2u);
    duvCloseFile(h);
    EXPECT_EQ(testsupport::ReadBytes(dir_.file("log")),
              (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_TRUE(rec_.errors.empty());
}

TEST_F(FileIOTest, PositionSizeAndReading) {
    testsupport::WriteText(dir_.file("data"), "0123456789");
    THandle h = duvOpenFileReadWrite(&rec_, Name("data"));
    ASSERT_NE(h, INVALID_HANDLE);
    EXPECT_EQ(duvGetFileSize(h), 10u);
    // Moving to 4 and then 2 further gives position 6, which leaves 10 - 6 = 4 bytes for the read
    // of 8.
    EXPECT_TRUE(duvSetFilePointer(h, 4, win32::FILE_BEGIN));
    EXPECT_TRUE(duvSetFilePointer(h, 2, win32::FILE_CURRENT));
    EXPECT_EQ(duvGetFilePos(h), 6);
    char buf[8] = {};
    EXPECT_EQ(duvReadFile(h, buf, 8), 4u);   // only four bytes are left
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(duvReadFile(h, buf, 8), 0u);   // end of file
    EXPECT_TRUE(duvSetFilePointer(h, -3, win32::FILE_END));
    EXPECT_EQ(duvGetFilePos(h), 7);
    // From position 7 this would lead to -13, before the start of the file, so the move is
    // refused.
    EXPECT_FALSE(duvSetFilePointer(h, -20, win32::FILE_CURRENT));
    duvCloseFile(h);

    // Size 0 is also the answer for an empty file, so the result alone does not tell a bad handle
    // from one.
    EXPECT_EQ(duvGetFileSize(INVALID_HANDLE), 0u);
    EXPECT_FALSE(duvSetFilePointer(INVALID_HANDLE, 0, win32::FILE_BEGIN));
    EXPECT_EQ(duvGetFileDate(INVALID_HANDLE, dtLastWrite), 0u);
}

TEST_F(FileIOTest, FileDateIsTheFileTimeWithoutZoneChange) {
    testsupport::WriteText(dir_.file("d"), "x");
    // A conversion to local time would move the hour away from 12 in zones off UTC, and by
    // different amounts in July and January where daylight saving applies.
    const win32::TFileTime write = win32::UnixToFileTime(1626350400);    // 2021-07-15 12:00:00
    const win32::TFileTime access = win32::UnixToFileTime(1610712006);   // 2021-01-15 12:00:06
    ASSERT_TRUE(win32::SetFileTimesByName(Name("d"), &access, &write));
    THandle h = duvOpenFileRead(&rec_, Name("d"));
    ASSERT_NE(h, INVALID_HANDLE);
    // The DOS layout holds the year since 1980 from bit 25, the month from bit 21, the day from
    // bit 16 and the hour from bit 11; 2021 is stored as 41.
    EXPECT_EQ(duvGetFileDate(h, dtLastWrite), (41u << 25) | (7u << 21) | (15u << 16) | (12u << 11));
    // Seconds are kept in steps of two, so the 6 seconds appear as 3 in the lowest bits.
    EXPECT_EQ(duvGetFileDate(h, dtLastAccess),
              (41u << 25) | (1u << 21) | (15u << 16) | (12u << 11) | 3u);
    // The test sets no creation time, so it can only check that some date comes back.
    EXPECT_NE(duvGetFileDate(h, dtCreate), 0u);
    duvCloseFile(h);
}

} // namespace
