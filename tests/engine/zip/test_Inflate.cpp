// The ZIP decoders through their core (InflateDecode): deflate against zlib's
// output (made by Python's zlib and gzip modules at test time), hand-built
// deflate streams for the edges of the format, damaged streams, and the old
// methods (shrink, reduce, implode) on the corpus archives made by the tools
// of their day, checked against the CRC and size of the central directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvGbls.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvFileIO.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvInflate.h"
#include "support/TestSupport.h"

using testsupport::CorpusDir;
using testsupport::ReadBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteText;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Crc32_buf updates crc in place and leaves out the final inversion, so the complement is taken
// here to get the value an archive stores. The running crc in TVecIO stays uninverted, which is
// why it is compared after an xor with CRC_MASK.
std::uint32_t Crc32(const Bytes &b) {
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(b.data(), b.size(), crc);
    return ~crc;
}

// Feeds the input in chunks of `chunk` bytes (small chunks move block ends
// into the middle of codes) and collects the output and each flush's size.
class TVecIO : public TInflateIO {
public:
    // Keeps a reference to `in`, not a copy, so the packed bytes must outlive the object.
    explicit TVecIO(const Bytes &in, std::uint32_t chunk = 32768) : in_(in), chunk_(chunk) {}

    // Hands over the smallest of what the decoder has room for, the chunk size and what is left.
    // With 10 bytes left and chunk 7 the calls give 7, then 3, then 0, and 0 is how the decoder
    // learns that the input has ended.
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::uint32_t n = static_cast<std::uint32_t>(
            std::min<std::size_t>({max, chunk_, in_.size() - pos_}));
        std::memcpy(buf, in_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    // The limits hold for every test that decodes through this class: a flush carries at least one
    // byte and at most one 32 KiB window. An empty flush at the end of a block would fail here
    // even if the output were right.
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, 32768u);
        out.insert(out.end(), buf, buf + n);
        flushes.push_back(n);
        Crc32_buf(buf, n, crc);
    }
    // Zero means no cancelling. Otherwise the answer turns true once that many flushes have
    // arrived and stays true.
    bool Cancelled() override { return cancelAfterFlushes != 0 && flushes.size() >= cancelAfterFlushes; }
    void Error(int code) override { errors.push_back(code); }
    // As the component answers: complete when a member's CRC is the running
    // one and the one expected for the whole entry.
    bool MemberEnd(std::uint32_t storedCrc) override {
        // Recorded before any check, so a test can count the members even when a CRC does not
        // match.
        memberCrcs.push_back(storedCrc);
        // Either form of the running CRC is accepted, inverted or not. True ends the chain of
        // members; false asks the decoder to go on with the next one.
        if (storedCrc == crc || storedCrc == (crc ^ CRC_MASK)) {
            if (storedCrc == expectedCrc) return true;
            // A good member that is not the expected last one: the running CRC starts again,
            // because each gzip trailer covers its own member alone.
            crc = CRC_MASK;
        }
        return false;
    }

    // Output of all members in one piece; a new member resets crc but not this.
    Bytes out;
    std::vector<std::uint32_t> flushes;
    std::vector<int> errors;
    std::vector<std::uint32_t> memberCrcs;
    std::uint32_t crc = CRC_MASK;
    std::uint32_t expectedCrc = 0;
    std::size_t cancelAfterFlushes = 0;

private:
    const Bytes &in_;
    std::size_t pos_ = 0;
    std::uint32_t chunk_;
};

// Method 8 with no flags, and a packed size equal to the input, so running dry and reaching the
// declared size coincide. Most callers leave `unpacked` at 0 and still expect the full output:
// deflate ends at its final block, not at this size.
TDecodeResult Inflate(TVecIO &io, const Bytes &in, std::uint32_t unpacked = 0) {
    return InflateDecode(io, 8, 0, static_cast<std::uint32_t>(in.size()), unpacked);
}

// LSB-first bit writer; Huffman codes go in most significant bit first.
class TBitWriter {
public:
    // Bits(2, 2) writes 0 and then 1, the order deflate uses for header fields and extra bits.
    void Bits(std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) Bit((v >> i) & 1);
    }
    // Code(2, 2) writes 1 and then 0, the reverse of Bits, because a decoder walks a Huffman code
    // from its top bit.
    void Code(std::uint32_t code, unsigned len) {
        for (unsigned i = len; i-- > 0;) Bit((code >> i) & 1);
    }
    void AlignedBytes(const Bytes &b) {
        // Dropping the bit position pads the current byte with the zeros it was created with. The
        // next Bit call after the copied bytes therefore opens a new byte.
        bit_ = 0;
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    Bytes bytes;

private:
    void Bit(unsigned b) {
        // A byte is added when its first bit arrives, so `bytes` is complete at any time and needs
        // no closing call.
        if (bit_ == 0) bytes.push_back(0);
        bytes.back() |= static_cast<std::uint8_t>(b << bit_);
        bit_ = (bit_ + 1) & 7;
    }
    unsigned bit_ = 0;
};

