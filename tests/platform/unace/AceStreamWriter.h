// Builds ACE bit streams by hand for the decoder tests: bits packed into
// little-endian 32-bit words from bit 31 down, and Huffman tables sent the
// way the format sends them (differences of lengths, coded with a table of
// lengths of lengths). The codes come from the decoder's own table builder,
// so a stream written here decodes only if reading and building agree.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/unace/AceHuffman.h"

class TAceStreamWriter {
public:
    void Bits(std::uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) Bit((value >> i) & 1u);
    }
    void Bit(unsigned b) {
        word_ = word_ << 1 | b;
        if (++count_ == 32) Flush();
    }
    // Sends the lengths (all below 12) as a table; answers the table for
    // writing symbols with.
    TAceHuffman Table(const std::vector<std::uint8_t> &lengths, unsigned m) {
        constexpr unsigned kUpper = 12;   // every difference 0..11 is one symbol, no runs
        Bits(static_cast<std::uint32_t>(lengths.size() - 1), 9);
        Bits(0, 4);        // lower
        Bits(kUpper, 4);   // upper
        std::vector<std::uint8_t> ll(kUpper + 1, 4);
        for (std::uint8_t l : ll) Bits(l, 3);
        TAceHuffman lens;
        lens.Build(ll, 7);
        unsigned prev = 0;
        for (std::uint8_t w : lengths) {
            Symbol(lens, static_cast<std::uint16_t>((w + kUpper - prev) % kUpper));
            prev = w;
        }
        TAceHuffman t;
        t.Build(lengths, m);
        return t;
    }
    void Symbol(const TAceHuffman &t, std::uint16_t s) {
        std::uint32_t code = 0;
        unsigned width = 0;
        if (!t.Code(s, code, width)) throw "symbol without a code";
        Bits(code, width);
    }
    // Golomb-Rice, unsigned, with k remainder bits.
    void Rice(std::uint32_t v, unsigned k) {
        Bits(v & ((1u << k) - 1u), k);
        for (std::uint32_t q = v >> k; q > 0; --q) Bit(1);
        Bit(0);
    }
    std::vector<std::uint8_t> Bytes() {
        std::vector<std::uint8_t> out = bytes_;
        if (count_ > 0) {
            const std::uint32_t w = word_ << (32 - count_);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        }
        return out;
    }

private:
    void Flush() {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(word_ >> (8 * i)));
        word_ = 0;
        count_ = 0;
    }
    std::vector<std::uint8_t> bytes_;
    std::uint32_t word_ = 0;
    unsigned count_ = 0;
};
