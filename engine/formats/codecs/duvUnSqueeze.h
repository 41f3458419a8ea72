// ARC method 4, squeeze: a Huffman tree stored in front of the data, bits
// taken least significant first from each byte. The run-length stage that
// follows in ARC is not part of it (TArcRleIO, duvCodecIO.h).
//
// The tree: a 16-bit node count (0 to 256; otherwise 25152 "File contains
// invalid decode tree"), then that many pairs of signed 16-bit children; a
// child v >= 0 is another node and must be below the count, v < 0 is the
// leaf -(v + 1), which must be at most 256; the leaf 256 ends the data. With
// no nodes the data are empty. A child outside the tree fails with 25152.
#pragma once

#include "engine/formats/codecs/duvCodecIO.h"

// True when the data ended with the end leaf or the output asked to stop;
// false for a damaged tree or data that end without the end leaf.
bool ArcUnsqueeze(TCodecIO &io);