// Canonical codes of a set of code lengths.
std::vector<std::uint32_t> Canonical(const std::vector<unsigned> &lens) {
    // Index 0 stands for unused symbols. The arrays allow lengths up to 16, one more than
    // deflate's 15.
    unsigned count[17] = {}, next[17] = {};
    for (unsigned l : lens) ++count[l];
    // Unused symbols must not take part, or they would push up the first code of length 1.
    count[0] = 0;
    unsigned code = 0;
    // The first code of each length follows the last one of the length before, shifted left by
    // one. Lengths {1, 2, 2} give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so the codes are 0,
    // 10 and 11.
    for (unsigned l = 1; l <= 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
    // Symbols of length 0 keep code 0 here; the caller must look at the length to tell them from
    // the real code 0.
    std::vector<std::uint32_t> codes(lens.size());
    for (std::size_t s = 0; s < lens.size(); ++s)
        if (lens[s]) codes[s] = next[lens[s]]++;
    return codes;
}

// Fixed-code symbols.
void FixedLitLen(TBitWriter &w, unsigned sym) {
    // The four ranges follow the fixed table of the deflate format. The end-of-block symbol 256
    // comes out as seven zero bits, and 'x' (120) as 0x30 + 120 = 0xA8 in eight bits.
    if (sym < 144) w.Code(0x30 + sym, 8);
    else if (sym < 256) w.Code(0x190 + sym - 144, 9);
    else if (sym < 280) w.Code(sym - 256, 7);
    else w.Code(0xC0 + sym - 280, 8);
}
// A match of length 3..258 at distance 1..32768 with the fixed codes.
void FixedMatch(TBitWriter &w, unsigned len, unsigned dist) {
    // Smallest length of each symbol from 257 on; lext holds the number of extra bits that select
    // a length above it.
    static const unsigned lbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lext[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned dbase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                     33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    // Searching from the top picks the largest base that fits. Length 258 gets its own symbol 285
    // without extra bits, while 257 falls to base 227 with 30 in five extra bits. A length below 3
    // would run off the front of the table.
    unsigned i = 28;
    while (lbase[i] > len) --i;
    FixedLitLen(w, 257 + i);
    w.Bits(len - lbase[i], lext[i]);
    // The same search for distances: 32768 stops at d = 29 with base 24577, leaving 8191, which
    // fills the 13 extra bits exactly. A distance of 0 would run off the front of the table.
    unsigned d = 29;
    while (dbase[d] > dist) --d;
    // Fixed distance codes are all five bits long and equal to their symbol, so no table is
    // needed.
    w.Code(d, 5);
    // From symbol 4 on, each pair of distance symbols has one more extra bit than the pair before:
    // 4 and 5 have one, 28 and 29 have thirteen.
    w.Bits(dist - dbase[d], d < 4 ? 0 : d / 2 - 1);
}
// One block holds at most 65535 bytes, since the length field has 16 bits; longer data must be
// split by the caller, as the cancel test does.
void StoredBlock(TBitWriter &w, bool final, const Bytes &data) {
    w.Bits(final ? 1 : 0, 1);
    w.Bits(0, 2);
    const auto len = static_cast<std::uint16_t>(data.size());
    // LEN goes out low byte first, followed by its complement in the same order. Five bytes give
    // 05 00 FA FF. The call also pads after the three header bits, since the length of a stored
    // block starts on a byte boundary.
    w.AlignedBytes({static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                    static_cast<std::uint8_t>(~len), static_cast<std::uint8_t>(~len >> 8)});
    w.AlignedBytes(data);
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform and a
// failure can be repeated.
Bytes Pattern(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b) c = static_cast<std::uint8_t>(rng());
    return b;
}

// --- deflate against zlib -----------------------------------------------------

// Python writes NAME.in (plain) and NAME.deflate (raw deflate) for a table
// of inputs and zlib settings; the inputs cover text, random bytes, long
// runs and sizes past the 32 KiB window.
const char *kMakeReference = R"PY(
import os, random, sys, zlib
out = sys.argv[1]
rnd = random.Random(7)
words = [''.join(rnd.choice('etaoinshrdlucmfw') for _ in range(rnd.randint(1, 9))) for _ in range(500)]
text = ' '.join(rnd.choice(words) for _ in range(60000)).encode()
noise = bytes(rnd.getrandbits(8) for _ in range(100000))
runs = b''.join(bytes([rnd.getrandbits(8)]) * rnd.randint(1, 600) for _ in range(800))
far = noise[:40000] + text[:5000] + noise[:40000]   # matches at the window's far end
inputs = {'empty': b'', 'one': b'x', 'text': text, 'noise': noise, 'runs': runs, 'far': far,
          'mixed': text[:70000] + noise[:30000] + runs}
settings = {'l0': (0, zlib.Z_DEFAULT_STRATEGY), 'l1': (1, zlib.Z_DEFAULT_STRATEGY),
            'l6': (6, zlib.Z_DEFAULT_STRATEGY), 'l9': (9, zlib.Z_DEFAULT_STRATEGY),
            'fixed': (6, zlib.Z_FIXED), 'huff': (6, zlib.Z_HUFFMAN_ONLY), 'rle': (6, zlib.Z_RLE)}
for name, data in inputs.items():
    open(os.path.join(out, name + '.in'), 'wb').write(data)
    for sname, (level, strategy) in settings.items():
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
        open(os.path.join(out, name + '.' + sname), 'wb').write(c.compress(data) + c.flush())
)PY";

// Covers the three block types in real streams: level 0 makes stored blocks, Z_FIXED the fixed
// codes, and the other settings mostly dynamic ones.
TEST(InflateDeflate, DecodesWhatZlibWrites) {
    TempDir dir;
    WriteText(dir.file("make.py"), kMakeReference);
    // Stops the test if the script fails, since all the files read below come from it.
    ASSERT_EQ(testsupport::Run("python3 " + ShellQuote(dir.file("make.py")) + " " + ShellQuote(dir.path())), 0);
    int cases = 0;
    for (const char *input : {"empty", "one", "text", "noise", "runs", "far", "mixed"}) {
        const Bytes plain = ReadBytes(dir.file(std::string(input) + ".in"));
        for (const char *setting : {"l0", "l1", "l6", "l9", "fixed", "huff", "rle"}) {
            const Bytes packed = ReadBytes(dir.file(std::string(input) + "." + setting));
            // The large chunk hands over up to 32 KiB at a time. With 7 bytes per call the decoder
            // has to refill its input again and again in the middle of a block.
            for (std::uint32_t chunk : {32768u, 7u}) {
                SCOPED_TRACE(std::string(input) + "." + setting + " chunk " + std::to_string(chunk));
                TVecIO io(packed, chunk);
                const TDecodeResult r = Inflate(io, packed);
                EXPECT_EQ(r.End, TDecodeEnd::Complete);
                EXPECT_TRUE(io.errors.empty());
                EXPECT_EQ(r.Produced, plain.size());
                EXPECT_TRUE(io.out == plain);
                ++cases;
            }
        }
    }
    // 7 inputs by 7 settings by 2 chunk sizes; a loop that skipped cases would show here.
    EXPECT_EQ(cases, 98);
}

// --- deflate edges, built bit by bit ----------------------------------------------

TEST(InflateDeflate, EmptyFixedBlockWritesNothing) {
    // Ten bits in all: the final flag, the type and the seven zero bits of symbol 256.
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedLitLen(w, 256);
    TVecIO io(w.bytes);
    const TDecodeResult r = Inflate(io, w.bytes);
    EXPECT_EQ(r.End, TDecodeEnd::Complete);
    EXPECT_TRUE(io.flushes.empty());
    // The running CRC still has its start value, so no byte went through Flush.
    EXPECT_EQ(io.crc, CRC_MASK);
}

TEST(InflateDeflate, StoredBlockOfWholeWindowFlushesOnceBeforeNextBlock) {
    // The first block fills the window to the last byte, and the second has to start with an empty
    // one.
    const Bytes a = Pattern(32768, 1), b = Pattern(10, 2);
    TBitWriter w;
    StoredBlock(w, false, a);
    StoredBlock(w, true, b);
    TVecIO io(w.bytes, 1000);
    EXPECT_EQ(Inflate(io, w.bytes).End, TDecodeEnd::Complete);
    // The full window goes out once when it fills. A second flush at the block's end, or ten bytes
    // appended to the first one, would change this list.
    EXPECT_EQ(io.flushes, (std::vector<std::uint32_t>{32768, 10}));
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_TRUE(io.out == both);
}

// Short stored blocks whose bytes partly sit in the bit buffer, filled from
// earlier input blocks: every byte arrives once and in order.
TEST(InflateDeflate, ShortStoredBlocksAcrossInputBlocks) {
    TBitWriter w;
    Bytes want;
    for (unsigned i = 0; i < 40; ++i) {
        // Lengths run from 0 to 5, so empty stored blocks are among them. Being this short, a
        // block can lie wholly within bits the decoder has already loaded.
        const Bytes part = Pattern(i % 6, i);
        StoredBlock(w, i == 39, part);
        want.insert(want.end(), part.begin(), part.end());
    }
    for (std::uint32_t chunk : {1u, 2u, 3u, 5u, 9u}) {
        TVecIO io(w.bytes, chunk);
        EXPECT_EQ(Inflate(io, w.bytes).End, TDecodeEnd::Complete) << chunk;
        EXPECT_TRUE(io.out == want) << chunk;
    }
}

// Matches whose target crosses the end of the output buffer, and whose
// source then lies across the end of the window (wrapped history).
TEST(InflateDeflate, MatchesAcrossTheWindowEnd) {
    // Eight bytes short of the 32768-byte buffer, so that the first 16-byte match is split into 8
    // and 8.
    const Bytes head = Pattern(32760, 3);
    TBitWriter w;
    StoredBlock(w, false, head);
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedMatch(w, 16, 32760);   // writes 32760..32775: the buffer fills mid-copy
    FixedMatch(w, 16, 20);      // source 32756..32771: across the wrap
    FixedMatch(w, 258, 32768);  // the whole window's distance
    FixedLitLen(w, 256);
    Bytes want = head;
    // The expected bytes are built one at a time from the growing vector, the way deflate defines
    // a match, so the decoder is compared with a plain model of its own rule.
    for (int i = 0; i < 16; ++i) want.push_back(want[want.size() - 32760]);
    for (int i = 0; i < 16; ++i) want.push_back(want[want.size() - 20]);
    for (int i = 0; i < 258; ++i) want.push_back(want[want.size() - 32768]);
    TVecIO io(w.bytes);
    EXPECT_EQ(Inflate(io, w.bytes).End, TDecodeEnd::Complete);
    // The total is 32760 + 16 + 16 + 258 = 33050 bytes, which leaves 282 for the second flush.
    EXPECT_EQ(io.flushes, (std::vector<std::uint32_t>{32768, static_cast<std::uint32_t>(want.size() - 32768)}));
    EXPECT_TRUE(io.out == want);
}

// A match of the fast path that ends exactly at the end of the output buffer
// must flush before the next symbol is written.
TEST(InflateDeflate, MatchEndingExactlyAtTheBufferEnd) {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedLitLen(w, 'x');
    FixedLitLen(w, 'y');
    for (int i = 0; i < 127; ++i) FixedMatch(w, 258, 2);   // 2 + 127 * 258 = 32768
    for (int i = 0; i < 30; ++i) FixedLitLen(w, 'z');      // input enough to stay on the fast path
    FixedLitLen(w, 256);
    Bytes want;
    for (int i = 0; i < 32768 / 2; ++i) want.insert(want.end(), {'x', 'y'});
    want.insert(want.end(), 30, 'z');
    TVecIO io(w.bytes);
    EXPECT_EQ(Inflate(io, w.bytes).End, TDecodeEnd::Complete);
    // If the full buffer were not flushed in time, the first 'z' would be written past its end or
    // the sizes here would differ.
    EXPECT_EQ(io.flushes, (std::vector<std::uint32_t>{32768, 30}));
    EXPECT_TRUE(io.out == want);
}

// The header of a final dynamic block: all 19 code-length lengths `cl`, then
// the literal/length and distance code lengths through that code.
void DynamicHeader(TBitWriter &w, const std::vector<unsigned> &lit, const std::vector<unsigned> &dist,
                   const std::vector<unsigned> &cl) {
    // The format sends the code-length lengths in this order, not by symbol; index i here is the
    // i-th one on the wire.
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const auto clCodes = Canonical(cl);
    w.Bits(1, 1);
    w.Bits(2, 2);
    // The field holds the count minus 257, so `lit` needs at least 257 entries. The 288 of
    // DynamicBlock288 give 31, the most that five bits hold.
    w.Bits(static_cast<std::uint32_t>(lit.size() - 257), 5);
    w.Bits(static_cast<std::uint32_t>(dist.size() - 1), 5);
    // The field counts from 4, so 15 announces all 19 lengths and no trailing zeros have to be
    // trimmed.
    w.Bits(19 - 4, 4);
    for (unsigned i = 0; i < 19; ++i) w.Bits(cl[order[i]], 3);
    // Each length is written by itself, without the repeat symbols 16 to 18. Every length in use
    // needs a nonzero entry in `cl`; with a zero entry Code would write nothing and the stream
    // would shift.
    for (unsigned l : lit) w.Code(clCodes[l], cl[l]);
    for (unsigned l : dist) w.Code(clCodes[l], cl[l]);
}

// A dynamic block with all 288 literal/length codes and 32 distance codes:
// lengths 8 for 0-223, 9 for 224-287 and 5 for the distances.
Bytes DynamicBlock288(const std::vector<unsigned> &symbols) {
    std::vector<unsigned> lit(288), dist(32, 5);
    // The lengths fill the code space exactly: 224/256 + 64/512 = 1, and 32 distance codes of five
    // bits make 32/32. A decoder that insists on complete codes has no reason to reject the
    // header.
    for (unsigned s = 0; s < 288; ++s) lit[s] = s < 224 ? 8 : 9;
    const auto litCodes = Canonical(lit);
    // Code-length code: 8 -> 1 bit, 5 and 9 -> 2 bits.
    std::vector<unsigned> cl(19, 0);
    cl[8] = 1;
    cl[5] = 2;
    cl[9] = 2;
    TBitWriter w;
    DynamicHeader(w, lit, dist, cl);
    // No extra bits or distances are written, so the symbols have to be literals, the end code
    // 256, or 286 and 287, which have no meaning of their own.
    for (unsigned s : symbols) w.Code(litCodes[s], lit[s]);
    return w.bytes;
}

TEST(InflateDeflate, DynamicBlockWith288CodesDecodesUntilCode286Occurs) {
    const Bytes good = DynamicBlock288({'H', 'i', 230, 256});
    TVecIO io(good);
    EXPECT_EQ(Inflate(io, good).End, TDecodeEnd::Complete);
    EXPECT_TRUE(io.out == (Bytes{'H', 'i', 230}));

    // The same header was accepted above. Symbols 286 and 287 may have codes, and the error is due
    // when one of them is met in the data.
    for (unsigned bad : {286u, 287u}) {
        const Bytes stream = DynamicBlock288({'H', bad, 256});
        TVecIO io2(stream);
        EXPECT_EQ(Inflate(io2, stream).End, TDecodeEnd::DataError) << bad;
        EXPECT_TRUE(io2.out == Bytes{'H'}) << "output before the bad code is kept";
    }
}

// Codes longer than the lookup tables' first level: literal/length codes of
// 12 to 15 bits under two different 11-bit prefixes (sub-tables of 1 and 4
// bits), distance codes of 9 to 15 bits under one 8-bit prefix. Every code is
// used, on every path.
TEST(InflateDeflate, LongCodesDecodeThroughSubTables) {
    std::vector<unsigned> lit(258, 0), dist(16, 0);
    // 'a' to 'j' get lengths 1 to 10, which leaves 1/1024 of the code space for the long codes.
    // Three codes of 12 bits, one of 13, one of 14 and two of 15 fill that rest exactly.
    for (unsigned i = 0; i < 10; ++i) lit['a' + i] = i + 1;
    lit['k'] = lit['l'] = lit[257] = 12;   // 'k', 'l' share a prefix; 257 starts the next
    lit['m'] = 13;
    lit['n'] = 14;
    lit['o'] = lit[256] = 15;
    for (unsigned d = 0; d < 15; ++d) dist[d] = d + 1;
    // A second code of 15 bits completes the set: lengths 1 to 15 once each leave just 1/32768
    // free.
    dist[15] = 15;
    const auto litCodes = Canonical(lit), distCodes = Canonical(dist);

    // Code-length code: 0..15 of 4 bits each, 16-18 unused.
    std::vector<unsigned> cl(19, 4);
    // Sixteen codes of four bits already fill the code space, so the repeat symbols must stay
    // without one.
    cl[16] = cl[17] = cl[18] = 0;
    TBitWriter w;
    DynamicHeader(w, lit, dist, cl);

    // Grows beside the stream. The 300 literals come first because the matches below reach back as
    // far as 256 bytes.
    Bytes want;
    for (int round = 0; round < 20; ++round)
        for (unsigned c = 'a'; c <= 'o'; ++c) {
            w.Code(litCodes[c], lit[c]);
            want.push_back(static_cast<std::uint8_t>(c));
        }
    // Length 3 at each distance code, the extra bits all ones.
    static const unsigned dbase[16] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};
    for (unsigned d = 0; d < 16; ++d) {
        // The same rule as in FixedMatch. Symbol 15 has six extra bits, so the largest distance
        // tried is 193 + 63 = 256.
        const unsigned extra = d < 4 ? 0 : d / 2 - 1;
        // Fixed once, before the copy makes `want` longer. At distance 1 the second and third byte
        // are then read from those just added, as an overlapping match requires.
        const std::size_t from = want.size() - (dbase[d] + (1u << extra) - 1);
        w.Code(litCodes[257], lit[257]);
        w.Code(distCodes[d], dist[d]);
        // For symbol 4 this is a single 1 bit, making distance 5 + 1 = 6. All ones show an
        // extra-bit count that is too small or too large.
        w.Bits((1u << extra) - 1, extra);
        for (int i = 0; i < 3; ++i) want.push_back(want[from + i]);
    }
    w.Code(litCodes[256], lit[256]);
    for (int i = 0; i < 16; ++i) w.Bits(0, 8);   // room for the fast loop's loads

    std::vector<TInflatePath> paths = {TInflatePath::Plain, TInflatePath::Fast};
    // The BMI2 loop is tried where the processor offers it; elsewhere the other two paths still
    // run.
    if (InflateBestPath() == TInflatePath::FastBmi2) paths.push_back(TInflatePath::FastBmi2);
    for (const TInflatePath path : paths) {
        ASSERT_TRUE(InflateUsePath(path));
        TVecIO io(w.bytes);
        const TDecodeResult r = Inflate(io, w.bytes);
        // The path is a setting of the decoder that outlives the call, so it is put back before
        // the checks and later tests do not inherit it.
        InflateUseFastPath(true);
        EXPECT_EQ(r.End, TDecodeEnd::Complete) << static_cast<int>(path);
        EXPECT_TRUE(io.out == want) << static_cast<int>(path);
    }
}

