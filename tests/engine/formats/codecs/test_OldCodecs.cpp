// The stream decoders of the older formats on data built here: ARJ method 4
// (the longest match), ARC run-length, squeeze and the dynamic LZW, ZOO LZD
// (round trips through a small encoder of its format, long strings
// included), and the checks each one makes on hostile data.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/formats/codecs/duvArcLzw.h"
#include "engine/formats/codecs/duvArjFast.h"
#include "engine/formats/codecs/duvLzd.h"
#include "engine/formats/codecs/duvUnSqueeze.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class MsbWriter {
public:
    void Put(std::uint32_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) Bit((v >> i) & 1);
    }
    void Bit(unsigned b) {
        cur_ = static_cast<std::uint8_t>(cur_ << 1 | b);
        if (++count_ == 8) {
            out.push_back(cur_);
            cur_ = 0;
            count_ = 0;
        }
    }
    Bytes Done() {
        while (count_ != 0) Bit(0);
        return out;
    }
    Bytes out;

private:
    std::uint8_t cur_ = 0;
    unsigned count_ = 0;
};

class LsbWriter {
public:
    void Put(std::uint32_t v, unsigned n) {
        acc_ |= static_cast<std::uint64_t>(v) << count_;
        count_ += n;
        while (count_ >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    Bytes Done() {
        if (count_) out.push_back(static_cast<std::uint8_t>(acc_));
        count_ = 0;
        acc_ = 0;
        return out;
    }
    Bytes out;

private:
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;
};

// ARJ method 4 symbols.
void ArjLiteral(MsbWriter &w, std::uint8_t c) {
    w.Bit(0);
    w.Put(c, 8);
}
void ArjMatch(MsbWriter &w, unsigned len, unsigned dist) {
    const unsigned code = len - 2;
    unsigned n = 0;
    while (n < 7 && code >= (2u << n) - 1) ++n;
    for (unsigned i = 0; i < n; ++i) w.Bit(1);
    if (n < 7) w.Bit(0);
    w.Put(code - ((1u << n) - 1), n);
    const unsigned value = dist - 1;
    unsigned k = 0;
    while (k < 4 && value >= 512u * ((2u << k) - 1)) ++k;
    for (unsigned i = 0; i < k; ++i) w.Bit(1);
    if (k < 4) w.Bit(0);
    w.Put(value - 512u * ((1u << k) - 1), 9 + k);
}

TEST(ArjFast, LongestMatchFarDistancesAndRingWrap) {
    MsbWriter w;
    std::string want;
    ArjLiteral(w, 'x');
    want += 'x';
    ArjMatch(w, 256, 1);   // seven 1 bits and a length code of 254
    want += std::string(256, 'x');
    for (int i = 0; i < 300; ++i) {
        const auto c = static_cast<std::uint8_t>('a' + i % 26);
        ArjLiteral(w, c);
        want += static_cast<char>(c);
    }
    // Repeat far back (up to 15872) until the 32768-byte ring wraps.
    while (want.size() < 70000) {
        const unsigned dist = std::min<unsigned>(15872, static_cast<unsigned>(want.size()));
        const unsigned len = 3 + static_cast<unsigned>(want.size() % 254);
        ArjMatch(w, len, dist);
        for (unsigned i = 0; i < len; ++i) want += want[want.size() - dist];
    }
    const Bytes data = w.Done();
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{32768}}) {
        TMemoryCodecIO io(data.data(), data.size(), SIZE_MAX, chunk);
        EXPECT_TRUE(ArjDecodeFast(io, static_cast<std::uint32_t>(want.size())));
        EXPECT_EQ(std::string(io.out.begin(), io.out.end()), want);
    }
    // Data that end early: a failure, never a hang.
    TMemoryCodecIO cut(data.data(), data.size() / 2);
    EXPECT_FALSE(ArjDecodeFast(cut, static_cast<std::uint32_t>(want.size())));
}

TEST(ArcRle, MarkerRepeatsAndLiteral) {
    const Bytes in = {'A', 0x90, 5, 'B', 0x90, 0, 'C', 0x90, 1, 0x90, 0, 0x90, 3};
    TMemoryCodecIO sink(nullptr, 0);
    TArcRleIO rle(sink);
    // Fed a byte at a time: the state carries over.
    for (std::uint8_t b : in) ASSERT_TRUE(rle.Flush(&b, 1));
    rle.Finish();
    // 90 00 writes 90 without remembering it: the count after it repeats C.
    EXPECT_EQ(std::string(sink.out.begin(), sink.out.end()), "AAAAAB\x90" "C\x90" "CC");
}

