// The lh4/lh5/lh6 block decoder. Every block carries three canonical
// Huffman codes (code lengths, literals/lengths, positions); each is
// checked to be complete and within 16 bits before its table is built,
// so a table lookup or tree walk can only land on a symbol of that code.
// Match copies take their source modulo the ring size, so no distance the
// bits may claim reaches outside the ring, and the output stops at the
// entry's unpacked size.
#include "engine/formats/codecs/duvLzh3.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/core/Err_msgs.h"

namespace {

constexpr int NC = 510;          // literals 0..255 and match lengths 3..256
constexpr int NT = 19;           // code-length code
constexpr int TBIT = 5;
constexpr int CBIT = 9;
constexpr int NPMAX = 17;        // position codes of the largest dictionary (2^16)
constexpr int NPT = std::max(NT, NPMAX);
constexpr int kMaxLen = 16;
constexpr std::uint32_t kInBufSize = 32770;
// Zero bytes the reader may supply past the packed data before the stream
// counts as broken: a valid stream looks at most a few bytes ahead.
constexpr std::uint32_t kMaxOverrun = 16;

static_assert(NC - 256 + 2 == 256, "match lengths 3 to 256");

struct TReader {
    TUnBase *comp = nullptr;
    THandle *in = nullptr;
    std::uint32_t left = 0;        // packed bytes still in the archive
    std::uint32_t pos = 0, len = 0;
    std::uint32_t overrun = 0;
    std::uint16_t subbitbuf = 0;
    int bitcount = 0;
    bool encrypted = false;
};

struct TTables {
    std::array<std::uint8_t, NC> c_len{};
    std::array<std::uint8_t, NPT> pt_len{};
    std::array<std::uint16_t, 4096> c_table{};
    std::array<std::uint16_t, 256> pt_table{};
    std::array<std::uint16_t, 2 * NC - 1> left{}, right{};
};

TReader g_reader;
std::vector<std::uint8_t> g_in, g_ring;
TTables *g_tab = nullptr;
std::uint8_t g_crcWidth = 16;
int g_dicbit = 13, g_pbit = 4, g_np = 14, g_variant = 0;

std::uint8_t NextByte() {
    TReader &r = g_reader;
    if (r.pos == r.len) {
        r.pos = r.len = 0;
        if (r.left > 0 && r.comp) {
            const std::uint32_t want = std::min({r.left, LzhBufSize, kInBufSize});
            const std::uint32_t got =
                r.comp->ReadBlock(*r.in, nullptr, g_in.data(), r.encrypted, 0, want, dtData);
            r.left = got == 0 ? 0 : r.left - std::min(got, r.left);
            r.len = std::min(got, want);
        }
        if (r.len == 0) {
            ++r.overrun;
            return 0;
        }
    }
    return g_in[r.pos++];
}

// Builds the lookup table of a canonical code: entries of `tablebits` bits
// give a symbol directly, longer codes continue in the left/right tree.
// False when the lengths do not form one complete code.
bool make_table(int nchar, const std::uint8_t *bitlen, int tablebits, std::uint16_t *table) {
    std::uint32_t count[kMaxLen + 1] = {}, weight[kMaxLen + 1] = {}, start[kMaxLen + 2] = {};
    for (int i = 0; i < nchar; ++i) {
        if (bitlen[i] > kMaxLen) return false;
        ++count[bitlen[i]];
    }
    for (int i = 1; i <= kMaxLen; ++i) start[i + 1] = start[i] + (count[i] << (kMaxLen - i));
    if (start[kMaxLen + 1] != (1u << kMaxLen)) return false;
    const int jutbits = kMaxLen - tablebits;
    for (int i = 1; i <= tablebits; ++i) {
        start[i] >>= jutbits;
        weight[i] = 1u << (tablebits - i);
    }
    for (int i = tablebits + 1; i <= kMaxLen; ++i) weight[i] = 1u << (kMaxLen - i);
    const std::uint32_t tableSize = 1u << tablebits;
    std::fill(table, table + tableSize, std::uint16_t{0});
    std::uint16_t avail = static_cast<std::uint16_t>(nchar);
    const std::uint32_t mask = 1u << (15 - tablebits);
    TTables &t = *g_tab;
    for (int ch = 0; ch < nchar; ++ch) {
        const int len = bitlen[ch];
        if (len == 0) continue;
        const std::uint32_t k = start[len];
        const std::uint32_t nextcode = k + weight[len];
        if (len <= tablebits) {
            if (nextcode > tableSize) return false;
            for (std::uint32_t i = k; i < nextcode; ++i) table[i] = static_cast<std::uint16_t>(ch);
        } else {
            if ((k >> jutbits) >= tableSize) return false;
            std::uint16_t *p = &table[k >> jutbits];
            std::uint32_t bits = k;
            for (int i = len - tablebits; i != 0; --i) {
                if (*p == 0) {
                    if (avail >= t.left.size()) return false;
                    t.left[avail] = t.right[avail] = 0;
                    *p = avail++;
                }
                if (*p < nchar) return false;   // a prefix of this code is a symbol
                p = (bits & mask) ? &t.right[*p] : &t.left[*p];
                bits <<= 1;
            }
            *p = static_cast<std::uint16_t>(ch);
        }
        start[len] = nextcode;
    }
    return true;
}

// Walks the tree below a table entry until a symbol of `nchar` comes out.
std::uint16_t WalkTree(std::uint16_t j, int nchar, std::uint32_t mask) {
    const TTables &t = *g_tab;
    while (j >= nchar && mask != 0) {
        j = (bitbuf & mask) ? t.right[j] : t.left[j];
        mask >>= 1;
    }
    return j < nchar ? j : 0;
}

bool read_pt_len(TUnBase &comp, THandle &in, int nn, int nbit, int i_special) {
    TTables &t = *g_tab;
    const int n = getbits(comp, in, nbit);
    if (n == 0) {
        const int c = getbits(comp, in, nbit);
        if (c >= nn) return false;
        std::fill(t.pt_len.begin(), t.pt_len.end(), std::uint8_t{0});
        std::fill(t.pt_table.begin(), t.pt_table.end(), static_cast<std::uint16_t>(c));
        return true;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
        int c = bitbuf >> 13;
        if (c == 7) {
            std::uint32_t mask = 1u << 12;
            while (mask & bitbuf) {
                mask >>= 1;
                ++c;
            }
            if (c > kMaxLen) return false;
        }
        fillbuf(comp, in, c < 7 ? 3 : c - 3);
        t.pt_len[i++] = static_cast<std::uint8_t>(c);
        if (i == i_special) {
            int zeros = getbits(comp, in, 2);
            while (--zeros >= 0 && i < n) t.pt_len[i++] = 0;
        }
    }
    while (i < nn) t.pt_len[i++] = 0;
    return make_table(nn, t.pt_len.data(), 8, t.pt_table.data());
}

bool read_c_len(TUnBase &comp, THandle &in) {
    TTables &t = *g_tab;
    const int n = getbits(comp, in, CBIT);
    if (n == 0) {
        const int c = getbits(comp, in, CBIT);
        if (c >= NC) return false;
        std::fill(t.c_len.begin(), t.c_len.end(), std::uint8_t{0});
        std::fill(t.c_table.begin(), t.c_table.end(), static_cast<std::uint16_t>(c));
        return true;
    }
    if (n > NC) return false;
    int i = 0;
    while (i < n) {
        int c = WalkTree(t.pt_table[bitbuf >> 8], NT, 1u << 7);
        fillbuf(comp, in, t.pt_len[c]);
        if (c <= 2) {
            if (c == 0)
                c = 1;
            else if (c == 1)
                c = getbits(comp, in, 4) + 3;
            else
                c = getbits(comp, in, CBIT) + 20;
            while (--c >= 0 && i < n) t.c_len[i++] = 0;
        } else {
            t.c_len[i++] = static_cast<std::uint8_t>(c - 2);
        }
    }
    while (i < NC) t.c_len[i++] = 0;
    return make_table(NC, t.c_len.data(), 12, t.c_table.data());
}

std::uint16_t decode_c(TUnBase &comp, THandle &in) {
    const TTables &t = *g_tab;
    const std::uint16_t j = WalkTree(t.c_table[bitbuf >> 4], NC, 1u << 3);
    fillbuf(comp, in, t.c_len[j]);
    return j;
}

std::uint32_t decode_p(TUnBase &comp, THandle &in) {
    const TTables &t = *g_tab;
    std::uint32_t j = WalkTree(t.pt_table[bitbuf >> 8], g_np, 1u << 7);
    fillbuf(comp, in, t.pt_len[j]);
    if (j != 0) j = (1u << (j - 1)) + getbits(comp, in, static_cast<int>(j - 1));
    return j;
}

} // namespace

