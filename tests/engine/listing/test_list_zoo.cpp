// Listing of ZOO archives: the corpus, long names and directories of the
// newer entries, comments, and chains that end badly.
#include "test_list_formats.h"

using namespace listtest;
using testsupport::TempDir;

namespace {

struct ZooEntry {
    // The tests fill these by position, so their order matters. A long name and a directory go
    // into the variable part of the entry, while the short name has a fixed field.
    std::string shortName, longName, dir, comment;
    std::uint32_t size = 10;
};

// An archive header and a chain of type-2 entries (each followed by its data
// and comment), closed by an entry whose next offset is 0. nextOverride, when
// not 0, replaces the next offset of the entry at that index (first, second).
std::vector<std::uint8_t> BuildZoo(const std::vector<ZooEntry> &entries,
                                   std::pair<std::size_t, std::int32_t> nextOverride = {0, 0}) {
    // Offsets are worked out before an entry is written, so the order of the Put calls and the
    // sizes used in the sums must stay in step. The fixed part of an entry adds up to 58 bytes,
    // the same as the archive header.
    std::vector<std::uint8_t> b;
    std::string text = "ZOO 2.10 Archive.\x1A";
    text.resize(20, '\0');
    PutText(b, text);
    Put32(b, 0xFDC4A7DC);
    Put32(b, 58);
    // The first-entry offset is stored a second time negated, at bytes 28 to 31, as a cross-check
    // on the first.
    Put32(b, static_cast<std::uint32_t>(-58));
    b.resize(58, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZooEntry &e = entries[i];
        const std::size_t start = b.size();
        // The long name counts its NUL only when there is one, the directory always does. "a
        // rather long name.text" in docs/old gives 24 + 9 = 33 bytes; an entry with neither gives
        // 1.
        const std::size_t var = e.longName.size() + (e.longName.empty() ? 0 : 1) + e.dir.size() + 1;
        const std::size_t data = start + 58 + var;
        const std::size_t comment = data + e.size;
        const std::size_t next = comment + e.comment.size();
        Put32(b, 0xFDC4A7DC);
        Put8(b, 2);                                   // entry type
        Put8(b, 0);                                   // stored
        std::int32_t nextAt = static_cast<std::int32_t>(next);
        // Only the stored link changes. The entries stay where they are, so a test can tell a walk
        // that follows the links from one that reads straight on.
        if (nextOverride.second != 0 && nextOverride.first == i) nextAt = nextOverride.second;
        Put32(b, static_cast<std::uint32_t>(nextAt));
        Put32(b, static_cast<std::uint32_t>(data));
        const std::uint32_t t = DosDateTime(1999, 12, 31, 23, 58, 0);
        Put16(b, static_cast<std::uint16_t>(t >> 16));   // date, then time
        Put16(b, static_cast<std::uint16_t>(t));
        // A fixed value whatever the data is, so a test can recognise it in the listing.
        Put16(b, 0xBEEF);
        Put32(b, e.size);
        Put32(b, e.size);
        Put8(b, 2);
        Put8(b, 1);
        Put16(b, 0);
        Put32(b, e.comment.empty() ? 0 : static_cast<std::uint32_t>(comment));
        Put16(b, static_cast<std::uint16_t>(e.comment.size()));
        std::string name = e.shortName;
        // Pads a short name with NULs and cuts a longer one, keeping the field at 13 bytes.
        name.resize(13, '\0');
        PutText(b, name);
        Put16(b, static_cast<std::uint16_t>(var));       // variable part length
        Put8(b, 0);                                     // time zone
        Put16(b, 0);                                    // directory CRC
        // Both lengths include the NUL. 0 means there is no long name, whereas an empty directory
        // still has length 1. Each length is a single byte, so longer strings than 254 do not fit.
        Put8(b, static_cast<std::uint8_t>(e.longName.empty() ? 0 : e.longName.size() + 1));
        Put8(b, static_cast<std::uint8_t>(e.dir.size() + 1));
        if (!e.longName.empty()) {
            PutText(b, e.longName);
            Put8(b, 0);
        }
        PutText(b, e.dir);
        Put8(b, 0);
        b.insert(b.end(), e.size, 'z');
        PutText(b, e.comment);
    }
    const std::size_t end = b.size();
    Put32(b, 0xFDC4A7DC);
    Put8(b, 2);
    b.resize(end + 58 + 4, 0);   // the closing entry: next offset 0
    return b;
}

} // namespace

