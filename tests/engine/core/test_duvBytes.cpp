// The bounds-checked byte helpers: values land little-endian, and nothing is
// read or written past a buffer, also with offsets near the size_t limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/duvBytes.h"

namespace {

// Exercises three ways of moving little-endian integers through byte buffers: free functions that
// take an offset, a sequential reader and a sequential writer. After a refused offset the free
// functions can be used again, whereas a reader or writer that has failed once refuses later calls
// too. The tests use small arrays whose expected values can be worked out by hand.
TEST(Bytes, OffsetFormsCheckBounds) {
    std::vector<std::uint8_t> buf = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    std::uint32_t v32 = 7;
    EXPECT_TRUE(duv::GetLE(buf, 5, v32));
    EXPECT_EQ(v32, 0x99887766u);
    EXPECT_FALSE(duv::GetLE(buf, 6, v32));
    EXPECT_EQ(v32, 0x99887766u) << "untouched on failure";
    std::uint64_t v64 = 0;
    EXPECT_TRUE(duv::GetLE(buf, 1, v64));
    EXPECT_EQ(v64, 0x9988776655443322ull);
    std::uint16_t v16;
    // Adding the width of 2 to these offsets wraps around: the maximum gives 1 and the maximum
    // minus 1 gives 0. A plain "offset + width <= size" test would accept both.
    EXPECT_FALSE(duv::GetLE(buf, std::numeric_limits<std::size_t>::max(), v16));
    EXPECT_FALSE(duv::GetLE(buf, std::numeric_limits<std::size_t>::max() - 1, v16));

    EXPECT_TRUE(duv::PutLE<std::uint16_t>(buf, 7, 0xBEEF));
    EXPECT_EQ(buf[7], 0xEF);
    EXPECT_EQ(buf[8], 0xBE);
    EXPECT_FALSE(duv::PutLE<std::uint16_t>(buf, 8, 0x1234));
    EXPECT_EQ(buf[8], 0xBE);
    std::int32_t neg = 0;
    ASSERT_TRUE(duv::PutLE<std::int32_t>(buf, 0, -2));
    ASSERT_TRUE(duv::GetLE(buf, 0, neg));
    EXPECT_EQ(neg, -2);
}

TEST(Bytes, ReaderFailsForGoodAtTheEnd) {
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7};
    duv::TByteReader r(data, sizeof data);
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U16(), 0x0302);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.U32(), 0x07060504u);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.U8(), 0);   // past the end: zero and failed
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Seek(0)) << "a failed reader stays failed";

    duv::TByteReader s(data, sizeof data);
    std::uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_TRUE(s.Skip(4));
    // Three bytes are left after the skip, so the request for four fails as a whole and the
    // position stays at 4.
    EXPECT_FALSE(s.Bytes(out, 4));
    EXPECT_EQ(out[0], 0) << "the target is cleared, not left with old bytes";
    EXPECT_EQ(s.Pos(), 4u);

    duv::TByteReader t(data, sizeof data);
    EXPECT_EQ(t.Take(3).size(), 3u);
    EXPECT_TRUE(t.Take(5).empty());
    EXPECT_FALSE(t.Ok());
    duv::TByteReader u(data, sizeof data);
    EXPECT_FALSE(u.Skip(std::numeric_limits<std::size_t>::max()));
}

TEST(Bytes, WriterStopsAtTheEnd) {
    std::uint8_t buf[5] = {};
    duv::TByteWriter w(buf, sizeof buf);
    EXPECT_TRUE(w.U32(0x04030201u));
    // One byte is left. The two-byte value is refused whole, so buf[4] stays 0, and the single
    // byte that would fit is refused after it.
    EXPECT_FALSE(w.U16(0xFFFF));
    EXPECT_FALSE(w.U8(0xAA)) << "a failed writer stays failed";
    EXPECT_FALSE(w.Ok());
    EXPECT_EQ(buf[3], 4);
    EXPECT_EQ(buf[4], 0);
}

} // namespace