TEST(InflateDeflate, DataErrorsEndTheEntryAndKeepEarlierOutput) {
    struct Case {
        const char *what;
        // Appends the faulty part after a good stored block, so the writer already holds data and
        // stands on a byte boundary.
        std::function<void(TBitWriter &)> write;
    };
    // 100 bytes of history, which makes distance 101 the nearest one that points before the
    // output.
    const Bytes first = Pattern(100, 4);
    const std::vector<Case> cases = {
        {"block type 3", [](TBitWriter &w) { w.Bits(1, 1); w.Bits(3, 2); }},
        {"NLEN not the complement of LEN",
         [](TBitWriter &w) {
             w.Bits(1, 1);
             w.Bits(0, 2);
             // The complement of 5 is 0xFFFA. The low byte FA is right and the high byte is not,
             // so a check of one byte alone would miss it.
             w.AlignedBytes({5, 0, 0xFA, 0x00});
         }},
        {"distance before the start of output",
         [&](TBitWriter &w) {
             w.Bits(1, 1);
             w.Bits(1, 2);
             FixedMatch(w, 3, 101);
         }},
        {"distance code 30",
         [](TBitWriter &w) {
             w.Bits(1, 1);
             w.Bits(1, 2);
             FixedLitLen(w, 257);
             // The fixed code has room for symbols 30 and 31, but the format gives them no
             // distance.
             w.Code(30, 5);
         }},
        {"over-subscribed code-length code",
         [](TBitWriter &w) {
             w.Bits(1, 1);
             w.Bits(2, 2);
             w.Bits(0, 5);
             w.Bits(0, 5);
             w.Bits(0, 4);
             // Four codes of one bit claim 4/2 = 2, twice the code space there is.
             w.Bits(1, 3);   // 16, 17, 18 and 0 all of one bit
             w.Bits(1, 3);
             w.Bits(1, 3);
             w.Bits(1, 3);
         }},
        {"repeat past the last length",
         [](TBitWriter &w) {
             w.Bits(1, 1);
             w.Bits(2, 2);
             w.Bits(0, 5);   // 257 + 1 lengths
             w.Bits(0, 5);
             w.Bits(0, 4);
             w.Bits(0, 3);   // 16: none
             w.Bits(1, 3);   // 17: one bit (code 0)
             w.Bits(1, 3);   // 18: one bit (code 1)
             w.Bits(0, 3);   // 0: none
             // Each of these adds 138 zeros, so two of them reach 276 and already pass the 258
             // lengths announced.
             w.Code(1, 1);   // 18: 11 + 127 zeros, three times: 414 > 258
             w.Bits(127, 7);
             w.Code(1, 1);
             w.Bits(127, 7);
             w.Code(1, 1);
             w.Bits(127, 7);
         }},
        {"incomplete literal/length code",
         [](TBitWriter &w) {
             w.Bits(1, 1);
             w.Bits(2, 2);
             w.Bits(0, 5);
             w.Bits(0, 5);
             w.Bits(15, 4);   // all 19 code-length lengths
             // Positions 3 and 4 on the wire belong to symbols 0 and 8, by the order list in
             // DynamicHeader.
             for (int i = 0; i < 19; ++i) w.Bits(i == 4 ? 1 : i == 3 ? 1 : 0, 3);   // 8 and 0: one bit
             // 257 + 1 lengths: literal 1 of 8 bits, the rest 0.
             w.Code(0, 1);   // symbol 0 (canonical: 0 -> code 0, 8 -> code 1)
             // Gives literal 1 its eight bits. A lone code of that length fills 1/256 of the code
             // space and leaves the rest undefined.
             w.Code(1, 1);
             for (int i = 2; i < 259; ++i) w.Code(0, 1);
         }},
    };
    for (const Case &c : cases) {
        TBitWriter w;
        // Not the final block, so the decoder has to go on into the damaged part.
        StoredBlock(w, false, first);
        c.write(w);
        // Padding of 40 zero bytes, so that the decoder meets the damage and does not just run out
        // of input.
        for (int i = 0; i < 40; ++i) w.Bits(0, 8);
        TVecIO io(w.bytes);
        const TDecodeResult r = Inflate(io, w.bytes);
        // An unknown block type has an end value of its own, so either one counts as a data error
        // here.
        EXPECT_TRUE(r.End == TDecodeEnd::DataError || r.End == TDecodeEnd::BadBlockType) << c.what;
        EXPECT_TRUE(io.errors.empty()) << c.what << ": data errors raise nothing";
        EXPECT_TRUE(io.out == first) << c.what;
    }
}

