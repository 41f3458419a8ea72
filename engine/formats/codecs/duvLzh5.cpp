// lh5/lh6 encoding. Matches are found through hash chains over the last
// DICSIZ bytes (three-byte hash, chain walks bounded so that no input can
// make the search quadratic); the parse takes one step of look-ahead as the
// published encoder does. Code lengths are limited to 16 bits by moving
// leaves up the tree until the Kraft sum is exact, so every code the
// decoder builds is complete.
#include "engine/formats/codecs/duvLzh5.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>
#include <vector>

#include "engine/core/Err_msgs.h"

// Turns an input stream into blocks of Huffman-coded literals and matches. Encode clamps the
// dictionary bits and runs one TEncoder, whose Run drives the rest: Fill loads the window, Find
// and Insert search and extend the hash chains, and Literal and Match queue symbols while counting
// them. When the queue is full or the input ends, SendBlock builds codes from those counts with
// MakeCode and writes the tables, then the symbols, through PutBits, PutByte and FlushOut.
// Positions are offsets from the start of the input, so they stay valid when the window slides.
int DICBIT = 13;
int PBIT = 4;
std::uint32_t BufferSize = 32768;
std::uint32_t DICSIZ = 1u << 13;
// Match indexes its counts by the bit length of the distance, which can reach DICBIT, so this must
// be at least DICBIT + 1.
int NP = 14;

namespace {

// 256 literals plus one symbol for each match length from 3 to 256: 256 + 254 = 510.
constexpr int NC = 510;
// Symbols 0 to 2 describe runs of zero lengths and k + 2 a length k of 1 to 16, hence 19.
constexpr int NT = 19;
constexpr int TBIT = 5;
constexpr int CBIT = 9;
constexpr int MAXMATCH = 256;
constexpr int THRESHOLD = 3;
constexpr int kMaxLen = 16;
constexpr std::uint32_t kHashBits = 15;
constexpr int kMaxChain = 256;
// A block starts with its symbol count in 16 bits, so it can hold no more than this.
constexpr std::uint32_t kMaxBlockSymbols = 0xFFFF;

// Canonical code lengths (at most 16 bits) and codes of freq[0..n-1]. The
// answer is the only used symbol when fewer than two are used (its length
// stays 0), or -1.
int MakeCode(const std::vector<std::uint32_t> &freq, int n, std::uint8_t *len, std::uint16_t *code) {
    std::fill(len, len + n, std::uint8_t{0});
    std::fill(code, code + n, std::uint16_t{0});
    std::vector<int> used;
    for (int i = 0; i < n; ++i)
        if (freq[i] != 0) used.push_back(i);
    // With lengths left at 0, PutBits later emits nothing for the lone symbol; SendBlock names it
    // in the table header instead. With no symbol used the answer is 0, which is written the same
    // way.
    if (used.size() < 2) return used.empty() ? 0 : used[0];

    // Huffman tree over the used symbols; depth of each leaf.
    const int m = static_cast<int>(used.size());
    std::vector<std::uint64_t> w(2 * m);
    std::vector<int> parent(2 * m, -1);
    using Item = std::pair<std::uint64_t, int>;
    // Equal weights are ordered by index, so leaves merge before inner nodes and the result is the
    // same on every run.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (int i = 0; i < m; ++i) {
        w[i] = freq[used[i]];
        heap.push({w[i], i});
    }
    int next = m;
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        w[next] = a.first + b.first;
        parent[a.second] = parent[b.second] = next;
        heap.push({w[next], next});
        ++next;
    }
    std::uint32_t lenCount[kMaxLen + 1] = {};
    for (int i = 0; i < m; ++i) {
        int d = 0;
        // Only the root keeps parent -1, so the number of steps up is the depth of the leaf.
        for (int p = i; parent[p] >= 0; p = parent[p]) ++d;
        ++lenCount[std::min(d, kMaxLen)];
    }
    // Too deep leaves went to 16 bits; take codes from the shallowest
    // lengths above them until the code is exactly complete.
    std::uint32_t cum = 0;
    // A leaf of length l takes 2^(16 - l) of 65536 units. The sum exceeds 65536 only if deeper
    // leaves were cut to 16 above.
    for (int i = kMaxLen; i > 0; --i) cum += lenCount[i] << (kMaxLen - i);
    // Each round lowers the sum by one and keeps the number of leaves: one 16-bit leaf goes (-1
    // unit), and a leaf of length i becomes two of length i + 1 (no change in units). A 14-bit
    // leaf, for instance, holds 4 units and becomes two 15-bit leaves of 2 each.
    while (cum != (1u << kMaxLen)) {
        --lenCount[kMaxLen];
        for (int i = kMaxLen - 1; i > 0; --i)
            if (lenCount[i] != 0) {
                --lenCount[i];
                lenCount[i + 1] += 2;
                break;
            }
        --cum;
    }
    // The rarest symbols get the longest codes.
    std::vector<int> order(used);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] < freq[b]; });
    std::size_t at = 0;
    for (int l = kMaxLen; l > 0; --l)
        for (std::uint32_t k = 0; k < lenCount[l]; ++k) len[order[at++]] = static_cast<std::uint8_t>(l);
    // Canonical codes: shorter first, symbol order within a length.
    std::uint16_t start[kMaxLen + 2] = {};
    std::uint32_t count[kMaxLen + 1] = {};
    for (int i = 0; i < n; ++i) ++count[len[i]];
    count[0] = 0;
    // Lengths 1, 2, 2 give start[1] = 0 and start[2] = (0 + 1) << 1 = 2, so the codes are 0, 10
    // and 11. The last pass writes start[17], which is why the array has kMaxLen + 2 entries.
    for (int i = 1; i <= kMaxLen; ++i)
        start[i + 1] = static_cast<std::uint16_t>((start[i] + count[i]) << 1);
    for (int i = 0; i < n; ++i)
        if (len[i] != 0) code[i] = start[len[i]]++;
    return -1;
}

