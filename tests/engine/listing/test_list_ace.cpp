// Listing of ACE archives and volume sets. The manifest holds no entries for
// ACE (no tool here reads it), so the expected entries are the files the
// same test suites packed into their other archives, whose CRC-32s a tool
// verified there (TEST.EXE, TEST.JPG and TECT.TXT in the ARC and RAR corpus).
#include "test_list_formats.h"

using namespace listtest;
using testsupport::TempDir;

namespace {

// The packed size is not part of this, because it depends on the method each archive uses.
struct AceExpected {
    const char *name;
    std::uint32_t size, crc;
};
const AceExpected kSharpFiles[] = {
    {"exe/test.exe", 45056, 0xCFB109C8},
    {"jpg/test.jpg", 40372, 0x088814E3},
};
// The text file is stored as "Tect.txt.txt" by most of these, "Tect.txt" by one.
constexpr std::uint32_t kTextSize = 15498, kTextCrc = 0x9BD160FA;

std::string Corpus(const std::string &rel) { return testsupport::CorpusDir() + "/ace/" + rel; }

// Shared by the single archives and the volume set, which hold the same three files. A failed
// ASSERT leaves only this function, so the caller goes on with its own checks.
void ExpectSharpArchive(const Listing &l) {
    ASSERT_EQ(l.entries.size(), 3u);
    for (const AceExpected &e : kSharpFiles) {
        const Listed *got = l.Find(e.name);
        ASSERT_NE(got, nullptr) << e.name;
        EXPECT_EQ(got->unpacked, e.size) << e.name;
        EXPECT_EQ(got->crc, e.crc) << e.name;
    }
    // Taken by its place, since its name varies; the prefix "Tect.txt" fits both spellings.
    const Listed &text = l.entries[2];
    EXPECT_EQ(text.name.rfind("Tect.txt", 0), 0u) << text.name;
    EXPECT_EQ(text.unpacked, kTextSize);
    EXPECT_EQ(text.crc, kTextCrc);
    // The totals are checked against sums over the entries, so the same code serves every method.
    // The unpacked sum is 45056 + 40372 + 15498 = 100926.
    std::uint32_t packed = 0, unpacked = 0;
    for (const Listed &e : l.entries) {
        packed += e.packed;
        unpacked += e.unpacked;
    }
    EXPECT_EQ(l.totalFiles, 3);
    EXPECT_EQ(static_cast<std::uint32_t>(l.totalPacked), packed);
    EXPECT_EQ(static_cast<std::uint32_t>(l.totalUnpacked), unpacked);
}

} // namespace

TEST(ListAce, CorpusArchivesListTheirFiles) {
    for (const char *f : {"sharpcompress-Ace.store.ace", "sharpcompress-Ace.method1.ace",
                          "sharpcompress-Ace.method2.ace", "sharpcompress-Ace.method1-solid.ace",
                          "sharpcompress-Ace.method2-solid.ace", "sharpcompress-Ace.encrypted.ace"}) {
        SCOPED_TRACE(f);
        const Listing l = List(Corpus(f), Every());
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        ExpectSharpArchive(l);
        // The flag is checked both ways: on for each entry of the encrypted archive, off in the
        // other five.
        const bool encrypted = std::string(f).find("encrypted") != std::string::npos;
        for (const Listed &e : l.entries) EXPECT_EQ(e.encrypted, encrypted) << e.name;
    }
}

TEST(ListAce, DirectoryIsShownOnlyWhenAsked) {
    Options opt = Every();
    opt.showDirs = true;
    const Listing shown = List(Corpus("patool-t.ace"), opt);
    ASSERT_EQ(shown.entries.size(), 2u);
    // The directory's name has no final slash here.
    EXPECT_EQ(shown.entries[0].name, "t");
    EXPECT_EQ(shown.entries[1].name, "t/t.txt");
    EXPECT_EQ(shown.entries[1].unpacked, 2u);
    EXPECT_EQ(shown.entries[1].crc, 0x3224B088u);   // CRC-32 of "42"
    // The directory is shown but not counted as a file.
    EXPECT_EQ(shown.totalFiles, 1);
    EXPECT_EQ(List(Corpus("patool-t.ace"), Every()).entries.size(), 1u);
}

TEST(ListAce, VolumeSetListsEachFileOnceWithSummedSizes) {
    const auto files = testsupport::CorpusFilesOf("ace");
    const auto set = std::find_if(files.begin(), files.end(), [](const auto &f) {
        return f.path == "ace/sharpcompress-Ace.store.split/Ace.store.split.ace";
    });
    ASSERT_NE(set, files.end());
    TempDir dir;
    // The copies stay in dir, where the second listing below opens s.ace again.
    const Listing l = List(CopyVolumeSet(dir, *set, "ace", 'c', 0), Every());
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(l.volumesAsked.size(), 1u);
    ExpectSharpArchive(l);
    // Stored: the packed sizes of the pieces add up to each file's size.
    for (const Listed &e : l.entries) EXPECT_EQ(e.packed, e.unpacked) << e.name;

    // With the next volume refused, the listing has to come out short but still report its totals.
    Options refuse = Every();
    refuse.answerVolumes = false;
    const Listing cut = List(dir.file("s.ace"), refuse);
    EXPECT_LT(cut.entries.size(), 3u);
    EXPECT_TRUE(cut.totalsFired);
}

TEST(ListAce, DamagedCopiesEndCleanly) {
    const std::string src = Corpus("sharpcompress-Ace.store.ace");
    // The last three cut points lie a little beyond the running sums of the stored files, which
    // are 45056, 85428 and 100926 bytes.
    ExpectTruncatedCopiesEndCleanly(src, "ace", {4, 20, 40, 60, 100, 140, 45200, 85700, 101000}, 3);

    // The intact archive gives the offset of the second entry, so the damage can be placed
    // relative to that entry.
    const Listing whole = List(src, Every());
    ASSERT_EQ(whole.entries.size(), 3u);
    const std::size_t second = static_cast<std::size_t>(whole.entries[1].offset);
    struct Case {
        const char *what;
        std::size_t at;
        std::uint32_t value;
        unsigned bytes;
    };
    const Case cases[] = {
        {"packed size past the end", second + 7, 0x7FFFFFF0u, 4},
        {"block size below the fixed part", second + 2, 8, 2},
        {"name longer than the block", second + 33, 0xFFFF, 2},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> b = testsupport::ReadBytes(src);
        // Writes the value low byte first, so 0x7FFFFFF0 becomes F0 FF FF 7F. The bytes are read
        // anew for each case, so damage does not add up.
        for (unsigned i = 0; i < c.bytes; ++i) b[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        testsupport::WriteBytes(dir.file("bad.ace"), b);
        const Listing l = List(dir.file("bad.ace"), Every());
        // Only the second entry is damaged: the first must still be listed, and the walk must stop
        // with one error before the third.
        EXPECT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.errors, std::vector<std::int32_t>{25110});
    }
}