TEST(InflateDeflate, TruncatedStreamsEndWithoutInventingBytes) {
    TempDir dir;
    WriteText(dir.file("make.py"), kMakeReference);
    ASSERT_EQ(testsupport::Run("python3 " + ShellQuote(dir.file("make.py")) + " " + ShellQuote(dir.path())), 0);
    const Bytes plain = ReadBytes(dir.file("mixed.in"));
    const Bytes full = ReadBytes(dir.file("mixed.l6"));
    // One byte, a third of the stream, and all but the last byte, which cuts off inside the final
    // code or just after the last data.
    for (std::size_t cut : {std::size_t{1}, full.size() / 3, full.size() - 1}) {
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        // The entry's size says `cut`: the data simply end.
        TVecIO io(part);
        const TDecodeResult r = Inflate(io, part);
        EXPECT_EQ(r.End, TDecodeEnd::EndOfInput) << cut;
        EXPECT_TRUE(io.errors.empty());
        ASSERT_LE(io.out.size(), plain.size());
        // What did come out must be a prefix of the plain text; the length itself is left open.
        EXPECT_TRUE(std::equal(io.out.begin(), io.out.end(), plain.begin())) << cut;
        // The entry's size says more than the archive holds: "Bad block".
        TVecIO io2(part);
        // The declared size exceeds what Fill can deliver, so the input stops while more is
        // promised. That is a fault of the archive and, unlike the case above, goes through Error.
        const TDecodeResult r2 = InflateDecode(io2, 8, 0, static_cast<std::uint32_t>(full.size()), 0);
        EXPECT_EQ(r2.End, TDecodeEnd::Error) << cut;
        EXPECT_EQ(io2.errors, std::vector<int>{E_BADBLOCK}) << cut;
    }
}

