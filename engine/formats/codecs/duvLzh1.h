// The lh1 decoder (LHA method 1): LZSS over a 4096-byte ring with an
// adaptive Huffman code for literals and match lengths and a fixed code for
// the upper six bits of the distance.
#pragma once

#include "engine/core/duvBase.h"

// Decodes rec.UnpackedSize bytes from at most rec.PackedSize bytes of
// `archive` through the component's ReadBlock, writing through its
// WriteBlock with CRC-16. False when the input ran out long before the
// output was complete (the caller's CRC check fails the entry). A write
// that takes nothing raises 25136.
bool LZHUnpack(TUnBase &comp, THandle &archive, THandle &out, TStream *stream,
               const TInflateRec &rec);
