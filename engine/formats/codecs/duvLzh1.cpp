// lh1: the adaptive Huffman tree (314 leaves, root at node 626) is rebuilt
// from the decoded symbols only, so the input bits can choose a path through
// it but never change its shape outside the update rule; every index the
// decoder uses stays inside the tree, the 4096-byte ring (masked) and the
// output buffer.
#include "engine/formats/codecs/duvLzh1.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/core/Err_msgs.h"

namespace {

constexpr int N = 4096;                  // ring size
constexpr int F = 60;                    // longest match
constexpr int THRESHOLD = 2;
// Symbols 0 to 255 are literals and 256 to 313 are match lengths 3 to 60: LZHUnpack turns 256 into
// 256 - 255 + 2 = 3 and 313 into 60.
constexpr int N_CHAR = 256 - THRESHOLD + F;   // 314 symbols
constexpr int T = N_CHAR * 2 - 1;        // 627 nodes
constexpr int R = T - 1;                 // root
constexpr std::uint16_t MAX_FREQ = 0x8000;
// put flushes only once more than kFlushAt bytes wait, so at most 32769 bytes are ever held.
constexpr std::uint32_t kOutBuf = 32784;
constexpr std::uint32_t kFlushAt = 32768;
constexpr std::uint32_t kMaxOverrun = 16;
static_assert(N_CHAR == 314 && T == 627 && R == 626);

// Lengths of the 64 codes of the distance's upper six bits; the codes are
// assigned in order, so a code's first eight bits say which one it is.
constexpr std::array<std::uint8_t, 64> kPosLen = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

struct TPosTables {
    std::array<std::uint8_t, 256> code{}, len{};
};

// A code of L bits owns 2^(8 - L) consecutive byte values: the 3-bit code 0 takes 00 to 1F hex,
// the 4-bit code 1 takes 20 to 2F.
constexpr TPosTables MakePosTables() {
    TPosTables t{};
    unsigned at = 0;
    for (unsigned k = 0; k < kPosLen.size(); ++k)
        for (unsigned n = 0; n < (1u << (8 - kPosLen[k])); ++n, ++at) {
            t.code[at] = static_cast<std::uint8_t>(k);
            t.len[at] = kPosLen[k];
        }
    return t;
}
constexpr TPosTables kPos = MakePosTables();
static_assert(kPos.code[0x1F] == 0 && kPos.code[0x20] == 1 && kPos.code[0xFF] == 63 &&
              kPos.len[0xFF] == 8, "the 64 codes fill the 256 byte values");

class TLzhufDecoder {
public:
    TLzhufDecoder(TUnBase &comp, THandle &in, std::uint32_t packed)
        : comp_(comp), in_(in), left_(packed), inbuf_(32768) {
        StartHuff();
    }

    // Walks from the root, each bit choosing one of two adjacent children, until a value of T or
    // more marks a leaf. Update must follow every symbol, since the next one is coded with the
    // changed tree.
    int DecodeChar() {
        unsigned c = son_[R];
        while (c < static_cast<unsigned>(T)) {
            c += GetBit();
            c = son_[c];
        }
        c -= T;
        Update(static_cast<int>(c));
        return static_cast<int>(c);
    }

    unsigned DecodePosition() {
        unsigned i = GetBits(8);
        const unsigned c = static_cast<unsigned>(kPos.code[i]) << 6;
        // The first 8 bits hold the code and 8 - len of the low six bits, so len - 2 are still to
        // come. For 20 hex, len is 4: four low bits are there, two more are read, and the result
        // is 64 plus those six bits.
        for (int j = kPos.len[i] - 2; j > 0; --j) i = (i << 1) + GetBit();
        return c | (i & 0x3F);
    }

    bool Exhausted() const { return overrun_ > kMaxOverrun; }

private:
    std::uint8_t NextByte() {
        if (pos_ == len_) {
            pos_ = len_ = 0;
            if (left_ > 0) {
                const std::uint32_t want = std::min<std::uint32_t>(left_, 32768);
                const std::uint32_t got =
                    comp_.ReadBlock(in_, nullptr, inbuf_.data(), false, 0, want, dtData);
                len_ = std::min(got, want);
                // A read that gives nothing ends the input for good; from then on each call
                // returns a zero byte and adds to overrun_.
                left_ = got == 0 ? 0 : left_ - len_;
            }
            if (len_ == 0) {
                ++overrun_;
                return 0;
            }
        }
        return inbuf_[pos_++];
    }
    unsigned GetBit() {
        if (bits_ == 0) {
            byte_ = NextByte();
            bits_ = 8;
        }
        --bits_;
        return (byte_ >> bits_) & 1u;
    }
    unsigned GetBits(int n) {
        unsigned v = 0;
        while (n-- > 0) v = (v << 1) | GetBit();
        return v;
    }

    void StartHuff() {
        for (int i = 0; i < N_CHAR; ++i) {
            freq_[i] = 1;
            son_[i] = static_cast<std::uint16_t>(i + T);
            prnt_[i + T] = static_cast<std::uint16_t>(i);
        }
        // Joins neighbours from the bottom up, so siblings are adjacent and counts never fall as
        // the index rises. Update and Reconst both rely on that order.
        for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
            freq_[j] = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
            son_[j] = static_cast<std::uint16_t>(i);
            prnt_[i] = prnt_[i + 1] = static_cast<std::uint16_t>(j);
        }
        freq_[T] = 0xFFFF;
        // Parent 0 ends the climb in Update.
        prnt_[R] = 0;
    }

