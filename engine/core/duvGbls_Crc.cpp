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
//
// Where the processor has carry-less multiplication, long buffers are folded
// instead: the data are a polynomial over GF(2), and a 128-bit piece A
// followed by D more bits is worth A * x^D mod P, which two multiplications of
// its 64-bit halves by precomputed constants give as another 128-bit value
// that is simply xored into the piece D bits further on. Four independent
// lanes (128-bit registers, or 512-bit ones with VPCLMULQDQ) keep the
// multiplier busy; at the end the lanes are folded into one, whose 16 bytes
// then go through the table code from a zero register (its CRC is the CRC of
// everything folded), and the last few bytes likewise.
#include "engine/core/duvGbls_Crc.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define KVARN_CRC_CLMUL 1
#endif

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

std::uint32_t TableCrc(const std::uint8_t *p, std::size_t len, std::uint32_t c) {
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
    return c;
}

#if KVARN_CRC_CLMUL

// x^n mod P, P = x^32 + 04C11DB7, bit i the coefficient of x^i.
constexpr std::uint32_t XPowModP(unsigned n) {
    std::uint32_t v = 1;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) ^ ((v & 0x80000000u) ? 0x04C11DB7u : 0);
    return v;
}

// A constant for the reflected multiplication: the coefficient of x^j at bit
// 32 - j, so that a 64-bit half (x^63 at bit 0) times it lands as a 128-bit
// value with x^127 at bit 0, the layout of the data.
constexpr std::uint64_t Reflected(std::uint32_t v) {
    std::uint64_t r = 0;
    for (int j = 0; j < 32; ++j)
        if ((v >> j) & 1) r |= std::uint64_t{1} << (32 - j);
    return r;
}

// Folding a 128-bit piece over D bits: its first 8 bytes (the high half of
// the polynomial) times x^(D+32), its last 8 times x^(D-32); the product of
// 64 bits by a reflected 33-bit constant is x^32 short of the layout, which
// the 32 in the exponents makes up for.
struct TFold {
    std::uint64_t first, second;
};
constexpr TFold FoldOver(unsigned bits) {
    return {Reflected(XPowModP(bits + 32)), Reflected(XPowModP(bits - 32))};
}

// The remaining 16 bytes of a fold and the tail: the table code, from zero.
std::uint32_t FinishFold(const std::uint8_t (&piece)[16], const std::uint8_t *p,
                         std::size_t len) {
    return TableCrc(p, len, Step16(0, piece));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t *q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Constant(TFold f) {
    return _mm_set_epi64x(static_cast<long long>(f.second), static_cast<long long>(f.first));
}

// Four consecutive 16-byte lanes into one, then the whole 16-byte pieces
// left, then the table code.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldLanes(__m128i x0, __m128i x1,
                                                                  __m128i x2, __m128i x3,
                                                                  const std::uint8_t *p,
                                                                  std::size_t len) {
    const __m128i k128 = Constant(FoldOver(128));
    __m128i x = _mm_xor_si128(Fold128(x0, Constant(FoldOver(384))), Fold128(x1, Constant(FoldOver(256))));
    x = _mm_xor_si128(x, _mm_xor_si128(Fold128(x2, k128), x3));
    for (; len >= 16; p += 16, len -= 16) x = _mm_xor_si128(Fold128(x, k128), load(p));
    std::uint8_t piece[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(piece), x);
    return FinishFold(piece, p, len);
}

// Four lanes of 16 bytes; len >= 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t ClmulCrc(const std::uint8_t *p,
                                                                 std::size_t len,
                                                                 std::uint32_t c) {
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    len -= 64;
    const __m128i k512 = Constant(FoldOver(512));
    for (; len >= 64; p += 64, len -= 64) {
        x0 = _mm_xor_si128(Fold128(x0, k512), load(p));
        x1 = _mm_xor_si128(Fold128(x1, k512), load(p + 16));
        x2 = _mm_xor_si128(Fold128(x2, k512), load(p + 32));
        x3 = _mm_xor_si128(Fold128(x3, k512), load(p + 48));
    }
    return FoldLanes(x0, x1, x2, x3, p, len);
}

