// Method 8: raw deflate; the window is the stream's linear output buffer.
//
// Huffman codes are decoded through two-level lookup tables: a root table
// indexed by the next 11 (dynamic literal/length), 9 (fixed literal/length),
// 8 (dynamic distance) or 5 (fixed distance) bits, whose entries are one or
// two literals, a length or distance base with its extra-bit count, end of
// block, an invalid code, or a link to a sub-table for the longer codes. One
// entry carries everything needed to consume a symbol together with its extra
// bits, so a literal costs one lookup and a match two. Where two literal
// codes fit in the root width together, one entry holds both: literal runs,
// the common case in binary data, then go two bytes per lookup.
//
// The fast loop runs while 8 input bytes can be loaded at once and a longest
// match fits before the end of the output buffer, so it needs no end-of-input
// or flush test per symbol; the last symbols before either end go through
// SlowSymbol, which checks everything. The fast loop keeps its state in
// locals; after one refill (at least 56 bits) a whole length/distance pair
// (at most 15+5+15+13 = 48 bits) decodes without another. Matches are copied
// in 16- or 8-byte words, short distances by repeating the pattern a word at
// a time; all may write up to 31 bytes past the match's end, where nothing
// lives yet. The loop is compiled twice, for every x86-64 processor and for
// one with BMI2, and chosen at run time (TInflatePath).
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvInflate_Stream.h"

