// The ACE decoder on hand-made streams: method 1, each mode of method 2
// (DELTA, EXE with its carry over a mode switch, SOUND, PIC), and hostile
// streams that must end as corrupt without writing past the file's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unace/AceComment.h"
#include "platform/unace/AceDecoder.h"
#include "tests/platform/unace/AceStreamWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TDecoded {
    TAceDecodeResult result;
    Bytes out;
};

TDecoded Decode(TAceDecoder &dec, int method, std::uint64_t orig, const Bytes &packed) {
    std::size_t at = 0;
    TDecoded d{TAceDecodeResult::drOk, {}};
    const TAceSource source = [&](std::uint8_t *buf, std::size_t n) {
        const std::size_t k = std::min(n, packed.size() - at);
        std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at), k, buf);
        at += k;
        return k;
    };
    const TAceSink sink = [&](const std::uint8_t *p, std::size_t n) {
        d.out.insert(d.out.end(), p, p + n);
        return true;
    };
    d.result = dec.DecodeFile(method, orig, source, sink);
    EXPECT_LE(d.out.size(), orig);   // never more than the file's size
    return d;
}

TDecoded Decode(int method, std::uint64_t orig, const Bytes &packed) {
    TAceDecoder dec;
    return Decode(dec, method, orig, packed);
}

// A block header with every main symbol 9 bits and every length 8 bits long.
struct TBlock {
    TAceHuffman main, len;
};
TBlock WriteBlock(TAceStreamWriter &w, unsigned count) {
    TBlock b;
    b.main = w.Table(std::vector<std::uint8_t>(284, 9), 11);
    b.len = w.Table(std::vector<std::uint8_t>(256, 8), 11);
    w.Bits(count, 15);
    return b;
}

void Literals(TAceStreamWriter &w, const TBlock &b, const std::string &s) {
    for (unsigned char c : s) w.Symbol(b.main, c);
}

// A match with a new distance d (copy distance d + 1) of length len.
void NewMatch(TAceStreamWriter &w, const TBlock &b, std::uint32_t d, unsigned len) {
    unsigned width = 0;
    for (std::uint32_t x = d; x; x >>= 1) ++width;
    w.Symbol(b.main, static_cast<std::uint16_t>(260 + width));
    if (width >= 2) w.Bits(d - (1u << (width - 1)), width - 1);
    w.Symbol(b.len, static_cast<std::uint16_t>(len - (d <= 255 ? 2 : d <= 8191 ? 3 : 4)));
}

void ModeSwitch(TAceStreamWriter &w, const TBlock &b, unsigned mode) {
    w.Symbol(b.main, 283);
    w.Bits(mode, 8);
}

Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(AceDecoderTest, Method1LiteralsNewAndRepeatedDistances) {
    TAceStreamWriter w;
    const TBlock b = WriteBlock(w, 6);
    Literals(w, b, "abc");
    NewMatch(w, b, 2, 6);         // "abcabc" from 3 back
    Literals(w, b, "X");
    w.Symbol(b.main, 256);        // the newest distance again
    w.Symbol(b.len, 1);           // length 1 + 2
    const TDecoded d = Decode(1, 13, w.Bytes());
    ASSERT_EQ(d.result, TAceDecodeResult::drOk);
    EXPECT_EQ(d.out, B("abcabcabcXbcX"));
}

TEST(AceDecoderTest, SolidHistoryReachesIntoTheEarlierFile) {
    TAceDecoder dec;
    dec.AddToHistory(reinterpret_cast<const std::uint8_t *>("hello"), 5);
    TAceStreamWriter w;
    const TBlock b = WriteBlock(w, 1);
    NewMatch(w, b, 4, 5);
    EXPECT_EQ(Decode(dec, 1, 5, w.Bytes()).out, B("hello"));
    dec.ResetHistory();   // a file of a non-solid archive cannot see it
    EXPECT_EQ(Decode(dec, 1, 5, w.Bytes()).result, TAceDecodeResult::drCorrupt);
}

TEST(AceDecoderTest, DeltaBlockRunsTheSumAndInterleavesThePlanes) {
    TAceStreamWriter w;
    const TBlock b = WriteBlock(w, 5);
    ModeSwitch(w, b, 1);
    w.Bits(2, 8);    // dist
    w.Bits(4, 17);   // len
    Literals(w, b, std::string(4, '\x01'));
    const TDecoded d = Decode(2, 4, w.Bytes());
    ASSERT_EQ(d.result, TAceDecodeResult::drOk);
    EXPECT_EQ(d.out, (Bytes{1, 3, 2, 4}));
}

