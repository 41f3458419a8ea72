// The decoders of the ZIP compression methods: stored (0), shrunk (1),
// reduced 1 to 4 (2-5), imploded (6) and deflated (8). ExtractFile serves the
// ZIP, GZIP and BH extractors; decryption happens underneath, in the
// component's read procedure, so the decoders see plain compressed bytes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/duvBase.h"

// Decodes one entry. `in` is positioned at the first byte of compressed data
// (after an encryption header); a spanned set may replace it with the next
// disk's handle. Sets Crc32Val to CRC_MASK first and runs it over the output.
// False only when a spanned set's next disk could not be had while data
// remained; data errors show in the caller's CRC comparison. Unknown methods
// raise 25326.
bool ExtractFile(TUnBase &Sender, THandle &in, THandle &out, const std::string &fileName,
                 const TInflateRec &rec);

// ---------------------------------------------------------------------------
// The decoders without a component: compressed bytes come from Fill, plain
// bytes leave through Flush in blocks of at most 32768 bytes (the window). The
// component's ExtractFile and the tests, fuzzers and benchmarks all drive
// this same core.

class TInflateIO {
public:
    virtual ~TInflateIO() = default;
    // Up to `max` (> 0) compressed bytes into buf; 0 when none can be had.
    virtual std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) = 0;
    // Takes n (1..32768) plain bytes.
    virtual void Flush(const std::uint8_t *buf, std::uint32_t n) = 0;
    // Polled at every input refill and after every flush.
    virtual bool Cancelled() { return false; }
    // An error of the engine's numbers (25111, 25253, 25293, 25298); may
    // throw. Decoding stops either way.
    virtual void Error(int code) { (void)code; }
    // GZIP chaining: a member ended with this stored CRC; true when the
    // whole entry is complete, false to go on with the next member.
    virtual bool MemberEnd(std::uint32_t storedCrc) {
        (void)storedCrc;
        return true;
    }
};

enum class TDecodeEnd : std::uint8_t {
    Complete,     // the method's own end (final block, size reached)
    EndOfInput,   // the compressed bytes ran out
    DataError,    // damaged data; the output so far was flushed
    BadBlockType, // deflate block type 3 (a data error too)
    Cancelled,
    Error,        // an engine error was reported through TInflateIO::Error
};

struct TDecodeResult {
    TDecodeEnd End = TDecodeEnd::Complete;
    int ErrorCode = 0;              // when End is Error
    std::uint64_t Produced = 0;     // plain bytes flushed
};

// How deflate data are decoded: all through the checked path, or mostly by
// the fast loop, built for every x86-64 processor or for one with BMI2 (its
// shifts and bit masks take one instruction each). All give the same
// results; the tests decode with each and compare.
enum class TInflatePath : std::uint8_t { Plain, Fast, FastBmi2 };
// The fastest path this processor has.
TInflatePath InflateBestPath();
// The path in use: the best one unless KVARN_PLAIN_CODECS=1 is set.
TInflatePath InflatePath();
// Chooses a path; false (and no change) when the processor lacks it.
bool InflateUsePath(TInflatePath path);
// The best path (on) or the plain one (off).
void InflateUseFastPath(bool on);

// Decodes one entry of method 1, 2-5, 6 or 8 (`bitFlag` bits 1 and 2 choose
// the implode variant). `packedSize` bounds the bytes asked of Fill;
// `unpackedSize` ends reduce and implode. `gzipChain` decodes concatenated
// GZIP members after a deflate stream. Any other method: Error(25326).
TDecodeResult InflateDecode(TInflateIO &io, std::uint32_t method, std::uint16_t bitFlag,
                            std::uint32_t packedSize, std::uint32_t unpackedSize,
                            bool gzipChain = false);
