// ZOO LZD: see duvLzd.h. Every string's prefix is an older entry (the checks
// on the codes keep it so), so a chain walk takes at most as many steps as
// the table has entries; the stack is that large and still checked.
#include "engine/formats/codecs/duvLzd.h"

#include <vector>

#include "engine/core/Err_msgs.h"

namespace {

constexpr unsigned kMaxBits = 13;
constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kFirstFree = 258;
constexpr std::uint32_t kMaxMax = 1u << kMaxBits;
constexpr std::uint32_t kStack = kMaxMax;

class TLsbReader {
public:
    explicit TLsbReader(TCodecByteIn &in) : in_(in) {}
    // The next n bits; false once the input has ended.
    bool Get(unsigned n, std::uint32_t &v) {
        while (count_ < n) {
            const int c = in_.Next();
            if (c < 0) return false;
            acc_ |= static_cast<std::uint32_t>(c) << count_;
            count_ += 8;
        }
        v = acc_ & ((1u << n) - 1);
        acc_ >>= n;
        count_ -= n;
        return true;
    }

private:
    TCodecByteIn &in_;
    std::uint32_t acc_ = 0;
    unsigned count_ = 0;
};

} // namespace

bool ZooLzd(TCodecIO &io) {
    TCodecByteIn in(io, 4096);
    TLsbReader bits(in);
    TCodecByteOut out(io, 4096);
    std::vector<std::uint16_t> next(kMaxMax, 0);
    std::vector<std::uint8_t> zch(kMaxMax, 0);
    std::vector<std::uint8_t> stack(kStack);
    unsigned nbits = 9;
    std::uint32_t maxCode = 512, freeCode = kFirstFree;
    std::uint32_t oldCode = 0, finChar = 0;

    for (;;) {
        std::uint32_t cur = 0;
        if (!bits.Get(nbits, cur)) break;   // the data ended without the end code
        if (cur == kEnd) {
            out.FlushAll();
            return true;
        }
        if (cur == kClear) {
            nbits = 9;
            maxCode = 512;
            freeCode = kFirstFree;
            if (!bits.Get(nbits, cur) || cur > 255) break;
            finChar = oldCode = cur;
            if (!out.Put(static_cast<std::uint8_t>(cur))) return true;
            continue;
        }
        const std::uint32_t inCode = cur;
        std::uint32_t sp = 0;
        if (cur >= freeCode) {
            if (cur > freeCode) break;   // no string has this code yet
            stack[sp++] = static_cast<std::uint8_t>(finChar);
            cur = oldCode;
        }
        while (cur > 255) {
            if (sp >= kStack - 1) {
                out.FlushAll();
                io.Error(E_STACKOVERFLOW);
                return false;
            }
            stack[sp++] = zch[cur];
            cur = next[cur];
        }
        finChar = cur;
        stack[sp++] = static_cast<std::uint8_t>(cur);
        while (sp > 0)
            if (!out.Put(stack[--sp])) return true;
        if (freeCode < kMaxMax) {
            zch[freeCode] = static_cast<std::uint8_t>(finChar);
            next[freeCode] = static_cast<std::uint16_t>(oldCode);
            if (++freeCode >= maxCode && nbits < kMaxBits) {
                ++nbits;
                maxCode <<= 1;
            }
        }
        oldCode = inCode;
    }
    out.FlushAll();
    return false;
}
