// Method 1: dynamic LZW with 9- to 13-bit codes and partial clearing.
//
// Entries 0-255 are the single bytes; new entries take the lowest free code
// from 257 up. A partial clear frees every entry that no other entry uses as
// its prefix, so the free list is rebuilt in ascending order and the lowest
// freed codes are handed out first. Strings are unwound backwards through a
// stack of 8192 bytes; a chain longer than that (only damaged data, or a
// cycle built through reused codes, makes one) is an error, never a loop.
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvInflate_Stream.h"

namespace duvinflate {

namespace {
constexpr unsigned kCodes = 8192;
constexpr unsigned kFirstFree = 257;
constexpr unsigned kControl = 256;
constexpr unsigned kMinWidth = 9, kMaxWidth = 13;
} // namespace

void DecodeShrink(TInflateStream &s) {
    std::vector<std::uint16_t> prefix(kCodes, 0), uses(kCodes, 0), freeList;
    std::vector<std::uint8_t> suffix(kCodes, 0), defined(kCodes, 0), stack(kCodes);
    for (unsigned c = 0; c < 256; ++c) {
        suffix[c] = static_cast<std::uint8_t>(c);
        defined[c] = 1;
    }
    freeList.reserve(kCodes);
    for (unsigned c = kFirstFree; c < kCodes; ++c) freeList.push_back(static_cast<std::uint16_t>(c));
    std::size_t nextFree = 0;
    unsigned width = kMinWidth;

    const auto endOfBits = [&](unsigned n) {
        if (s.HaveBits(n)) return false;
        if (s.pendingError != 0) s.Fail(s.pendingError);
        return true;
    };

    if (!s.HaveBits(width)) s.Fail(E_BADBLOCK);
    unsigned prev = s.GetBits(width);
    s.PutByte(static_cast<std::uint8_t>(prev));

    for (;;) {
        if (endOfBits(width)) return;
        const unsigned code = s.GetBits(width);
        if (code == kControl) {
            if (endOfBits(width)) return;
            const unsigned ctrl = s.GetBits(width);
            if (ctrl == 1) {
                // Wider than 13 bits cannot address the table.
                if (++width > kMaxWidth) s.Fail(E_BADBLOCK);
            } else if (ctrl == 2) {
                std::vector<std::uint8_t> release(kCodes, 0);
                for (unsigned c = kFirstFree; c < kCodes; ++c) release[c] = uses[c] == 0;
                for (unsigned c = kFirstFree; c < kCodes; ++c)
                    if (release[c] && defined[c]) {
                        defined[c] = 0;
                        if (uses[prefix[c]] != 0) --uses[prefix[c]];
                    }
                freeList.clear();
                nextFree = 0;
                for (unsigned c = kFirstFree; c < kCodes; ++c)
                    if (!defined[c]) freeList.push_back(static_cast<std::uint16_t>(c));
            } else {
                s.Fail(E_BADBLOCK);
            }
            continue;
        }
        if (code >= kCodes) s.Fail(E_BADBLOCK);

        // Not yet defined: the previous string and its own first byte.
        const bool kwkwk = code > kControl && !defined[code];
        unsigned c = kwkwk ? prev : code;
        std::size_t sp = kCodes;
        while (c > 255) {
            if (sp == 0) {
                s.FlushOut();
                s.Fail(E_STACKOVERFLOW);
            }
            stack[--sp] = suffix[c];
            c = prefix[c];
        }
        if (sp == 0) {
            s.FlushOut();
            s.Fail(E_STACKOVERFLOW);
        }
        stack[--sp] = static_cast<std::uint8_t>(c);
        const std::uint8_t first = stack[sp];
        for (; sp < kCodes; ++sp) s.PutByte(stack[sp]);
        if (kwkwk) s.PutByte(first);

        if (nextFree < freeList.size()) {
            const unsigned n = freeList[nextFree++];
            prefix[n] = static_cast<std::uint16_t>(prev);
            suffix[n] = first;
            defined[n] = 1;
            ++uses[prev];
        }
        prev = code;
    }
}

} // namespace duvinflate