namespace duvinflate {
namespace {

// Table entry layout. Bits 0..4 hold all the bits the entry consumes: the
// code with its extra bits (a length or distance), both codes (a literal
// pair), or the root width (a link). Bits 8..11 hold the (first) code's own
// length, or a sub-table's width. So a length is base + (the low `total`
// bits >> code length): two shifts and no arithmetic on the bit counts.
// Bit 5 stays clear, so that `bits >> e` is `bits >> (e & kBitsMask)` on a
// 64-bit shift.
constexpr std::uint32_t kBitsMask = 0x1F;     // bits to drop
constexpr unsigned kCodeShift = 8;            // the code's length, or a sub-table's width
constexpr std::uint32_t kBad = 0x1000;
constexpr std::uint32_t kSub = 0x2000;
constexpr std::uint32_t kEob = 0x4000;
constexpr std::uint32_t kLit = 0x8000;
constexpr std::uint32_t kLit2 = 0x0080;       // with kLit: two literals, value = first | second << 8
constexpr unsigned kValueShift = 16;
constexpr std::uint32_t kBadEntry = kBad | (1u << kCodeShift) | 1;

constexpr unsigned kMaxBits = 15;
constexpr unsigned kLitLenRootDyn = 11, kDistRootDyn = 8;
constexpr unsigned kLitLenRootFixed = 9, kDistRootFixed = 5;
constexpr unsigned kCodeLenRoot = 7;

constexpr std::array<std::uint16_t, 29> kLenBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                   15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                   67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodeLenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class TAlphabet { LitLen, Dist, CodeLen };

std::uint32_t SymbolEntry(TAlphabet a, unsigned sym, unsigned bits) {
    const std::uint32_t code = (bits << kCodeShift) | bits;
    switch (a) {
    case TAlphabet::LitLen:
        if (sym < 256) return (sym << kValueShift) | kLit | code;
        if (sym == 256) return kEob | code;
        if (sym <= 285) {
            const unsigned i = sym - 257;
            return (std::uint32_t{kLenBase[i]} << kValueShift) | (bits << kCodeShift) |
                   (bits + kLenExtra[i]);
        }
        return kBad | code;   // 286 and 287 take part in the code but never occur
    case TAlphabet::Dist:
        if (sym < 30)
            return (std::uint32_t{kDistBase[sym]} << kValueShift) | (bits << kCodeShift) |
                   (bits + kDistExtra[sym]);
        return kBad | code;   // 30 and 31 likewise
    case TAlphabet::CodeLen: break;
    }
    return (sym << kValueShift) | code;
}

constexpr std::array<std::uint8_t, 256> kReversedByte = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            if (b & (1u << i)) t[b] |= static_cast<std::uint8_t>(0x80u >> i);
    return t;
}();

// The low `len` (1..15) bits of code in reverse order.
inline unsigned Reverse(unsigned code, unsigned len) {
    return ((unsigned{kReversedByte[code & 0xFF]} << 8) | kReversedByte[(code >> 8) & 0xFF]) >>
           (16 - len);
}

// Joins a root entry's literal with the literal that the remaining root
// bits decode, where that one's code fits in them entirely.
void PairLiterals(std::uint32_t *table, unsigned root) {
    const std::uint32_t rootSize = 1u << root;
    // Without branches: which entries pair depends on the data, so a branch
    // per entry would be mispredicted often.
    for (std::uint32_t i = 0; i < rootSize; ++i) {
        const std::uint32_t e = table[i];
        const unsigned len1 = e & kBitsMask;
        // The entry of the remaining bits may be a pair already: only its
        // first literal and that one's length are used.
        const std::uint32_t e2 = table[i >> len1];
        const unsigned len2 = (e2 >> kCodeShift) & 15;
        const std::uint32_t lit2 = (e2 >> kValueShift) & 0xFF;
        const std::uint32_t pair = ((((e >> kValueShift) & 0xFF) | (lit2 << 8)) << kValueShift) |
                                   kLit | kLit2 | (len1 << kCodeShift) | (len1 + len2);
        const bool fits = (e & e2 & kLit) != 0 && len1 + len2 <= root;
        table[i] = fits ? pair : e;
    }
}

// Builds the lookup table of a canonical code with the given root width.
// False for an over-subscribed code, and for an incomplete one unless its
// longest code is 1 bit. A code without any symbol gives a table of invalid
// entries (a block of literals only needs no distance code).
bool BuildTable(const std::uint8_t *lens, unsigned n, unsigned root, TAlphabet alphabet,
                std::vector<std::uint32_t> &table) {
    // Two counts taken in turn: runs of equal lengths are common, and each
    // increment would wait for the last one's store.
    std::array<unsigned, kMaxBits + 1> count{}, count2{};
    for (unsigned s = 0; s + 1 < n; s += 2) {
        ++count[lens[s]];
        ++count2[lens[s + 1]];
    }
    if (n % 2 != 0) ++count[lens[n - 1]];
    for (unsigned len = 0; len <= kMaxBits; ++len) count[len] += count2[len];
    const std::uint32_t rootSize = 1u << root;
    // The table is reused block after block: shrinking it to the root fills
    // nothing; the doubling below writes every root entry.
    table.resize(rootSize);
    if (count[0] == n) {
        std::fill(table.begin(), table.end(), kBadEntry);
        return true;
    }

    unsigned maxLen = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        left = left * 2 - static_cast<int>(count[len]);
        if (left < 0) return false;
        if (count[len] != 0) maxLen = len;
    }
    if (left > 0 && maxLen != 1) return false;

