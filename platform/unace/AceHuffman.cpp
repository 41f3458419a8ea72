// ACE Huffman tables: the sort that fixes the code order, the fill and the
// reading of a table from the stream.
#include "platform/unace/AceHuffman.h"

#include <algorithm>
#include <utility>

namespace {

// Orders k descending and moves v along; the exact steps decide the order
// of equal lengths and so the codes.
void Sort(std::vector<std::uint8_t> &k, std::vector<std::uint16_t> &v, int left, int right) {
    int i = left, j = right;
    const std::uint8_t pivot = k[static_cast<std::size_t>(right)];
    const auto swap = [&](int a, int b) {
        std::swap(k[static_cast<std::size_t>(a)], k[static_cast<std::size_t>(b)]);
        std::swap(v[static_cast<std::size_t>(a)], v[static_cast<std::size_t>(b)]);
    };
    do {
        while (k[static_cast<std::size_t>(i)] > pivot) ++i;
        while (k[static_cast<std::size_t>(j)] < pivot) --j;
        // Equal lengths are exchanged too, so two symbols of length 3 in a two-entry table leave
        // with v = {1, 0}.
        if (i <= j) {
            swap(i, j);
            ++i;
            --j;
        }
    } while (i < j);
    if (left < j) {
        // A range of two is only compared, and an equal pair stays put. Recursing here instead
        // would reverse such a pair and change its codes.
        if (left < j - 1)
            Sort(k, v, left, j);
        else if (k[static_cast<std::size_t>(left)] < k[static_cast<std::size_t>(j)])
            swap(left, j);
    }
    if (right > i) {
        if (i < right - 1)
            Sort(k, v, i, right);
        else if (k[static_cast<std::size_t>(i)] < k[static_cast<std::size_t>(right)])
            swap(i, right);
    }
}

} // namespace

void TAceHuffman::Build(std::vector<std::uint8_t> lengths, unsigned m) {
    m_ = m;
    const std::size_t n = lengths.size();
    if (n == 0) throw TAceCorrupt{};
    std::vector<std::uint8_t> k = lengths;
    std::vector<std::uint16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(i);
    if (n > 1) Sort(k, v, 0, static_cast<int>(n) - 1);
    std::size_t used = 0;
    while (used < n && k[used] != 0) ++used;
    // With no length set, k[0] is 0, so the fill below gives that one symbol the whole table. The
    // forced width of 1 makes each decode still consume a bit.
    if (used < 2) {
        lengths[v[0]] = 1;
        if (used == 0) used = 1;
    }
    table_.assign(std::size_t{1} << m, 0);
    filled_ = 0;
    // Runs from the back, so the shortest lengths take the lowest codes. With m = 3 and lengths
    // {1, 2, 2}, symbol 0 fills slots 0-3, symbol 1 slots 4-5 and symbol 2 slots 6-7: codes 0, 10
    // and 11.
    for (std::size_t idx = used; idx-- > 0;) {
        const unsigned w = k[idx];
        // Must precede the shift, since m - w is unsigned and would wrap.
        if (w > m) throw TAceCorrupt{};
        const std::uint32_t c = 1u << (m - w);
        // The lengths claim more codes than m bits hold. Claiming fewer is accepted, and Decode
        // rejects the slots from filled_ on.
        if (filled_ + c > (1u << m)) throw TAceCorrupt{};
        for (std::uint32_t e = 0; e < c; ++e) table_[filled_ + e] = v[idx];
        filled_ += c;
    }
    widths_ = std::move(lengths);
}

void TAceHuffman::Read(TAceBitReader &in, unsigned n, unsigned m) {
    std::size_t count = in.Read(9) + 1u;
    if (count > n + 1) count = n + 1;
    const unsigned lower = in.Read(4);
    const unsigned upper = in.Read(4);
    std::vector<std::uint8_t> ll(upper + 1);
    for (auto &l : ll) l = static_cast<std::uint8_t>(in.Read(3));
    TAceHuffman lens;
    lens.Build(std::move(ll), 7);
    std::vector<std::uint8_t> d(count, 0);
    for (std::size_t i = 0; i < count;) {
        const unsigned s = lens.Decode(in);
        // The alphabet has upper + 1 symbols: those below upper are values, and upper itself
        // announces a run of 4 to 19 zeros, cut at the table's end.
        if (s < upper) {
            d[i++] = static_cast<std::uint8_t>(s);
        } else {
            std::size_t r = in.Read(4) + 4u;
            if (r > count - i) r = count - i;
            for (std::size_t e = 0; e < r; ++e) d[i++] = 0;
        }
    }
    // Running sum modulo upper: with upper = 5, the values 3, 4, 2 become 3, 2, 4.
    if (upper > 0)
        for (std::size_t i = 1; i < count; ++i) d[i] = static_cast<std::uint8_t>((d[i] + d[i - 1]) % upper);
    // Zero stays zero because it marks an unused symbol.
    for (auto &x : d) x = x == 0 ? 0 : static_cast<std::uint8_t>(x + lower);
    Build(std::move(d), m);
    // A table that holds a symbol outside the alphabet can only be corrupt
    // when that symbol is met; the decoders check the symbols they get.
}

bool TAceHuffman::Code(std::uint16_t symbol, std::uint32_t &code, unsigned &width) const {
    if (symbol >= widths_.size() || widths_[symbol] == 0) return false;
    for (std::uint32_t x = 0; x < filled_; ++x)
        if (table_[x] == symbol) {
            width = widths_[symbol];
            // A symbol's slots are contiguous, so the first one holds the code in its top bits:
            // slot 4 with width 2 and m_ = 3 gives 4 >> 1 = 2, binary 10.
            code = x >> (m_ - std::min(width, m_));
            return true;
        }
    return false;
}