std::uint16_t bitbuf = 0;
std::uint32_t LzhBufSize = 0;
std::uint8_t *LzhInBuf = nullptr;
std::uint8_t *LzhOutBuf = nullptr;

void fillbuf(TUnBase &comp, THandle &in, int n) {
    (void)comp;
    (void)in;
    TReader &r = g_reader;
    std::uint32_t buf = static_cast<std::uint32_t>(bitbuf) << n;
    while (n > r.bitcount) {
        n -= r.bitcount;
        buf |= static_cast<std::uint32_t>(r.subbitbuf) << n;
        r.subbitbuf = NextByte();
        r.bitcount = 8;
    }
    r.bitcount -= n;
    buf |= static_cast<std::uint32_t>(r.subbitbuf) >> r.bitcount;
    bitbuf = static_cast<std::uint16_t>(buf);
}

std::uint16_t getbits(TUnBase &comp, THandle &in, int n) {
    if (n == 0) return 0;
    const auto x = static_cast<std::uint16_t>(bitbuf >> (16 - n));
    fillbuf(comp, in, n);
    return x;
}

void init_getbits(TUnBase &comp, THandle &in, std::uint32_t packedBytes) {
    if (g_in.size() < kInBufSize) g_in.assign(kInBufSize, 0);
    if (LzhBufSize == 0) LzhBufSize = 26624;
    LzhInBuf = g_in.data();
    g_reader = TReader{};
    g_reader.comp = &comp;
    g_reader.in = &in;
    g_reader.left = packedBytes;
    g_reader.encrypted = g_variant == 1 || g_variant == 2;
    bitbuf = 0;
    fillbuf(comp, in, 16);
}