    // The symbols in canonical order (by code length, then by value): their
    // codes are consecutive numbers from next[len] on.
    std::array<unsigned, kMaxBits + 2> next{}, at{};
    unsigned code = 0;
    count[0] = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
        at[len + 1] = at[len] + count[len];
    }
    std::array<std::uint16_t, 288> order;
    for (unsigned s = 0; s < n; ++s)
        if (lens[s] != 0) order[at[lens[s]]++] = static_cast<std::uint16_t>(s);

    // Codes up to the root width: each length's codes go into the first 2^len
    // entries, which are then doubled for the next length, so every entry
    // whose low len bits are a code's (reversed) bits ends up holding it.
    std::uint32_t *t = table.data();
    t[0] = t[1] = kBadEntry;
    std::uint32_t filled = 2;
    unsigned k = 0;
    for (unsigned len = 1; len <= std::min(maxLen, root); ++len) {
        if (len > 1) {
            std::memcpy(t + filled, t, filled * sizeof *t);
            filled *= 2;
        }
        for (const unsigned stop = k + count[len]; k < stop; ++k) {
            const unsigned sym = order[k];
            t[Reverse(next[len]++, len)] = SymbolEntry(alphabet, sym, len);
        }
    }
    for (; filled < rootSize; filled *= 2) std::memcpy(t + filled, t, filled * sizeof *t);

    // Longer codes: those sharing their first root bits are neighbours in
    // canonical order, the last of them the longest. Each group gets a
    // sub-table as wide as that one needs, linked from the root entry.
    const unsigned total = at[kMaxBits + 1];
    std::array<std::uint16_t, 288> rev;
    for (unsigned i = k; i < total; ++i) {
        const unsigned len = lens[order[i]];
        rev[i] = static_cast<std::uint16_t>(Reverse(next[len]++, len));
    }
    while (k < total) {
        const std::uint32_t p = rev[k] & (rootSize - 1);
        unsigned end = k + 1;
        while (end < total && (rev[end] & (rootSize - 1)) == p) ++end;
        const unsigned width = lens[order[end - 1]] - root;
        const std::uint32_t base = static_cast<std::uint32_t>(table.size());
        table.resize(base + (1u << width), kBadEntry);
        table[p] = (base << kValueShift) | kSub | (width << kCodeShift) | root;
        for (; k < end; ++k) {
            const unsigned len = lens[order[k]] - root;
            const std::uint32_t e = SymbolEntry(alphabet, order[k], len);
            for (std::uint32_t i = rev[k] >> root; i < (1u << width); i += 1u << len) table[base + i] = e;
        }
    }
    // Pairs only pay where two literal codes can fit in the root bits
    // together; blocks of near-random bytes have none.
    if (alphabet == TAlphabet::LitLen) {
        unsigned minLit = kMaxBits + 1;
        for (unsigned s = 0; s < 256 && s < n; ++s)
            if (lens[s] != 0) minLit = std::min<unsigned>(minLit, lens[s]);
        if (2 * minLit <= root) PairLiterals(table.data(), root);
    }
    return true;
}

// Copies a match of 3..258 bytes from dist (>= 1) bytes back. Writes whole
// words and so up to 31 bytes past the match's end; the source is always
// read where the copy has already written or history was. Most matches are
// short: their first 32 bytes go without a test.
inline void CopyMatch(std::uint8_t *d, std::uint32_t dist, std::uint32_t len) {
    const std::uint8_t *src = d - dist;
    std::uint8_t *const stop = d + len;
    if (dist >= 16) {
        std::memcpy(d, src, 16);
        std::memcpy(d + 16, src + 16, 16);
        while (len > 32 && (d += 32) < stop) {
            src += 32;
            std::memcpy(d, src, 16);
            std::memcpy(d + 16, src + 16, 16);
        }
    } else if (dist >= 8) {
        for (;;) {
            std::memcpy(d, src, 8);
            std::memcpy(d + 8, src + 8, 8);
            std::memcpy(d + 16, src + 16, 8);
            std::memcpy(d + 24, src + 24, 8);
            d += 32;
            src += 32;
            if (d >= stop) break;
        }
    } else if (dist == 1) {
        const std::uint64_t v = 0x0101010101010101ull * *src;
        for (;;) {
            std::memcpy(d, &v, 8);
            std::memcpy(d + 8, &v, 8);
            std::memcpy(d + 16, &v, 8);
            std::memcpy(d + 24, &v, 8);
            d += 32;
            if (d >= stop) break;
        }
    } else {
        // Each word starts dist bytes after the last: its first dist bytes are
        // final, its source bytes all written before.
        do {
            std::uint64_t v;
            std::memcpy(&v, src, 8);
            std::memcpy(d, &v, 8);
            d += dist;
            src += dist;
        } while (d < stop);
    }
}

// The fast loop's working copies of the stream's state: locals throughout,
// because the output is written through a byte pointer that may alias any
// member, so members would be reloaded after every byte.
struct TFastState {
    std::uint64_t bb;
    unsigned bc;
    const std::uint8_t *in;
    std::uint32_t ip, inCount;
    std::uint8_t *out;
    std::uint32_t op;
};

