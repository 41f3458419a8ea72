// The state every decoder of duvInflate shares: the 32 KiB input block with
// its LSB-first bit reader, and the output buffer that is also the deflate
// window. Private to the duvInflate*.cpp files.
//
// The output buffer is linear, not a ring: plain bytes are written from the
// front to kOutCap, flushed in pieces of at most 32 KiB, and when the buffer
// is nearly full its last 32 KiB (the window) move to the front. A match is
// then always one contiguous copy from outPos - dist, a distance is valid
// exactly when it is at most outPos, and the bytes behind outPos are free,
// so a copy may write whole words past its end (into kOutSlack at worst).
//
// The bit reader keeps up to 63 bits in a 64-bit word and, while at least 8
// bytes are buffered, refills with one unaligned load; near the end of a block
// it goes a byte at a time. When the input is exhausted it pads with zero
// bytes and counts them, so the hot loops need no end test per bit: a decoder
// asks `PastEnd` after a symbol and stops if padding was consumed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/zip/duvInflate.h"

namespace duvinflate {

inline constexpr std::uint32_t kBlockSize = 32768;   // input block, window, largest flush
inline constexpr std::uint32_t kOutCap = 8 * kBlockSize;   // output written up to here
inline constexpr std::uint32_t kOutSlack = 64;   // beyond kOutCap: room for word-wise copies
// From here on FlushOut also moves the window to the front (a longest match
// no longer fits before kOutCap).
inline constexpr std::uint32_t kSlideAt = kOutCap - 258;
static_assert(kSlideAt > kBlockSize, "a slide keeps a whole window");

// Unwinds a decoder; the reason is in TInflateStream::end.
struct TStop {};

inline std::uint64_t Load64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;   // the engine runs on little-endian machines only
}

class TInflateStream {
public:
    TInflateStream(TInflateIO &io, std::uint32_t packedSize, std::uint32_t unpackedSize);

    TInflateIO &io;

    // --- input -------------------------------------------------------------
    std::unique_ptr<std::uint8_t[]> inBuf;
    std::uint32_t inPos = 0, inCount = 0;
    std::uint32_t toRead;             // compressed bytes not yet asked of Fill
    bool eof = false;                 // a refill found nothing (more)
    int pendingError = 0;             // the input broke off early: raised once padding is used
    std::uint64_t bitBuf = 0;         // bits above bitCnt hold the next byte's low bits or 0
    unsigned bitCnt = 0;
    unsigned padded = 0;              // zero bytes appended past the end of input

    // --- output ------------------------------------------------------------
    std::unique_ptr<std::uint8_t[]> outBuf;   // kOutCap + kOutSlack bytes
    std::uint32_t outPos = 0;         // bytes before it are history (all of them valid)
    std::uint32_t flushed = 0;        // bytes before it were handed to Flush
    std::uint64_t produced = 0;       // bytes flushed
    std::uint32_t unpackedSize;

    TDecodeEnd end = TDecodeEnd::Complete;
    int errorCode = 0;

    // Reads the next input block; false when nothing more can be had.
    bool RefillInput();
    // Tops the bit buffer up to at least 57 bits, padding past the end.
    void SlowRefill();
    void Refill() {
        if (inCount - inPos >= 8) {
            bitBuf |= Load64(inBuf.get() + inPos) << bitCnt;
            const unsigned n = (63 - bitCnt) >> 3;
            inPos += n;
            bitCnt += n << 3;
        } else {
            SlowRefill();
        }
    }
    // Padding was consumed: the symbol just read is not in the data.
    bool PastEnd() const { return padded != 0 && bitCnt < padded * 8; }
    void CheckEnd() {
        if (PastEnd()) StopAtEnd();
    }
    [[noreturn]] void StopAtEnd();

    // n <= 32 bits, LSB first; stops at the end of input.
    std::uint32_t GetBits(unsigned n) {
        if (bitCnt < n) Refill();
        const std::uint32_t v = static_cast<std::uint32_t>(bitBuf & ((std::uint64_t{1} << n) - 1));
        bitBuf >>= n;
        bitCnt -= n;
        CheckEnd();
        return v;
    }
    // Whether n more bits of real input are there (n <= 56).
    bool HaveBits(unsigned n) {
        if (bitCnt < n + padded * 8) Refill();
        return bitCnt >= n + padded * 8;
    }
    void AlignToByte() {
        const unsigned k = bitCnt & 7;
        bitBuf >>= k;
        bitCnt -= k;
    }
    // Drops the padding and returns whole buffered bytes to the input block
    // (as many as it still holds).
    void GiveBack();
    // Compressed bytes not yet used by the decoder.
    std::uint64_t RemainingInput() const {
        const unsigned bitBytes = bitCnt / 8 > padded ? bitCnt / 8 - padded : 0;
        return std::uint64_t{toRead} + (inCount - inPos) + bitBytes;
    }

    // Hands the bytes not yet flushed to Flush in pieces of at most
    // kBlockSize, polling the cancel after each; at kSlideAt and beyond also
    // moves the window to the front.
    void FlushOut();
    void PutByte(std::uint8_t b) {
        outBuf[outPos++] = b;
        if (outPos == kOutCap) FlushOut();
    }
    // Forgets the history (a new GZIP member), after flushing.
    void ResetOutput() {
        FlushOut();
        outPos = flushed = 0;
    }

    [[noreturn]] void Stop(TDecodeEnd why);
    // Reports an engine error through the IO, then stops.
    [[noreturn]] void Fail(int code);
};

// The decoders; each returns normally at its own end or leaves by TStop.
// `path`: Plain runs every symbol through the checked path (the decoder the
// fast loops are tested against).
void DecodeDeflate(TInflateStream &s, bool gzipChain, TInflatePath path);
void DecodeShrink(TInflateStream &s);
void DecodeReduce(TInflateStream &s, unsigned factor);
void DecodeImplode(TInflateStream &s, bool bigDictionary, bool threeTrees);

} // namespace duvinflate