bool lzh_input_exhausted() { return g_reader.overrun > kMaxOverrun; }

void lzh_initialize(std::uint8_t crcWidth, int dicbit, int pbit, int variant) {
    g_crcWidth = crcWidth;
    g_dicbit = std::clamp(dicbit, 1, 16);
    g_pbit = pbit;
    g_variant = variant;
    // The published decoder keeps 14 position codes for every dictionary
    // up to 2^13 (lh4 streams may use the 14th).
    g_np = g_dicbit <= 13 ? 14 : g_dicbit + 1;
    LzhBufSize = variant >= 5 ? 32768 : 26624;
    g_in.assign(kInBufSize, 0);
    g_ring.assign(LzhBufSize, 0);
    LzhInBuf = g_in.data();
    LzhOutBuf = g_ring.data();
    delete g_tab;
    g_tab = new TTables();
}

void lzh_deinitialize() {
    std::vector<std::uint8_t>().swap(g_in);
    std::vector<std::uint8_t>().swap(g_ring);
    delete g_tab;
    g_tab = nullptr;
    LzhInBuf = LzhOutBuf = nullptr;
    LzhBufSize = 0;
    g_reader = TReader{};
}

bool lzh_decode(TUnBase &comp, THandle &in, THandle &out, const TInflateRec &rec) {
    if (!g_tab || g_ring.empty()) lzh_initialize(g_crcWidth, g_dicbit, g_pbit, g_variant);
    const std::uint32_t ringSize = LzhBufSize;
    std::uint8_t *ring = g_ring.data();
    const std::uint32_t total = rec.UnpackedSize;
    std::uint32_t done = 0, loc = 0, blocksize = 0;
    bool ok = true;

    const auto flush = [&](std::uint32_t n) {
        if (n == 0) return;
        if (comp.WriteBlock(out, comp.OutStream, true, n, g_crcWidth, false, ring) == 0)
            comp.RaiseError(comp.FileName(), "", "", E_WRITEERROR);
        comp.BytesToProcess -= std::min<std::uint64_t>(n, comp.BytesToProcess);
        comp.doBranchProgress(done, total, comp.ArchiveTotal);
    };
    const auto put = [&](std::uint8_t b) {
        ring[loc++] = b;
        ++done;
        if (loc == ringSize) {
            flush(loc);
            loc = 0;
        }
    };

    if (total > 0) init_getbits(comp, in, rec.PackedSize);
    while (done < total) {
        if (blocksize == 0) {
            blocksize = getbits(comp, in, 16);
            if (blocksize == 0) blocksize = 0x10000;   // a 16-bit count of 0 wraps
            if (!read_pt_len(comp, in, NT, TBIT, 3) || !read_c_len(comp, in) ||
                !read_pt_len(comp, in, g_np, g_pbit, -1)) {
                comp.RaiseErrorStr(comp.FileName(), "", "", E_BADHUFFMANCODE);
                ok = false;
                break;
            }
        }
        --blocksize;
        const std::uint16_t c = decode_c(comp, in);
        if (c < 256) {
            put(static_cast<std::uint8_t>(c));
        } else {
            std::uint32_t len = c - 253u;
            const std::uint32_t dist = decode_p(comp, in);
            std::uint32_t from = static_cast<std::uint32_t>(
                (static_cast<std::uint64_t>(loc) + ringSize * 3ull - dist - 1) % ringSize);
            len = std::min(len, total - done);
            // Where neither side wraps nor reaches the flush point and the
            // source ends before the copy starts (or lies wholly ahead of
            // it), the bytes move in one piece.
            if (from + len <= ringSize && loc + len < ringSize &&
                (from + len <= loc || from >= loc + len)) {
                std::memcpy(ring + loc, ring + from, len);
                loc += len;
                done += len;
                len = 0;
            }
            while (len-- > 0) {
                const std::uint8_t b = ring[from];
                if (++from == ringSize) from = 0;
                put(b);
            }
        }
        if (lzh_input_exhausted()) {
            ok = false;   // the data ended long before the entry did
            break;
        }
        if ((done & 0xFFFF) == 0 && comp.GetCancel()) break;
    }
    flush(loc);
    return ok;
}
