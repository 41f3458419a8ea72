// The LZH codecs on their own: what the encoder writes the block decoder
// reads back byte for byte (lh5 and lh6 parameters, data that exercises far
// matches, long runs and single-symbol blocks); incompressible input is
// flagged; hand-built streams with broken tables fail with 25120 and never
// write past the entry; the lh1 decoder reads the corpus's lh1 data.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/duvFileIO.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/codecs/duvLzh1.h"
#include "engine/formats/codecs/duvLzh3.h"
#include "engine/formats/codecs/duvLzh5.h"
#include "engine/formats/lha/duvUnLha.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A decoder run over bytes in memory: the output, the errors, the verdict.
struct Decoded {
    Bytes out;
    std::vector<int> errors;
    bool ok = false;
    // Copy of the global Crc16Val taken right after the run, because the next encode or decode
    // resets that global.
    std::uint16_t crc = 0;
};

// Feeds a decoder from memory and captures what it produces. The input is held by pointer and the
// Decoded by reference, so both must outlive the component. ReadAccess = faPointer selects the
// memory source, which is why callers can pass INVALID_HANDLE for both files.
struct MemoryComponent : TUnBase {
    explicit MemoryComponent(const Bytes &in, Decoded &d) {
        ReadAccess = faPointer;
        ReadPointer = in.data();
        ReadPointerSize = in.size();
        // Stands in for writing to a file: the handle is ignored, the bytes are appended to d.out
        // and the running CRC is advanced here. Returning n reports the whole block as written.
        // Without the Crc16_buf call, d.crc would not follow the output.
        WriteBlock = [&d](THandle &, TStream *, bool, std::uint32_t n, std::uint8_t, bool, void *buf) {
            const auto *p = static_cast<const std::uint8_t *>(buf);
            d.out.insert(d.out.end(), p, p + n);
            Crc16_buf(p, n, Crc16Val);
            return n;
        };
        OnError = [&d](TObject *, const std::string &, const std::string &, const std::string &,
                       std::int32_t code) { d.errors.push_back(code); };
    }
};

// Decoder and encoder settings are kept apart because the encoder may use a smaller dictionary
// than the decoder allows for. The position-bit values must agree, since they fix the width of a
// field in the stream: the hand-built lh5 streams below use 4 bits for it.
struct Params {
    const char *name;
    int dicbit, pbit, variant;      // decoder
    int encDicbit, encPbit;         // encoder
};
const Params kLh5{"lh5", 13, 4, 3, 13, 4};
// The encoder looks back within 2^14 bytes while the decoder accepts 2^15, so the 32767-back case
// needs kLh6Full instead.
const Params kLh6{"lh6", 15, 5, 5, 14, 5};
const Params kLh6Full{"lh6 with a 2^15 dictionary", 15, 5, 5, 15, 5};

// Runs the block decoder once over packed. The order matters: the CRC is zeroed before any output
// arrives, lzh_initialize sets the dictionary before lzh_decode, and lzh_deinitialize follows even
// when decoding failed.
Decoded Decode(const Params &p, const Bytes &packed, std::uint32_t unpacked) {
    Decoded d;
    MemoryComponent comp(packed, d);
    TInflateRec rec;
    rec.PackedSize = static_cast<std::uint32_t>(packed.size());
    rec.UnpackedSize = unpacked;
    THandle in = INVALID_HANDLE, out = INVALID_HANDLE;
    Crc16Val = 0;
    lzh_initialize(16, p.dicbit, p.pbit, p.variant);
    d.ok = lzh_decode(comp, in, out, rec);
    lzh_deinitialize();
    d.crc = Crc16Val;
    return d;
}

struct Encoded {
    Bytes packed;
    TLzhEncodeResult result;
    std::uint16_t crc = 0;
};