TEST(InflateDeflate, RandomBytesNeverCrashOrOverrun) {
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        Bytes in = Pattern(1 + rng() % 600, rng());
        // Bits 1 and 2 of the first byte are the block type. They are cleared and set to 1 or 2 in
        // turn, while the final flag in bit 0 stays random. Without this many streams would end at
        // once with a bad type or a failed LEN check.
        in[0] = static_cast<std::uint8_t>((in[0] & ~6) | ((i % 2 + 1) << 1));   // fixed or dynamic
        TVecIO io(in, 1 + rng() % 64);
        const TDecodeResult r = Inflate(io, in);
        EXPECT_EQ(r.Produced, io.out.size());
        // Deflate cannot expand by more than about 1032 to 1: at best 258 bytes come from two
        // bits, one for the length and one for the distance. One window is added as slack.
        EXPECT_LE(io.out.size(), in.size() * 1032 + 32768);
    }
}

// The fast loop against the checked path that decodes every symbol alone:
// the same bytes, the same end and the same output before an error, on
// zlib's streams, on streams with bits flipped and on random bytes.
TEST(InflateDeflate, FastLoopAgreesWithThePlainPath) {
    TempDir dir;
    WriteText(dir.file("make.py"), kMakeReference);
    ASSERT_EQ(testsupport::Run("python3 " + ShellQuote(dir.file("make.py")) + " " + ShellQuote(dir.path())), 0);
    // 30 whole streams, 300 damaged and 1000 random ones, 1330 in all.
    std::vector<Bytes> streams;
    for (const char *input : {"text", "noise", "runs", "far", "mixed"})
        for (const char *setting : {"l1", "l6", "l9", "fixed", "huff", "rle"})
            streams.push_back(ReadBytes(dir.file(std::string(input) + "." + setting)));
    std::mt19937 rng(2024);
    const Bytes mixed = ReadBytes(dir.file("mixed.l6"));
    for (int i = 0; i < 300; ++i) {
        Bytes damaged = mixed;
        // One to three flipped bits. Two flips may hit the same bit and cancel out, which does no
        // harm: the test asks for agreement with the plain path, not for an error.
        for (int k = 0; k < 1 + i % 3; ++k) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        streams.push_back(damaged);
    }
    for (int i = 0; i < 1000; ++i) {
        Bytes in = Pattern(1 + rng() % 2000, rng());
        in[0] = static_cast<std::uint8_t>((in[0] & ~6) | ((i % 2 + 1) << 1));
        streams.push_back(in);
    }
    // Returns how the decode ended together with its output, so that streams which fail are
    // compared as strictly as those which succeed.
    const auto decode = [](const Bytes &in, TInflatePath path) {
        EXPECT_TRUE(InflateUsePath(path));
        TVecIO io(in);
        const TDecodeResult r = Inflate(io, in);
        InflateUseFastPath(true);
        return std::make_pair(r.End, io.out);
    };
    // Every fast loop this processor can run.
    std::vector<TInflatePath> fastPaths = {TInflatePath::Fast};
    if (InflateBestPath() == TInflatePath::FastBmi2) fastPaths.push_back(TInflatePath::FastBmi2);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // The plain path is the yardstick; whatever it makes of a damaged stream, the fast loops
        // have to match it.
        const auto plain = decode(streams[i], TInflatePath::Plain);
        for (const TInflatePath path : fastPaths) {
            const auto fast = decode(streams[i], path);
            EXPECT_EQ(fast.first, plain.first) << "stream " << i << " path " << static_cast<int>(path);
            EXPECT_TRUE(fast.second == plain.second) << "stream " << i << " path " << static_cast<int>(path);
        }
    }
}

// A long stream runs through several moves of the window to the front of the
// output buffer; matches reach back across each move.
TEST(InflateDeflate, LongStreamKeepsItsWindowAcrossBufferMoves) {
    // Fills the window exactly, so the first match at distance 32768 starts at the very first
    // byte.
    const Bytes head = Pattern(32768, 9);
    TBitWriter w;
    StoredBlock(w, false, head);
    w.Bits(1, 1);
    w.Bits(1, 2);
    Bytes want = head;
    // About 1.3 MiB of far matches, each reaching the window's far end.
    for (int i = 0; i < 5000; ++i) {
        // The distances cycle through 32768 down to 32762, so the source shifts a little from
        // match to match and an offset error of a few bytes shows up.
        FixedMatch(w, 258, 32768 - static_cast<unsigned>(i % 7));
        for (int k = 0; k < 258; ++k) want.push_back(want[want.size() - (32768 - i % 7)]);
        // The literal brings a new value into the history each time and makes one round 259 bytes,
        // which is no divisor of the window size. The matches therefore meet the buffer's end at
        // varying places.
        FixedLitLen(w, static_cast<unsigned>(i & 0xFF));
        want.push_back(static_cast<std::uint8_t>(i & 0xFF));
    }
    FixedLitLen(w, 256);
    // The best path may be Fast itself, in which case it just runs twice.
    for (const TInflatePath path : {TInflatePath::Plain, TInflatePath::Fast, InflateBestPath()}) {
        InflateUsePath(path);
        TVecIO io(w.bytes, 1000);
        EXPECT_EQ(Inflate(io, w.bytes).End, TDecodeEnd::Complete) << static_cast<int>(path);
        EXPECT_TRUE(io.out == want) << static_cast<int>(path);
        InflateUseFastPath(true);
    }
}

TEST(InflateDeflate, CancelStopsAfterAFlush) {
    const Bytes zeros(200000, 0);
    TBitWriter w;
    // Four blocks of 50000 bytes, since one stored block could not hold all 200000.
    for (int i = 0; i < 4; ++i) StoredBlock(w, i == 3, Bytes(zeros.begin(), zeros.begin() + 50000));
    TVecIO io(w.bytes);
    io.cancelAfterFlushes = 2;
    const TDecodeResult r = Inflate(io, w.bytes);
    EXPECT_EQ(r.End, TDecodeEnd::Cancelled);
    // The cancel is seen right after the second flush.
    EXPECT_EQ(io.flushes.size(), 2u);
    EXPECT_EQ(io.out.size(), 2u * 32768);
}

