// ARC squeeze: see duvUnSqueeze.h. The walk from the root takes one bit per
// step, so a tree with a loop in it only runs until the input ends.
#include "engine/formats/codecs/duvUnSqueeze.h"

#include <array>

#include "engine/core/Err_msgs.h"

namespace {

constexpr int kNumVals = 257;   // 256 byte values and the end leaf
constexpr int kEof = 256;

} // namespace

bool ArcUnsqueeze(TCodecIO &io) {
    TCodecByteIn in(io);
    const auto word = [&](int &v) {
        const int lo = in.Next(), hi = in.Next();
        if (lo < 0 || hi < 0) return false;
        v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
        return true;
    };
    int count = 0;
    if (!word(count)) return false;   // not even the node count
    if (count < 0 || count >= kNumVals) {
        io.Error(E_INVALIDDECODETREE);
        return false;
    }
    std::array<std::array<int, 2>, kNumVals> node{};
    node[0] = {-(kEof + 1), -(kEof + 1)};   // an empty tree: the end leaf at once
    for (int i = 0; i < count; ++i) {
        if (!word(node[i][0]) || !word(node[i][1])) return false;
        for (const int v : node[i])
            if (v >= count || v < -(kEof + 1)) {
                io.Error(E_INVALIDDECODETREE);
                return false;
            }
    }
    TCodecByteOut out(io);
    int cur = 0, bits = 0;
    for (;;) {
        int i = 0;
        while (i >= 0) {
            if (bits == 0) {
                cur = in.Next();
                if (cur < 0) {
                    out.FlushAll();
                    return false;   // the data ended without the end leaf
                }
                bits = 8;
            }
            i = node[i][cur & 1];
            cur >>= 1;
            --bits;
        }
        const int value = -(i + 1);
        if (value == kEof) {
            out.FlushAll();
            return true;
        }
        if (!out.Put(static_cast<std::uint8_t>(value))) return true;
    }
}
