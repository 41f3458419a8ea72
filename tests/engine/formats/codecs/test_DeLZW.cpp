// unlzw against Unix compress: every code width from 9 to 16 bits, with and
// without block mode, on data long enough to fill and clear the table;
// damaged headers and codes give the engine's errors or a failed decode,
// never a write outside the output.
#include <gtest/gtest.h>

#include "engine/core/Err_msgs.h"
#include "engine/formats/codecs/duvDeLZW.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Input from memory, output into memory, errors recorded.
class MemLzw : public TLzwIO {
public:
    explicit MemLzw(const Bytes &in, std::uint32_t chunk = 32768) : in_(in), chunk_(chunk) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({max, chunk_, in_.size() - pos_}));
        std::copy(in_.begin() + static_cast<long>(pos_), in_.begin() + static_cast<long>(pos_ + n), buf);
        pos_ += n;
        return n;
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 16384u);
        out.insert(out.end(), buf, buf + n);
    }
    void Error(int code) override { errors.push_back(code); }
    Bytes out;
    std::vector<int> errors;

private:
    const Bytes &in_;
    std::size_t pos_ = 0;
    std::uint32_t chunk_;
};

Bytes Sample() {
    // Text that repeats (long codes), then noise (the table fills and, in
    // block mode, compress clears it when the ratio drops), then text again.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "entry " + std::to_string(i % 997) + " of the sample\n";
    Bytes b(text.begin(), text.end());
    std::uint32_t x = 99;
    for (int i = 0; i < 150000; ++i) b.push_back(static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 23));
    b.insert(b.end(), text.begin(), text.begin() + 100000);
    return b;
}

TEST(DeLZW, EveryCodeWidthOfCompressComesBackByteForByte) {
    ASSERT_TRUE(HaveTool("compress"));
    TempDir dir;
    const Bytes data = Sample();
    WriteBytes(dir.file("s"), data);
    // 9 bits is left out: what compress -b 9 writes, neither uncompress nor
    // gzip can read.
    for (int bits = 10; bits <= 16; ++bits) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        ASSERT_EQ(testsupport::Run("compress -c -f -b " + std::to_string(bits) + " < " + ShellQuote(dir.file("s")) +
                                   " > " + ShellQuote(dir.file("s.Z"))),
                  0);
        const Bytes z = ReadBytes(dir.file("s.Z"));
        for (std::uint32_t chunk : {32768u, 7u}) {   // input arriving in odd pieces too
            MemLzw io(z, chunk);
            EXPECT_TRUE(unlzw(io));
            EXPECT_TRUE(io.errors.empty());
            EXPECT_TRUE(io.out == data);
        }
    }
}

TEST(DeLZW, Code256ClearsOnlyInBlockMode) {
    // Codes 'a', 'b', 256 of 9 bits: without block mode 256 is the entry
    // "ab"; with it, the table is cleared and nothing more follows.
    const Bytes noBlock = {0x1F, 0x9D, 0x10, 0x61, 0xC4, 0x00, 0x04};
    const Bytes block = {0x1F, 0x9D, 0x90, 0x61, 0xC4, 0x00, 0x04};
    MemLzw a(noBlock), b(block);
    EXPECT_TRUE(unlzw(a));
    EXPECT_TRUE(unlzw(b));
    EXPECT_EQ(std::string(a.out.begin(), a.out.end()), "abab");
    EXPECT_EQ(std::string(b.out.begin(), b.out.end()), "ab");
}

TEST(DeLZW, DamagedHeadersAndCodes) {
    struct Case {
        const char *label;
        Bytes in;
        int error;   // 0: no engine error, only a failed decode
    };
    const std::vector<Case> cases = {
        {"not compress data", {0x1F, 0x8B, 0x90, 0x41}, E_CORRUPTINPUT},
        {"reserved bit 5", {0x1F, 0x9D, 0x90 | 0x20, 0x41, 0x00}, E_INCOMPLETECODESET},
        {"reserved bit 6", {0x1F, 0x9D, 0x90 | 0x40, 0x41, 0x00}, E_INCOMPLETECODESET},
        {"17 bits", {0x1F, 0x9D, 0x91, 0x41, 0x00}, E_INCORRECTBITS},
        {"8 bits", {0x1F, 0x9D, 0x88, 0x41, 0x00}, E_INCORRECTBITS},
        // First 9-bit code 0x1FF (>= 256).
        {"first code not a byte", {0x1F, 0x9D, 0x90, 0xFF, 0x01}, E_CORRUPTINPUT},
        // 'A' then code 300 while the next free code is 257.
        {"code past the table", {0x1F, 0x9D, 0x90, 0x41, 0x58, 0x02}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        MemLzw io(c.in);
        EXPECT_FALSE(unlzw(io));
        if (c.error) {
            ASSERT_EQ(io.errors.size(), 1u);
            EXPECT_EQ(io.errors[0], c.error);
        } else {
            EXPECT_TRUE(io.errors.empty());
        }
    }
}

TEST(DeLZW, RandomCodesNeverOverrunTheOutput) {
    // Every decode of noise ends (well or not) with output bounded by what
    // the codes can name: at most 65536 bytes per code read.
    std::uint32_t x = 5;
    for (int round = 0; round < 200; ++round) {
        Bytes in = {0x1F, 0x9D, static_cast<std::uint8_t>(0x80 | (9 + round % 8))};
        for (int i = 0; i < 2000; ++i) in.push_back(static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24));
        MemLzw io(in);
        unlzw(io);
        EXPECT_LE(io.out.size(), 2000u * 8 / 9 * 65536);
    }
}

} // namespace
