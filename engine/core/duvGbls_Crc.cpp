// CRC-32 and CRC-16 over buffers and files.
//
// Crc32_buf gives exactly what UpdC32 byte by byte gives, still one table
// lookup per byte, but arranged so that the processor can overlap them:
//  - "slicing": 16 derived tables, table k mapping a byte to its contribution
//    k bytes further on, let one step take 16 bytes with 16 independent lookups;
//  - three streams: a long buffer is cut into groups of three blocks of
//    kBlock bytes whose CRCs run side by side (each step of one stream waits on
//    its own previous step, so one stream alone leaves the load ports idle).
//    The three register values are then joined by "feeding kBlock zero bytes",
//    a linear map that is itself four table lookups (kShift below).
// The byte-wise loop waits out the latency of every lookup; this runs at the
// rate the load ports allow.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/core/duvGbls.h"

namespace {

constexpr std::size_t kSlices = 16;
using TSliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr TSliceTables MakeSliceTables() {
    TSliceTables t{};
    t[0] = CRC32Table;
    for (std::size_t k = 1; k < kSlices; ++k)
        for (std::size_t n = 0; n < 256; ++n)
            t[k][n] = (t[k - 1][n] >> 8) ^ CRC32Table[t[k - 1][n] & 0xFF];
    return t;
}
// Built at compile time so that nothing runs before the first CRC.
constexpr TSliceTables kSliceTables = MakeSliceTables();
static_assert(sizeof(kSliceTables) == kSlices * 256 * 4);

// The register after kBlock zero bytes, as four lookups: the map is linear, so
// the image of each input byte position is tabulated.
constexpr std::size_t kBlock = 128;
constexpr std::size_t kStreams = 3;
using TShiftTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr TShiftTables MakeShiftTables() {
    std::array<std::uint32_t, 32> bitImage{};
    for (int i = 0; i < 32; ++i) {
        std::uint32_t c = std::uint32_t{1} << i;
        for (std::size_t k = 0; k < kBlock; ++k) c = UpdC32(0, c);
        bitImage[i] = c;
    }
    TShiftTables t{};
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 256; ++b) {
            std::uint32_t v = 0;
            for (int j = 0; j < 8; ++j)
                if ((b >> j) & 1) v ^= bitImage[k * 8 + j];
            t[k][b] = v;
        }
    return t;
}
constexpr TShiftTables kShift = MakeShiftTables();
static_assert(kBlock % 16 == 0);

inline std::uint32_t ShiftBlock(std::uint32_t x) {
    return kShift[0][x & 0xFF] ^ kShift[1][(x >> 8) & 0xFF] ^ kShift[2][(x >> 16) & 0xFF] ^
           kShift[3][x >> 24];
}

inline std::uint32_t Load32(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline std::uint32_t Step16(std::uint32_t crc, const std::uint8_t *p) {
    const auto &T = kSliceTables;
    std::uint32_t a = Load32(p) ^ crc, b = Load32(p + 4), c = Load32(p + 8), d = Load32(p + 12);
    return T[15][a & 0xFF] ^ T[14][(a >> 8) & 0xFF] ^ T[13][(a >> 16) & 0xFF] ^ T[12][a >> 24] ^
           T[11][b & 0xFF] ^ T[10][(b >> 8) & 0xFF] ^ T[9][(b >> 16) & 0xFF] ^ T[8][b >> 24] ^
           T[7][c & 0xFF] ^ T[6][(c >> 8) & 0xFF] ^ T[5][(c >> 16) & 0xFF] ^ T[4][c >> 24] ^
           T[3][d & 0xFF] ^ T[2][(d >> 8) & 0xFF] ^ T[1][(d >> 16) & 0xFF] ^ T[0][d >> 24];
}

} // namespace

void Crc32_buf(const void *buf, std::size_t len, std::uint32_t &crc) {
    const auto *p = static_cast<const std::uint8_t *>(buf);
    std::uint32_t c = crc;
    // Streams 1 and 2 start from 0: the register is linear in its start value
    // and the data, so their parts are added (xor) after shifting.
    for (; len >= kStreams * kBlock; len -= kStreams * kBlock, p += kStreams * kBlock) {
        std::uint32_t r0 = c, r1 = 0, r2 = 0;
        for (std::size_t o = 0; o < kBlock; o += 16) {
            r0 = Step16(r0, p + o);
            r1 = Step16(r1, p + kBlock + o);
            r2 = Step16(r2, p + 2 * kBlock + o);
        }
        c = ShiftBlock(ShiftBlock(r0) ^ r1) ^ r2;
    }
    for (; len >= 16; len -= 16, p += 16) c = Step16(c, p);
    for (; len > 0; --len) c = UpdC32(*p++, c);
    crc = c;
}

void Crc16_buf(const void *buf, std::size_t len, std::uint16_t &crc) {
    const auto *p = static_cast<const std::uint8_t *>(buf);
    std::uint16_t c = crc;
    for (; len > 0; --len)
        c = static_cast<std::uint16_t>(CRC16Table[(c ^ *p++) & 0xFF] ^ (c >> 8));
    crc = c;
}

std::uint32_t CalcFileCRC(THandle f) {
    constexpr std::int64_t kChunk = 100000;
    std::uint32_t crc = CRC_MASK;
    std::int64_t size = win32::GetFileSize(f);
    if (size > 0 && win32::SetFilePointer(f, 0, win32::FILE_BEGIN) == 0) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kChunk, size)));
        for (std::int64_t left = size; left > 0;) {
            auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(left, kChunk));
            std::uint32_t got = 0;
            if (!win32::ReadFile(f, buffer.data(), want, got) || got != want) {
                crc = CRC_MASK;
                break;
            }
            Crc32_buf(buffer.data(), got, crc);
            left -= got;
        }
    }
    win32::SetFilePointer(f, 0, win32::FILE_BEGIN);
    return crc;
}