// Holds the state of a single encode. Positions, counters and eof_ are not reset, so each object
// serves one Run.
class TEncoder {
public:
    TEncoder(TZipCommon &comp, THandle &in, THandle &out, TStream *inS, TStream *outS, bool encrypt,
             std::uint64_t inputSize, std::uint64_t archiveTotal)
        : comp_(comp), in_(in), out_(out), inS_(inS), outS_(outS), encrypt_(encrypt),
          inputSize_(inputSize), archiveTotal_(archiveTotal ? archiveTotal : inputSize), dicsiz_(1u << DICBIT), np_(std::clamp(NP, 2, 17)),
          pbit_(PBIT), bufferSize_(std::max<std::uint32_t>(BufferSize, 256)),
          text_(2 * dicsiz_ + MAXMATCH + 1), head_(1u << kHashBits, 0), prev_(dicsiz_, 0),
          obuf_(bufferSize_), cFreq_(NC, 0), pFreq_(np_, 0), tFreq_(NT, 0) {}

    // At the top of the loop, len and dist describe the match at i, and i has already been through
    // Find. Each branch must restore that before it loops.
    TLzhEncodeResult Run() {
        Fill(0);
        std::uint64_t i = 0;
        std::uint32_t len = 0, dist = 0;
        Find(i, len, dist);
        while (i < end_ || !eof_) {
            Fill(i);
            if (i >= end_) break;
            if (len < THRESHOLD) {
                Literal(i);
                ++i;
                Fill(i);
                if (i < end_) Find(i, len, dist);
                continue;
            }
            std::uint32_t len2 = 0, dist2 = 0;
            Fill(i + 1);
            if (i + 1 < end_) Find(i + 1, len2, dist2);
            // A longer match one byte later wins: i goes out as a literal and the match found at i
            // + 1 is carried over without a second search.
            if (len2 > len) {
                Literal(i);
                ++i;
                len = len2;
                dist = dist2;
                continue;
            }
            Match(len, dist);
            // Find has already inserted i and i + 1. Inserting a position twice would link it to
            // itself and cut its chain.
            for (std::uint64_t k = i + 2; k < i + len; ++k) {
                Fill(k);
                Insert(k);
            }
            i += len;
            len = 0;
            Fill(i);
            if (i < end_) Find(i, len, dist);
        }
        if (!symC_.empty()) SendBlock();
        // With 3 bits pending, 7 more complete one byte and the 2 left over are dropped; with none
        // pending, no byte is added.
        PutBits(7, 0);   // completes the last byte
        FlushOut();
        TLzhEncodeResult r;
        r.BytesRead = end_;
        r.BytesWritten = written_;
        r.Unpackable = unpackable_;
        return r;
    }

private:
    // --- input ------------------------------------------------------------
    // Makes sure the bytes from abs up to MAXMATCH beyond are loaded when
    // the input has them, sliding the window by what lies more than DICSIZ back.
    void Fill(std::uint64_t abs) {
        // The subtraction is unsigned, so abs must not lie beyond end_.
        while (!eof_ && end_ - abs <= static_cast<std::uint64_t>(MAXMATCH)) {
            std::uint64_t filled = end_ - base_;
            if (filled == text_.size()) {
                // Sliding waits until the buffer is full. With 13 dictionary bits it holds 16641
                // bytes; at abs - base_ = 16385 the drop is 8193, which leaves exactly 8192 bytes
                // before abs for matches.
                const std::uint64_t drop = abs - base_ > dicsiz_ ? abs - base_ - dicsiz_ : 0;
                if (drop == 0) break;
                std::memmove(text_.data(), text_.data() + drop, filled - drop);
                base_ += drop;
                filled -= drop;
            }
            const std::uint64_t room = text_.size() - filled;
            const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                std::min<std::uint64_t>(room, dicsiz_), inputSize_ - end_));
            std::uint32_t got = 0;
            if (want > 0)
                got = comp_.ReadProc(in_, inS_, text_.data() + filled, false, 16, want, dtData);
            // Reached at the end of inputSize_ as well as when a read returns nothing; either way
            // the encoder finishes with what is loaded.
            if (got == 0) {
                eof_ = true;
                break;
            }
            end_ += got;
            comp_.BytesToProcess -= std::min<std::uint64_t>(got, comp_.BytesToProcess);
            comp_.doBranchProgress(end_, inputSize_, archiveTotal_);
            if (comp_.GetCancel()) eof_ = true;   // the caller drops the entry
        }
    }

    std::uint8_t At(std::uint64_t abs) const { return text_[abs - base_]; }

    std::uint32_t Hash(std::uint64_t abs) const {
        const std::uint8_t *p = &text_[abs - base_];
        return ((std::uint32_t{p[0]} << 10) ^ (std::uint32_t{p[1]} << 5) ^ p[2]) & ((1u << kHashBits) - 1);
    }

    void Insert(std::uint64_t abs) {
        // The hash reads three bytes, so the last two positions loaded never enter the chains.
        if (abs + 2 >= end_) return;
        const std::uint32_t h = Hash(abs);
        prev_[abs & (dicsiz_ - 1)] = head_[h];
        // Positions are stored plus one, which leaves 0 free to mean an empty chain.
        head_[h] = static_cast<std::uint32_t>(abs + 1);
    }

    // Longest match for abs among the last DICSIZ - 1 positions; abs is
    // inserted into the chains.
    void Find(std::uint64_t abs, std::uint32_t &len, std::uint32_t &dist) {
        len = 0;
        dist = 0;
        if (abs + 2 >= end_) return;
        const std::uint32_t h = Hash(abs);
        std::uint32_t cand = head_[h];
        prev_[abs & (dicsiz_ - 1)] = cand;
        head_[h] = static_cast<std::uint32_t>(abs + 1);
        const auto maxLen = static_cast<std::uint32_t>(std::min<std::uint64_t>(MAXMATCH, end_ - abs));
        const std::uint8_t *cur = &text_[abs - base_];
        for (int chain = 0; cand != 0 && chain < kMaxChain; ++chain) {
            const std::uint64_t q = cand - 1;
            // Chains run from newer to older positions, so the first candidate out of range ends
            // the walk.
            if (q >= abs || abs - q >= dicsiz_ || q < base_) break;
            const std::uint8_t *p = &text_[q - base_];
            // A candidate can only beat the best match if it also agrees at offset len. As len is
            // still below maxLen here, both reads stay within loaded bytes.
            if (p[len] == cur[len]) {
                // Eight bytes at a time while a whole word lies before maxLen.
                std::uint32_t l = 0;
                while (l + 8 <= maxLen) {
                    std::uint64_t a, b;
                    std::memcpy(&a, p + l, 8);
                    std::memcpy(&b, cur + l, 8);
                    if (a != b) {
                        // The lowest set bit of the XOR lies in the first differing byte, given
                        // little-endian words: a difference in byte 3 gives a bit from 24 to 31,
                        // and >> 3 makes it 3.
                        l += static_cast<std::uint32_t>(__builtin_ctzll(a ^ b)) >> 3;
                        break;
                    }
                    l += 8;
                }
                // Finishes the tail of fewer than eight bytes. After a mismatch above, the inner
                // loop stops at once.
                if (l + 8 > maxLen)
                    while (l < maxLen && p[l] == cur[l]) ++l;
                if (l > len) {
                    len = l;
                    dist = static_cast<std::uint32_t>(abs - q - 1);
                    if (l == maxLen) break;
                }
            }
            const std::uint32_t nextCand = prev_[q & (dicsiz_ - 1)];
            // Accepting only strictly older positions also rules out a loop in the chain.
            if (nextCand == 0 || nextCand - 1 >= q) break;   // the slot was reused
            cand = nextCand;
        }
        if (len < THRESHOLD) len = 0;
    }

    // --- symbols -----------------------------------------------------------
    void Literal(std::uint64_t abs) { AddSymbol(At(abs), 0, 1); }
    // dist is the distance minus one, so 0 means the previous byte. Its position symbol is its bit
    // length: 0 gives 0, 1 gives 1, 5 gives 3.
    void Match(std::uint32_t len, std::uint32_t dist) {
        // Counted first: AddSymbol may send the block, this match with it.
        int c = 0;
        for (std::uint32_t q = dist; q != 0; q >>= 1) ++c;
        ++pFreq_[static_cast<std::size_t>(c)];
        // Lengths 3 to 256 map to symbols 256 to 509, directly after the literals.
        AddSymbol(static_cast<std::uint16_t>(len + 253), dist, 3);
    }
    void AddSymbol(std::uint16_t c, std::uint32_t p, std::uint32_t bytes) {
        // bufBytes_ is an estimate that decides where blocks end: eight literals count as 9 bytes,
        // eight matches as 25.
        if (symC_.size() % 8 == 0) ++bufBytes_;   // the flag byte of the next eight
        symC_.push_back(c);
        symP_.push_back(static_cast<std::uint16_t>(p));
        ++cFreq_[c];
        bufBytes_ += bytes;
        // The constructor keeps bufferSize_ at 256 or more, so the subtraction cannot wrap.
        if (bufBytes_ >= bufferSize_ - 24 || symC_.size() >= kMaxBlockSymbols) SendBlock();
    }

    // Must split zero runs exactly as WriteCLen does; otherwise WriteCLen could need a symbol that
    // was never counted and so has no code.
    void CountTFreq(int n) {
        std::fill(tFreq_.begin(), tFreq_.end(), 0u);
        int i = 0;
        while (i < n) {
            const int k = cLen_[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen_[i] == 0) {
                    ++i;
                    ++count;
                }
                if (count <= 2)
                    tFreq_[0] += static_cast<std::uint32_t>(count);
                else if (count <= 18)
                    ++tFreq_[1];
                else if (count == 19) {
                    ++tFreq_[0];
                    ++tFreq_[1];
                } else
                    ++tFreq_[2];
            } else {
                ++tFreq_[static_cast<std::size_t>(k + 2)];
            }
        }
    }

    void WritePtLen(int n, int nbit, int special) {
        while (n > 0 && ptLen_[n - 1] == 0) --n;
        PutBits(nbit, static_cast<std::uint32_t>(n));
        int i = 0;
        while (i < n) {
            const int k = ptLen_[i++];
            // Lengths above 6 are sent in unary style: 7 becomes 1110 and 8 becomes 11110, so the
            // leading 111 tells them from the three-bit values.
            if (k <= 6)
                PutBits(3, static_cast<std::uint32_t>(k));
            else
                PutBits(k - 3, (1u << (k - 3)) - 2);
            // After the entry at index special - 1, up to three zero lengths are replaced by their
            // number in two bits. Passing -1 turns this off, since i is never negative.
            if (i == special) {
                while (i < 6 && ptLen_[i] == 0) ++i;
                PutBits(2, static_cast<std::uint32_t>((i - 3) & 3));
            }
        }
    }

    void WriteCLen(int n) {
        PutBits(CBIT, static_cast<std::uint32_t>(n));
        int i = 0;
        while (i < n) {
            const int k = cLen_[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen_[i] == 0) {
                    ++i;
                    ++count;
                }
                if (count <= 2) {
                    for (int j = 0; j < count; ++j) PutBits(ptLen_[0], ptCode_[0]);
                } else if (count <= 18) {
                    PutBits(ptLen_[1], ptCode_[1]);
                    // The four bits cover runs of 3 to 18. A run of 19 is sent as one single zero
                    // plus a run of 18, and longer ones use nine bits from 20 up: 25 is sent as 5.
                    PutBits(4, static_cast<std::uint32_t>(count - 3));
                } else if (count == 19) {
                    PutBits(ptLen_[0], ptCode_[0]);
                    PutBits(ptLen_[1], ptCode_[1]);
                    PutBits(4, 15);
                } else {
                    PutBits(ptLen_[2], ptCode_[2]);
                    PutBits(CBIT, static_cast<std::uint32_t>(count - 20));
                }
            } else {
                PutBits(ptLen_[k + 2], ptCode_[k + 2]);
            }
        }
    }

    // The order is fixed by ptLen_ and ptCode_, which hold first the code for the code lengths and
    // then the position code: WriteCLen has to finish before pFreq_ is turned into codes.
    void SendBlock() {
        const int cRoot = MakeCode(cFreq_, NC, cLen_, cCode_);
        PutBits(16, static_cast<std::uint32_t>(symC_.size()));
        if (cRoot < 0) {
            int n = NC;
            while (n > 0 && cLen_[n - 1] == 0) --n;
            CountTFreq(n);
            const int tRoot = MakeCode(tFreq_, NT, ptLen_, ptCode_);
            if (tRoot < 0) {
                WritePtLen(NT, TBIT, 3);
            } else {
                PutBits(TBIT, 0);
                PutBits(TBIT, static_cast<std::uint32_t>(tRoot));
            }
            WriteCLen(n);
        } else {
            // Only one symbol occurs in the block, so the length code is sent as empty and the
            // symbol itself follows a zero count.
            PutBits(TBIT, 0);
            PutBits(TBIT, 0);
            PutBits(CBIT, 0);
            PutBits(CBIT, static_cast<std::uint32_t>(cRoot));
        }
        const int pRoot = MakeCode(pFreq_, np_, ptLen_, ptCode_);
        if (pRoot < 0) {
            WritePtLen(np_, pbit_, -1);
        } else {
            PutBits(pbit_, 0);
            PutBits(pbit_, static_cast<std::uint32_t>(pRoot));
        }
        for (std::size_t s = 0; s < symC_.size(); ++s) {
            const std::uint16_t c = symC_[s];
            PutBits(cLen_[c], cCode_[c]);
            if (c >= 256) {
                const std::uint32_t p = symP_[s];
                int bits = 0;
                for (std::uint32_t q = p; q != 0; q >>= 1) ++bits;
                PutBits(ptLen_[bits], ptCode_[bits]);
                // The bit length already implies the top bit, so only the bits below it follow: p
                // = 5 has 3 bits, and 5 & 3 = 1 is sent as 01.
                if (bits > 1) PutBits(bits - 1, p & (0xFFFFu >> (17 - bits)));
            }
        }
        symC_.clear();
        symP_.clear();
        bufBytes_ = 0;
        std::fill(cFreq_.begin(), cFreq_.end(), 0u);
        std::fill(pFreq_.begin(), pFreq_.end(), 0u);
    }

    // --- output ------------------------------------------------------------
    void PutBits(int n, std::uint32_t x) {
        if (n <= 0) return;
        // At most 7 bits are pending on entry and n is at most 16, so the 32-bit accumulator never
        // overflows.
        acc_ = (acc_ << n) | (x & ((1u << n) - 1));
        nacc_ += n;
        while (nacc_ >= 8) {
            nacc_ -= 8;
            PutByte(static_cast<std::uint8_t>(acc_ >> nacc_));
        }
        acc_ &= (1u << nacc_) - 1;
    }

    void PutByte(std::uint8_t b) {
        if (unpackable_) return;
        // Counts this byte too: for an input of 100 bytes the 99th output byte is still accepted
        // and the 100th is refused. Encoding then goes on without output, so the input is still
        // read to its end.
        if (written_ + opos_ + 1 >= inputSize_) {
            unpackable_ = true;   // no smaller than the input: the caller stores it
            return;
        }
        obuf_[opos_++] = b;
        if (opos_ == bufferSize_) FlushOut();
    }

    void FlushOut() {
        // Once the entry is unpackable, buffered bytes are discarded and written_ stays at what
        // was really written.
        if (unpackable_ || opos_ == 0) {
            opos_ = 0;
            return;
        }
        if (comp_.CompressWriteProc(out_, outS_, false, opos_, 0, encrypt_, obuf_.data()) != opos_)
            comp_.RaiseError(comp_.ArchiveFile(), comp_.FileName(), "", E_WRITEERROR);
        written_ += opos_;
        opos_ = 0;
    }

    TZipCommon &comp_;
    THandle &in_, &out_;
    TStream *inS_, *outS_;
    bool encrypt_;
    std::uint64_t inputSize_, archiveTotal_;
    // Members are initialised in declaration order, so dicsiz_, np_ and bufferSize_ must stay
    // ahead of the vectors sized from them.
    std::uint32_t dicsiz_;
    int np_, pbit_;
    std::uint32_t bufferSize_;
    std::vector<std::uint8_t> text_;
    std::vector<std::uint32_t> head_, prev_;
    // Offsets of the first byte in text_ and of the end of the loaded data; text_[abs - base_] is
    // the byte at abs.
    std::uint64_t base_ = 0, end_ = 0;
    bool eof_ = false;
    std::vector<std::uint8_t> obuf_;
    std::uint32_t opos_ = 0;
    std::uint64_t written_ = 0;
    bool unpackable_ = false;
    std::uint32_t acc_ = 0;
    int nacc_ = 0;
    std::vector<std::uint16_t> symC_, symP_;
    std::uint32_t bufBytes_ = 0;
    std::vector<std::uint32_t> cFreq_, pFreq_, tFreq_;
    std::uint8_t cLen_[NC] = {}, ptLen_[NT > 17 ? NT : 17] = {};
    std::uint16_t cCode_[NC] = {}, ptCode_[NT > 17 ? NT : 17] = {};
};

} // namespace

TLzhEncodeResult Encode(TZipCommon &comp, THandle &in, THandle &out, TStream *inStream,
                        TStream *outStream, bool encrypt, std::uint64_t inputSize,
                        std::uint64_t archiveTotal) {
    // At 16 bits the largest stored distance is 65534, which still fits the 16-bit entries of
    // symP_. The clamp must come before the constructor, which sizes the window from DICBIT.
    DICBIT = std::clamp(DICBIT, 10, 16);
    DICSIZ = 1u << DICBIT;
    TEncoder enc(comp, in, out, inStream, outStream, encrypt, inputSize, archiveTotal);
    return enc.Run();
}
