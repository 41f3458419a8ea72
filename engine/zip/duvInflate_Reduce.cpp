// Methods 2-5: follower-set coding over a run-length/copy expander with
// compression factor 1-4 and a 4096-byte ring.
//
// The ring starts zeroed, so a copy reaching before the first byte yields
// zeros (as the files of the tools that wrote this method expect) and never
// reads stale memory. Decoding stops at the entry's plain size: the last
// byte's padding bits could otherwise decode as a further symbol.
#include <array>
#include <vector>

#include "engine/zip/duvInflate_Stream.h"

namespace duvinflate {

namespace {

constexpr unsigned kRing = 4096;
constexpr unsigned kMaxFollowers = 32;
constexpr std::uint8_t kEscape = 144;

unsigned IndexBits(unsigned n) {
    return n <= 2 ? 1 : n <= 4 ? 2 : n <= 8 ? 3 : n <= 16 ? 4 : n <= 32 ? 5 : 6;
}

} // namespace

void DecodeReduce(TInflateStream &s, unsigned factor) {
    if (s.unpackedSize == 0) return;
    std::vector<std::array<std::uint8_t, kMaxFollowers>> sets(256);
    std::array<std::uint8_t, 256> count{};
    for (int i = 255; i >= 0; --i) {
        const unsigned n = s.GetBits(6);
        // The count field reaches 63 but a set holds at most 32 bytes.
        if (n > kMaxFollowers) s.Stop(TDecodeEnd::DataError);
        count[i] = static_cast<std::uint8_t>(n);
        for (unsigned j = 0; j < n; ++j) sets[i][j] = static_cast<std::uint8_t>(s.GetBits(8));
    }

    const unsigned mask = 0xFFu >> factor;   // 127, 63, 31, 15
    std::vector<std::uint8_t> ring(kRing, 0);
    std::uint32_t rp = 0;
    std::uint64_t done = 0;
    const std::uint64_t total = s.unpackedSize;
    const auto emit = [&](std::uint8_t b) {
        ring[rp] = b;
        rp = (rp + 1) & (kRing - 1);
        s.PutByte(b);
        ++done;
    };

    std::uint8_t last = 0;
    unsigned state = 0, v = 0, len = 0;
    while (done < total) {
        std::uint8_t b;
        const unsigned n = count[last];
        if (n == 0 || s.GetBits(1) != 0)
            b = static_cast<std::uint8_t>(s.GetBits(8));
        else
            b = sets[last][s.GetBits(IndexBits(n))];
        last = b;

        switch (state) {
        case 0:
            if (b == kEscape)
                state = 1;
            else
                emit(b);
            break;
        case 1:
            if (b == 0) {
                emit(kEscape);
                state = 0;
            } else {
                v = b;
                len = v & mask;
                state = len == mask ? 2 : 3;
            }
            break;
        case 2:
            len += b;
            state = 3;
            break;
        default: {
            const std::uint32_t dist = ((v >> (8 - factor)) * 256) + b + 1;
            std::uint32_t from = (rp - dist) & (kRing - 1);
            std::uint64_t n3 = std::min<std::uint64_t>(len + 3, total - done);
            while (n3-- != 0) {
                emit(ring[from]);
                from = (from + 1) & (kRing - 1);
            }
            state = 0;
            break;
        }
        }
    }
}

} // namespace duvinflate
