// The lh5/lh6 encoder: LZ77 over a sliding dictionary with one step of
// look-ahead, the symbols sent in blocks of three canonical Huffman codes
// (the block format lzh_decode reads).
#pragma once

#include <cstdint>

#include "engine/core/duvBase.h"

// Parameters the caller sets before Encode: dictionary bits (13 for lh5,
// 14 or 15 for lh6), bits of the position-code count (4 or 5), and the size
// of the symbol buffer and of the output buffer. DICSIZ = 2^DICBIT and
// NP = DICBIT + 1 are derived by the caller.
extern int DICBIT;
extern int PBIT;
extern std::uint32_t BufferSize;
extern std::uint32_t DICSIZ;
extern int NP;

struct TLzhEncodeResult {
    std::uint64_t BytesRead = 0;      // input taken (CRC-16 updated over it)
    std::uint64_t BytesWritten = 0;   // output written through CompressWriteProc
    // The output would not be smaller than inputSize: nothing more was
    // written once that was clear, and the caller stores the input instead.
    bool Unpackable = false;
};

// Compresses inputSize bytes of `in` (ReadProc with CRC-16, progress after
// every read against archiveTotal, or inputSize when 0) into `out`
// (CompressWriteProc with the encrypt flag). A cancel stops the reading; a
// write that takes less than it was given raises 25136.
TLzhEncodeResult Encode(TZipCommon &comp, THandle &in, THandle &out, TStream *inStream,
                        TStream *outStream, bool encrypt, std::uint64_t inputSize,
                        std::uint64_t archiveTotal = 0);
