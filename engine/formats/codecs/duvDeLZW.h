// unlzw: the decoder of Unix compress data (".Z", first bytes 1F 9D), for the
// gzip extractor. Codes of 9 bits up to the width the header names (at most
// 16), read in groups of eight; with block mode, code 256 clears the table.
//
// The data are hostile: the header's bits are checked, a code is used only
// when it names an entry that exists (or the one about to be made), and the
// decode stack and output are bounded by their sizes whatever the codes say.
#pragma once

#include <cstdint>

class TLzwIO {
public:
    virtual ~TLzwIO() = default;
    // Up to max (> 0) compressed bytes into buf; 0 at the end of the input.
    virtual std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) = 0;
    // Takes n (1..16384) plain bytes.
    virtual void Flush(const std::uint8_t *buf, std::uint32_t n) = 0;
    // Polled after every refill and flush.
    virtual bool Cancelled() { return false; }
    // An engine error (25134, 25138, 25139); may throw. Decoding stops either way.
    virtual void Error(int code) { (void)code; }
};

// Decodes the whole input, its 3-byte header included. True when the data
// ended normally; false on damaged data, an error or a cancel.
bool unlzw(TLzwIO &io);