TEST(InflateDeflate, ConcatenatedGzipMembersDecodeIntoOneOutput) {
    TempDir dir;
    WriteText(dir.file("make.py"), R"PY(
import gzip, sys
a = b'first member ' * 3000
b = bytes(range(256)) * 300
out = gzip.compress(a, mtime=0) + gzip.compress(b, mtime=0)
open(sys.argv[1] + '/two.gz', 'wb').write(out)
open(sys.argv[1] + '/two.plain', 'wb').write(a + b)
)PY");
    ASSERT_EQ(testsupport::Run("python3 " + ShellQuote(dir.file("make.py")) + " " + ShellQuote(dir.path())), 0);
    const Bytes gz = ReadBytes(dir.file("two.gz"));
    const Bytes plain = ReadBytes(dir.file("two.plain"));
    ASSERT_GT(gz.size(), 10u);
    const Bytes body(gz.begin() + 10, gz.end());   // the extractor reads the first header
    TVecIO io(body, 333);
    // The CRC of the second member alone; the first one is 13 * 3000 = 39000 bytes long. MemberEnd
    // answers false for the first member, restarts its CRC, and answers true for the second.
    io.expectedCrc = Crc32(Bytes(plain.begin() + 13 * 3000, plain.end()));
    const TDecodeResult r =
        InflateDecode(io, 8, 0, static_cast<std::uint32_t>(body.size()), 0, true);
    EXPECT_EQ(r.End, TDecodeEnd::Complete);
    EXPECT_EQ(io.memberCrcs.size(), 2u);
    EXPECT_TRUE(io.out == plain);

    // Without chaining only the first member is decoded.
    TVecIO one(body);
    // With the last argument false the decoder stops after the first final block, though the body
    // still holds another member.
    InflateDecode(one, 8, 0, static_cast<std::uint32_t>(body.size()), 0, false);
    EXPECT_EQ(one.out.size(), 13u * 3000);
}

TEST(InflateDispatch, UnknownMethodsAreRefusedWithoutOutput) {
    const Bytes in = Pattern(100, 5);
    // Method numbers without a decoder here. Each has to give one error and no output, and must
    // not fall into the decoder of a neighbouring method.
    for (std::uint32_t method : {7u, 9u, 12u, 14u, 98u}) {
        TVecIO io(in);
        const TDecodeResult r = InflateDecode(io, method, 0, 100, 100);
        EXPECT_EQ(r.End, TDecodeEnd::Error);
        EXPECT_EQ(io.errors, std::vector<int>{E_UNKNMETH});
        EXPECT_TRUE(io.out.empty());
    }
}

// --- shrink, reduce, implode ----------------------------------------------------------

TEST(InflateShrink, PartialClearHandsOutTheLowestFreedCodesFirst) {
    TBitWriter w;
    // a b c <257> d : 257="ab" 258="bc" 259="ca" 260="abd"
    for (unsigned code : {97u, 98u, 99u, 257u, 100u}) w.Bits(code, 9);
    // 256 is the escape, and the code after it is a command: 1 widens the codes by a bit, 2 clears
    // the table in part.
    w.Bits(256, 9);
    w.Bits(2, 9);   // partial clear: 258, 259, 260 are leaves, 257 is a prefix
    // e <258> <257>: 258 is reused first for "de"; 257 survived the clear.
    for (unsigned code : {101u, 258u, 257u}) w.Bits(code, 9);
    TVecIO io(w.bytes);
    // The size of 11 is the exact length of the output, which tells the decoder when to stop,
    // since shrink has no end code.
    const TDecodeResult r = InflateDecode(io, 1, 0, static_cast<std::uint32_t>(w.bytes.size()), 11);
    EXPECT_EQ(r.End, TDecodeEnd::Complete);
    // The pieces are a, b, c, ab, d, e, de, ab. If the clear had freed 257, or had handed out 260
    // first, the last two would differ.
    EXPECT_EQ(std::string(io.out.begin(), io.out.end()), "abcabdedeab");
}

TEST(InflateShrink, DamagedStreamsRaiseBadBlock) {
    struct Case {
        const char *what;
        std::vector<std::pair<unsigned, unsigned>> codes;   // value, width
    };
    const std::vector<Case> cases = {
        {"no first code", {}},
        {"control code 3", {{65, 9}, {256, 9}, {3, 9}}},
        {"codes wider than 13 bits",
         {{65, 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12},
          {256, 13}, {1, 13}}},
    };
    for (const Case &c : cases) {
        TBitWriter w;
        // Each code carries its own width, because the escape takes effect at once. Four escapes
        // with 1 go from 9 to 13 bits, and the fifth asks for 14.
        for (auto [v, n] : c.codes) w.Bits(v, n);
        TVecIO io(w.bytes);
        // The size of 100 is more than any of these streams could give, so none of them can finish
        // before its fault is met.
        const TDecodeResult r = InflateDecode(io, 1, 0, static_cast<std::uint32_t>(w.bytes.size()), 100);
        EXPECT_EQ(r.End, TDecodeEnd::Error) << c.what;
        EXPECT_EQ(io.errors, std::vector<int>{E_BADBLOCK}) << c.what;
    }
}

TEST(InflateShrink, ACycleThroughReusedCodesOverflowsTheStack) {
    TBitWriter w;
    // a b <257>: 257="ab", 258="ba"; the clear frees both, and 257, though
    // the previous code, is handed out again as (257, 'c'): a cycle.
    for (unsigned code : {97u, 98u, 257u}) w.Bits(code, 9);
    w.Bits(256, 9);
    w.Bits(2, 9);
    w.Bits(99, 9);
    // Following 257 leads to 'c' and back to 257 without end. Each step puts a byte on the stack,
    // so its limit is what stops the walk.
    w.Bits(257, 9);
    TVecIO io(w.bytes);
    const TDecodeResult r = InflateDecode(io, 1, 0, static_cast<std::uint32_t>(w.bytes.size()), 100);
    EXPECT_EQ(r.End, TDecodeEnd::Error);
    EXPECT_EQ(io.errors, std::vector<int>{E_STACKOVERFLOW});
    EXPECT_EQ(std::string(io.out.begin(), io.out.end()), "ababc") << "output flushed first";
}

TEST(InflateReduce, FollowerCountAbove32IsADataError) {
    TBitWriter w;
    // The count has six bits and could say 63, but a follower set holds at most 32 entries.
    w.Bits(33, 6);
    for (int i = 0; i < 40; ++i) w.Bits(0xFF, 8);
    TVecIO io(w.bytes);
    const TDecodeResult r = InflateDecode(io, 3, 0, static_cast<std::uint32_t>(w.bytes.size()), 50);
    EXPECT_EQ(r.End, TDecodeEnd::DataError);
    EXPECT_TRUE(io.out.empty());
}

