// ZOO method 1, LZD: LZW with codes of 9 bits at first, one bit more each
// time the next free code reaches the current limit (512 at 9 bits,
// doubling) up to 13 bits, least significant bit first in one continuous
// stream. Code 256 clears the table (back to 9 bits, next free code 258) and
// is followed by a character code; 257 ends the data; a code equal to the
// next free code is the previous string + its first character.
//
// Hostile data: a code beyond the next free code, or a character code after
// a clear that is not a character, fails the data; the table never grows
// past 8192 entries; the decode stack is bounded (25298 "Stack overflow");
// input that ends without the end code fails.
#pragma once

#include "engine/formats/codecs/duvCodecIO.h"

// True at the end code (or when the output asked to stop); false otherwise.
bool ZooLzd(TCodecIO &io);
