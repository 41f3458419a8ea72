// unlzw: table-driven LZW expansion as Unix compress writes it.
//
// compress reads its codes in groups of eight, n_bits bytes at a time, and
// starts a new group whenever the width grows or the table is cleared, so the
// rest of the current group is skipped then: the reader counts the bits since
// the last such point and moves to the next multiple of the group's size.
// Every entry's prefix is an older entry, so a chain walk ends after at most
// as many steps as the table has entries; the stack is that large.
#include "engine/formats/codecs/duvDeLZW.h"

#include <memory>
#include <new>
#include <vector>

#include "engine/core/Err_msgs.h"

namespace {

constexpr unsigned kInitBits = 9;
constexpr unsigned kMaxBits = 16;
constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kInSize = 32768;
constexpr std::uint32_t kOutFlush = 16384;
constexpr std::uint32_t kTable = 1u << kMaxBits;

class TBitReader {
public:
    explicit TBitReader(TLzwIO &io) : io_(io), buf_(kInSize) {}

    // The next n (<= 16) bits, LSB first; false when fewer remain.
    bool Get(unsigned n, std::uint32_t &v) {
        while (count_ < n) {
            if (pos_ == len_ && !Refill()) return false;
            acc_ |= static_cast<std::uint64_t>(buf_[pos_++]) << count_;
            count_ += 8;
        }
        v = static_cast<std::uint32_t>(acc_ & ((1u << n) - 1));
        acc_ >>= n;
        count_ -= n;
        since_ += n;
        return true;
    }
    // Skips to the start of the next group of 8 codes of n bits.
    void Align(unsigned n) {
        const std::uint64_t group = 8ull * n;
        std::uint64_t skip = (group - since_ % group) % group;
        std::uint32_t dummy;
        while (skip > 0) {
            const unsigned k = static_cast<unsigned>(std::min<std::uint64_t>(skip, 16));
            if (!Get(k, dummy)) break;
            skip -= k;
        }
        since_ = 0;
    }
    bool Cancelled() const { return cancelled_; }

private:
    bool Refill() {
        if (io_.Cancelled()) {
            cancelled_ = true;
            return false;
        }
        len_ = io_.Fill(buf_.data(), kInSize);
        pos_ = 0;
        return len_ > 0;
    }

    TLzwIO &io_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t pos_ = 0, len_ = 0;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;
    std::uint64_t since_ = 0;   // bits since the last group start
    bool cancelled_ = false;
};

class TOut {
public:
    explicit TOut(TLzwIO &io) : io_(io), buf_(kOutFlush) {}
    void Put(const std::uint8_t *p, std::uint32_t n) {
        while (n > 0) {
            const std::uint32_t k = std::min(n, kOutFlush - used_);
            std::copy(p, p + k, buf_.data() + used_);
            used_ += k;
            p += k;
            n -= k;
            if (used_ == kOutFlush) Flush();
        }
    }
    void Flush() {
        if (used_) io_.Flush(buf_.data(), used_);
        used_ = 0;
    }

private:
    TLzwIO &io_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t used_ = 0;
};

} // namespace

bool unlzw(TLzwIO &io) {
    TBitReader in(io);
    std::uint32_t b0, b1, flags;
    if (!in.Get(8, b0) || !in.Get(8, b1) || !in.Get(8, flags) || b0 != 0x1F || b1 != 0x9D) {
        io.Error(E_CORRUPTINPUT);
        return false;
    }
    if (flags & 0x60) {
        io.Error(E_INCOMPLETECODESET);
        return false;
    }
    const unsigned maxBits = flags & 0x1F;
    const bool blockMode = (flags & 0x80) != 0;
    if (maxBits < kInitBits || maxBits > kMaxBits) {
        io.Error(E_INCORRECTBITS);
        return false;
    }
    std::unique_ptr<std::uint16_t[]> prefix;
    std::unique_ptr<std::uint8_t[]> suffix, stack;
    try {
        prefix.reset(new std::uint16_t[kTable]());
        suffix.reset(new std::uint8_t[kTable]());
        stack.reset(new std::uint8_t[kTable + 1]);
    } catch (const std::bad_alloc &) {
        io.Error(E_MEMERR);
        return false;
    }
    for (std::uint32_t c = 0; c < 256; ++c) suffix[c] = static_cast<std::uint8_t>(c);
    TOut out(io);
    const std::uint32_t maxMaxCode = 1u << maxBits;
    unsigned nBits = kInitBits;
    std::uint32_t maxCode = (1u << nBits) - 1;
    std::uint32_t freeEnt = blockMode ? 257 : 256;
    std::int64_t oldCode = -1;
    std::uint8_t finChar = 0;
    // The header's 24 bits do not count towards the first group.
    in.Align(1);
    for (;;) {
        // As compress does it: at 9 bits the full table still widens the
        // codes once, to 10 bits, since only a width equal to the maximum
        // stops the growth.
        if (freeEnt > maxCode && nBits < kMaxBits) {
            in.Align(nBits);
            ++nBits;
            maxCode = nBits == maxBits ? maxMaxCode : (1u << nBits) - 1;
        }
        std::uint32_t code;
        if (!in.Get(nBits, code)) break;   // the end of the data
        if (oldCode < 0) {
            if (code >= 256) {
                io.Error(E_CORRUPTINPUT);
                return false;
            }
            finChar = static_cast<std::uint8_t>(code);
            oldCode = code;
            out.Put(&finChar, 1);
            continue;
        }
        if (code == kClear && blockMode) {
            in.Align(nBits);
            freeEnt = 256;
            nBits = kInitBits;
            maxCode = (1u << nBits) - 1;
            continue;
        }
        const std::uint32_t inCode = code;
        std::uint32_t sp = kTable + 1;
        if (code >= freeEnt) {
            if (code > freeEnt) {   // names no entry: damaged data
                out.Flush();
                return false;
            }
            stack[--sp] = finChar;
            code = static_cast<std::uint32_t>(oldCode);
        }
        while (code >= 256) {
            if (sp == 0) {   // cannot happen with older prefixes; the bound holds anyway
                out.Flush();
                return false;
            }
            stack[--sp] = suffix[code];
            code = prefix[code];
        }
        if (sp == 0) {
            out.Flush();
            return false;
        }
        finChar = suffix[code];
        stack[--sp] = finChar;
        out.Put(stack.get() + sp, kTable + 1 - sp);
        if (freeEnt < maxMaxCode) {
            prefix[freeEnt] = static_cast<std::uint16_t>(oldCode);
            suffix[freeEnt] = finChar;
            ++freeEnt;
        }
        oldCode = inCode;
    }
    out.Flush();
    return !in.Cancelled() && !io.Cancelled();
}