TEST(InflateImplode, UnreadableAndAmbiguousTrees) {
    struct Case {
        const char *what;
        Bytes tree;
        int error;
    };
    // The first byte of a tree is the number of bytes that follow, less one. In each of those the
    // high half is the number of codes less one and the low half their length less one, so F0
    // means 16 codes of one bit. Flags of 0 select two trees, the first with 64 entries.
    const std::vector<Case> cases = {
        {"64 one-bit codes", {0x03, 0xF0, 0xF0, 0xF0, 0xF0}, E_AMBIGUOUSTREE},
        {"counts sum to 48", {0x02, 0xF3, 0xF3, 0xF3}, E_BADBLOCK},
        {"counts sum past 64", {0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5}, E_BADBLOCK},
        {"tree cut short", {0x03, 0xF5}, E_BADBLOCK},
    };
    for (const Case &c : cases) {
        TVecIO io(c.tree);
        const TDecodeResult r =
            InflateDecode(io, 6, 0, static_cast<std::uint32_t>(c.tree.size()), 100);
        EXPECT_EQ(r.End, TDecodeEnd::Error) << c.what;
        // Exactly one error is expected. A set with the right count but impossible lengths is told
        // apart from one whose count is wrong or cut short.
        EXPECT_EQ(io.errors, std::vector<int>{c.error}) << c.what;
    }
}

// Every shrunk, reduced and imploded entry of the corpus archives, located
// through the central directory, decodes to its recorded size and CRC.
struct ZipEntry {
    std::string name;
    std::uint16_t flags = 0, method = 0;
    // dosTime keeps time and date together as the four raw bytes of the directory, the form
    // decrypt_pw is given below.
    std::uint32_t crc = 0, packed = 0, unpacked = 0, dosTime = 0;
    // Offset of the packed bytes in the archive, past the local header.
    std::size_t dataAt = 0;
};

// Little-endian and without a bounds check; the caller has to make sure that at + 1 lies inside
// the buffer.
std::uint16_t U16(const Bytes &b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t U32(const Bytes &b, std::size_t at) { return U16(b, at) | std::uint32_t{U16(b, at + 2)} << 16; }

// Gives back the entries whose data lie wholly inside the archive. Without an end record the list
// is empty, which a caller sees through its own checks.
std::vector<ZipEntry> ReadCentral(const Bytes &zip) {
    std::vector<ZipEntry> out;
    // The end record is 22 bytes long plus a comment of any length, so the search starts at the
    // last place where it fits and walks back.
    std::size_t end = zip.size() >= 22 ? zip.size() - 22 : 0;
    while (end > 0 && U32(zip, end) != 0x06054b50) --end;
    // The loop also stops at 0 without a match, so the signature is looked at once more. The size
    // test comes first and keeps U32 off a buffer that is too short.
    if (zip.size() < 22 || U32(zip, end) != 0x06054b50) return out;
    std::size_t at = U32(zip, end + 16);
    const unsigned count = U16(zip, end + 10);
    // Ends at the recorded count, at the end of the buffer or at the first record without the
    // central signature, whichever comes first.
    for (unsigned i = 0; i < count && at + 46 <= zip.size() && U32(zip, at) == 0x02014b50; ++i) {
        ZipEntry e;
        e.flags = U16(zip, at + 8);
        e.method = U16(zip, at + 10);
        e.dosTime = U32(zip, at + 12);
        e.crc = U32(zip, at + 16);
        e.packed = U32(zip, at + 20);
        e.unpacked = U32(zip, at + 24);
        const unsigned nameLen = U16(zip, at + 28), extra = U16(zip, at + 30), comment = U16(zip, at + 32);
        const std::size_t local = U32(zip, at + 42);
        if (at + 46 + nameLen > zip.size() || local + 30 > zip.size()) break;
        e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLen));
        // The name and extra lengths are taken from the local header, because its extra field may
        // differ in size from the one in the directory.
        e.dataAt = local + 30 + U16(zip, local + 26) + U16(zip, local + 28);
        // An entry that runs past the end of the archive is left out, and the walk goes on with
        // the next one.
        if (e.dataAt + e.packed <= zip.size()) out.push_back(e);
        at += 46 + nameLen + extra + comment;
    }
    return out;
}

TEST(InflateOldMethods, CorpusEntriesDecodeToTheirCrc) {
    const char *archives[] = {
        "zip/commons-SHRUNK.ZIP",          "zip/sharpcompress-Zip.shrink.zip",
        "zip/sharpcompress-Zip.reduce1.zip", "zip/sharpcompress-Zip.reduce2.zip",
        "zip/sharpcompress-Zip.reduce3.zip", "zip/sharpcompress-Zip.reduce4.zip",
        "zip/commons-imploding-4Kdict-2trees.zip", "zip/commons-imploding-8Kdict-3trees.zip",
        "zip/sharpcompress-Zip.implode.zip", "zip/zipada-many_formats.zip",
    };
    std::map<unsigned, int> perMethod;
    for (const char *name : archives) {
        const Bytes zip = ReadBytes(CorpusDir() + "/" + name);
        ASSERT_FALSE(zip.empty()) << name;
        for (const ZipEntry &e : ReadCentral(zip)) {
            // Leaves out stored entries, method 7 and everything above 8. Deflated entries in the
            // same archives stay in and are counted too.
            if (e.method < 1 || e.method > 8 || e.method == 7) continue;
            const Bytes data(zip.begin() + static_cast<std::ptrdiff_t>(e.dataAt),
                             zip.begin() + static_cast<std::ptrdiff_t>(e.dataAt + e.packed));
            // Chunks a little under 4 KiB, so the input blocks do not line up with sizes that are
            // powers of two.
            TVecIO io(data, 4093);
            // The flags matter for implode: two of their bits choose the size of the dictionary
            // and whether literals have a tree.
            const TDecodeResult r = InflateDecode(io, e.method, e.flags, e.packed, e.unpacked);
            EXPECT_TRUE(io.errors.empty()) << name << " " << e.name;
            EXPECT_EQ(io.out.size(), e.unpacked) << name << " " << e.name;
            EXPECT_EQ(Crc32(io.out), e.crc) << name << " " << e.name << " method " << e.method;
            EXPECT_NE(r.End, TDecodeEnd::DataError) << name << " " << e.name;
            ++perMethod[e.method];
        }
    }
    // Keeps the test from passing on nothing: a method that no archive contains would have a count
    // of 0 and fail.
    for (unsigned m : {1u, 2u, 3u, 4u, 5u, 6u, 8u}) EXPECT_GT(perMethod[m], 0) << "method " << m;
}

// --- ExtractFile with a component -------------------------------------------------

