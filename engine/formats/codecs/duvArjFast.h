// ARJ method 4 ("fastest"), DecodeFast: LZ77 with Elias-gamma-like codes
// and no Huffman stage. Bits are read most significant first.
//
//   length: up to 7 one bits (a 0 bit stops, none after the seventh), n of
//           them give the code 2^n - 1 + the next n bits; code 0 is followed
//           by an 8-bit literal, any other code is a match of code + 2
//           bytes (3 to 256);
//   distance: up to 4 one bits (from width 9 up to 12), k of them give
//           512 * (2^k - 1) + the next 9 + k bits; the copy starts
//           distance + 1 bytes back (at most 15872), in a 32768-byte ring.
//
// Decoding stops when `unpacked` bytes came out. A match that reaches back
// before the start of the data reads zeros, as the ring starts zeroed. The
// stream is cut off when it asks for bits long after its input ended.
#pragma once

#include <cstdint>

#include "engine/formats/codecs/duvCodecIO.h"

// True when `unpacked` bytes were produced from the input (the caller's CRC
// decides whether they are right); false when the input ran out first or
// the output asked to stop.
bool ArjDecodeFast(TCodecIO &io, std::uint32_t unpacked);
