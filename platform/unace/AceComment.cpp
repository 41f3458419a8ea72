// ACE comments. A copy reads bytes it has just appended when it overlaps;
// a copy with nothing before it, or a bad table, is a damaged comment.
#include "platform/unace/AceComment.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/unace/AceHuffman.h"

bool DecodeAceComment(const std::string &packed, std::string &text) {
    text.clear();
    std::size_t at = 0;
    const TAceSource source = [&](std::uint8_t *buf, std::size_t n) {
        const std::size_t k = std::min(n, packed.size() - at);
        std::memcpy(buf, packed.data() + at, k);
        at += k;
        return k;
    };
    try {
        TAceBitReader in(source);
        const std::size_t n = in.Read(15);
        TAceHuffman table;
        table.Read(in, 284, 11);
        std::array<std::size_t, 511> hash{};
        while (text.size() < n) {
            std::size_t src = 0;
            if (text.size() >= 2) {
                const std::size_t h = static_cast<std::uint8_t>(text[text.size() - 1]) +
                                      static_cast<std::uint8_t>(text[text.size() - 2]);
                src = hash[h];
                hash[h] = text.size();
            }
            const unsigned s = table.Decode(in);
            if (s < 256) {
                text.push_back(static_cast<char>(s));
            } else if (s < 284) {
                if (text.empty()) return false;
                for (unsigned i = 0; i < s - 256 + 2; ++i) text.push_back(text[src + i]);
            } else {
                return false;
            }
        }
        text.resize(n);   // the last copy may run past the length
    } catch (const TAceCorrupt &) {
        return false;
    }
    return true;
}