// An archive made by zip: one text file stored, deflated, deflated with a
// password, and compressed with bzip2 (a method the decoders refuse).
class InflateExtractFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text;
        // The product is taken first and then cut to three digits, so the numbers jump about: 0,
        // 919, 838. The text repeats enough to compress but is not one long run.
        for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
        plain_.assign(text.begin(), text.end());
        WriteText(dir_.file("a.txt"), text);
        const std::string cd = "cd " + ShellQuote(dir_.path()) + " && ";
        for (const char *opts : {"-0 stored.zip", "-6 deflated.zip", "-6 -P secret crypted.zip",
                                 "-Z bzip2 bzip2.zip"})
            ASSERT_EQ(testsupport::Run(cd + "zip -q -X " + opts + " a.txt"), 0) << opts;
        comp_.ForceArcType(atZip, 0);
        comp_.WriteAccess = faNul;
        comp_.OnError = [this](TObject *, const std::string &, const std::string &,
                               const std::string &, std::int32_t code) { errors_.push_back(code); };
        // Copied before the replacement below, which captures it by value. Reading
        // comp_.WriteBlock inside the new procedure would make it call itself.
        const TExtractWriteProc plainWrite = comp_.WriteBlock;
        comp_.WriteBlock = [this, plainWrite](THandle &f, TStream *st, bool updateCrc,
                                              std::uint32_t n, std::uint8_t size, bool enc, void *buf) {
            const auto *p = static_cast<const std::uint8_t *>(buf);
            out_.insert(out_.end(), p, p + n);
            // Claims one byte less than it was given, which stands in for a full disk; the real
            // procedure is not called in that case.
            return shortWrite_ ? n - 1 : plainWrite(f, st, updateCrc, n, size, enc, buf);
        };
    }

    // Opens the archive at its one entry's data.
    ZipEntry Open(const std::string &zipName) {
        // at(0) throws if the directory came back empty, so a bad archive fails here and not in a
        // later read.
        const ZipEntry e = ReadCentral(ReadBytes(dir_.file(zipName))).at(0);
        in_ = duvOpenFileRead(nullptr, dir_.inside(zipName));
        EXPECT_NE(in_, INVALID_HANDLE);
        // ExtractFile gets no offset. It reads from where the handle stands, so this seek has to
        // come before Extract.
        duvSetFilePointer(in_, static_cast<std::int64_t>(e.dataAt), win32::FILE_BEGIN);
        return e;
    }
    bool Extract(const ZipEntry &e) {
        TInflateRec rec;
        rec.BitFlag = e.flags;
        rec.CompressType = e.method;
        rec.PackedSize = e.packed;
        rec.UnpackedSize = e.unpacked;
        comp_.ArchiveTotal = e.unpacked;
        // The extra 1000 stand for entries still to come. They must be left over when this entry
        // has been counted down.
        comp_.BytesToProcess = e.unpacked + 1000;
        return ExtractFile(comp_, in_, outHandle_, "a.txt", rec);
    }
    void TearDown() override {
        // Runs after failed assertions as well. A test that closes the handle itself has to reset
        // in_, or it would be closed twice.
        if (in_ != INVALID_HANDLE) duvCloseFile(in_);
    }

    TempDir dir_;
    Bytes plain_, out_;
    TUnBase comp_;
    // outHandle_ stays invalid throughout; the tests look at the bytes collected in WriteBlock.
    THandle in_ = INVALID_HANDLE, outHandle_ = INVALID_HANDLE;
    std::vector<int> errors_;
    bool shortWrite_ = false;
};

TEST_F(InflateExtractFile, StoredAndDeflatedEntriesRunTheCrcAndProgress) {
    for (const char *name : {"stored.zip", "deflated.zip"}) {
        SCOPED_TRACE(name);
        out_.clear();
        const ZipEntry e = Open(name);
        // A value left over from an earlier entry. The CRC below comes out right only if
        // ExtractFile starts it afresh.
        Crc32Val = 0x1234;
        EXPECT_TRUE(Extract(e));
        EXPECT_TRUE(out_ == plain_);
        EXPECT_EQ(Crc32Val ^ CRC_MASK, e.crc) << "started at CRC_MASK, run over the output";
        EXPECT_EQ(comp_.BytesToProcess, 1000u);
        EXPECT_EQ(comp_.ProgressByFile, 100);
        EXPECT_TRUE(errors_.empty());
        duvCloseFile(in_);
        in_ = INVALID_HANDLE;
    }
}

TEST_F(InflateExtractFile, EncryptedEntryDecodesThroughTheReadProcedure) {
    const ZipEntry e = Open("crypted.zip");
    ASSERT_EQ(e.flags & 1, 1);
    // Twice the header's length: the bytes from the file go into the upper half, and decrypt_pw is
    // given the whole buffer.
    std::uint8_t head[2 * RAND_HEAD_LEN];
    // Reading the header also moves the handle past it, so Extract begins at the first encrypted
    // byte of the data.
    ASSERT_EQ(duvReadFile(in_, head + RAND_HEAD_LEN, RAND_HEAD_LEN), RAND_HEAD_LEN);
    // Sets up the keys that the reads of the following Extract depend on, so it has to come first.
    // The time and the CRC are passed along because ZIP takes the password's check byte from one
    // or the other, depending on the flags.
    ASSERT_TRUE(decrypt_pw(head, RAND_HEAD_LEN, e.flags, "secret", e.dosTime, e.crc));
    EXPECT_TRUE(Extract(e));   // PackedSize still counts the header
    EXPECT_TRUE(out_ == plain_);
    EXPECT_EQ(Crc32Val ^ CRC_MASK, e.crc);
}

TEST_F(InflateExtractFile, UnsupportedMethodIsReportedAndWritesNothing) {
    const ZipEntry e = Open("bzip2.zip");
    ASSERT_EQ(e.method, 12);
    // The result is true even for a refused method; the failure is visible through OnError alone.
    EXPECT_TRUE(Extract(e));
    EXPECT_EQ(errors_, std::vector<int>{E_UNKNMETH});
    EXPECT_TRUE(out_.empty());
}

TEST_F(InflateExtractFile, ShortWriteRaisesWriteError) {
    const ZipEntry e = Open("deflated.zip");
    shortWrite_ = true;
    try {
        // The call has to leave by an exception. If it returns, the next line marks the test as
        // failed.
        Extract(e);
        ADD_FAILURE() << "no error raised";
    } catch (const E_RAISE &err) {
        EXPECT_EQ(err.Code(), E_WRITEERROR);
    }
    // The error is reported once through OnError as well as thrown.
    EXPECT_EQ(errors_, std::vector<int>{E_WRITEERROR});
}

// GZIP: the component answers each member's CRC against its running CRC and
// the CRC it expects for the whole file (the last member's).
TEST_F(InflateExtractFile, GzipMembersChainUntilTheExpectedCrc) {
    WriteText(dir_.file("make.py"), R"PY(
import gzip, sys
open(sys.argv[1] + '/two.gz', 'wb').write(gzip.compress(b'one ' * 5000, mtime=0) +
                                          gzip.compress(b'two ' * 7000, mtime=0))
)PY");
    ASSERT_EQ(testsupport::Run("python3 " + ShellQuote(dir_.file("make.py")) + " " + ShellQuote(dir_.path())), 0);
    const Bytes gz = ReadBytes(dir_.file("two.gz"));
    comp_.ForceArcType(atGZip, 0);
    // The last eight bytes of a gzip file are the CRC and the length of its last member, both
    // little-endian.
    comp_.ExpectedCrc = U32(gz, gz.size() - 8);
    in_ = duvOpenFileRead(nullptr, dir_.inside("two.gz"));
    // Skips the first member's header, ten bytes long since no name is stored. The second header
    // is left to the decoder.
    duvSetFilePointer(in_, 10, win32::FILE_BEGIN);
    TInflateRec rec;
    rec.CompressType = 8;
    // Everything after the first header counts as packed, including both trailers and the second
    // header.
    rec.PackedSize = static_cast<std::uint32_t>(gz.size() - 10);
    // This is the length of the last member, 28000, while the output comes to 20000 + 28000 =
    // 48000 bytes. The test thus also shows that the size does not cut the output short.
    rec.UnpackedSize = U32(gz, gz.size() - 4);
    EXPECT_TRUE(ExtractFile(comp_, in_, outHandle_, "two", rec));
    std::string want;
    for (int i = 0; i < 5000; ++i) want += "one ";
    for (int i = 0; i < 7000; ++i) want += "two ";
    EXPECT_EQ(std::string(out_.begin(), out_.end()), want);
    EXPECT_EQ(Crc32Val ^ CRC_MASK, comp_.ExpectedCrc) << "the CRC restarted for the last member";
}

} // namespace