enum class TFastEnd { Limit, EndOfBlock, BadData };

// The low n bits of v; n is an entry's low byte (at most 28 here). Taking
// the byte as it is lets BMI2 code use one bzhi.
inline std::uint64_t LowBits(std::uint64_t v, std::uint8_t n) { return v & ((std::uint64_t{1} << n) - 1); }

// The fast loop: runs while 8 input bytes can be loaded at once and a whole
// match fits in the output buffer, so that no bit can be padding and no flush
// falls inside a symbol. Limit when the input or the output buffer nears its
// end. Inlined into one function per instruction set.
//
// The entry of the next symbol is looked up as soon as the last one is
// consumed, before the refill and the copy of a match, so that its load
// overlaps them. It is exact: after a refill the buffer's 64 bits are all
// input, and no path consumes more than 48 of them before the lookup (which
// needs 15 at most). A refill of a full buffer changes nothing: the bits
// above bc are the next input bits already.
//
// Only the low 6 bits of bc count: an entry is subtracted whole, and its bits
// from 6 up only disturb bc's upper bits (bit 5 of an entry is clear, so its
// low 6 bits are the bits it consumes). That saves masking the entry on the
// path from one lookup to the next; shifts by bc or by an entry use the low 6
// bits of the count, which x86-64 does for free.
template <unsigned LBits, unsigned DBits>
[[gnu::always_inline]] inline TFastEnd FastLoopBody(TFastState &st, const std::uint32_t *lt,
                                                   const std::uint32_t *dt) {
    constexpr std::uint64_t lmask = (1u << LBits) - 1, dmask = (1u << DBits) - 1;
    constexpr std::uint32_t kOutLimit = kOutCap - 258;
    static_assert(kOutSlack >= 32, "CopyMatch writes up to 31 bytes past a match");
    if (st.inCount - st.ip < 8) return TFastEnd::Limit;
    // Pointers rather than indices: fewer registers, no spills.
    std::uint64_t bb = st.bb;
    unsigned bc = st.bc;
    const std::uint8_t *ip = st.in + st.ip;
    const std::uint8_t *const inLast = st.in + st.inCount - 8;   // the last 8-byte load
    std::uint8_t *const out = st.out;
    std::uint8_t *op = out + st.op;
    std::uint8_t *const outLimit = out + kOutLimit;
    TFastEnd end = TFastEnd::Limit;

    // Takes whole bytes up to 56..63 bits (adds 56 - 8 * (bc / 8)).
    const auto refill = [&]() __attribute__((always_inline)) {
        bb |= Load64(ip) << (bc & 63);
        ip += 7 - ((bc >> 3) & 7);
        bc |= 56;
    };
    const auto consume = [&](std::uint32_t entry) __attribute__((always_inline)) {
        bb >>= entry & 63;
        bc -= entry;
    };
    refill();
    std::uint32_t e = lt[bb & lmask];
    // Stores one or two literals (two bytes either way) and looks up the next.
    const auto putLiterals = [&]() __attribute__((always_inline)) {
        const std::uint16_t v = static_cast<std::uint16_t>(e >> kValueShift);
        std::memcpy(op, &v, 2);
        op += 1 + ((e & kLit2) != 0);
        consume(e);
        e = lt[bb & lmask];
    };
    while (ip <= inLast && op < outLimit) {
        refill();
        if (e & kLit) {
            // Up to three entries of one or two literals fit in the bits of
            // one refill (3 x 15 < 56).
            putLiterals();
            if (!(e & kLit)) continue;
            putLiterals();
            if (!(e & kLit)) continue;
            putLiterals();
            continue;
        }
        if (e & kSub) [[unlikely]] {
            bb >>= LBits;
            bc -= LBits;
            e = lt[(e >> kValueShift) + (bb & ((1u << ((e >> kCodeShift) & 15)) - 1))];
            if (e & kLit) {
                putLiterals();
                continue;
            }
        }
        if (e & (kEob | kBad)) [[unlikely]] {
            consume(e);
            end = e & kBad ? TFastEnd::BadData : TFastEnd::EndOfBlock;
            break;
        }
        // A length, then its distance; (e >> kCodeShift) & 63 is the code's
        // length here, as the flags above bit 11 are clear.
        const std::uint32_t len =
            (e >> kValueShift) + static_cast<std::uint32_t>(
                                     LowBits(bb, static_cast<std::uint8_t>(e)) >> ((e >> kCodeShift) & 63));
        consume(e);

        e = dt[bb & dmask];
        if (e & kSub) [[unlikely]] {
            bb >>= DBits;
            bc -= DBits;
            e = dt[(e >> kValueShift) + (bb & ((1u << ((e >> kCodeShift) & 15)) - 1))];
        }
        const std::uint32_t dist =
            (e >> kValueShift) + static_cast<std::uint32_t>(
                                     LowBits(bb, static_cast<std::uint8_t>(e)) >> ((e >> kCodeShift) & 63));
        consume(e);
        if ((e & kBad) || dist > static_cast<std::uint32_t>(op - out)) [[unlikely]] {
            end = TFastEnd::BadData;   // an invalid code, or a distance before the start of output
            break;
        }
        e = lt[bb & lmask];
        CopyMatch(op, dist, len);
        op += len;
    }
    st.bb = bb;
    st.bc = bc & 63;
    st.ip = static_cast<std::uint32_t>(ip - st.in);
    st.op = static_cast<std::uint32_t>(op - out);
    return end;
}

