// Listing of MSGZ archives, from archives built here (the corpus has none):
// the main header names a directory table; entry records follow the table,
// each naming its directory by index.
#include "test_list_formats.h"

using namespace listtest;
using testsupport::TempDir;

namespace {

struct MsgzEntry {
    std::uint16_t dir;
    std::string name;
    std::uint32_t unpacked, packed, offset, attr;
    std::uint16_t recLenExtra = 3;   // bytes after the name
};

// Main header, table at 255, entries 5 bytes after the table's closing record.
std::vector<std::uint8_t> BuildMsgz(const std::vector<std::string> &dirs,
                                    const std::vector<MsgzEntry> &entries) {
    std::vector<std::uint8_t> b(255, 0);
    b[0] = 0x13, b[1] = 0x5D, b[2] = 0x65, b[3] = 0x8C;   // the signature detection knows
    duv::StoreLE<std::uint32_t>(b.data() + 41, 255);
    for (const std::string &d : dirs) {
        Put16(b, 0);
        Put8(b, static_cast<std::uint8_t>(6 + d.size()));
        Put8(b, 0), Put16(b, 0);
        PutText(b, d);
    }
    b.insert(b.end(), 6, 0);   // closing record
    b.resize(b.size() - 5);    // entries start 5 bytes after its end
    const std::uint32_t when = SwapWords(DosDateTime(1998, 7, 6, 5, 4, 2));
    for (const MsgzEntry &e : entries) {
        Put16(b, e.dir);
        Put32(b, e.unpacked);
        Put32(b, e.packed);
        Put32(b, e.offset);
        Put32(b, when);
        Put32(b, e.attr);
        Put16(b, static_cast<std::uint16_t>(29 + e.name.size() + e.recLenExtra));
        Put32(b, 0);
        Put8(b, static_cast<std::uint8_t>(e.name.size()));
        PutText(b, e.name);
        b.insert(b.end(), e.recLenExtra, 0);
    }
    b.insert(b.end(), 40, 0);   // zeros after the last record end the records
    return b;
}

Listing ListMsgz(const std::vector<std::uint8_t> &bytes) {
    TempDir tmp;
    testsupport::WriteBytes(tmp.file("a.msgz"), bytes);
    TVovOR probe;
    probe.SetArchiveFile(Inside(tmp.file("a.msgz")));
    EXPECT_EQ(probe.ArcType(), atMSGZ);
    return List(tmp.file("a.msgz"), Every());
}

} // namespace

TEST(ListMsgz, EntriesTakeTheirDirectoryFromTheTable) {
    const Listing l = ListMsgz(BuildMsgz({"DOCS", "SRC"}, {{1, "MAIN.C", 900, 400, 7000, 0x20},
                                                           {0, "READ.ME", 50, 50, 8000, 0x21}}));
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"SRC/MAIN.C", "DOCS/READ.ME"}));
    const Listed &e = l.entries[0];
    EXPECT_EQ(e.unpacked, 900u);
    EXPECT_EQ(e.packed, 400u);
    EXPECT_EQ(e.offset, 7000);   // the record's own offset field
    EXPECT_EQ(e.externalAttr, 0x20u);
    EXPECT_EQ(e.method, "");
    EXPECT_TRUE(SameSecond(e.date, EncodeDateTime(1998, 7, 6, 5, 4, 2)));
    EXPECT_EQ(l.totalFiles, 2);
}

TEST(ListMsgz, BadRecordsEndTheWalk) {
    // The second record starts after the main header, the table of one
    // directory ("D": 7 bytes and the closing 6, less 5) and the first record.
    const std::size_t second = 255 + 7 + 6 - 5 + 29 + 1 + 3;
    struct Case {
        const char *what;
        std::size_t at;     // a 16-bit field of the second record
        std::uint16_t value;
    };
    const Case cases[] = {
        {"directory index beyond the table", 0, 7},
        {"record shorter than its fixed part and name", 22, 10},
        {"record past the end of the file", 22, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> b =
            BuildMsgz({"D"}, {{0, "A", 1, 1, 0, 0}, {0, "B", 1, 1, 0, 0}, {0, "C", 1, 1, 0, 0}});
        duv::StoreLE<std::uint16_t>(b.data() + second + c.at, c.value);
        const Listing l = ListMsgz(b);
        EXPECT_EQ(l.Names(), std::vector<std::string>{"D/A"});
        EXPECT_EQ(l.errors, std::vector<std::int32_t>{25110});
    }
}