// Encodes through two temporary files, since Encode takes handles. Its parameters are globals, so
// each call sets them all again and nothing carries over from a previous Params.
Encoded EncodeBytes(const Params &p, const Bytes &plain) {
    TempDir dir;
    WriteBytes(dir.file("in"), plain);
    THandle in = duvOpenFileRead(nullptr, dir.inside("in"));
    THandle out = duvOpenFileWrite(nullptr, dir.inside("out"), true);
    TUnBase comp;   // any component: Encode needs its read and write procedures
    DICBIT = p.encDicbit;
    PBIT = p.encPbit;
    BufferSize = 32768;
    // DICSIZ and NP follow from DICBIT and must be set after it: 13 gives a dictionary of 8192
    // bytes and NP = 14.
    DICSIZ = 1u << DICBIT;
    NP = DICBIT + 1;
    Crc16Val = 0;
    Encoded e;
    e.result = Encode(comp, in, out, nullptr, nullptr, false, plain.size());
    e.crc = Crc16Val;
    // Both handles are closed before the packed file is read back, so that the bytes written are
    // all there to read.
    duvCloseFile(in);
    duvCloseFile(out);
    e.packed = ReadBytes(dir.file("out"));
    return e;
}

// A linear congruential generator with unsigned wraparound, so a seed gives the same bytes on
// every run. The top byte is taken because the low bits of such a generator repeat after short
// periods.
Bytes Random(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto &c : b) c = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    return b;
}

Bytes Text(std::size_t n) {
    std::string s;
    // 7919 and 5000 share no factor, so the numbers run through all 5000 values in scattered order
    // (0, 2919, 838, ...) before repeating. A newline follows each word whose index is a multiple
    // of 9. The last word may overshoot n and is cut off by the return.
    for (int i = 0; s.size() < n; ++i) s += "word" + std::to_string(i * 7919 % 5000) + (i % 9 ? " " : "\n");
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// A random block repeated at a fixed distance: only matches that reach
// exactly that far back compress it.
Bytes RepeatedAt(std::size_t distance, std::size_t copies) {
    // The first copy stays incompressible, so the packed size is roughly 1/copies of the input:
    // six copies at 8191 give about 0.17, under the limit of 0.3 set below. If matches at that
    // distance were missed, the ratio would stay near 1.
    const Bytes unit = Random(distance, 99);
    Bytes b;
    for (std::size_t i = 0; i < copies; ++i) b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

TEST(LzhCodecs, EncoderOutputDecodesByteForByte) {
    struct Case {
        const char *name;
        Bytes plain;
        std::vector<const Params *> params;
        double maxRatio;   // packed / plain at most
    };
    const std::vector<Case> cases = {
        {"text", Text(200000), {&kLh5, &kLh6, &kLh6Full}, 0.45},
        {"zeros (longest matches, one-symbol position codes)", Bytes(150000, 0), {&kLh5, &kLh6}, 0.02},
        {"matches 8191 back", RepeatedAt(8191, 6), {&kLh5, &kLh6}, 0.3},
        {"matches 16383 back", RepeatedAt(16383, 4), {&kLh6}, 0.4},
        {"matches 32767 back", RepeatedAt(32767, 3), {&kLh6Full}, 0.5},
        {"one byte", Bytes{'x'}, {&kLh5}, 100.0},
        {"mixed", [] { Bytes b = Text(30000); const Bytes r = Random(30000, 7); b.insert(b.end(), r.begin(), r.end()); return b; }(),
         {&kLh5, &kLh6}, 0.8},
    };
    for (const Case &c : cases) {
        for (const Params *p : c.params) {
            SCOPED_TRACE(std::string(c.name) + " / " + p->name);
            const Encoded e = EncodeBytes(*p, c.plain);
            // One byte cannot shrink, as the 16-bit code count of a block is already longer, so
            // neither the flag nor the ratio is checked for it.
            if (c.plain.size() > 1) {
                ASSERT_FALSE(e.result.Unpackable);
                EXPECT_LE(static_cast<double>(e.packed.size()), c.maxRatio * static_cast<double>(c.plain.size()));
            }
            // Reached with the flag set just for the one-byte input; larger inputs have already
            // failed the assertion above.
            if (e.result.Unpackable) continue;
            EXPECT_EQ(e.result.BytesRead, c.plain.size());
            EXPECT_EQ(e.result.BytesWritten, e.packed.size());
            const Decoded d = Decode(*p, e.packed, static_cast<std::uint32_t>(c.plain.size()));
            EXPECT_TRUE(d.ok);
            EXPECT_TRUE(d.errors.empty());
            EXPECT_EQ(d.out, c.plain);
            // The encoder's CRC must equal the one gathered over the decoded output, which ties
            // both sides to the same plain data.
            EXPECT_EQ(d.crc, e.crc);
        }
    }
}

TEST(LzhCodecs, BlockEndingOnAMatchCodesItsPosition) {
    // Random bytes fill the first block with literals; one run "zzzz" (a
    // match one back, the block's only position code 0) is moved across the
    // place where that block ends, so one input ends the block on it. Zeros
    // after it keep the whole compressible.
    const Bytes noise = Random(40000, 5);
    // Tries 400 neighbouring positions, so the test does not depend on the exact byte at which the
    // encoder closes its first block.
    for (std::size_t at = 28900; at < 29300; ++at) {
        Bytes plain(noise.begin(), noise.begin() + static_cast<long>(at));
        plain.insert(plain.end(), {'z', 'z', 'z', 'z'});
        plain.insert(plain.end(), noise.begin() + static_cast<long>(at), noise.end());
        plain.resize(plain.size() + 100000, 0);
        const Encoded e = EncodeBytes(kLh5, plain);
        ASSERT_FALSE(e.result.Unpackable);
        const Decoded d = Decode(kLh5, e.packed, static_cast<std::uint32_t>(plain.size()));
        // Compared as one bool, so a failure prints the position of the run and not two vectors of
        // 140004 bytes.
        ASSERT_TRUE(d.ok && d.out == plain) << "run at " << at;
    }
}

TEST(LzhCodecs, IncompressibleInputIsFlaggedUnpackable) {
    const Encoded e = EncodeBytes(kLh5, Random(40000, 1));
    EXPECT_TRUE(e.result.Unpackable);
    EXPECT_LT(e.packed.size(), 40000u);   // never more than the input was written
}

// Builds streams bit by bit, most significant bit first.
struct BitWriter {
    Bytes b;
    std::uint32_t acc = 0;
    int n = 0;
    // Writes the low bits of v, highest first, and ignores anything above them. Put(16, 300)
    // yields the bytes 0x01 0x2C when it starts on a byte boundary. Returning *this allows the
    // chained calls below.
    BitWriter &Put(int bits, std::uint32_t v) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1u);
            if (++n == 8) {
                b.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                n = 0;
            }
        }
        return *this;
    }
    Bytes Done() {
        while (n != 0) Put(1, 0);
        // Zero bytes after the padded last byte let a decoder read ahead of the final code. Call
        // Done once per stream, since another call would append four more.
        b.insert(b.end(), 4, 0);
        return b;
    }
};

