// The LZW decoders of ARC and PAK. The run-length stage that follows some
// methods is not part of them (TArcRleIO, duvCodecIO.h).
//
// Crunch (methods 5 to 7, ARC 4.x): 12-bit codes, two to three bytes (high
// nibble first); the string table of 4096 entries is addressed by a hash of
// (predecessor, character): the old hash squares ((p + c) | 800 hex) and
// takes the middle 12 bits, the new one is (p + c) * 15073 masked to 12
// bits; a collision follows the entry's chain and then probes linearly from
// its end + 101. The table starts with the 256 characters and takes 3840
// more strings. A string is unwound on a stack of 4096 bytes whose overflow
// (a chain that loops, in damaged data) fails with 25298 "Stack overflow".
//
// Squash and dynamic crunch (methods 9 and 8, ARC 5.x): the LZW of Unix
// compress 4.0, codes of 9 bits growing up to 13 (squash) or 12 (method 8,
// whose data start with a byte that must be 12, else 25134 "Incorrect
// number of bits"), least significant bit first, read in groups of whole
// codes; 256 clears the table and restarts at 9 bits, the first free code is
// 257. A code beyond the next free code fails the data, as does a first
// code that is not a character.
#pragma once

#include "engine/formats/codecs/duvCodecIO.h"

// Methods 5, 6 (old hash) and 7 (new hash). True when the input ended
// normally or the output asked to stop; false on damaged data.
bool ArcUncrunch(TCodecIO &io, bool newHash);
// Method 8 (dynamic, reads its width byte) or 9 (squash, 13 bits).
bool ArcUnsquash(TCodecIO &io, bool squash);
