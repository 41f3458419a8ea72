// The static-Huffman LZ77 block decoder of LHA methods lh4, lh5 and lh6
// (and of ARJ methods 1 to 3 and BH), with the most-significant-bit-first
// bit reader that ARJ method 4 shares.
//
// The state is process-wide, as the engine runs one decode at a time:
// lzh_initialize sets the parameters and allocates the buffers,
// lzh_decode runs one entry, lzh_deinitialize frees them again (callers
// wrap the decode so that it always runs). The bit reader never takes more
// than the entry's packed bytes from the archive; past them it reads zeros,
// and a stream that keeps asking for bits long after its end is cut off.
#pragma once

#include <cstdint>

#include "engine/core/duvBase.h"

// Bits the reader holds, the next one in the top bit.
extern std::uint16_t bitbuf;
// Ring (window) size of the decoder and chunk size of the input refills.
extern std::uint32_t LzhBufSize;
extern std::uint8_t *LzhInBuf;    // refill buffer
extern std::uint8_t *LzhOutBuf;   // the ring

// crcWidth: 16 (LHA) or 32 (ARJ, BH) for the output's running CRC.
// dicbit: dictionary bits; pbit: bits of the position-code count; variant:
// 1 and 2 decrypt every refill through the read procedure, 5 and up use
// a ring of 32768 bytes instead of 26624.
void lzh_initialize(std::uint8_t crcWidth, int dicbit, int pbit, int variant);
// Decodes rec.UnpackedSize bytes from at most rec.PackedSize bytes of `in`
// through the component's ReadBlock and WriteBlock. False when the stream
// is damaged (a table that cannot be built: 25120 is reported naming the
// entry) or the input ran out; the caller's CRC check then fails the entry.
bool lzh_decode(TUnBase &comp, THandle &in, THandle &out, const TInflateRec &rec);
void lzh_deinitialize();

// Starts the bit reader on `in`, which may give at most packedBytes more
// bytes, and fills bitbuf.
void init_getbits(TUnBase &comp, THandle &in, std::uint32_t packedBytes);
// Drops n (0..16) bits from bitbuf and refills it.
void fillbuf(TUnBase &comp, THandle &in, int n);
// The next n (0..16) bits.
std::uint16_t getbits(TUnBase &comp, THandle &in, int n);
// The reader ran far past the packed bytes: the stream is damaged.
bool lzh_input_exhausted();