TEST(LzhCodecs, SingleSymbolBlockDecodesWithoutCodeBits) {
    // 300 literals 'A': every code has one symbol, written with a count of 0.
    const Bytes s = BitWriter().Put(16, 300).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 'A').Put(4, 0).Put(4, 0).Done();
    const Decoded d = Decode(kLh5, s, 300);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.out, Bytes(300, 'A'));
}

TEST(LzhCodecs, BrokenTablesFailWithBadHuffmanCode) {
    struct Case {
        const char *name;
        Bytes stream;
    };
    // Code lengths must fill the code space exactly: three one-bit codes claim 3/2 of it, a single
    // one claims 1/2. In the last case literal symbol 300 is a match, so a position is needed, but
    // lh5 has 13 + 1 = 14 position symbols, 0 to 13, and 15 is not among them.
    const std::vector<Case> cases = {
        // three code-length codes of one bit each: over-subscribed
        {"over-subscribed", BitWriter().Put(16, 10).Put(5, 3).Put(3, 1).Put(3, 1).Put(3, 1).Put(2, 0).Done()},
        // one code of one bit: incomplete
        {"incomplete", BitWriter().Put(16, 10).Put(5, 1).Put(3, 1).Done()},
        {"more lengths than symbols", BitWriter().Put(16, 10).Put(5, 20).Done()},
        {"single symbol out of range", BitWriter().Put(16, 10).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 511).Done()},
        {"length beyond 16 bits", BitWriter().Put(16, 10).Put(5, 2).Put(16, 0xFFFF).Put(8, 0xFF).Done()},
        {"position symbol out of range", BitWriter().Put(16, 10).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 300).Put(4, 0).Put(4, 15).Done()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(kLh5, c.stream, 5000);
        EXPECT_FALSE(d.ok);
        // The whole vector is compared, so the error must be reported exactly once.
        EXPECT_EQ(d.errors, std::vector<int>{E_BADHUFFMANCODE});
        EXPECT_LE(d.out.size(), 5000u);
    }
}

