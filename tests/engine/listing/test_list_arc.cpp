// Listing of ARC and PAK archives: the ARC corpus, and archives built here for
// what the corpus lacks (PAK, ARC directories) and for damaged headers.
#include "test_list_formats.h"

using namespace listtest;
using testsupport::TempDir;

namespace {

// One 29-byte entry header; its packed data is appended separately.
void PutEntry(std::vector<std::uint8_t> &b, std::uint8_t method, const std::string &name,
              std::uint32_t packed, std::uint32_t unpacked, std::uint16_t crc, std::uint32_t dosTime) {
    // The fields add up to 1 + 1 + 13 + 4 + 2 + 2 + 2 + 4 = 29 bytes. Multi-byte values are
    // expected low byte first.
    Put8(b, 0x1A);
    Put8(b, method);
    // Pads the name with zeros to its fixed width. An 8.3 name has at most 12 characters, which
    // leaves room for the closing zero; a longer one would be cut.
    std::string field = name;
    field.resize(13, '\0');
    PutText(b, field);
    Put32(b, packed);
    // Written as two halves because a single 32-bit write, low half first, would put the time
    // before the date.
    Put16(b, static_cast<std::uint16_t>(dosTime >> 16));   // date first
    Put16(b, static_cast<std::uint16_t>(dosTime));
    Put16(b, crc);
    Put32(b, unpacked);
}
// The content does not matter to a listing. The filler differs from the 0x1A that starts a header,
// so a walk that loses its place does not take data for an entry.
void PutData(std::vector<std::uint8_t> &b, std::uint32_t n) { b.insert(b.end(), n, 0x55); }
// An end mark is only these two bytes, without the other header fields: method 0 ends the archive,
// 31 closes a directory.
void PutEnd(std::vector<std::uint8_t> &b, std::uint8_t method = 0) {
    Put8(b, 0x1A);
    Put8(b, method);
}

} // namespace

TEST(ListArc, CorpusArchivesListTheirEntries) {
    int checked = 0;
    for (const testsupport::CorpusFile &f : testsupport::CorpusFilesOf("arc")) {
        SCOPED_TRACE(f.path);
        const Listing l = List(f.AbsolutePath(), Every());
        EXPECT_TRUE(l.errors.empty());
        EXPECT_EQ(l.entries.size(), f.entries.size());
        // ARC keeps CRC-16s; the manifest gives CRC-32s of the extracted files.
        ExpectListsManifest(f, l, {.compareSizes = true, .compareCrc = f.Unverified()});
        ++checked;
    }
    // Keeps the test from passing when the corpus yields few or no archives.
    EXPECT_GE(checked, 10);
}

TEST(ListArc, ValuesOfAnEntry) {
    const Listing l = List(testsupport::CorpusDir() + "/arc/local-arc521-mixed-methods.arc", Every());
    ASSERT_EQ(l.entries.size(), 6u);
    const Listed *readme = l.Find("readme.txt");
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->method, "Crunched");
    EXPECT_EQ(readme->packed, 1314u);
    EXPECT_EQ(readme->crc, 0x3476u);   // the CRC-16 arc stores
    // 32 is the DOS archive attribute. The entry header has no attribute field, so the reader
    // supplies this value.
    EXPECT_EQ(readme->externalAttr, 32u);
    // The corpus inputs carry 2001-02-03 04:05:06 (UTC, the zone of the tests).
    EXPECT_TRUE(SameSecond(readme->date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
    EXPECT_EQ(l.Get("skew.bin").method, "Squeezed");
    EXPECT_EQ(l.Get("rle.txt").method, "Packed");
}

TEST(ListArc, DirectoryEntriesPrefixTheEntriesInside) {
    const std::uint32_t t = DosDateTime(1995, 6, 7, 8, 9, 10);
    std::vector<std::uint8_t> b;
    PutEntry(b, 2, "TOP.TXT", 3, 3, 0x1111, t);
    PutData(b, 3);
    // DIR holds SUB and IN.TXT; SUB holds DEEP.TXT; each closes with method 31.
    std::vector<std::uint8_t> sub;
    // Built from the inside out, because a directory's header must state the size of all it holds.
    // SUB takes 29 + 4 + 2 = 35 bytes; DIR takes 29 + 35 + 29 + 5 + 2 = 100.
    PutEntry(sub, 2, "DEEP.TXT", 4, 4, 0x2222, t);
    PutData(sub, 4);
    PutEnd(sub, 31);
    std::vector<std::uint8_t> dir;
    PutEntry(dir, 30, "SUB", static_cast<std::uint32_t>(sub.size()), 0, 0, t);
    dir.insert(dir.end(), sub.begin(), sub.end());
    // Comes after SUB has closed, so it must be listed as DIR/IN.TXT and not under DIR/SUB/.
    PutEntry(dir, 8, "IN.TXT", 5, 9, 0x3333, t);
    PutData(dir, 5);
    PutEnd(dir, 31);
    PutEntry(b, 30, "DIR", static_cast<std::uint32_t>(dir.size()), 0, 0, t);
    b.insert(b.end(), dir.begin(), dir.end());
    // Shows that the prefix is gone once DIR has closed.
    PutEntry(b, 2, "LAST.TXT", 6, 6, 0x4444, t);
    PutData(b, 6);
    PutEnd(b);
    TempDir tmp;
    testsupport::WriteBytes(tmp.file("d.arc"), b);

    Options opt = Every();
    opt.showDirs = true;
    const Listing l = List(tmp.file("d.arc"), opt);
    EXPECT_TRUE(l.errors.empty());
    // Entries come in the order of the archive, each directory before its contents; the closing
    // marks are not listed.
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"TOP.TXT", "DIR/", "DIR/SUB/", "DIR/SUB/DEEP.TXT",
                                                   "DIR/IN.TXT", "LAST.TXT"}));
    EXPECT_EQ(l.Get("DIR/").method, "Dir");
    // 16 is the DOS directory attribute.
    EXPECT_EQ(l.Get("DIR/").externalAttr, 16u);
    EXPECT_EQ(l.Get("DIR/IN.TXT").method, "Crunched");
    EXPECT_TRUE(SameSecond(l.Get("LAST.TXT").date, EncodeDateTime(1995, 6, 7, 8, 9, 10)));
    // Directories are shown but not counted. The unpacked total is 22 and the packed one would be
    // 18, since IN.TXT has 5 packed and 9 unpacked bytes, so the two cannot be mixed up unnoticed.
    EXPECT_EQ(l.totalFiles, 4);
    EXPECT_EQ(l.totalUnpacked, 3 + 4 + 9 + 6);
}