template <unsigned LBits, unsigned DBits>
TFastEnd FastLoopPlain(TFastState &st, const std::uint32_t *lt, const std::uint32_t *dt) {
    return FastLoopBody<LBits, DBits>(st, lt, dt);
}

#if defined(__x86_64__)
// The same loop where shifts by a count and masks of the low n bits are one
// instruction each (shrx, bzhi).
template <unsigned LBits, unsigned DBits>
__attribute__((target("bmi2"))) TFastEnd FastLoopBmi2(TFastState &st, const std::uint32_t *lt,
                                                      const std::uint32_t *dt) {
    return FastLoopBody<LBits, DBits>(st, lt, dt);
}
#endif

class TDeflateDecoder {
public:
    explicit TDeflateDecoder(TInflateStream &s) : s_(s) {}

    void Run(bool gzipChain, TInflatePath path);

private:
    void DataError() { s_.Stop(TDecodeEnd::DataError); }
    void BuildFixed();
    void ReadDynamic();
    void StoredBlock();
    template <unsigned LBits, unsigned DBits>
    void HuffmanBlock(const std::uint32_t *lt, const std::uint32_t *dt, TInflatePath path);
    template <unsigned LBits, unsigned DBits>
    bool FastLoop(const std::uint32_t *lt, const std::uint32_t *dt, TInflatePath path);
    bool SlowSymbol(const std::uint32_t *lt, unsigned lbits, const std::uint32_t *dt,
                    unsigned dbits);
    unsigned DecodeCodeLen();

    TInflateStream &s_;
    bool haveFixed_ = false;
    std::vector<std::uint32_t> fixedLit_, fixedDist_, lit_, dist_, codeLen_;
};

