// The compressor's blocks: symbol tallies, Huffman trees (heap by frequency
// then depth, lengths limited to 15 or 7, canonical codes), the choice
// between stored, fixed and dynamic coding, and the bit output.
//
// Bits gather in a 64-bit buffer and leave in 32-bit words into the 1024-byte
// output buffer, which goes to TDeflateIO::Write whenever it is full; the
// byte stream is the same as that of a 16-bit buffer.
#include <algorithm>
#include <cstring>

#include "engine/zip/duvDeflate_Impl.h"

namespace duvdeflate {

namespace {

constexpr int kLengthCodes = 29;
constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kRep3_6 = 16;
constexpr int kRepz3_10 = 17;
constexpr int kRepz11_138 = 18;
constexpr int kMaxBits = 15;
constexpr int kMaxBLBits = 7;

constexpr std::uint8_t kExtraLBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kExtraDBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kExtraBLBits[kBLCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr std::uint8_t kBLOrder[kBLCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

std::uint16_t Reverse(std::uint32_t code, int len) {
    std::uint32_t r = 0;
    for (int i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return static_cast<std::uint16_t>(r);
}

// Canonical codes (bit-reversed for LSB-first output) from the lengths.
void GenCodes(std::uint16_t *codes, const std::uint8_t *lens, int maxCode,
              const std::uint16_t *blCount) {
    std::uint16_t next[kMaxBits + 1] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= kMaxBits; ++bits) {
        code = (code + blCount[bits - 1]) << 1;
        next[bits] = static_cast<std::uint16_t>(code);
    }
    for (int n = 0; n <= maxCode; ++n) {
        const int len = lens[n];
        if (len != 0) codes[n] = Reverse(next[len]++, len);
    }
}

// Built once per process on first use; only read afterwards.
struct TStaticTables {
    std::uint8_t lengthCode[256];   // length - 3 -> length code 0..28
    std::uint8_t distCode[512];     // see DCode
    std::uint16_t baseLength[kLengthCodes];
    std::uint16_t baseDist[kDCodes];
    std::uint16_t lcode[kLCodes + 2];
    std::uint8_t llen[kLCodes + 2];
    std::uint16_t dcode[kDCodes];
    std::uint8_t dlen[kDCodes];

    TStaticTables() {
        int length = 0;
        for (int code = 0; code < kLengthCodes - 1; ++code) {
            baseLength[code] = static_cast<std::uint16_t>(length);
            for (int n = 0; n < (1 << kExtraLBits[code]); ++n)
                lengthCode[length++] = static_cast<std::uint8_t>(code);
        }
        // Length 258 has a code of its own; it overrides the last of code 27.
        baseLength[kLengthCodes - 1] = 0;
        lengthCode[length - 1] = kLengthCodes - 1;
        int dist = 0;
        for (int code = 0; code < 16; ++code) {
            baseDist[code] = static_cast<std::uint16_t>(dist);
            for (int n = 0; n < (1 << kExtraDBits[code]); ++n)
                distCode[dist++] = static_cast<std::uint8_t>(code);
        }
        dist >>= 7;
        for (int code = 16; code < kDCodes; ++code) {
            baseDist[code] = static_cast<std::uint16_t>(dist << 7);
            for (int n = 0; n < (1 << (kExtraDBits[code] - 7)); ++n)
                distCode[256 + dist++] = static_cast<std::uint8_t>(code);
        }
        std::uint16_t blCount[kMaxBits + 1] = {};
        for (int n = 0; n <= kLCodes + 1; ++n) {
            llen[n] = n <= 143 ? 8 : n <= 255 ? 9 : n <= 279 ? 7 : 8;
            ++blCount[llen[n]];
        }
        GenCodes(lcode, llen, kLCodes + 1, blCount);
        for (int n = 0; n < kDCodes; ++n) {
            dlen[n] = 5;
            dcode[n] = Reverse(static_cast<std::uint32_t>(n), 5);
        }
    }
};

const TStaticTables &Tables() {
    static const TStaticTables t;
    return t;
}

inline int DCode(const TStaticTables &t, std::uint32_t dist) {
    return dist < 256 ? t.distCode[dist] : t.distCode[256 + (dist >> 7)];
}

} // namespace

void TDeflater::InitBlock() {
    std::fill_n(ltree_.freq, kLCodes, 0);
    std::fill_n(dtree_.freq, kDCodes, 0);
    std::fill_n(bltree_.freq, kBLCodes, 0);
    ltree_.freq[kEndBlock] = 1;
    optLen_ = staticLen_ = 0;
    lastLit_ = lastDist_ = 0;
}

// Records one symbol; true when the block should end here.
bool TDeflater::Tally(std::uint32_t dist, std::uint32_t lc) {
    const TStaticTables &t = Tables();
    lbuf_[lastLit_] = static_cast<std::uint8_t>(lc);
    dbuf_[lastLit_] = static_cast<std::uint16_t>(dist);
    ++lastLit_;
    if (dist == 0) {
        ++ltree_.freq[lc];
    } else {
        ++lastDist_;
        ++ltree_.freq[t.lengthCode[lc] + kLiterals + 1];
        ++dtree_.freq[DCode(t, dist - 1)];
    }
    // A block that is compressing well ends early, so the next one gets
    // trees of its own.
    if (level_ > 2 && (lastLit_ & 0xfff) == 0) {
        std::uint64_t outLength = static_cast<std::uint64_t>(lastLit_) * 8;
        const std::uint64_t inLength =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(strstart_) - blockStart_);
        for (int d = 0; d < kDCodes; ++d)
            outLength += static_cast<std::uint64_t>(dtree_.freq[d]) * (5 + kExtraDBits[d]);
        outLength >>= 3;
        if (lastDist_ < lastLit_ / 2 && outLength < inLength / 2) return true;
    }
    return lastLit_ == kLitBufSize - 1 || lastDist_ == kDistBufSize;
}

void TDeflater::PqDownHeap(const TTree &t, int k) {
    const int v = heap_[k];
    const auto smaller = [&](int n, int m) {
        return t.freq[n] < t.freq[m] || (t.freq[n] == t.freq[m] && depth_[n] <= depth_[m]);
    };
    int j = k << 1;
    while (j <= heapLen_) {
        if (j < heapLen_ && smaller(heap_[j + 1], heap_[j])) ++j;
        if (smaller(v, heap_[j])) break;
        heap_[k] = heap_[j];
        k = j;
        j <<= 1;
    }
    heap_[k] = v;
}

// Lengths from the tree in heap_[heapMax_..]; lengths above maxLength are
// cut and the overflow paid for by lengthening the deepest shorter leaves.
void TDeflater::GenBitLen(TTree &t, int /*elems*/, int maxLength, const std::uint8_t *extra,
                          int extraBase, const std::uint8_t *staticLen) {
    std::fill_n(blCount_, kMaxBits + 1, 0);
    t.len[heap_[heapMax_]] = 0;
    int overflow = 0;
    int h;
    for (h = heapMax_ + 1; h < kHeapSize; ++h) {
        const int n = heap_[h];
        int bits = t.len[t.dad[n]] + 1;
        if (bits > maxLength) {
            bits = maxLength;
            ++overflow;
        }
        t.len[n] = static_cast<std::uint8_t>(bits);
        if (n > t.maxCode) continue;   // not a leaf
        ++blCount_[bits];
        const int xbits = n >= extraBase ? extra[n - extraBase] : 0;
        const std::uint64_t f = t.freq[n];
        optLen_ += f * static_cast<std::uint64_t>(bits + xbits);
        if (staticLen) staticLen_ += f * static_cast<std::uint64_t>(staticLen[n] + xbits);
    }
    if (overflow == 0) return;
    do {
        int bits = maxLength - 1;
        while (blCount_[bits] == 0) --bits;
        --blCount_[bits];
        blCount_[bits + 1] += 2;
        --blCount_[maxLength];
        overflow -= 2;
    } while (overflow > 0);
    for (int bits = maxLength; bits != 0; --bits) {
        int n = blCount_[bits];
        while (n != 0) {
            const int m = heap_[--h];
            if (m > t.maxCode) continue;
            if (t.len[m] != bits) {
                optLen_ += static_cast<std::uint64_t>(
                    (static_cast<std::int64_t>(bits) - t.len[m]) * t.freq[m]);
                t.len[m] = static_cast<std::uint8_t>(bits);
            }
            --n;
        }
    }
}

void TDeflater::BuildTree(TTree &t, int elems, int maxLength, const std::uint8_t *extra,
                          int extraBase, const std::uint8_t *staticLen) {
    int maxCode = -1;
    heapLen_ = 0;
    heapMax_ = kHeapSize;
    for (int n = 0; n < elems; ++n) {
        if (t.freq[n] != 0) {
            heap_[++heapLen_] = maxCode = n;
            depth_[n] = 0;
        } else {
            t.len[n] = 0;
        }
    }
    // A code needs two leaves at least; the forced ones cost nothing here.
    while (heapLen_ < 2) {
        const int node = heap_[++heapLen_] = maxCode < 2 ? ++maxCode : 0;
        t.freq[node] = 1;
        depth_[node] = 0;
        --optLen_;
        if (staticLen) staticLen_ -= staticLen[node];
    }
    t.maxCode = maxCode;
    for (int n = heapLen_ / 2; n >= 1; --n) PqDownHeap(t, n);
    int node = elems;
    do {
        const int n = heap_[1];
        heap_[1] = heap_[heapLen_--];
        PqDownHeap(t, 1);
        const int m = heap_[1];
        heap_[--heapMax_] = n;
        heap_[--heapMax_] = m;
        t.freq[node] = static_cast<std::uint16_t>(t.freq[n] + t.freq[m]);
        depth_[node] = static_cast<std::uint8_t>(std::max(depth_[n], depth_[m]) + 1);
        t.dad[n] = t.dad[m] = static_cast<std::uint16_t>(node);
        heap_[1] = node++;
        PqDownHeap(t, 1);
    } while (heapLen_ >= 2);
    heap_[--heapMax_] = heap_[1];
    GenBitLen(t, elems, maxLength, extra, extraBase, staticLen);
    GenCodes(t.code, t.len, maxCode, blCount_);
}

// Walks a tree's code lengths as the code-length alphabet codes them: plain
// lengths, and runs as 16 (repeat the previous 3-6 times), 17 (3-10 zeros)
// and 18 (11-138 zeros). emit(symbol, extra value, extra bits) per symbol.
template <class Emit>
void TDeflater::WalkLengthRuns(const TTree &t, Emit &&emit) {
    int prevLen = -1, nextLen = t.len[0], count = 0;
    int maxCount = 7, minCount = 4;
    if (nextLen == 0) maxCount = 138, minCount = 3;
    for (int n = 0; n <= t.maxCode; ++n) {
        const int curLen = nextLen;
        nextLen = t.len[n + 1];
        if (++count < maxCount && curLen == nextLen) continue;
        if (count < minCount) {
            do emit(curLen, 0, 0);
            while (--count != 0);
        } else if (curLen != 0) {
            if (curLen != prevLen) {
                emit(curLen, 0, 0);
                --count;
            }
            emit(kRep3_6, count - 3, 2);
        } else if (count <= 10) {
            emit(kRepz3_10, count - 3, 3);
        } else {
            emit(kRepz11_138, count - 11, 7);
        }
        count = 0;
        prevLen = curLen;
        if (nextLen == 0)
            maxCount = 138, minCount = 3;
        else if (curLen == nextLen)
            maxCount = 6, minCount = 3;
        else
            maxCount = 7, minCount = 4;
    }
}

// Counts the code-length symbols that SendTree sends.
void TDeflater::ScanTree(TTree &t) {
    t.len[t.maxCode + 1] = 0xff;   // guard: never equal to a real length
    WalkLengthRuns(t, [this](int sym, int, int) { ++bltree_.freq[sym]; });
}

void TDeflater::SendTree(const TTree &t) {
    WalkLengthRuns(t, [this](int sym, int extra, int extraBits) {
        SendBits(bltree_.code[sym], bltree_.len[sym]);
        if (extraBits != 0) SendBits(static_cast<std::uint32_t>(extra), extraBits);
    });
}

// The code-length tree; answers the index in kBLOrder of the last length
// sent (at least 3: four lengths are always sent).
int TDeflater::BuildBLTree() {
    ScanTree(ltree_);
    ScanTree(dtree_);
    BuildTree(bltree_, kBLCodes, kMaxBLBits, kExtraBLBits, 0, nullptr);
    int maxIndex;
    for (maxIndex = kBLCodes - 1; maxIndex >= 3; --maxIndex)
        if (bltree_.len[kBLOrder[maxIndex]] != 0) break;
    optLen_ += 3 * (static_cast<std::uint64_t>(maxIndex) + 1) + 5 + 5 + 4;
    return maxIndex;
}

void TDeflater::SendAllTrees(int lcodes, int dcodes, int blcodes) {
    SendBits(static_cast<std::uint32_t>(lcodes - 257), 5);
    SendBits(static_cast<std::uint32_t>(dcodes - 1), 5);
    SendBits(static_cast<std::uint32_t>(blcodes - 4), 4);
    for (int rank = 0; rank < blcodes; ++rank) SendBits(bltree_.len[kBLOrder[rank]], 3);
    SendTree(ltree_);
    SendTree(dtree_);
}

void TDeflater::CompressBlock(const std::uint16_t *lcode, const std::uint8_t *llen,
                              const std::uint16_t *dcode, const std::uint8_t *dlen) {
    const TStaticTables &t = Tables();
    for (std::uint32_t i = 0; i < lastLit_; ++i) {
        const std::uint32_t lc = lbuf_[i];
        std::uint32_t dist = dbuf_[i];
        if (dist == 0) {
            SendBits(lcode[lc], llen[lc]);
            continue;
        }
        int code = t.lengthCode[lc];
        // Length code and its extra bits, then distance code and its extra
        // bits: at most 15 + 5 and 15 + 13 bits, one word each.
        std::uint32_t bits = lcode[code + kLiterals + 1];
        std::uint32_t n = llen[code + kLiterals + 1];
        if (kExtraLBits[code] != 0) {
            bits |= (lc - t.baseLength[code]) << n;
            n += kExtraLBits[code];
        }
        SendBits(bits, n);
        --dist;
        code = DCode(t, dist);
        bits = dcode[code];
        n = dlen[code];
        if (kExtraDBits[code] != 0) {
            bits |= (dist - t.baseDist[code]) << n;
            n += kExtraDBits[code];
        }
        SendBits(bits, n);
    }
    SendBits(lcode[kEndBlock], llen[kEndBlock]);
}

// Text when the printable literals (7-127), divided by 4, are at least as
// many as the others.
void TDeflater::SetTextType() {
    std::uint64_t bin = 0, ascii = 0;
    for (int n = 0; n < 7; ++n) bin += ltree_.freq[n];
    for (int n = 7; n < 128; ++n) ascii += ltree_.freq[n];
    for (int n = 128; n < kLiterals; ++n) bin += ltree_.freq[n];
    textType_ = bin > (ascii >> 2) ? 0 : 1;
}

void TDeflater::FlushBlockData(const std::uint8_t *buf, std::uint32_t storedLen, bool last) {
    if (firstBlock_) {
        SetTextType();
        firstBlock_ = false;
    }
    const TStaticTables &t = Tables();
    BuildTree(ltree_, kLCodes, kMaxBits, kExtraLBits, kLiterals + 1, t.llen);
    BuildTree(dtree_, kDCodes, kMaxBits, kExtraDBits, 0, t.dlen);
    const int maxBLIndex = BuildBLTree();
    std::uint64_t optBytes = (optLen_ + 3 + 7) >> 3;
    const std::uint64_t staticBytes = (staticLen_ + 3 + 7) >> 3;
    if (staticBytes <= optBytes) optBytes = staticBytes;
    const bool nothingOut = bytesOut_ == 0 && outCount_ == 0 && bitCount_ == 0;
    if (allowWholeStore_ && optBytes < staticBytes && storedLen <= optBytes && last && nothingOut &&
        buf == window_ && storedLen == bytesIn_) {
        // The input as it is, no block header: the caller records it as stored.
        HandOver(buf, storedLen);
        wholeStored_ = true;
    } else if (buf && storedLen + 4 <= optBytes) {
        // LEN is 16 bits; a longer run (not expected: a block's bytes in the
        // window are fewer) is split so the stream stays valid.
        do {
            const std::uint32_t len = std::min<std::uint32_t>(storedLen, 65535);
            const bool lastPiece = last && len == storedLen;
            SendBits(lastPiece ? 1u : 0u, 3);
            AlignBits();
            PutByte(static_cast<std::uint8_t>(len));
            PutByte(static_cast<std::uint8_t>(len >> 8));
            PutByte(static_cast<std::uint8_t>(~len));
            PutByte(static_cast<std::uint8_t>(~len >> 8));
            FlushOut();
            if (len) HandOver(buf, len);
            buf += len;
            storedLen -= len;
        } while (storedLen != 0);
    } else if (staticBytes == optBytes) {
        SendBits((1u << 1) + (last ? 1u : 0u), 3);
        CompressBlock(t.lcode, t.llen, t.dcode, t.dlen);
    } else {
        SendBits((2u << 1) + (last ? 1u : 0u), 3);
        SendAllTrees(ltree_.maxCode + 1, dtree_.maxCode + 1, maxBLIndex + 1);
        CompressBlock(ltree_.code, ltree_.len, dtree_.code, dtree_.len);
    }
    InitBlock();
    if (last) {
        AlignBits();
        FlushOut();
    }
}

inline void TDeflater::PutByte(std::uint8_t b) {
    outBuf_[outCount_++] = b;
    if (outCount_ == kOutBufSize) FlushOut();
}

void TDeflater::SendBits(std::uint32_t value, std::uint32_t n) {
    bitBuf_ |= static_cast<std::uint64_t>(value) << bitCount_;
    bitCount_ += n;
    if (bitCount_ < 32) return;
    const std::uint32_t word = static_cast<std::uint32_t>(bitBuf_);
    bitBuf_ >>= 32;
    bitCount_ -= 32;
    if (outCount_ + 4 <= kOutBufSize) {
        std::memcpy(outBuf_ + outCount_, &word, 4);   // little-endian host
        outCount_ += 4;
        if (outCount_ == kOutBufSize) FlushOut();
    } else {
        for (int i = 0; i < 4; ++i) PutByte(static_cast<std::uint8_t>(word >> (8 * i)));
    }
}

void TDeflater::AlignBits() {
    while (bitCount_ > 0) {
        PutByte(static_cast<std::uint8_t>(bitBuf_));
        bitBuf_ >>= 8;
        bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
    }
    bitBuf_ = 0;
}

void TDeflater::FlushOut() {
    if (outCount_ == 0) return;
    HandOver(outBuf_, outCount_);
    outCount_ = 0;
}

void TDeflater::HandOver(const std::uint8_t *buf, std::uint32_t n) {
    io_.Write(buf, n);
    bytesOut_ += n;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "SendBits stores words little-endian");

} // namespace duvdeflate