TEST(ListZoo, CorpusArchivesListTheirEntries) {
    // Counts the samples so that an empty or shrunken corpus fails the test instead of passing
    // with nothing compared.
    int checked = 0;
    for (const testsupport::CorpusFile &f : testsupport::CorpusFilesOf("zoo")) {
        SCOPED_TRACE(f.path);
        const Listing l = List(f.AbsolutePath(), Every());
        EXPECT_TRUE(l.errors.empty());
        // The manifest comparison finds missing entries; the equal count also rules out extra
        // ones.
        EXPECT_EQ(l.entries.size(), f.entries.size());
        // ZOO keeps CRC-16s; the manifest gives CRC-32s of the extracted files.
        ExpectListsManifest(f, l, {.compareSizes = true, .compareCrc = f.Unverified()});
        for (std::size_t i = 0; i < l.entries.size(); ++i)
            EXPECT_EQ(l.entries[i].filenum, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(l.totalFiles, static_cast<std::int32_t>(l.entries.size()));
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST(ListZoo, LongNamesDirectoriesAndValues) {
    TempDir tmp;
    testsupport::WriteBytes(tmp.file("a.zoo"),
                            BuildZoo({{"SHORT.TXT", "a rather long name.text", "docs/old", "", 10},
                                      {"PLAIN.TXT", "", "", "", 3},
                                      {"IN.DIR", "", "top", "", 0}}));
    const Listing l = List(tmp.file("a.zoo"), Every());
    EXPECT_TRUE(l.errors.empty());
    // A long name replaces the short one, and a directory is put in front of whichever name is
    // used.
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"docs/old/a rather long name.text", "PLAIN.TXT",
                                                   "top/IN.DIR"}));
    const Listed &e = l.entries[0];
    EXPECT_EQ(e.crc, 0xBEEFu);
    EXPECT_EQ(e.unpacked, 10u);
    EXPECT_EQ(e.method, "Stored");
    EXPECT_TRUE(SameSecond(e.date, EncodeDateTime(1999, 12, 31, 23, 58, 0)));
}

TEST(ListZoo, EntryCommentIsReadDuringOnRead) {
    TempDir tmp;
    testsupport::WriteBytes(tmp.file("c.zoo"), BuildZoo({{"A.TXT", "", "", "first note", 4},
                                                         {"B.TXT", "", "", "", 4}}));
    // List does not record comments, so the component is driven directly. The handler reads the
    // comment while the entry is current, and the "-" of the second entry shows that the first
    // one's comment is not carried over.
    TVovOR v;
    v.FileSpec.Add("*.*");
    std::vector<std::string> comments;
    v.OnRead = [&](TObject *, std::int32_t, std::int32_t) {
        comments.push_back(v.HasFileComment ? v.FileComment : "-");
    };
    v.SetArchiveFile(Inside(tmp.file("c.zoo")));
    ASSERT_TRUE(v.Activate());
    EXPECT_EQ(comments, (std::vector<std::string>{"first note", "-"}));
}

TEST(ListZoo, BadChainsEndTheWalk) {
    const std::vector<ZooEntry> three = {{"A.TXT", "", "", "", 10}, {"B.TXT", "", "", "", 10}, {"C.TXT", "", "", "", 10}};
    struct Case {
        const char *what;
        std::pair<std::size_t, std::int32_t> next;
        std::size_t entries;
        std::vector<std::int32_t> errors;
    };
    // Each entry takes 58 + 1 + 10 = 69 bytes, so they start at 58, 127 and 196. The first case
    // gives the second entry its own offset, 127. An entry is listed before its link is judged,
    // hence two entries there and one when the first link is bad. A negative link closes the chain
    // without an error.
    const Case cases[] = {
        {"next points to the entry itself", {1, 58 + 58 + 1 + 10}, 2, {25110}},
        {"next points back to the first", {1, 58}, 2, {25110}},
        {"next past the end", {0, 0x7FFFFFF0}, 1, {25110}},
        {"negative next ends the archive", {0, -5}, 1, {}},
    };
    TempDir tmp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteBytes(tmp.file("bad.zoo"), BuildZoo(three, c.next));
        const Listing l = List(tmp.file("bad.zoo"), Every());
        EXPECT_EQ(l.entries.size(), c.entries);
        EXPECT_EQ(l.errors, c.errors);
        EXPECT_TRUE(l.totalsFired);
    }
    // An archive header whose first-entry offset and its negation disagree.
    std::vector<std::uint8_t> b = BuildZoo(three);
    // Byte 28 is the low byte of the negated offset: 0xC6 becomes 0xC7, so -58 reads as -57 and no
    // longer matches 58.
    b[28] ^= 1;
    testsupport::WriteBytes(tmp.file("bad.zoo"), b);
    EXPECT_TRUE(List(tmp.file("bad.zoo"), Every()).entries.empty());

    ExpectTruncatedCopiesEndCleanly(testsupport::CorpusDir() + "/zoo/local-zoo210-stored.zoo", "zoo",
                                    {10, 42, 60, 100, 5000, 5113, 5200, 12700}, 4);
}