void TDeflateDecoder::BuildFixed() {
    std::array<std::uint8_t, 288> l{};
    for (unsigned i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    BuildTable(l.data(), 288, kLitLenRootFixed, TAlphabet::LitLen, fixedLit_);
    std::array<std::uint8_t, 32> d{};
    d.fill(5);
    BuildTable(d.data(), 32, kDistRootFixed, TAlphabet::Dist, fixedDist_);
    haveFixed_ = true;
}

unsigned TDeflateDecoder::DecodeCodeLen() {
    if (s_.bitCnt < kCodeLenRoot) s_.Refill();
    const std::uint32_t e = codeLen_[s_.bitBuf & ((1u << kCodeLenRoot) - 1)];
    const unsigned bits = e & kBitsMask;
    s_.bitBuf >>= bits;
    s_.bitCnt -= bits;
    s_.CheckEnd();
    if (e & kBad) DataError();
    return e >> kValueShift;
}

void TDeflateDecoder::ReadDynamic() {
    const unsigned hlit = s_.GetBits(5) + 257;
    const unsigned hdist = s_.GetBits(5) + 1;
    const unsigned hclen = s_.GetBits(4) + 4;
    std::array<std::uint8_t, 19> cl{};
    for (unsigned i = 0; i < hclen; ++i) cl[kCodeLenOrder[i]] = static_cast<std::uint8_t>(s_.GetBits(3));
    if (!BuildTable(cl.data(), 19, kCodeLenRoot, TAlphabet::CodeLen, codeLen_)) DataError();

    std::array<std::uint8_t, 288 + 32> lens{};
    const unsigned total = hlit + hdist;
    unsigned n = 0;
    while (n < total) {
        const unsigned sym = DecodeCodeLen();
        if (sym < 16) {
            lens[n++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (n == 0) DataError();   // nothing to repeat
            value = lens[n - 1];
            repeat = 3 + s_.GetBits(2);
        } else if (sym == 17) {
            repeat = 3 + s_.GetBits(3);
        } else {
            repeat = 11 + s_.GetBits(7);
        }
        if (n + repeat > total) DataError();
        while (repeat-- != 0) lens[n++] = value;
    }
    if (!BuildTable(lens.data(), hlit, kLitLenRootDyn, TAlphabet::LitLen, lit_) ||
        !BuildTable(lens.data() + hlit, hdist, kDistRootDyn, TAlphabet::Dist, dist_))
        DataError();
}

void TDeflateDecoder::StoredBlock() {
    s_.AlignToByte();
    const std::uint32_t len = s_.GetBits(16);
    const std::uint32_t nlen = s_.GetBits(16);
    if (len != (~nlen & 0xFFFF)) DataError();
    s_.GiveBack();
    std::uint32_t left = len;
    // Bytes still in the bit buffer come from an earlier input block.
    while (left != 0 && s_.bitCnt >= 8) {
        s_.PutByte(static_cast<std::uint8_t>(s_.GetBits(8)));
        --left;
    }
    // The bit buffer is empty now unless the block ended inside it; what it
    // holds stays for the next block.
    while (left != 0) {
        if (s_.inPos == s_.inCount && !s_.RefillInput()) s_.StopAtEnd();
        std::uint32_t n = std::min(left, s_.inCount - s_.inPos);
        n = std::min(n, kOutCap - s_.outPos);
        std::memcpy(s_.outBuf.get() + s_.outPos, s_.inBuf.get() + s_.inPos, n);
        s_.inPos += n;
        s_.outPos += n;
        left -= n;
        if (s_.outPos == kOutCap) s_.FlushOut();
    }
}

// One symbol with every check: near the end of the input (bits may be
// padding) or of the output buffer (a flush may fall inside a match).
// True at the end of the block.
bool TDeflateDecoder::SlowSymbol(const std::uint32_t *lt, unsigned lbits,
                                 const std::uint32_t *dt, unsigned dbits) {
    s_.Refill();
    const auto next = [this](const std::uint32_t *t, unsigned rootBits) {
        std::uint32_t e = t[s_.bitBuf & ((1u << rootBits) - 1)];
        if (e & kSub) {
            s_.bitBuf >>= rootBits;
            s_.bitCnt -= rootBits;
            e = t[(e >> kValueShift) + (s_.bitBuf & ((1u << ((e >> kCodeShift) & 15)) - 1))];
        }
        // One literal of a pair: its own code length.
        const unsigned bits = (e >> kCodeShift) & 15;
        const unsigned extra = e & (kLit | kEob | kBad) ? 0 : (e & kBitsMask) - bits;
        const std::uint32_t value =
            ((e >> kValueShift) & (e & kLit ? 0xFF : 0xFFFF)) +
            static_cast<std::uint32_t>((s_.bitBuf >> bits) & ((1u << extra) - 1));
        s_.bitBuf >>= bits + extra;
        s_.bitCnt -= bits + extra;
        s_.CheckEnd();
        if (e & kBad) DataError();
        return std::make_pair(e, value);
    };
    const auto [e, len] = next(lt, lbits);
    if (e & kLit) {
        s_.PutByte(static_cast<std::uint8_t>(len));
        return false;
    }
    if (e & kEob) return true;
    const std::uint32_t dist = next(dt, dbits).second;
    if (dist > s_.outPos) DataError();
    // A flush may move the window inside the match; outPos - dist follows it.
    for (std::uint32_t i = 0; i < len; ++i) s_.PutByte(s_.outBuf[s_.outPos - dist]);
    return false;
}

// True at the end of the block; false when the input or the output buffer
// nears its end.
template <unsigned LBits, unsigned DBits>
bool TDeflateDecoder::FastLoop(const std::uint32_t *lt, const std::uint32_t *dt, TInflatePath path) {
    TFastState st{s_.bitBuf, s_.bitCnt, s_.inBuf.get(), s_.inPos, s_.inCount, s_.outBuf.get(), s_.outPos};
#if defined(__x86_64__)
    const TFastEnd end = path == TInflatePath::FastBmi2 ? FastLoopBmi2<LBits, DBits>(st, lt, dt)
                                                        : FastLoopPlain<LBits, DBits>(st, lt, dt);
#else
    (void)path;
    const TFastEnd end = FastLoopPlain<LBits, DBits>(st, lt, dt);
#endif
    s_.bitBuf = st.bb;
    s_.bitCnt = st.bc;
    s_.inPos = st.ip;
    s_.outPos = st.op;
    if (end == TFastEnd::BadData) DataError();
    return end == TFastEnd::EndOfBlock;
}

template <unsigned LBits, unsigned DBits>
void TDeflateDecoder::HuffmanBlock(const std::uint32_t *lt, const std::uint32_t *dt,
                                   TInflatePath path) {
    for (;;) {
        if (path != TInflatePath::Plain) {
            if (FastLoop<LBits, DBits>(lt, dt, path)) return;
            if (s_.outPos >= kOutCap - 258) {
                s_.FlushOut();   // moves the window to the front
                continue;
            }
        }
        if (SlowSymbol(lt, LBits, dt, DBits)) return;
    }
}

void TDeflateDecoder::Run(bool gzipChain, TInflatePath path) {
    for (;;) {
        bool final;
        do {
            final = s_.GetBits(1) != 0;
            const unsigned type = s_.GetBits(2);
            switch (type) {
            case 0: StoredBlock(); break;
            case 1:
                if (!haveFixed_) BuildFixed();
                HuffmanBlock<kLitLenRootFixed, kDistRootFixed>(fixedLit_.data(), fixedDist_.data(),
                                                               path);
                break;
            case 2:
                ReadDynamic();
                HuffmanBlock<kLitLenRootDyn, kDistRootDyn>(lit_.data(), dist_.data(), path);
                break;
            default: s_.Stop(TDecodeEnd::BadBlockType);
            }
            s_.GiveBack();
        } while (!final);

        if (!gzipChain || s_.io.Cancelled() || s_.RemainingInput() < 8) return;
        // Member trailer (CRC, size) and the next member's fixed header.
        s_.ResetOutput();
        s_.AlignToByte();
        std::uint32_t crc = s_.GetBits(16);
        crc |= s_.GetBits(16) << 16;
        if (s_.io.MemberEnd(crc)) return;
        for (int i = 0; i < 14; ++i) s_.GetBits(8);
        haveFixed_ = false;
        if (s_.io.Cancelled() || s_.RemainingInput() == 0) return;
    }
}

} // namespace

void DecodeDeflate(TInflateStream &s, bool gzipChain, TInflatePath path) {
    TDeflateDecoder d(s);
    d.Run(gzipChain, path);
}

} // namespace duvinflate