TEST(AceDecoderTest, ExeFilterTurnsCallTargetsBackIntoRelativeOnes) {
    struct Case {
        unsigned exe;
        Bytes in, out;
    };
    const Case cases[] = {
        // 32-bit E8 operand, made absolute at file offset 3.
        {1, {0x90, 0x90, 0x90, 0xE8, 0x10, 0, 0, 0, 0x90, 0x90}, {0x90, 0x90, 0x90, 0xE8, 0x0D, 0, 0, 0, 0x90, 0x90}},
        // Sub-mode 0: E8 and E9 with 16-bit operands; the last four bytes stay.
        {0, {0xE9, 0x20, 0, 0x90, 0xE8, 0x10, 0, 0x90, 0x90, 0x90}, {0xE9, 0x20, 0, 0x90, 0xE8, 0x0C, 0, 0x90, 0x90, 0x90}},
    };
    for (const Case &c : cases) {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, static_cast<unsigned>(1 + c.in.size()));
        ModeSwitch(w, b, 2);
        w.Bits(c.exe, 8);
        Literals(w, b, std::string(c.in.begin(), c.in.end()));
        const TDecoded d = Decode(2, c.in.size(), w.Bytes());
        ASSERT_EQ(d.result, TAceDecodeResult::drOk);
        EXPECT_EQ(d.out, c.out) << "exe " << c.exe;
    }
}

TEST(AceDecoderTest, ExeOpcodeCutByAModeSwitchIsFilteredInTheNextStep) {
    TAceStreamWriter w;
    const TBlock b = WriteBlock(w, 12);
    ModeSwitch(w, b, 2);
    w.Bits(1, 8);
    Literals(w, b, std::string("\x90\x90\xE8\x05\x00", 5));
    ModeSwitch(w, b, 2);
    w.Bits(1, 8);
    Literals(w, b, std::string("\x00\x00\x90\x90\x90", 5));
    const TDecoded d = Decode(2, 10, w.Bytes());
    ASSERT_EQ(d.result, TAceDecodeResult::drOk);
    // The call at offset 2 gets its operand 5 - 2 although a switch cut it.
    EXPECT_EQ(d.out, (Bytes{0x90, 0x90, 0xE8, 3, 0, 0, 0, 0x90, 0x90, 0x90}));
}

TEST(AceDecoderTest, SoundPredictsFromThePreviousSampleAndSwitchesBackToLz) {
    TAceStreamWriter w;
    const TBlock b = WriteBlock(w, 6);
    ModeSwitch(w, b, 3);   // SOUND_8, one channel, three models
    std::vector<TAceHuffman> models;
    for (int m = 0; m < 3; ++m) models.push_back(w.Table(std::vector<std::uint8_t>(289, 9), 10));
    w.Bits(5, 15);
    // Residual 1 (symbol 32 + 2) on a prediction of the last sample: a ramp.
    for (int i = 0; i < 4; ++i) w.Symbol(models[0], 34);
    w.Symbol(models[0], 288);   // mode instruction: back to LZ77
    w.Bits(0, 8);
    Literals(w, b, "VWXYZ");    // the LZ77 block goes on where it was
    const TDecoded d = Decode(2, 9, w.Bytes());
    ASSERT_EQ(d.result, TAceDecodeResult::drOk);
    EXPECT_EQ(d.out, (Bytes{1, 2, 3, 4, 'V', 'W', 'X', 'Y', 'Z'}));
}

TEST(AceDecoderTest, PicDecodesARowFromItsContextsAndErrors) {
    TAceStreamWriter w;
    const TBlock b = WriteBlock(w, 1);
    ModeSwitch(w, b, 7);
    w.Rice(2, 12);   // width
    w.Rice(1, 2);    // planes
    w.Bit(1);        // a row follows
    w.Rice(10, 3);   // +5 on the prediction 0
    w.Rice(6, 3);    // +3, in the context of a left neighbour 5
    const TDecoded d = Decode(2, 2, w.Bytes());
    ASSERT_EQ(d.result, TAceDecodeResult::drOk);
    EXPECT_EQ(d.out, (Bytes{5, 3}));
}