#define KVARN_TARGET_512 __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

KVARN_TARGET_512 inline __m512i Fold512(__m512i x, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00),
                            _mm512_clmulepi64_epi128(x, k, 0x11));
}

KVARN_TARGET_512 inline __m512i load512(const std::uint8_t *q) { return _mm512_loadu_si512(q); }

KVARN_TARGET_512 inline __m512i Constant512(TFold f) {
    const auto a = static_cast<long long>(f.first), b = static_cast<long long>(f.second);
    return _mm512_set_epi64(b, a, b, a, b, a, b, a);
}

// Four lanes of 64 bytes; len >= 256.
KVARN_TARGET_512 std::uint32_t Clmul512Crc(const std::uint8_t *p, std::size_t len,
                                           std::uint32_t c) {
    __m512i z0 = _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
    __m512i z1 = load512(p + 64), z2 = load512(p + 128), z3 = load512(p + 192);
    p += 256;
    len -= 256;
    const __m512i k2048 = Constant512(FoldOver(2048));
    for (; len >= 256; p += 256, len -= 256) {
        z0 = _mm512_xor_si512(Fold512(z0, k2048), load512(p));
        z1 = _mm512_xor_si512(Fold512(z1, k2048), load512(p + 64));
        z2 = _mm512_xor_si512(Fold512(z2, k2048), load512(p + 128));
        z3 = _mm512_xor_si512(Fold512(z3, k2048), load512(p + 192));
    }
    const __m512i k512 = Constant512(FoldOver(512));
    z1 = _mm512_xor_si512(z1, Fold512(z0, k512));
    z2 = _mm512_xor_si512(z2, Fold512(z1, k512));
    z3 = _mm512_xor_si512(z3, Fold512(z2, k512));
    for (; len >= 64; p += 64, len -= 64) z3 = _mm512_xor_si512(Fold512(z3, k512), load512(p));
    // The four 128-bit lanes of z3 into one.
    std::uint8_t lanes[64];
    _mm512_storeu_si512(lanes, z3);
    return FoldLanes(load(lanes), load(lanes + 16), load(lanes + 32), load(lanes + 48), p, len);
}

bool HasClmul() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"); }
bool HasClmul512() {
    return HasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq");
}

#else
bool HasClmul() { return false; }
bool HasClmul512() { return false; }
#endif

bool Supported(TCrc32Path path) {
    switch (path) {
    case TCrc32Path::Table: return true;
    case TCrc32Path::Clmul: return HasClmul();
    case TCrc32Path::Clmul512: return HasClmul512();
    }
    return false;
}

TCrc32Path StartPath() {
    const char *v = std::getenv("KVARN_PLAIN_CODECS");
    if (v != nullptr && *v != '\0' && *v != '0') return TCrc32Path::Table;
    return Crc32_BestPath();
}

// Zero (Table) until the dynamic initialisation has run, which is right too.
TCrc32Path gPath = StartPath();

} // namespace

TCrc32Path Crc32_BestPath() {
    return HasClmul512() ? TCrc32Path::Clmul512 : HasClmul() ? TCrc32Path::Clmul : TCrc32Path::Table;
}

TCrc32Path Crc32_Path() { return gPath; }

bool Crc32_UsePath(TCrc32Path path) {
    if (!Supported(path)) return false;
    gPath = path;
    return true;
}

void Crc32_buf(const void *buf, std::size_t len, std::uint32_t &crc) {
    const auto *p = static_cast<const std::uint8_t *>(buf);
#if KVARN_CRC_CLMUL
    // Below a few hundred bytes the set-up and the final table step cost more
    // than folding saves.
    if (len >= 256 && gPath == TCrc32Path::Clmul512) {
        crc = Clmul512Crc(p, len, crc);
        return;
    }
    if (len >= 128 && gPath != TCrc32Path::Table) {
        crc = ClmulCrc(p, len, crc);
        return;
    }
#endif
    crc = TableCrc(p, len, crc);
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
