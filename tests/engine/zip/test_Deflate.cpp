// The deflate compressor: every level over a table of inputs decodes back
// through our decoder core and through Python's zlib; the block choices that
// show from outside (whole-entry storing, stored blocks, long runs), the text
// or binary verdict, cancel, and DeflateIT through a component's read and
// write procedures with the cipher on the way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"
#include "engine/core/duvGbls.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvDeflate.h"
#include "engine/zip/duvInflate.h"
#include "support/TestSupport.h"

using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b) c = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes Text(std::size_t n, std::uint32_t seed) {
    static const char *words[] = {"the ", "archive ", "entry ", "of ", "compressed ", "window ",
                                  "and ", "a ", "block\n", "data, ", "Huffman ", "stream. "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char *w = words[rng() % 12];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// Text, records and noise in turns: every block kind and many block ends.
Bytes Mixed(std::size_t n, std::uint32_t seed) {
    Bytes b;
    std::uint32_t s = seed;
    while (b.size() < n) {
        const Bytes t = Text(40000 + (s % 30000), s);
        b.insert(b.end(), t.begin(), t.end());
        for (std::uint32_t i = 0; i < 3000; ++i) {
            const std::uint32_t rec[4] = {i, i * 7 + s, 0xABCD0000u | (i & 15), 0};
            const auto *p = reinterpret_cast<const std::uint8_t *>(rec);
            b.insert(b.end(), p, p + sizeof rec);
        }
        const Bytes r = Random(5000 + s % 9000, s);
        b.insert(b.end(), r.begin(), r.end());
        ++s;
    }
    b.resize(n);
    return b;
}

// Hands the input out in reads of at most `chunk` bytes, keeps every write.
class TVecDeflateIO : public TDeflateIO {
public:
    explicit TVecDeflateIO(const Bytes &in, std::uint32_t chunk = 1u << 20) : in_(in), chunk_(chunk) {}
    std::uint32_t Read(std::uint8_t *buf, std::uint32_t max) override {
        if (reads_ == cancelAtRead && cancelAtRead != 0) cancel_ = true;
        ++reads_;
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({max, chunk_, in_.size() - pos_}));
        if (n == 0) return 0;
        std::memcpy(buf, in_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void Write(const std::uint8_t *buf, std::uint32_t n) override {
        EXPECT_GT(n, 0u);
        out.insert(out.end(), buf, buf + n);
        ++writes;
    }
    void CancelAtRead(unsigned n) {
        cancelAtRead = n;
        CancelFlag = &cancel_;
    }
    Bytes out;
    unsigned writes = 0;
    unsigned cancelAtRead = 0;

private:
    const Bytes &in_;
    std::size_t pos_ = 0;
    std::uint32_t chunk_;
    unsigned reads_ = 0;
    bool cancel_ = false;
};

class TInflateVec : public TInflateIO {
public:
    explicit TInflateVec(const Bytes &in) : in_(in) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(max, in_.size() - pos_));
        if (n == 0) return 0;
        std::memcpy(buf, in_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override { out.insert(out.end(), buf, buf + n); }
    Bytes out;

private:
    const Bytes &in_;
    std::size_t pos_ = 0;
};

Bytes Deflate(const Bytes &in, int level, TDeflateResult *result = nullptr,
              bool allowWholeStore = false, std::uint32_t chunk = 1u << 20) {
    TVecDeflateIO io(in, chunk);
    TDeflateOptions o;
    o.Level = level;
    o.AllowWholeStore = allowWholeStore;
    const TDeflateResult r = DeflateEncode(io, o);
    EXPECT_EQ(r.BytesOut, io.out.size());
    if (result) *result = r;
    return io.out;
}

// Decodes a raw stream with our decoder; the plain bytes, or a marker on failure.
Bytes Inflate(const Bytes &packed, std::size_t expected) {
    TInflateVec io(packed);
    const TDecodeResult r = InflateDecode(io, 8, 0, static_cast<std::uint32_t>(packed.size()),
                                          static_cast<std::uint32_t>(expected));
    if (r.End != TDecodeEnd::Complete) return Bytes{'B', 'A', 'D'};
    return io.out;
}

struct TInput {
    const char *name;
    Bytes data;
};

std::vector<TInput> Inputs() {
    std::vector<TInput> v;
    v.push_back({"one", Bytes{'x'}});
    v.push_back({"two", Bytes{0, 0}});
    v.push_back({"same100k", Bytes(100000, 'a')});
    v.push_back({"text", Text(200000, 1)});
    v.push_back({"random", Random(70000, 2)});
    // Around the window half, the slide point (32768 + 32506) and the window.
    for (std::size_t n : {32767u, 32768u, 32769u, 65273u, 65274u, 65275u, 65535u, 65536u, 65537u})
        v.push_back({"edge", Text(n, static_cast<std::uint32_t>(n))});
    // A random block repeated: every match crosses slides.
    Bytes rep;
    const Bytes r = Random(30000, 3);
    for (int i = 0; i < 6; ++i) rep.insert(rep.end(), r.begin(), r.end());
    v.push_back({"repeat30k", rep});
    v.push_back({"mixed", Mixed(1500000, 4)});
    return v;
}

TEST(Deflate, EveryLevelRoundTripsThroughOurDecoder) {
    const auto inputs = Inputs();
    for (int level = 1; level <= 9; ++level) {
        for (const auto &in : inputs) {
            SCOPED_TRACE(testing::Message() << in.name << " size " << in.data.size() << " level "
                                            << level);
            TDeflateResult r;
            // Small reads at odd sizes move every refill to a new place.
            const Bytes packed = Deflate(in.data, level, &r, false, level % 2 ? 4093 : 1u << 20);
            EXPECT_EQ(r.BytesIn, in.data.size());
            EXPECT_FALSE(r.WholeStored);
            ASSERT_TRUE(Inflate(packed, in.data.size()) == in.data);
        }
    }
}

TEST(Deflate, MatchesCompressAndHigherLevelsDoNotLose) {
    // A random block repeated six times: only matches 30000 back (across the
    // slides) make it small.
    const auto inputs = Inputs();
    const Bytes &rep = inputs[inputs.size() - 2].data;
    for (int level : {1, 6, 9}) EXPECT_LT(Deflate(rep, level).size(), 40000u) << level;
    const Bytes text = Text(300000, 9);
    const std::size_t l1 = Deflate(text, 1).size(), l6 = Deflate(text, 6).size(),
                      l9 = Deflate(text, 9).size();
    EXPECT_LT(l6, l1);
    EXPECT_LE(l9, l6);
    EXPECT_LT(l1, text.size() / 3);
}

TEST(Deflate, LongRunBecomesMaximalMatches) {
    // 100000 equal bytes: one literal and 387 matches of 258, at distance 1
    // (two bits each) when lazy. The greedy levels jump over long matches
    // without inserting them, so their matches reach back 258 bytes (eight
    // bits each).
    const Bytes same(100000, 0x55);
    for (int level : {1, 3, 4, 9}) {
        const Bytes packed = Deflate(same, level);
        EXPECT_LT(packed.size(), level <= 3 ? 460u : 160u) << level;
        EXPECT_TRUE(Inflate(packed, same.size()) == same);
    }
}

TEST(Deflate, EmptyInputWritesNothing) {
    TDeflateResult r;
    const Bytes packed = Deflate(Bytes{}, 6, &r, true);
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(r.BytesIn, 0u);
    EXPECT_EQ(r.TextType, -1);
}

TEST(Deflate, IncompressibleInputIsStored) {
    // One block of noise: handed over unchanged when the caller may record it.
    const Bytes noise = Random(20000, 5);
    TDeflateResult r;
    Bytes packed = Deflate(noise, 7, &r, true);
    EXPECT_TRUE(r.WholeStored);
    EXPECT_TRUE(packed == noise);
    // Without that permission: stored blocks, still a stream, 5 bytes of overhead.
    packed = Deflate(noise, 7, &r, false);
    EXPECT_FALSE(r.WholeStored);
    EXPECT_EQ(packed.size(), noise.size() + 5);
    EXPECT_TRUE(Inflate(packed, noise.size()) == noise);
    // Several blocks of noise: never stored whole, stored blocks each.
    const Bytes big = Random(200000, 6);
    packed = Deflate(big, 7, &r, true);
    EXPECT_FALSE(r.WholeStored);
    EXPECT_LE(packed.size(), big.size() + 5 * 10);
    EXPECT_TRUE(Inflate(packed, big.size()) == big);
    // Compressible input is never stored whole.
    const Bytes text = Text(20000, 7);
    packed = Deflate(text, 7, &r, true);
    EXPECT_FALSE(r.WholeStored);
    EXPECT_LT(packed.size(), text.size() / 2);
}

TEST(Deflate, TextOrBinaryFromTheFirstBlock) {
    struct Case {
        const char *name;
        Bytes data;
        int type;
    };
    // The verdict counts literals: letters that rarely repeat, a few accents.
    Bytes mostlyText;
    std::mt19937 rng(8);
    for (int i = 0; i < 30000; ++i)
        mostlyText.push_back(i % 50 == 0 ? 0xE9 : static_cast<std::uint8_t>('a' + rng() % 26));
    Bytes binaryHead = Random(40000, 9);
    const Bytes tail = Text(200000, 10);
    binaryHead.insert(binaryHead.end(), tail.begin(), tail.end());
    const Case cases[] = {
        {"text", Text(50000, 11), 1},
        {"text with a few high bytes", mostlyText, 1},
        {"random", Random(50000, 12), 0},
        {"control bytes", Bytes(5000, 3), 0},   // one literal, decided by it
        {"binary first block, text after", binaryHead, 0},
    };
    for (const auto &c : cases) {
        TDeflateResult r;
        Deflate(c.data, 6, &r);
        EXPECT_EQ(r.TextType, c.type) << c.name;
    }
}

TEST(Deflate, CancelEndsTheStreamWithWhatWasRead) {
    const Bytes in = Text(600000, 13);
    for (int level : {2, 8}) {
        TVecDeflateIO io(in, 16384);
        io.CancelAtRead(5);
        TDeflateOptions o;
        o.Level = level;
        const TDeflateResult r = DeflateEncode(io, o);
        EXPECT_TRUE(r.Cancelled);
        EXPECT_LT(r.BytesIn, in.size());
        // A complete stream of a prefix of the input.
        TInflateVec dec(io.out);
        const TDecodeResult d = InflateDecode(dec, 8, 0, static_cast<std::uint32_t>(io.out.size()), 0);
        ASSERT_EQ(d.End, TDecodeEnd::Complete) << level;
        ASSERT_GT(dec.out.size(), 0u);
        EXPECT_LE(dec.out.size(), r.BytesIn);
        EXPECT_TRUE(std::equal(dec.out.begin(), dec.out.end(), in.begin()));
    }
}

TEST(Deflate, OutputGoesOutInPiecesOfTheBuffer) {
    // Besides stored data, bytes leave in 1024-byte pieces, plus the last.
    const Bytes in = Text(400000, 14);
    TVecDeflateIO io(in);
    DeflateEncode(io, TDeflateOptions{});
    EXPECT_EQ(io.writes, (io.out.size() + 1023) / 1024);
}

// Python's zlib decodes every level's stream of every input to the input.
TEST(Deflate, PythonZlibDecodesEveryLevel) {
    TempDir dir;
    const auto inputs = Inputs();
    int files = 0;
    for (int level = 1; level <= 9; ++level) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const std::string base = dir.file(std::to_string(level * 100 + static_cast<int>(i)));
            testsupport::WriteBytes(base + ".in", inputs[i].data);
            testsupport::WriteBytes(base + ".deflate", Deflate(inputs[i].data, level));
            ++files;
        }
    }
    testsupport::WriteText(dir.file("check.py"),
                           "import glob, sys, zlib\n"
                           "n = 0\n"
                           "for p in glob.glob(sys.argv[1] + '/*.deflate'):\n"
                           "    d = zlib.decompressobj(-15)\n"
                           "    out = d.decompress(open(p, 'rb').read()) + d.flush()\n"
                           "    if not d.eof or d.unused_data or out != open(p[:-8] + '.in', 'rb').read():\n"
                           "        print('mismatch', p); sys.exit(1)\n"
                           "    n += 1\n"
                           "print(n)\n");
    std::string out;
    std::string command = "python3 ";
    command += ShellQuote(dir.file("check.py"));
    command += ' ';
    command += ShellQuote(dir.path());
    ASSERT_EQ(testsupport::Run(command, &out), 0) << out;
    EXPECT_EQ(std::stoi(out), files);
}

// --- DeflateIT through a component --------------------------------------------

class DeflateITTest : public ::testing::Test {
protected:
    void SetUp() override {
        comp.ForceArcType(atZip, 0);
        comp.ReadAccess = faFileStream;
        comp.WriteAccess = faFileStream;
        comp.ProgressRoutine = [this](std::uint8_t file, std::uint8_t) { progress.push_back(file); };
    }
    std::uint64_t Run(const Bytes &src, TDeflateEntry &e, bool encrypt) {
        source.Clear();
        source.Write(src.data(), static_cast<std::uint32_t>(src.size()));
        source.SetPosition(0);
        packed.Clear();
        e.BytesToRead = src.size();
        e.ArchiveTotal = src.size();
        comp.BytesToProcess = src.size();
        Crc32Val = CRC_MASK;
        THandle in{}, out{};
        return DeflateIT(comp, e, in, out, &source, &packed, encrypt);
    }
    static std::uint32_t Crc(const Bytes &b) {
        std::uint32_t c = CRC_MASK;
        Crc32_buf(b.data(), b.size(), c);
        return c;
    }
    TZipCommon comp;
    TMemoryStream source, packed;
    std::vector<std::uint8_t> progress;
};

TEST_F(DeflateITTest, CompressesWithCrcCountsAndProgress) {
    const Bytes src = Text(300000, 15);
    comp.PackLevel = 9;
    TDeflateEntry e;
    const std::uint64_t n = Run(src, e, false);
    EXPECT_EQ(n, packed.Bytes().size());
    EXPECT_EQ(e.BytesWritten, n);
    EXPECT_EQ(e.BytesToRead, 0u);
    EXPECT_EQ(comp.BytesToProcess, 0u);
    EXPECT_EQ(Crc32Val, Crc(src));
    EXPECT_EQ(e.Method, 8);
    EXPECT_EQ(e.InternalAttr, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(Inflate(packed.Bytes(), src.size()) == src);
}

TEST_F(DeflateITTest, ReadsNoMoreThanTheGivenSize) {
    // The source holds more than the entry's size: only the size is packed.
    const Bytes src = Text(50000, 16);
    TDeflateEntry e;
    source.Clear();
    source.Write(src.data(), static_cast<std::uint32_t>(src.size()));
    source.SetPosition(0);
    e.BytesToRead = 20000;
    Crc32Val = CRC_MASK;
    THandle in{}, out{};
    DeflateIT(comp, e, in, out, &source, &packed, false);
    const Bytes head(src.begin(), src.begin() + 20000);
    EXPECT_EQ(Crc32Val, Crc(head));
    EXPECT_TRUE(Inflate(packed.Bytes(), head.size()) == head);
}

TEST_F(DeflateITTest, StoresIncompressibleEntryWhole) {
    const Bytes src = Random(25000, 17);
    comp.PackLevel = 7;
    TDeflateEntry e;
    e.MayStoreWhole = true;
    EXPECT_EQ(Run(src, e, false), src.size());
    EXPECT_EQ(e.Method, 0);
    EXPECT_EQ(e.InternalAttr, 0);
    EXPECT_TRUE(packed.Bytes() == src);
    // A writer that cannot record a stored entry gets a stream.
    TDeflateEntry g;
    Run(src, g, false);
    EXPECT_EQ(g.Method, 8);
    EXPECT_TRUE(Inflate(packed.Bytes(), src.size()) == src);
}

TEST_F(DeflateITTest, EncryptsOnTheWayOut) {
    // Stored blocks go out from the window: encrypting must not change the
    // window, or later matches would copy cipher bytes.
    Bytes src = Random(30000, 18);
    const Bytes t = Text(100000, 19);
    src.insert(src.end(), t.begin(), t.end());
    src.insert(src.end(), src.begin(), src.begin() + 30000);
    for (int level : {1, 6}) {
        comp.PackLevel = level;
        TDeflateEntry plainEntry, cipherEntry;
        Run(src, plainEntry, false);
        const Bytes plainStream = packed.Bytes();
        const std::string header = crypthead("secret", 0, Crc(src) ^ CRC_MASK);
        Run(src, cipherEntry, true);
        Bytes stream = packed.Bytes();
        EXPECT_NE(stream, plainStream);
        // Decrypt with keys seeded and advanced over the header as a reader does.
        seed_keys("secret");
        for (char c : header) zdecode(static_cast<std::uint8_t>(c));
        for (auto &c : stream) c = zdecode(c);
        EXPECT_TRUE(stream == plainStream) << level;
        EXPECT_TRUE(Inflate(stream, src.size()) == src) << level;
    }
}

TEST_F(DeflateITTest, EmptySourceReturnsZero) {
    TDeflateEntry e;
    EXPECT_EQ(Run(Bytes{}, e, false), 0u);
    EXPECT_TRUE(packed.Bytes().empty());
    EXPECT_EQ(e.InternalAttr, 2);
    EXPECT_EQ(Crc32Val, CRC_MASK);
}

TEST_F(DeflateITTest, CancelStopsAndFlushes) {
    const Bytes src = Text(2000000, 20);
    comp.ProgressRoutine = [this](std::uint8_t file, std::uint8_t) {
        if (file >= 10) comp.SetCancel(true);
    };
    TDeflateEntry e;
    Run(src, e, false);
    EXPECT_GT(e.BytesToRead, 0u);
    const Bytes &p = packed.Bytes();
    TInflateVec dec(p);
    const TDecodeResult d = InflateDecode(dec, 8, 0, static_cast<std::uint32_t>(p.size()), 0);
    EXPECT_EQ(d.End, TDecodeEnd::Complete);
    EXPECT_TRUE(std::equal(dec.out.begin(), dec.out.end(), src.begin()));
    EXPECT_LT(dec.out.size(), src.size());
}

} // namespace
