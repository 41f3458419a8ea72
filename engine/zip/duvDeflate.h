// The deflate compressor: one input into a raw deflate stream (RFC 1951).
//
// The core (DeflateEncode) reads through TDeflateIO::Read and writes through
// TDeflateIO::Write, so the writers' DeflateIT, the tests, the benchmark and
// the fuzz target drive the same code. Levels 1 to 9 use the fixed parameter
// table of the writers (good length, lazy or insert limit, nice length, chain
// limit; 1-3 greedy, 4-9 lazy) over a 64 KiB window with 15-bit hash chains,
// and each block is coded stored, with the fixed code or with dynamic codes,
// whichever is smallest.
#pragma once

#include <cstdint>

#include "engine/core/duvBase.h"

class TDeflateIO {
public:
    virtual ~TDeflateIO() = default;
    // Up to `max` (> 0) input bytes into buf; 0 is the end of the input.
    virtual std::uint32_t Read(std::uint8_t *buf, std::uint32_t max) = 0;
    // Takes n (> 0) compressed bytes. buf may point into the window: the
    // bytes must not be changed in place.
    virtual void Write(const std::uint8_t *buf, std::uint32_t n) = 0;
    // Polled at every position; set: the data so far end the stream.
    const bool *CancelFlag = nullptr;
};

struct TDeflateOptions {
    int Level = 6;                 // 1..9; outside that range 7 is used
    // An input that would not shrink may be handed over unchanged, with no
    // block header (the caller then records it as stored). Without it such
    // an input becomes stored blocks, still a deflate stream.
    bool AllowWholeStore = false;
};

struct TDeflateResult {
    std::uint64_t BytesIn = 0;     // input bytes read (0: nothing was written)
    std::uint64_t BytesOut = 0;    // bytes handed to Write
    bool WholeStored = false;      // the output is the input unchanged
    bool Cancelled = false;
    // From the literals of the first block: 1 text, 0 binary; -1 when
    // nothing was read.
    int TextType = -1;
};

TDeflateResult DeflateEncode(TDeflateIO &io, const TDeflateOptions &options);

// What a writer hands DeflateIT beside the component, and what it gets back.
struct TDeflateEntry {
    std::uint64_t BytesToRead = 0;   // in: the source's size; lowered by every read
    std::uint64_t ArchiveTotal = 0;  // the operation's total, for the archive progress
    std::uint64_t BytesWritten = 0;  // grows by every byte handed to CompressWriteProc
    std::uint16_t Method = 8;        // 8; 0 when the entry was handed over unchanged
    // Whole-entry storing is allowed only for a writer that records Method
    // (ZIP, JAR); the others always get a deflate stream.
    bool MayStoreWhole = false;
    std::uint16_t InternalAttr = 2;  // 2 (unknown) becomes 1 (text) or 0 (binary)
};

// Compresses the source (in, or inStream when the component reads streams)
// at Sender.PackLevel into out / outStream through CompressWriteProc (with
// the cipher when `encrypt`). The source's bytes pass ReadProc with CRC-32, so
// Crc32Val (set to CRC_MASK by the caller) ends as the source's CRC. Answers
// the compressed length; 0 for an empty source, which writes nothing. Write
// errors leave as E_RAISE (25136); a read error is the end of the source.
std::uint64_t DeflateIT(TZipCommon &Sender, TDeflateEntry &entry, THandle &in, THandle &out,
                        TStream *inStream, TStream *outStream, bool encrypt);