    // Halves the counts and rebuilds the tree when the root's count is full.
    void Reconst() {
        // Packs the leaves to the front in their order. Rounding up keeps a count of 1 at 1, so
        // none drops to zero.
        int j = 0;
        for (int i = 0; i < T; ++i)
            if (son_[i] >= T) {
                freq_[j] = static_cast<std::uint16_t>((freq_[i] + 1) / 2);
                son_[j] = son_[i];
                ++j;
            }
        for (int i = 0, n = N_CHAR; n < T; i += 2, ++n) {
            const std::uint16_t f = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
            freq_[n] = f;
            // Finds the sorted place for the new parent, after equal counts. Its count exceeds
            // that of either child, so it lands above them and pairs already joined do not move.
            int k = n - 1;
            while (k >= 0 && f < freq_[k]) --k;
            ++k;
            const std::size_t moved = static_cast<std::size_t>(n - k);
            std::memmove(&freq_[k + 1], &freq_[k], moved * sizeof freq_[0]);
            freq_[k] = f;
            std::memmove(&son_[k + 1], &son_[k], moved * sizeof son_[0]);
            son_[k] = static_cast<std::uint16_t>(i);
        }
        // The moves changed node positions, so the parent links are derived again from son_.
        for (int i = 0; i < T; ++i) {
            const int k = son_[i];
            if (k >= T)
                prnt_[k] = static_cast<std::uint16_t>(i);
            else
                prnt_[k] = prnt_[k + 1] = static_cast<std::uint16_t>(i);
        }
    }

    void Update(int sym) {
        // Done before counting, so no count passes 8000 hex and the FFFF sentinel still stops the
        // search.
        if (freq_[R] == MAX_FREQ) Reconst();
        int c = prnt_[sym + T];
        do {
            const std::uint16_t k = ++freq_[c];
            int l = c + 1;
            if (k > freq_[l]) {
                // Finds the last node whose count is now too small. With counts 3, 3, 3, 4 and the
                // first raised to 4, it swaps with the third, giving 3, 3, 4, 4.
                while (k > freq_[++l]) {
                }
                --l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                // The subtrees change places, so their children's parent links follow; the links
                // of c and l themselves belong to the positions and stay.
                const int i = son_[c];
                prnt_[i] = static_cast<std::uint16_t>(l);
                if (i < T) prnt_[i + 1] = static_cast<std::uint16_t>(l);
                const int j = son_[l];
                son_[l] = static_cast<std::uint16_t>(i);
                prnt_[j] = static_cast<std::uint16_t>(c);
                if (j < T) prnt_[j + 1] = static_cast<std::uint16_t>(c);
                son_[c] = static_cast<std::uint16_t>(j);
                c = l;
            }
        } while ((c = prnt_[c]) != 0);
    }

    TUnBase &comp_;
    THandle &in_;
    std::uint32_t left_;
    std::vector<std::uint8_t> inbuf_;
    std::uint32_t pos_ = 0, len_ = 0, overrun_ = 0;
    unsigned byte_ = 0;
    int bits_ = 0;
    // freq_[T] is the sentinel that stops Update's search.
    std::array<std::uint16_t, T + 1> freq_{};
    // Indexed by node below T, and by T + symbol above it to find that symbol's leaf.
    std::array<std::uint16_t, T + N_CHAR> prnt_{};
    // Below T, the first of two adjacent children; otherwise T + symbol.
    std::array<std::uint16_t, T> son_{};
};

} // namespace

bool LZHUnpack(TUnBase &comp, THandle &archive, THandle &out, TStream *stream,
               const TInflateRec &rec) {
    const std::uint32_t total = rec.UnpackedSize;
    if (total == 0) return true;
    TLzhufDecoder dec(comp, archive, rec.PackedSize);
    // A match may reach back before the first output byte, where it reads these spaces.
    std::vector<std::uint8_t> ring(N, ' ');
    std::vector<std::uint8_t> buf(kOutBuf);
    std::uint32_t r = N - F, waiting = 0, done = 0;
    const auto flush = [&] {
        if (waiting == 0) return;
        if (comp.WriteBlock(out, stream, true, waiting, 16, false, buf.data()) == 0)
            comp.RaiseError(comp.FileName(), "", "", E_WRITEERROR);
        // Clamped so that the unsigned counter cannot wrap below zero.
        comp.BytesToProcess -= std::min<std::uint64_t>(waiting, comp.BytesToProcess);
        comp.doBranchProgress(done, total, comp.ArchiveTotal);
        waiting = 0;
    };
    const auto put = [&](std::uint8_t b) {
        buf[waiting++] = b;
        ring[r] = b;
        r = (r + 1) & (N - 1);
        ++done;
        if (waiting > kFlushAt) flush();
    };
    bool ok = true;
    while (done < total) {
        const int c = dec.DecodeChar();
        if (c < 256) {
            put(static_cast<std::uint8_t>(c));
        } else {
            // Position 0 means the byte just written; the mask also takes care of unsigned wrap.
            const std::uint32_t from = (r - dec.DecodePosition() - 1) & (N - 1);
            const std::uint32_t len = std::min<std::uint32_t>(c - 255 + THRESHOLD, total - done);
            // Copied byte by byte because source and target may overlap: position 0 with length 5
            // repeats the last byte five times.
            for (std::uint32_t k = 0; k < len; ++k) put(ring[(from + k) & (N - 1)]);
        }
        // Without this test, the zero bytes supplied after the input's end would go on decoding up
        // to total.
        if (dec.Exhausted()) {
            ok = false;
            break;
        }
        // A cancel leaves ok true, so a true result alone does not mean the output is complete.
        if ((done & 0xFFFF) == 0 && comp.GetCancel()) break;
    }
    flush();
    return ok;
}
