// Method 6: a sliding dictionary of 4096 or 8192 bytes with two or three
// Shannon-Fano trees (literal, length, distance).
//
// Each tree is a binary tree in a node array of 2n-1 nodes (n = 64 or 256):
// indices below n are the symbols, internal nodes are handed out downward
// from the one below the root (the last node). A code inserted where a node
// is already taken, or a missing child met while decoding, is the
// "ambiguous tree" error; neither can loop, since every child is a node
// handed out later. The dictionary starts zeroed, so a copy from before the
// first byte yields zeros, as the writers of this method expect.
#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvInflate_Stream.h"

namespace duvinflate {

namespace {

class TShannonFanoTree {
public:
    explicit TShannonFanoTree(unsigned symbols)
        : n_(symbols), child_(2 * symbols - 1, {-1, -1}) {}

    void Read(TInflateStream &s) {
        std::vector<std::uint8_t> len(n_, 0);
        const auto byte = [&s] {
            if (!s.HaveBits(8)) s.Fail(E_BADBLOCK);
            return s.GetBits(8);
        };
        const unsigned groups = byte() + 1;
        unsigned k = 0;
        for (unsigned g = 0; g < groups; ++g) {
            const unsigned b = byte();
            const unsigned count = (b >> 4) + 1;
            if (k + count > n_) s.Fail(E_BADBLOCK);
            std::fill_n(len.begin() + k, count, static_cast<std::uint8_t>((b & 15) + 1));
            k += count;
        }
        if (k != n_) s.Fail(E_BADBLOCK);

        std::vector<std::uint16_t> order(n_);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint16_t a, std::uint16_t b) { return len[a] < len[b]; });
        std::uint16_t code = 0, increment = 0;
        unsigned lastLen = 0;
        const int root = static_cast<int>(2 * n_ - 2);
        int nextNode = root - 1;
        for (int i = static_cast<int>(n_) - 1; i >= 0; --i) {
            const unsigned sym = order[i], l = len[sym];
            code = static_cast<std::uint16_t>(code + increment);
            if (l != lastLen) {
                lastLen = l;
                increment = static_cast<std::uint16_t>(1u << (16 - l));
            }
            const unsigned bits = code >> (16 - l);
            // Walk from the most significant bit; the last bit places the symbol.
            int node = root;
            for (int bit = static_cast<int>(l) - 1; bit > 0; --bit) {
                int &c = child_[node][(bits >> bit) & 1];
                if (c < 0) {
                    if (nextNode < static_cast<int>(n_)) s.Fail(E_AMBIGUOUSTREE);
                    c = nextNode--;
                } else if (c < static_cast<int>(n_)) {
                    s.Fail(E_AMBIGUOUSTREE);
                }
                node = c;
            }
            int &leaf = child_[node][bits & 1];
            if (leaf >= 0) s.Fail(E_AMBIGUOUSTREE);
            leaf = static_cast<int>(sym);
        }
    }

    unsigned Decode(TInflateStream &s) const {
        int node = static_cast<int>(2 * n_ - 2);
        for (;;) {
            const int c = child_[node][s.GetBits(1)];
            if (c < 0) s.Fail(E_AMBIGUOUSTREE);
            if (c < static_cast<int>(n_)) return static_cast<unsigned>(c);
            node = c;
        }
    }

private:
    unsigned n_;
    std::vector<std::array<int, 2>> child_;
};

} // namespace

void DecodeImplode(TInflateStream &s, bool bigDictionary, bool threeTrees) {
    const std::uint32_t dictSize = bigDictionary ? 8192 : 4096;
    const unsigned lowBits = bigDictionary ? 7 : 6;
    const unsigned minMatch = threeTrees ? 3 : 2;

    TShannonFanoTree literals(256), lengths(64), distances(64);
    if (threeTrees) literals.Read(s);
    lengths.Read(s);
    distances.Read(s);

    std::vector<std::uint8_t> dict(dictSize, 0);
    std::uint32_t dp = 0;
    std::uint64_t done = 0;
    const std::uint64_t total = s.unpackedSize;
    const auto emit = [&](std::uint8_t b) {
        dict[dp] = b;
        dp = (dp + 1) & (dictSize - 1);
        s.PutByte(b);
        ++done;
    };

    while (done < total) {
        if (s.GetBits(1) != 0) {
            emit(static_cast<std::uint8_t>(threeTrees ? literals.Decode(s) : s.GetBits(8)));
            continue;
        }
        const std::uint32_t low = s.GetBits(lowBits);
        const std::uint32_t dist = ((distances.Decode(s) << lowBits) | low) + 1;
        std::uint32_t len = lengths.Decode(s);
        if (len == 63) len += s.GetBits(8);
        len += minMatch;
        std::uint32_t from = (dp - dist) & (dictSize - 1);
        std::uint64_t n = std::min<std::uint64_t>(len, total - done);
        while (n-- != 0) {
            emit(dict[from]);
            from = (from + 1) & (dictSize - 1);
        }
    }
}

} // namespace duvinflate
