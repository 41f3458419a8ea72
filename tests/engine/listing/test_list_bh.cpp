// Listing of BH archives, from archives built here byte by byte (no BH
// sample exists in the corpus): entries with comments and long names, a
// directory entry, and headers whose lengths point outside the file.
#include "test_list_recorder.h"

using namespace listtest;
using testsupport::TempDir;

namespace {

// The defaults describe a small ordinary file, so a test names just the fields it cares about.
// Designated initializers have to follow the declaration order.
struct BhEntry {
    std::string name;
    std::string comment = {};
    std::uint32_t packed = 4, unpacked = 9, crc = 0x1234ABCD;
    std::uint16_t attr = 0x20;
    std::uint8_t flags = 0, method = 8;
};

// Writes one whole record: 37 fixed bytes, name, comment, then data. Records are simply appended
// one after another, with no archive header before the first.
void AppendBh(std::vector<std::uint8_t> &b, const BhEntry &e) {
    Put32(b, BH_SIGNATURE);
    // The total header size covers both texts but not the data: "first.txt" with "a comment" gives
    // 37 + 9 + 9 = 55.
    Put16(b, static_cast<std::uint16_t>(37 + e.name.size() + e.comment.size()));
    Put8(b, 37);
    Put8(b, 3);
    Put8(b, 0x33);
    Put8(b, e.flags);
    Put8(b, e.method);
    Put32(b, DosDateTime(2001, 2, 3, 4, 5, 6));
    Put32(b, e.packed);
    Put32(b, e.unpacked);
    Put32(b, e.crc);
    Put16(b, e.attr);
    Put32(b, 0);
    Put16(b, static_cast<std::uint16_t>(e.name.size()));
    Put16(b, static_cast<std::uint16_t>(e.comment.size()));
    PutText(b, e.name);
    PutText(b, e.comment);
    // The filler must be exactly as long as the packed size says, because the next record is
    // expected right behind it.
    PutText(b, std::string(e.packed, 'p'));
}

// The temporary directory lives until the return, so the file exists while List reads it.
Listing ListBytes(const std::vector<std::uint8_t> &b, const Options &opt = {}) {
    TempDir t;
    testsupport::WriteBytes(t.file("a.bh"), b);
    return List(t.file("a.bh"), opt);
}

} // namespace

TEST(ListBh, EntriesWithCommentsLongNamesAndDirectories) {
    // 274 characters are 0x0112; a reader taking just the low byte would see 18.
    const std::string longName = std::string(270, 'n') + ".txt";   // the length's high byte counts
    std::vector<std::uint8_t> b;
    AppendBh(b, {.name = "first.txt", .comment = "a comment"});
    AppendBh(b, {.name = "dir", .packed = 0, .unpacked = 0, .attr = 0x10, .method = 0});
    AppendBh(b, {.name = longName, .packed = 20, .unpacked = 100, .crc = 7, .flags = 1});
    AppendBh(b, {.name = "sub\\last.bin", .packed = 3, .unpacked = 3, .method = 0});
    Listing l = ListBytes(b);
    EXPECT_EQ(l.type, atBh);
    EXPECT_TRUE(l.ok);
    EXPECT_TRUE(l.errors.empty());
    // The directory is left out by default, and the stored backslash comes back as a slash.
    ASSERT_EQ(l.Names(), (std::vector<std::string>{"first.txt", longName, "sub/last.bin"}));
    EXPECT_EQ(l.entries[0].crc, 0x1234ABCDu);
    EXPECT_EQ(l.entries[0].unpacked, 9u);
    EXPECT_EQ(l.entries[0].offset, 0);
    EXPECT_TRUE(SameSecond(l.entries[0].date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
    EXPECT_TRUE(l.entries[1].encrypted);
    EXPECT_EQ(l.entries[1].packed, 20u);
    EXPECT_EQ(l.entries[2].method, "Stored");
    // Fourth record but number 3, since the hidden directory takes no number.
    EXPECT_EQ(l.entries[2].filenum, 3);
    EXPECT_EQ(l.totalFiles, 3);
    EXPECT_EQ(l.totalUnpacked, 9 + 100 + 3);

    Listing dirs = ListBytes(b, {.showDirs = true});
    EXPECT_EQ(dirs.entries.size(), 4u);
    EXPECT_EQ(dirs.totalFiles, 3);   // shown, not counted
}

TEST(ListBh, HostileLengthsEndWithAnError) {
    struct Case {
        const char *what;
        std::size_t at;          // offset in the second header
        std::uint16_t value;
        std::int32_t code;       // 0: the walk just ends
    };
    // Offsets follow the layout AppendBh writes: total header size at 4, packed size at 15, name
    // length at 33, comment length at 35. Writing 0x7FFF at 17 turns the packed size 4 into
    // 0x7FFF0004.
    const std::vector<Case> cases = {
        {"name length past the end", 33, 0xFFFF, 25236},
        {"comment length past the end", 35, 0xFFFF, 25236},
        {"packed size past the end", 17, 0x7FFF, 25236},   // high word of the packed size
        {"total header size 0 ends the archive", 4, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> b;
        AppendBh(b, {.name = "ok.txt"});
        // Taken before the second record is appended, so it is that record's start.
        const std::size_t second = b.size();
        AppendBh(b, {.name = "bad.txt"});
        AppendBh(b, {.name = "after.txt"});
        b[second + c.at] = static_cast<std::uint8_t>(c.value);
        b[second + c.at + 1] = static_cast<std::uint8_t>(c.value >> 8);
        Listing l = ListBytes(b);
        // Whether bad.txt itself appears is left open; what counts is that the entry before it
        // survives and the walk does not get to the one after it.
        ASSERT_GE(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, "ok.txt");
        EXPECT_EQ(l.Find("after.txt"), nullptr);
        EXPECT_EQ(l.errors, c.code ? std::vector<std::int32_t>{c.code} : std::vector<std::int32_t>{});
        EXPECT_TRUE(l.totalsFired);
    }
}

TEST(ListBh, TruncatedCopiesListOnlyWhatIsThere) {
    std::vector<std::uint8_t> b;
    for (const char *n : {"a.txt", "b.txt", "c.txt"}) AppendBh(b, {.name = n, .comment = "c"});
    TempDir t;
    // A record here is 37 + 5 + 1 + 4 = 47 bytes, so steps of 5 cut within headers, texts and data
    // alike.
    for (std::size_t n = 20; n < b.size(); n += 5) {
        SCOPED_TRACE(n);
        testsupport::WriteBytes(t.file("cut.bh"), std::vector<std::uint8_t>(b.begin(), b.begin() + n));
        Listing l = List(t.file("cut.bh"));
        // A copy cut too short may not be recognised as BH at all; then there is nothing to
        // compare.
        if (l.type != atBh) continue;
        ASSERT_LE(l.entries.size(), 3u);
        // Entry i must be the i-th letter, so a short listing has to be an unbroken run from a.txt
        // on.
        for (std::size_t i = 0; i < l.entries.size(); ++i)
            EXPECT_EQ(l.entries[i].name, std::string(1, static_cast<char>('a' + i)) + ".txt");
    }
}
