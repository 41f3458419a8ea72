// CRC-32 and CRC-16: known check values, agreement with zlib on random data
// of odd lengths and alignments on every CRC-32 path the processor has (the
// table code and carry-less multiplication), with the one-byte step, and the
// file CRC.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/duvGbls.h"
#include "engine/core/duvGbls_Crc.h"
#include "support/TestSupport.h"

namespace {

std::uint32_t Crc32Of(const void *p, std::size_t n) {
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(p, n, crc);
    return crc;
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(~Crc32Of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32Of("", 0), CRC_MASK);   // no start value or complement of its own
    EXPECT_EQ(~Crc32Of("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    EXPECT_EQ(CRC32Table[0x80], 0xEDB88320u);
}

TEST(Crc32, OneByteStepIsTheTableRule) {
    std::uint32_t crc = CRC_MASK;
    for (char c : std::string("123456789")) crc = UpdC32(static_cast<std::uint8_t>(c), crc);
    EXPECT_EQ(~crc, 0xCBF43926u);
}

// Runs the body on each CRC-32 path this processor has, then restores the
// path in use.
template <class Body>
void OnEveryPath(Body &&body) {
    const TCrc32Path was = Crc32_Path();
    for (TCrc32Path p : {TCrc32Path::Table, TCrc32Path::Clmul, TCrc32Path::Clmul512}) {
        if (!Crc32_UsePath(p)) continue;
        SCOPED_TRACE("path " + std::to_string(static_cast<int>(p)));
        body();
    }
    Crc32_UsePath(was);
}

TEST(Crc32, PathsAreChosenByTheProcessor) {
    const TCrc32Path was = Crc32_Path();
    EXPECT_TRUE(Crc32_UsePath(TCrc32Path::Table));   // available everywhere
    EXPECT_EQ(Crc32_Path(), TCrc32Path::Table);
    EXPECT_TRUE(Crc32_UsePath(Crc32_BestPath()));
    EXPECT_EQ(Crc32_Path(), Crc32_BestPath());
#if defined(__x86_64__)
    // Every x86-64 processor of the last fifteen years multiplies without carry.
    EXPECT_EQ(__builtin_cpu_supports("pclmul") != 0, Crc32_BestPath() != TCrc32Path::Table);
#endif
    Crc32_UsePath(was);
}

// Lengths that straddle every internal step size (16-byte slices, 384-byte
// stream groups, the 128- and 256-byte thresholds and 64- and 256-byte folds),
// at every alignment, on every path.
TEST(Crc32, AgreesWithZlibOnRandomData) {
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> data(70000);
    for (auto &b : data) b = static_cast<std::uint8_t>(rng());
    const std::size_t lengths[] = {0,    1,    2,    3,    7,    15,   16,    17,    31,    33,
                                   63,   64,   65,   127,  128,  129,  143,   191,   255,   256,
                                   257,  319,  383,  384,  385,  511,  512,   513,   767,   768,
                                   769,  1000, 1023, 1024, 4097, 9999, 65535, 65536, 65537, 69991};
    OnEveryPath([&] {
        for (std::size_t off = 0; off < 8; ++off) {
            for (std::size_t n : lengths) {
                const std::uint32_t ref =
                    static_cast<std::uint32_t>(crc32(0L, data.data() + off, static_cast<uInt>(n)));
                ASSERT_EQ(~Crc32Of(data.data() + off, n), ref) << "offset " << off << " length " << n;
            }
        }
    });
}

// The start value enters the folded paths through the first word: any
// register, not only the mask, must give what the table code gives.
TEST(Crc32, EveryPathContinuesFromAnyRegister) {
    std::mt19937 rng(4242);
    std::vector<std::uint8_t> data(3000);
    for (auto &b : data) b = static_cast<std::uint8_t>(rng());
    const std::uint32_t starts[] = {0, 1, 0x80000000u, 0xDEADBEEFu, CRC_MASK};
    std::vector<std::uint32_t> want;
    const TCrc32Path was = Crc32_Path();
    ASSERT_TRUE(Crc32_UsePath(TCrc32Path::Table));
    for (std::uint32_t s : starts) {
        std::uint32_t c = s;
        Crc32_buf(data.data(), data.size(), c);
        want.push_back(c);
    }
    OnEveryPath([&] {
        for (std::size_t i = 0; i < std::size(starts); ++i) {
            std::uint32_t c = starts[i];
            Crc32_buf(data.data(), data.size(), c);
            EXPECT_EQ(c, want[i]) << std::hex << starts[i];
        }
    });
    Crc32_UsePath(was);
}

TEST(Crc32, PiecewiseEqualsWhole) {
    std::mt19937 rng(99);
    std::vector<std::uint8_t> data(5000);
    for (auto &b : data) b = static_cast<std::uint8_t>(rng());
    const std::uint32_t whole = Crc32Of(data.data(), data.size());
    for (std::size_t cut : {1u, 13u, 384u, 1001u, 4999u}) {
        std::uint32_t crc = CRC_MASK;
        Crc32_buf(data.data(), cut, crc);
        Crc32_buf(data.data() + cut, data.size() - cut, crc);
        EXPECT_EQ(crc, whole) << cut;
    }
    // And the byte-wise rule over everything.
    std::uint32_t crc = CRC_MASK;
    for (std::uint8_t b : data) crc = UpdC32(b, crc);
    EXPECT_EQ(crc, whole);
}

TEST(Crc16, ArcCheckValueAndTable) {
    std::uint16_t crc = 0;
    Crc16_buf("123456789", 9, crc);
    EXPECT_EQ(crc, 0xBB3D);
    // Continues from the caller's start value.
    std::uint16_t split = 0;
    Crc16_buf("1234", 4, split);
    Crc16_buf("56789", 5, split);
    EXPECT_EQ(split, 0xBB3D);
    // The same CRC with another start value (MODBUS starts with FFFF).
    std::uint16_t modbus = 0xFFFF;
    Crc16_buf("123456789", 9, modbus);
    EXPECT_EQ(modbus, 0x4B37);
    EXPECT_EQ(CRC16Table[0xFF], 0x4040);
}

// ---------------------------------------------------------------------------

class CalcFileCRCTest : public ::testing::Test {
protected:
    THandle Open(const std::vector<std::uint8_t> &bytes) {
        testsupport::WriteBytes(dir_.file("f.bin"), bytes);
        THandle h = win32::CreateFile(dir_.inside("f.bin"), win32::GENERIC_READ,
                                      win32::FILE_SHARE_READ, win32::OPEN_EXISTING, 0);
        EXPECT_NE(h, INVALID_HANDLE);
        return h;
    }
    testsupport::TempDir dir_;
};

TEST_F(CalcFileCRCTest, WholeFileInChunksAndPositionBackAtZero) {
    std::vector<std::uint8_t> bytes(250001);   // three chunks, the last one short
    std::mt19937 rng(7);
    for (auto &b : bytes) b = static_cast<std::uint8_t>(rng());
    THandle h = Open(bytes);
    ASSERT_EQ(win32::SetFilePointer(h, 1234, win32::FILE_BEGIN), 1234);
    EXPECT_EQ(CalcFileCRC(h), Crc32Of(bytes.data(), bytes.size()));
    EXPECT_EQ(win32::SetFilePointer(h, 0, win32::FILE_CURRENT), 0);
    win32::CloseHandle(h);
}

TEST_F(CalcFileCRCTest, EmptyFileAndFailedReadGiveTheMask) {
    THandle h = Open({});
    EXPECT_EQ(CalcFileCRC(h), CRC_MASK);
    win32::CloseHandle(h);
    EXPECT_EQ(CalcFileCRC(INVALID_HANDLE), CRC_MASK);

    // A handle open for writing only cannot be read.
    THandle w = win32::CreateFile(dir_.inside("w.bin"), win32::GENERIC_WRITE, 0,
                                  win32::CREATE_ALWAYS, 0);
    ASSERT_NE(w, INVALID_HANDLE);
    std::uint32_t put = 0;
    ASSERT_TRUE(win32::WriteFile(w, "abc", 3, put));
    EXPECT_EQ(CalcFileCRC(w), CRC_MASK);
    EXPECT_EQ(win32::SetFilePointer(w, 0, win32::FILE_CURRENT), 0);
    win32::CloseHandle(w);
}

} // namespace
