// ACE Huffman tables: code lengths sent as differences, themselves
// Huffman-coded, and codes assigned in the order a particular quicksort
// leaves the lengths in (which must be followed step by step, since it
// decides the order among equal lengths). Every length, count and table
// fill is checked; a symbol looked up in the unfilled part of an incomplete
// table is a corrupt stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/unace/AceBitReader.h"

class TAceHuffman {
public:
    // Builds the table from the lengths (0: unused) with maximum length m.
    void Build(std::vector<std::uint8_t> lengths, unsigned m);
    // Reads a table of alphabet size n and maximum length m from the stream.
    void Read(TAceBitReader &in, unsigned n, unsigned m);
    std::uint16_t Decode(TAceBitReader &in) const {
        const std::uint32_t x = in.Peek(m_);
        if (x >= filled_) throw TAceCorrupt{};
        const std::uint16_t s = table_[x];
        in.Skip(widths_[s]);
        return s;
    }

    // The code the table gives a symbol (for writers of streams); false
    // for a symbol without one.
    bool Code(std::uint16_t symbol, std::uint32_t &code, unsigned &width) const;

private:
    unsigned m_ = 1;
    std::uint32_t filled_ = 0;
    std::vector<std::uint16_t> table_;
    std::vector<std::uint8_t> widths_;
};