TEST(AceDecoderTest, HostileStreamsEndAsCorrupt) {
    struct Case {
        const char *what;
        int method;
        std::uint64_t orig;
        Bytes packed;
    };
    std::vector<Case> cases;
    {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, 1);
        NewMatch(w, b, 0, 3);
        cases.push_back({"distance before the first byte", 1, 3, w.Bytes()});
    }
    {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, 4);
        Literals(w, b, "abc");
        NewMatch(w, b, 2, 6);
        cases.push_back({"match past the file's size", 1, 5, w.Bytes()});
    }
    {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, 1);
        ModeSwitch(w, b, 0);
        cases.push_back({"mode instruction in method 1", 1, 3, w.Bytes()});
    }
    {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, 1);
        ModeSwitch(w, b, 8);
        cases.push_back({"mode number above 7", 2, 3, w.Bytes()});
    }
    {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, 1);
        ModeSwitch(w, b, 1);
        w.Bits(2, 8);
        w.Bits(8, 17);
        cases.push_back({"delta block past the file's size", 2, 4, w.Bytes()});
    }
    {
        TAceStreamWriter w;
        WriteBlock(w, 0);
        cases.push_back({"block of no symbols", 1, 3, w.Bytes()});
    }
    {
        TAceStreamWriter w;
        w.Bits(283, 9);
        w.Bits(15, 4);   // lower 15: any used length lands above the limit of 11
        w.Bits(2, 4);    // upper 2: entries 0 and 1, and the zero run
        for (unsigned l : {1u, 1u, 0u}) w.Bits(l, 3);
        TAceHuffman lens;
        lens.Build({1, 1, 0}, 7);
        for (int i = 0; i < 284; ++i) w.Symbol(lens, 1);
        cases.push_back({"code length above the limit", 1, 3, w.Bytes()});
    }
    {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, 3);
        Literals(w, b, "ab");
        Bytes cut = w.Bytes();
        cases.push_back({"stream ending before the file does", 1, 64, cut});
    }
    {
        TAceStreamWriter w;
        const TBlock b = WriteBlock(w, 1);
        ModeSwitch(w, b, 7);
        w.Rice(0, 12);   // width 0
        w.Rice(1, 2);
        cases.push_back({"picture of no width", 2, 4, w.Bytes()});
    }
    for (const Case &c : cases)
        EXPECT_EQ(Decode(c.method, c.orig, c.packed).result, TAceDecodeResult::drCorrupt) << c.what;
}

TEST(AceDecoderTest, SinkRefusalAbortsTheFile) {
    TAceStreamWriter w;
    const TBlock b = WriteBlock(w, 3);
    Literals(w, b, "abc");
    const Bytes packed = w.Bytes();
    std::size_t at = 0;
    TAceDecoder dec;
    const auto r = dec.DecodeFile(
        1, 3,
        [&](std::uint8_t *buf, std::size_t n) {
            const std::size_t k = std::min(n, packed.size() - at);
            std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at), k, buf);
            at += k;
            return k;
        },
        [](const std::uint8_t *, std::size_t) { return false; });
    EXPECT_EQ(r, TAceDecodeResult::drAborted);
}

TEST(AceCommentTest, CopiesComeFromTheHashOfTheLastTwoBytes) {
    const auto comment = [](unsigned n, const std::vector<std::uint16_t> &symbols) {
        TAceStreamWriter w;
        w.Bits(n, 15);
        const TAceHuffman t = w.Table(std::vector<std::uint8_t>(284, 9), 11);
        for (std::uint16_t s : symbols) w.Symbol(t, s);
        const Bytes b = w.Bytes();
        std::string text;
        return DecodeAceComment(std::string(b.begin(), b.end()), text) ? text : std::string("<damaged>");
    };
    // "ab", then a copy of 3 from where the pair "ba" was last seen (nowhere: 0).
    EXPECT_EQ(comment(5, {'a', 'b', 257}), "ababa");
    EXPECT_EQ(comment(4, {'a', 'b', 257}), "abab");   // the copy's excess is dropped
    EXPECT_EQ(comment(3, {256}), "<damaged>");          // a copy with nothing before it
}

} // namespace