TEST(ListPak, EntriesAndMethodsOfAPakArchive) {
    const std::uint32_t t = DosDateTime(1990, 1, 2, 3, 4, 6);
    std::vector<std::uint8_t> b;
    PutEntry(b, 10, "A.TXT", 7, 20, 0xABCD, t);
    PutData(b, 7);
    PutEntry(b, 30, "NOTDIR", 2, 2, 0, t);   // PAK: shown, and stepped over
    PutData(b, 2);
    PutEntry(b, 11, "B.BIN", 5, 50, 0x1234, t);
    PutData(b, 5);
    PutEnd(b);
    TempDir tmp;
    testsupport::WriteBytes(tmp.file("p.pak"), b);
    const Listing l = List(tmp.file("p.pak"), Every());
    // Checked first, because the method names below depend on the archive being taken as PAK.
    ASSERT_EQ(l.type, atPak);
    // Method 30 opens a directory in the ARC test above, but here NOTDIR is missing from the names
    // and B.BIN gets no prefix from it. Finding B.BIN at all shows that NOTDIR's two data bytes
    // were skipped.
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"A.TXT", "B.BIN"}));
    EXPECT_EQ(l.Get("A.TXT").method, "Crushed");
    EXPECT_EQ(l.Get("B.BIN").method, "Distill");
    EXPECT_EQ(l.Get("B.BIN").crc, 0x1234u);
    EXPECT_EQ(l.Get("B.BIN").packed, 5u);
    EXPECT_EQ(l.totalFiles, 2);
}

TEST(ListArc, DamagedArchivesEndCleanly) {
    const std::string src = testsupport::CorpusDir() + "/arc/local-arc521-stored.arc";
    // The first cut points fall after the marker and method, inside the first header, exactly at
    // its end (29) and inside the data that follows.
    ExpectTruncatedCopiesEndCleanly(src, "arc", {2, 20, 29, 40, 5028, 5040, 10758, 12480}, 3);

    const std::uint32_t t = DosDateTime(1995, 6, 7, 8, 9, 10);
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::size_t entries;
        std::vector<std::int32_t> errors;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> b;
        PutEntry(b, 2, "OK.TXT", 3, 3, 0, t);
        PutData(b, 3);
        // Claims far more data than the 40 bytes that follow. The entry itself must not be listed,
        // so only OK.TXT counts.
        PutEntry(b, 2, "HUGE.TXT", 0x7FFFFFF0u, 1, 0, t);
        PutData(b, 40);
        cases.push_back({"packed size past the end", b, 1, {25110}});
    }
    {
        std::vector<std::uint8_t> b;
        PutEntry(b, 2, "OK.TXT", 3, 3, 0, t);
        PutData(b, 3);
        PutEnd(b, 31);   // closes a directory that was never opened
        PutEntry(b, 2, "NEVER.TXT", 3, 3, 0, t);
        PutData(b, 3);
        // The stray mark ends the listing as a normal end would: no error, and NEVER.TXT is not
        // reached.
        cases.push_back({"stray end of directory", b, 1, {}});
    }
    {
        std::vector<std::uint8_t> b;
        PutEntry(b, 30, "DIR", 0x7FFFFFF0u, 0, 0, t);   // a directory larger than the file
        PutEntry(b, 2, "IN.TXT", 3, 3, 0, t);
        PutData(b, 3);
        // The size of the directory is refused before anything inside it is read, so IN.TXT is not
        // listed either.
        cases.push_back({"directory past the end", b, 0, {25110}});
    }
    TempDir tmp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteBytes(tmp.file("bad.arc"), c.bytes);
        const Listing l = List(tmp.file("bad.arc"), Every());
        EXPECT_EQ(l.entries.size(), c.entries);
        EXPECT_EQ(l.errors, c.errors);
        // The totals must be reported even when the walk stopped with an error.
        EXPECT_TRUE(l.totalsFired);
    }
}
