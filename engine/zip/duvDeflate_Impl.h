// The compressor's working state, shared by duvDeflate.cpp (matching) and
// duvDeflate_Trees.cpp (trees, block coding, bit output). Not for callers:
// they use duvDeflate.h.
#pragma once

#include <cstdint>

#include "engine/zip/duvDeflate.h"

namespace duvdeflate {

inline constexpr std::uint32_t kWSize = 32768;
inline constexpr std::uint32_t kWMask = kWSize - 1;
inline constexpr std::uint32_t kWindowSize = 2 * kWSize;
inline constexpr std::uint32_t kMinMatch = 3;
inline constexpr std::uint32_t kMaxMatch = 258;
inline constexpr std::uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
inline constexpr std::uint32_t kMaxDist = kWSize - kMinLookahead;
inline constexpr std::uint32_t kHashSize = 32768;
inline constexpr std::uint32_t kHashMask = kHashSize - 1;
// Three shifts of 5 push a byte out of the 15-bit hash, so insH_ depends on just the last
// kMinMatch bytes.
inline constexpr std::uint32_t kHShift = 5;
inline constexpr std::uint32_t kTooFar = 4096;
inline constexpr std::uint32_t kLitBufSize = 32768;   // a block ends at kLitBufSize - 1 symbols
inline constexpr std::uint32_t kDistBufSize = 32768;
inline constexpr std::uint32_t kOutBufSize = 1024;
// Word-wise match extension reads up to 8 bytes past the longest match.
inline constexpr std::uint32_t kWindowSlack = kMaxMatch + 16;

static_assert(kMaxDist == 32506, "farthest match distance");
static_assert(kMinLookahead == 262, "look-ahead kept while input remains");

inline constexpr int kLCodes = 286;   // literal/length codes
inline constexpr int kDCodes = 30;
inline constexpr int kBLCodes = 19;
inline constexpr int kHeapSize = 2 * kLCodes + 1;

// One Huffman tree while a block is coded: frequencies of the leaves, then
// lengths and codes; internal nodes live above the leaves.
struct TTree {
    std::uint16_t freq[kHeapSize];
    std::uint16_t code[kHeapSize];
    std::uint16_t dad[kHeapSize];
    std::uint8_t len[kHeapSize];
    int maxCode = 0;
};

// One object serves one input: Run relies on the cleared state the constructor leaves and does not
// restore it.
class TDeflater {
public:
    TDeflater(TDeflateIO &io, const TDeflateOptions &options);
    void Run();

    std::uint64_t BytesIn() const { return bytesIn_; }
    std::uint64_t BytesOut() const { return bytesOut_; }
    bool WholeStored() const { return wholeStored_; }
    bool WasCancelled() const { return cancelled_; }
    int TextType() const { return textType_; }

private:
    // matching (duvDeflate.cpp)
    bool Cancelled() const;
    // Reads at most once per call, so callers loop until kMinLookahead bytes are ahead or eof_ is
    // set. A slide lowers the stored positions by 32768: 40000 becomes 7232, and a link below
    // 32768 becomes 0, the end of a chain.
    void FillWindow();
    // Returns prevLength_ itself when nothing longer turns up, so callers set that first. The
    // match can run past the input's end, hence their cap at lookahead_.
    std::uint32_t LongestMatch(std::uint32_t cur);
    void UpdateHash(std::uint8_t c);
    // Expects insH_ to cover the two bytes at s already and adds the third, so positions must come
    // one by one; DeflateFast reloads the hash after skipping a long match.
    std::uint32_t InsertString(std::uint32_t s);
    void DeflateFast();
    // Holds a match back by one position: with 3 bytes found at p and 5 at p + 1, the byte at p
    // goes out as a literal and the 5 is held for the next round.
    void DeflateLazy();
    void FlushBlock(bool last);

    // blocks (duvDeflate_Trees.cpp)
    void InitBlock();
    // Answers true when the block must end. Callers flush only while strstart_ stands just past
    // the tallied bytes, since FlushBlock takes the block's length from it.
    bool Tally(std::uint32_t dist, std::uint32_t lc);
    void FlushBlockData(const std::uint8_t *buf, std::uint32_t storedLen, bool last);
    void BuildTree(TTree &t, int elems, int maxLength, const std::uint8_t *extra, int extraBase,
                   const std::uint8_t *staticLen);
    void GenBitLen(TTree &t, int elems, int maxLength, const std::uint8_t *extra, int extraBase,
                   const std::uint8_t *staticLen);
    void PqDownHeap(const TTree &t, int k);
    template <class Emit> static void WalkLengthRuns(const TTree &t, Emit &&emit);
    void ScanTree(TTree &t);
    void SendTree(const TTree &t);
    int BuildBLTree();
    void SendAllTrees(int lcodes, int dcodes, int blcodes);
    void CompressBlock(const std::uint16_t *lcode, const std::uint8_t *llen,
                       const std::uint16_t *dcode, const std::uint8_t *dlen);
    void SetTextType();
    void SendBits(std::uint32_t value, std::uint32_t n);
    void AlignBits();
    void PutByte(std::uint8_t b);
    void FlushOut();
    void HandOver(const std::uint8_t *buf, std::uint32_t n);

    TDeflateIO &io_;
    int level_ = 6;
    // lazyLimit_ has two uses: DeflateLazy stops searching once the held match reaches it, and
    // DeflateFast inserts the strings inside a match only up to that length.
    std::uint32_t goodLength_ = 0, lazyLimit_ = 0, niceLength_ = 0, chainLimit_ = 0;
    bool fast_ = false;
    bool allowWholeStore_ = false;

    std::uint8_t window_[kWindowSize + kWindowSlack];
    std::uint16_t head_[kHashSize];
    std::uint16_t prev_[kWSize];
    std::uint32_t insH_ = 0;
    std::uint32_t strstart_ = 0, lookahead_ = 0, matchStart_ = 0, prevLength_ = 0;
    std::int64_t blockStart_ = 0;   // negative: the block's start has left the window
    bool eof_ = false;
    // After a cancel the loops still flush a last block; bytes left in lookahead_ are not coded,
    // though bytesIn_ counts them.
    bool cancelled_ = false;
    std::uint64_t bytesIn_ = 0;

    // symbols of the current block: length - 3 or literal, distance (0: literal)
    std::uint8_t lbuf_[kLitBufSize];
    std::uint16_t dbuf_[kLitBufSize];
    std::uint32_t lastLit_ = 0, lastDist_ = 0;
    TTree ltree_, dtree_, bltree_;
    std::uint64_t optLen_ = 0, staticLen_ = 0;
    int heap_[kHeapSize];
    int heapLen_ = 0, heapMax_ = 0;
    std::uint8_t depth_[kHeapSize];
    std::uint16_t blCount_[16];

    // output
    std::uint64_t bitBuf_ = 0;
    std::uint32_t bitCount_ = 0;
    std::uint8_t outBuf_[kOutBufSize + 16];
    std::uint32_t outCount_ = 0;
    std::uint64_t bytesOut_ = 0;
    bool wholeStored_ = false;
    bool firstBlock_ = true;
    // Stays -1 for an empty input, as Run returns before flushing a block; DeflateIT then leaves
    // InternalAttr alone.
    int textType_ = -1;
};

} // namespace duvdeflate