TEST(ArcSqueeze, TreeChecksAndEndLeaf) {
    // One node: bit 0 is 'A', bit 1 the end leaf; bits least significant first.
    const Bytes good = {1, 0, 0xBE, 0xFF, 0xFF, 0xFE, 0x04};
    TMemoryCodecIO io(good.data(), good.size());
    EXPECT_TRUE(ArcUnsqueeze(io));
    EXPECT_EQ(std::string(io.out.begin(), io.out.end()), "AA");

    for (const Bytes &bad : {Bytes{1, 0, 5, 0, 0xFF, 0xFE, 0},            // child beyond the tree
                             Bytes{1, 0, 0x00, 0xFE, 0xFF, 0xFE, 0},      // leaf beyond 256
                             Bytes{0x2D, 0x01, 0, 0}}) {                  // 301 nodes
        TMemoryCodecIO b(bad.data(), bad.size());
        EXPECT_FALSE(ArcUnsqueeze(b));
        EXPECT_EQ(b.errors, std::vector<int>{E_INVALIDDECODETREE});
        EXPECT_TRUE(b.out.empty());
    }
    // A tree that loops onto itself: it runs until the data end, then fails.
    const Bytes loop = {1, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    TMemoryCodecIO l(loop.data(), loop.size());
    EXPECT_FALSE(ArcUnsqueeze(l));
    EXPECT_TRUE(l.out.empty());
}

// Dynamic LZW codes (9 bits at first), compress's grouping ignored as long
// as the width does not change.
TEST(ArcSquash, CodesBeyondTheNextFreeCodeFail) {
    LsbWriter w;
    for (unsigned c : {97u, 98u, 257u, 260u}) w.Put(c, 9);   // 260 is one beyond the next free code
    const Bytes bad = w.Done();
    TMemoryCodecIO io(bad.data(), bad.size());
    EXPECT_FALSE(ArcUnsquash(io, true));
    EXPECT_EQ(std::string(io.out.begin(), io.out.end()), "abab");

    LsbWriter ok;
    for (unsigned c : {97u, 98u, 257u, 258u}) ok.Put(c, 9);   // 258: the string being made
    const Bytes good = ok.Done();
    TMemoryCodecIO g(good.data(), good.size());
    EXPECT_TRUE(ArcUnsquash(g, true));
    EXPECT_EQ(std::string(g.out.begin(), g.out.end()), "ababba");

    const Bytes wrongWidth = {13, 0x61, 0};
    TMemoryCodecIO m(wrongWidth.data(), wrongWidth.size());
    EXPECT_FALSE(ArcUnsquash(m, false));
    EXPECT_EQ(m.errors, std::vector<int>{E_INCORRECTBITS});
}

// The LZD format written here: what the decoder makes of it is the input.
Bytes LzdEncode(const std::string &s) {
    LsbWriter w;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> dict;
    std::uint32_t encFree = 258, emitted = 0;
    const auto width = [&] {
        const std::uint32_t d = emitted == 0 ? 258 : encFree - 1;
        unsigned n = 9;
        while (n < 13 && d >= (1u << n)) ++n;
        return n;
    };
    const auto emit = [&](std::uint32_t code) {
        w.Put(code, width());
        ++emitted;
    };
    w.Put(256, 9);   // clear first, as zoo does
    std::int64_t cur = -1;
    for (unsigned char c : s) {
        if (cur < 0) {
            cur = c;
            continue;
        }
        const auto it = dict.find({static_cast<std::uint32_t>(cur), c});
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        emit(static_cast<std::uint32_t>(cur));
        if (encFree < 8192) dict[{static_cast<std::uint32_t>(cur), c}] = encFree++;
        if (encFree >= 8000) {   // full: clear and start again
            w.Put(256, width());
            dict.clear();
            encFree = 258;
            emitted = 0;
        }
        cur = c;
    }
    if (cur >= 0) emit(static_cast<std::uint32_t>(cur));
    w.Put(257, width());
    return w.Done();
}

TEST(ZooLzd, RoundTripsWithClearsAndLongStrings) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "word" + std::to_string(i * 7919 % 997) + ' ';
    std::string noise;
    std::uint32_t seed = 1;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 24);
    }
    // A long run makes strings of thousands of bytes, more than the 2005
    // bytes the original stack held.
    const std::string run(6'000'000, 'z');
    for (const std::string *s : std::vector<const std::string *>{&text, &noise, &run}) {
        const Bytes packed = LzdEncode(*s);
        TMemoryCodecIO io(packed.data(), packed.size());
        EXPECT_TRUE(ZooLzd(io));
        EXPECT_TRUE(io.errors.empty());
        EXPECT_TRUE(std::string(io.out.begin(), io.out.end()) == *s);
    }
}

TEST(ZooLzd, HostileCodesFail) {
    LsbWriter w;
    for (unsigned c : {256u, 97u, 300u}) w.Put(c, 9);   // 300 names no string
    const Bytes bad = w.Done();
    TMemoryCodecIO io(bad.data(), bad.size());
    EXPECT_FALSE(ZooLzd(io));
    LsbWriter clear;
    for (unsigned c : {256u, 400u}) clear.Put(c, 9);   // after a clear, a character must follow
    const Bytes c2 = clear.Done();
    TMemoryCodecIO io2(c2.data(), c2.size());
    EXPECT_FALSE(ZooLzd(io2));
    LsbWriter noEnd;
    for (unsigned c : {256u, 97u, 98u}) noEnd.Put(c, 9);
    const Bytes c3 = noEnd.Done();
    TMemoryCodecIO io3(c3.data(), c3.size());
    EXPECT_FALSE(ZooLzd(io3));
    EXPECT_EQ(std::string(io3.out.begin(), io3.out.end()), "ab");
}

} // namespace
