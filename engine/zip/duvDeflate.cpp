// The deflate compressor's core: window, hash chains, greedy and lazy
// matching, symbol buffers and block ends. The trees and the bit output are in
// duvDeflate_Trees.cpp.
//
// Speed comes from the inner loops, not from a different algorithm: matches
// are extended eight bytes at a time, a candidate is rejected on one 16-bit
// load at the current best length before any byte loop, the cancel flag is a
// plain load, and bits leave through a 64-bit buffer in whole words. The
// output is byte for byte what the byte-wise algorithm gives.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/zip/duvDeflate_Impl.h"

namespace duvdeflate {

namespace {

struct TLevelParams {
    std::uint16_t good, lazy, nice, chain;
    bool fast;
};

constexpr TLevelParams kLevels[10] = {
    {0, 0, 0, 0, true},          // unused
    {4, 4, 8, 4, true},     {4, 5, 16, 8, true},     {4, 6, 32, 32, true},
    {4, 4, 16, 16, false},  {8, 16, 32, 32, false},  {8, 16, 128, 128, false},
    {8, 32, 128, 256, false}, {32, 128, 258, 1024, false}, {32, 258, 258, 4096, false},
};

inline std::uint64_t Load64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint32_t Load32(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint16_t Load16(const std::uint8_t *p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

TDeflater::TDeflater(TDeflateIO &io, const TDeflateOptions &options) : io_(io) {
    level_ = options.Level >= 1 && options.Level <= 9 ? options.Level : 7;
    const TLevelParams &p = kLevels[level_];
    goodLength_ = p.good;
    lazyLimit_ = p.lazy;
    niceLength_ = p.nice;
    chainLimit_ = p.chain;
    fast_ = p.fast;
    allowWholeStore_ = options.AllowWholeStore;
    std::memset(window_, 0, sizeof window_);
    std::memset(head_, 0, sizeof head_);
    std::memset(prev_, 0, sizeof prev_);
    InitBlock();
}

inline bool TDeflater::Cancelled() const { return io_.CancelFlag && *io_.CancelFlag; }

// Moves the upper half down once the position nears the window's end, then
// reads as much as fits behind the look-ahead.
void TDeflater::FillWindow() {
    std::uint32_t more = kWindowSize - lookahead_ - strstart_;
    if (strstart_ >= kWSize + kMaxDist) {
        std::memcpy(window_, window_ + kWSize, kWSize);
        matchStart_ -= kWSize;
        strstart_ -= kWSize;
        blockStart_ -= kWSize;
        for (auto &h : head_) h = h >= kWSize ? static_cast<std::uint16_t>(h - kWSize) : 0;
        for (auto &h : prev_) h = h >= kWSize ? static_cast<std::uint16_t>(h - kWSize) : 0;
        more += kWSize;
    }
    if (eof_ || more == 0) return;
    const std::uint32_t n = io_.Read(window_ + strstart_ + lookahead_, more);
    if (n == 0 || n > more) {
        eof_ = true;
        return;
    }
    lookahead_ += n;
    bytesIn_ += n;
}

// The longest match at strstart_ along the chain from `cur`; its start in
// matchStart_. prevLength_ is the length to beat.
std::uint32_t TDeflater::LongestMatch(std::uint32_t cur) {
    std::uint32_t chain = chainLimit_;
    if (prevLength_ >= goodLength_) chain >>= 2;
    const std::uint8_t *scan = window_ + strstart_;
    std::uint32_t best = prevLength_;
    // A candidate can only beat `best` if bytes 0..best all agree, so any of
    // them may reject it: once best >= 3 the first four and the four ending
    // at best are compared as words (the same candidates survive as with
    // the two bytes at best - 1 and best and the first two).
    std::uint32_t scanEnd16 = Load16(scan + best - 1);
    std::uint32_t scanEnd32 = best >= 3 ? Load32(scan + best - 3) : 0;
    const std::uint32_t scanStart16 = Load16(scan);
    const std::uint32_t scanStart32 = Load32(scan);
    do {
        if (strstart_ - cur > kMaxDist) break;
        // The walk is bound by the latency of its loads: the next link and
        // the bytes it points at are fetched while this candidate is judged.
        const std::uint32_t next = prev_[cur & kWMask];
        __builtin_prefetch(window_ + next + best);
        const std::uint8_t *match = window_ + cur;
        if (best >= 3) {
            if (Load32(match + best - 3) != scanEnd32 || Load32(match) != scanStart32) continue;
        } else if (Load16(match + best - 1) != scanEnd16 || Load16(match) != scanStart16) {
            continue;
        }
        // Both start with the same two bytes; compare on in words.
        std::uint32_t len = 2;
        while (len < kMaxMatch) {
            const std::uint64_t diff = Load64(scan + len) ^ Load64(match + len);
            if (diff) {
                len += static_cast<std::uint32_t>(__builtin_ctzll(diff)) >> 3;
                break;
            }
            len += 8;
        }
        if (len > kMaxMatch) len = kMaxMatch;
        if (len > best) {
            matchStart_ = cur;
            best = len;
            if (len >= niceLength_) break;
            scanEnd16 = Load16(scan + best - 1);
            scanEnd32 = Load32(scan + best - 3);
        }
    } while ((cur = prev_[cur & kWMask]) != 0 && --chain != 0);
    return best;
}

inline void TDeflater::UpdateHash(std::uint8_t c) { insH_ = ((insH_ << kHShift) ^ c) & kHashMask; }

// Inserts the string at s; answers the previous head of its chain.
inline std::uint32_t TDeflater::InsertString(std::uint32_t s) {
    UpdateHash(window_[s + kMinMatch - 1]);
    const std::uint32_t h = head_[insH_];
    prev_[s & kWMask] = static_cast<std::uint16_t>(h);
    head_[insH_] = static_cast<std::uint16_t>(s);
    return h;
}

void TDeflater::FlushBlock(bool last) {
    const bool inWindow = blockStart_ >= 0;
    FlushBlockData(inWindow ? window_ + blockStart_ : nullptr,
                   static_cast<std::uint32_t>(static_cast<std::int64_t>(strstart_) - blockStart_),
                   last);
    blockStart_ = strstart_;
}

void TDeflater::DeflateFast() {
    while (lookahead_ != 0) {
        if (Cancelled()) {
            cancelled_ = true;
            break;
        }
        std::uint32_t matchLength = 0;
        const std::uint32_t head = InsertString(strstart_);
        if (head != 0 && strstart_ - head <= kMaxDist) {
            prevLength_ = kMinMatch - 1;
            matchLength = std::min(LongestMatch(head), lookahead_);
        }
        bool flush;
        if (matchLength >= kMinMatch) {
            flush = Tally(strstart_ - matchStart_, matchLength - kMinMatch);
            lookahead_ -= matchLength;
            if (matchLength <= lazyLimit_) {
                while (--matchLength != 0) InsertString(++strstart_);
                ++strstart_;
            } else {
                strstart_ += matchLength;
                insH_ = window_[strstart_];
                UpdateHash(window_[strstart_ + 1]);
            }
        } else {
            flush = Tally(0, window_[strstart_]);
            --lookahead_;
            ++strstart_;
        }
        if (flush) FlushBlock(false);
        while (lookahead_ < kMinLookahead && !eof_) FillWindow();
    }
    FlushBlock(true);
}

void TDeflater::DeflateLazy() {
    std::uint32_t matchLength = kMinMatch - 1;
    bool matchAvailable = false;
    while (lookahead_ != 0) {
        if (Cancelled()) {
            cancelled_ = true;
            break;
        }
        const std::uint32_t head = InsertString(strstart_);
        prevLength_ = matchLength;
        const std::uint32_t prevMatch = matchStart_;
        matchLength = kMinMatch - 1;
        if (head != 0 && prevLength_ < lazyLimit_ && strstart_ - head <= kMaxDist) {
            matchLength = std::min(LongestMatch(head), lookahead_);
            // A short match far away costs more than its literals.
            if (matchLength == kMinMatch && strstart_ - matchStart_ > kTooFar) --matchLength;
        }
        if (prevLength_ >= kMinMatch && matchLength <= prevLength_) {
            const bool flush = Tally(strstart_ - 1 - prevMatch, prevLength_ - kMinMatch);
            lookahead_ -= prevLength_ - 1;
            std::uint32_t n = prevLength_ - 2;
            do {
                InsertString(++strstart_);
            } while (--n != 0);
            matchAvailable = false;
            matchLength = kMinMatch - 1;
            ++strstart_;
            if (flush) FlushBlock(false);
        } else if (matchAvailable) {
            if (Tally(0, window_[strstart_ - 1])) FlushBlock(false);
            ++strstart_;
            --lookahead_;
        } else {
            matchAvailable = true;
            ++strstart_;
            --lookahead_;
        }
        while (lookahead_ < kMinLookahead && !eof_) FillWindow();
    }
    if (matchAvailable) Tally(0, window_[strstart_ - 1]);
    FlushBlock(true);
}

void TDeflater::Run() {
    const std::uint32_t n = io_.Read(window_, kWindowSize);
    if (n == 0 || n > kWindowSize) return;
    lookahead_ = n;
    bytesIn_ = n;
    while (lookahead_ < kMinLookahead && !eof_) FillWindow();
    insH_ = 0;
    UpdateHash(window_[0]);
    UpdateHash(window_[1]);
    if (fast_)
        DeflateFast();
    else
        DeflateLazy();
}

} // namespace duvdeflate

TDeflateResult DeflateEncode(TDeflateIO &io, const TDeflateOptions &options) {
    auto d = std::make_unique<duvdeflate::TDeflater>(io, options);
    d->Run();
    TDeflateResult r;
    r.BytesIn = d->BytesIn();
    r.BytesOut = d->BytesOut();
    r.WholeStored = d->WholeStored();
    r.Cancelled = d->WasCancelled();
    r.TextType = d->TextType();
    return r;
}