TEST(LzhCodecs, DamagedStreamsNeverWritePastTheEntry) {
    const Bytes plain = Text(60000);
    const Encoded e = EncodeBytes(kLh6, plain);
    ASSERT_FALSE(e.result.Unpackable);
    for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, e.packed.size() / 3, e.packed.size() - 1}) {
        SCOPED_TRACE(keep);
        const Decoded d = Decode(kLh6, Bytes(e.packed.begin(), e.packed.begin() + static_cast<long>(keep)), 60000);
        EXPECT_LE(d.out.size(), plain.size());
        // A cut stream may end in failure or in wrong output, but it must not claim success with
        // the full text.
        EXPECT_TRUE(!d.ok || d.out != plain);
    }
    Bytes flipped = e.packed;
    // Starts at byte 0, so the code count of the first block is damaged along with later tables
    // and codes.
    for (std::size_t i = 0; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
    const Decoded d = Decode(kLh6, flipped, 60000);
    EXPECT_LE(d.out.size(), plain.size());
    // The verdict is left unchecked, because altered bits can still form valid codes that decode
    // to other bytes.
    EXPECT_NE(d.out, plain);
}

// The data of the corpus's one-entry samples, decoded directly.
TEST(LzhCodecs, CorpusStreamsDecode) {
    struct Case {
        const char *file;
        char method;
    };
    for (const Case c : {Case{"lhasa-lha_amiga_122-lh1.lzh", '1'}, Case{"lhasa-lha_amiga_122-lh4.lzh", '4'},
                         Case{"lhasa-lha_amiga_122-lh5.lzh", '5'}, Case{"lhasa-lha_amiga_212-lh6.lzh", '6'}}) {
        SCOPED_TRACE(c.file);
        const Bytes arc = ReadBytes(CorpusDir() + "/lha/" + c.file);
        const TLhaReadAt at = [&](std::uint64_t o, void *buf, std::uint32_t n) {
            // Testing o first keeps arc.size() - o from wrapping, and subtracting avoids the
            // overflow that o + n could have. With 100 bytes, o = 90 and n = 20 is refused because
            // 20 > 10.
            if (o > arc.size() || n > arc.size() - o) return false;
            std::copy(arc.begin() + static_cast<long>(o), arc.begin() + static_cast<long>(o + n), static_cast<std::uint8_t *>(buf));
            return true;
        };
        TLhaHeader h;
        ASSERT_EQ(ReadLhaHeader(at, 0, arc.size(), h), TLhaReadResult::lrOk);
        const Bytes packed(arc.begin() + static_cast<long>(h.DataOffset), arc.begin() + static_cast<long>(h.DataOffset + h.DataSize));
        Decoded d;
        // lh1 has its own decoder, which is called without lzh_initialize, so the CRC reset that
        // Decode does for the others is repeated here.
        if (c.method == '1') {
            MemoryComponent comp(packed, d);
            TInflateRec rec;
            rec.PackedSize = h.DataSize;
            rec.UnpackedSize = h.UnpackedSize;
            THandle in = INVALID_HANDLE, out = INVALID_HANDLE;
            Crc16Val = 0;
            d.ok = LZHUnpack(comp, in, out, nullptr, rec);
            d.crc = Crc16Val;
        } else {
            // Gives 12/4/3 for lh4, 13/4/3 for lh5 and 15/5/5 for lh6. The encoder fields stay 0
            // because Decode does not read them.
            const Params p{"", c.method == '4' ? 12 : c.method == '5' ? 13 : 15, c.method == '6' ? 5 : 4,
                           c.method == '6' ? 5 : 3, 0, 0};
            d = Decode(p, packed, h.UnpackedSize);
        }
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.out.size(), h.UnpackedSize);
        // No plain copy is compared here; the size and CRC stored in the archive header are the
        // reference.
        EXPECT_EQ(d.crc, h.Crc16);
    }
}

} // namespace
