// ARJ method 4: see duvArjFast.h. The bit reader keeps up to 64 bits and is
// topped up once per symbol, which then needs at most 31 bits (14 for the
// length, 17 for the distance), so the inner loop reads no byte on its own.
#include "engine/formats/codecs/duvArjFast.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint32_t kRing = 32768;
constexpr std::uint32_t kInBlock = 32768;
// Zero bytes supplied past the end of the input before the stream counts
// as broken: a valid stream never looks more than 4 bytes ahead.
constexpr std::uint32_t kMaxOverrun = 8;

class TMsbReader {
public:
    explicit TMsbReader(TCodecIO &io) : io_(io), buf_(kInBlock) {}

    // At least 32 bits in the accumulator (zeros past the end of the input).
    void Refill() {
        while (count_ <= 56) {
            if (pos_ == len_) {
                len_ = ended_ ? 0 : io_.Fill(buf_.data(), kInBlock);
                pos_ = 0;
                if (len_ == 0) {
                    ended_ = true;
                    if (count_ >= 32) return;
                    ++overrun_;
                    count_ += 8;   // a zero byte
                    continue;
                }
            }
            // Whole bytes while they fit.
            while (count_ <= 56 && pos_ < len_) {
                acc_ |= static_cast<std::uint64_t>(buf_[pos_++]) << (56 - count_);
                count_ += 8;
            }
        }
    }
    std::uint32_t Peek(unsigned n) const { return static_cast<std::uint32_t>(acc_ >> (64 - n)); }
    void Drop(unsigned n) {
        acc_ <<= n;
        count_ -= n;
    }
    std::uint32_t Get(unsigned n) {
        if (n == 0) return 0;
        const std::uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    bool Broken() const { return overrun_ > kMaxOverrun; }

private:
    TCodecIO &io_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t pos_ = 0, len_ = 0;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;
    std::uint32_t overrun_ = 0;
    bool ended_ = false;
};

// Leading one bits of the top `max` bits (at most max), and whether a 0 bit
// ended them (then it is consumed too).
inline unsigned CountOnes(TMsbReader &in, unsigned max) {
    const std::uint32_t top = in.Peek(max);              // max bits
    const std::uint32_t inverted = ~top & ((1u << max) - 1);
    unsigned n = inverted == 0 ? max : static_cast<unsigned>(max - 1 - (31 - __builtin_clz(inverted)));
    in.Drop(n < max ? n + 1 : n);
    return n;
}

} // namespace

bool ArjDecodeFast(TCodecIO &io, std::uint32_t unpacked) {
    if (unpacked == 0) return true;
    std::vector<std::uint8_t> ringBuf(kRing, 0);
    std::uint8_t *ring = ringBuf.data();
    TMsbReader in(io);
    std::uint32_t r = 0, done = 0;
    const auto flush = [&](std::uint32_t n) { return n == 0 || io.Flush(ring, n); };

    while (done < unpacked) {
        in.Refill();
        if (in.Broken()) {
            flush(r);
            return false;
        }
        const unsigned n = CountOnes(in, 7);
        const std::uint32_t code = (1u << n) - 1 + in.Get(n);
        if (code == 0) {
            ring[r++] = static_cast<std::uint8_t>(in.Get(8));
            ++done;
            if (r == kRing) {
                if (!flush(r)) return false;
                r = 0;
            }
            continue;
        }
        std::uint32_t len = std::min(code + 2, unpacked - done);
        const unsigned k = CountOnes(in, 4);
        const std::uint32_t dist = 512u * ((1u << k) - 1) + in.Get(9 + k);
        std::uint32_t from = (r + kRing - dist - 1) & (kRing - 1);
        done += len;
        if (from + len <= kRing && r + len < kRing && (from + len <= r || r + len <= from)) {
            // Neither side wraps and the two do not overlap.
            std::copy(ring + from, ring + from + len, ring + r);
            r += len;
            continue;
        }
        while (len-- > 0) {
            ring[r] = ring[from];
            from = (from + 1) & (kRing - 1);
            if (++r == kRing) {
                if (!flush(r)) return false;
                r = 0;
            }
        }
    }
    return flush(r);
}
