// Listing of ARJ archives and volume sets: the corpus, archives the arj tool
// makes here (a subdirectory, a volume set) compared with what `arj v` reports,
// and damaged copies.
#include "test_list_formats.h"

#include <map>
#include <regex>
#include <sstream>

using namespace listtest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// The register starts at CRC_MASK and the result is XORed with it again, the usual CRC-32 framing.
// Without either step the value would not match the CRC an ARJ header stores for the same bytes.
std::uint32_t FileCrc32(const std::string &outside) {
    std::vector<std::uint8_t> b = testsupport::ReadBytes(outside);
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(b.data(), b.size(), crc);
    return crc ^ CRC_MASK;
}

// What `arj v -v -y` reports, summed over the pieces of each file.
struct ArjToolEntry {
    std::uint32_t original = 0, compressed = 0;
    std::string date;   // "YY-MM-DD HH:MM:SS"
};
// Reads the report as pairs: a line such as "001) sub/a.txt" sets the pending name, and the next
// line that fits valueLine supplies its numbers. Other lines are ignored. A name that comes up
// again for a later piece adds to the same map entry, so sizes end up summed.
std::map<std::string, ArjToolEntry> ArjToolListing(const std::string &archive) {
    std::string out;
    EXPECT_EQ(testsupport::Run("arj v -v -y " + ShellQuote(archive), &out), 0) << out;
    std::map<std::string, ArjToolEntry> entries;
    std::istringstream in(out);
    std::string line, name;
    const std::regex nameLine(R"(^\d{3}\) (.+)$)");
    // Skips a number and one further token, then captures original size, compressed size and,
    // after the ratio, the date and time. It is used with regex_search, so text after the time
    // does not matter.
    const std::regex valueLine(R"(^\s*\d+\s+\S+\s+(\d+)\s+(\d+)\s+[\d.]+\s+(\d\d-\d\d-\d\d \d\d:\d\d:\d\d))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, nameLine)) {
            name = m[1];
        } else if (!name.empty() && std::regex_search(line, m, valueLine)) {
            // The first piece creates a zeroed entry; later pieces add to it. The date is
            // overwritten, so the last piece's date stays.
            ArjToolEntry &e = entries[name];
            e.original += static_cast<std::uint32_t>(std::stoul(m[1]));
            e.compressed += static_cast<std::uint32_t>(std::stoul(m[2]));
            e.date = m[3];
            // With the name cleared, a further line of numbers cannot be added to the same file
            // before a new name line comes.
            name.clear();
        }
    }
    return entries;
}

// The tool prints two-digit years, so "24-05-06 07:08:10" becomes 2024. That holds here because
// the dates come from files the tests have just written.
TDateTime ArjToolDate(const std::string &text) {
    int y, mo, d, h, mi, s;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
    return EncodeDateTime(2000 + y, mo, d, h, mi, s);
}

} // namespace

TEST(ListArj, CorpusArchivesListTheirEntries) {
    int checked = 0;
    for (const testsupport::CorpusFile &f : testsupport::CorpusFilesOf("arj")) {
        // Later volumes of a set are reached through their first one, so they are not listed on
        // their own.
        if (!IsFirstOrSingle(f)) continue;
        SCOPED_TRACE(f.path);
        TempDir dir;
        // A set is copied as s.arj, s.a01, s.a02 and so on, the names under which the walk looks
        // for the next volume. A single archive is listed in place.
        const std::string path =
            f.HasFeature("multi-volume") ? CopyVolumeSet(dir, f, "arj", 'a', 1) : f.AbsolutePath();
        const Listing l = List(path, Every());
        if (f.expected == "damaged") {
            ExpectEndsCleanly(l, 0);
            continue;
        }
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        // A split file's pieces each hold the CRC of their own data only.
        ExpectListsManifest(f, l, {.compareSizes = true, .compareCrc = !f.HasFeature("multi-volume")});
        EXPECT_EQ(l.entries.size(), f.entries.size());
        EXPECT_EQ(l.totalFiles, static_cast<std::int32_t>(l.entries.size()));
        ++checked;
    }
    // Guards against an empty pass: with no corpus files found, the loop would check nothing and
    // still succeed. Damaged archives leave the loop earlier and do not count here.
    EXPECT_GE(checked, 15);
}

TEST(ListArj, ToolArchiveWithSubdirectoryMatchesArjV) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("src/sub"));
    testsupport::WriteText(dir.file("src/top.txt"), std::string(500, 'x'));
    testsupport::WriteText(dir.file("src/sub/a.txt"), "hello\n");
    std::vector<std::uint8_t> big(30000);
    // The product is taken before the shift: i = 1 gives 7919 >> 3 = 989, stored as its low byte
    // 221.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    testsupport::WriteBytes(dir.file("src/big.bin"), big);
    const std::string arc = dir.file("t.arj");
    // Running arj from inside src keeps that directory out of the stored names, which the CRC
    // check below relies on when it puts "src/" in front of them.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir.file("src")) + " && arj a -r -y " + ShellQuote(arc) +
                  " >/dev/null"),
              0);

    const auto tool = ArjToolListing(arc);
    ASSERT_EQ(tool.size(), 3u);
    const Listing l = List(arc, Every());
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.entries.size(), 3u);
    for (const Listed &e : l.entries) {
        SCOPED_TRACE(e.name);
        // Must be an ASSERT: at() below throws for a name the tool did not report.
        ASSERT_TRUE(tool.count(e.name));
        const ArjToolEntry &t = tool.at(e.name);
        EXPECT_EQ(e.unpacked, t.original);
        EXPECT_EQ(e.packed, t.compressed);
        EXPECT_TRUE(SameSecond(e.date, ArjToolDate(t.date))) << e.date << " " << ArjToolDate(t.date) << t.date;
        EXPECT_EQ(e.crc, FileCrc32(dir.file("src/" + e.name)));
    }
    EXPECT_NE(l.Find("sub/a.txt"), nullptr);
}

TEST(ListArj, ToolVolumeSetListsEachFileOnceWithSummedSizes) {
    TempDir dir;
    std::vector<std::uint8_t> big(70000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    testsupport::WriteBytes(dir.file("big.bin"), big);
    testsupport::WriteText(dir.file("top.txt"), std::string(500, 'y'));
    const std::string arc = dir.file("m.arj");
    // Method 0 stores the data unpacked, so the volume count follows from the sizes: 70000 bytes
    // at 25k a volume need at least three, m.arj, m.a01 and m.a02.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir.path()) + " && arj a -m0 -v25k -y m.arj big.bin top.txt >/dev/null"), 0);
    ASSERT_TRUE(std::filesystem::exists(dir.file("m.a02")));   // three volumes at least

    const auto tool = ArjToolListing(arc);
    const Listing l = List(arc, Every());
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.entries.size(), 2u);
    // The first volume is opened directly; m.a01 and m.a02 have to be asked for.
    EXPECT_GE(l.volumesAsked.size(), 2u);
    for (const Listed &e : l.entries) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(tool.count(e.name));
        EXPECT_EQ(e.unpacked, tool.at(e.name).original);
        EXPECT_EQ(e.packed, tool.at(e.name).compressed);
    }
    EXPECT_EQ(l.Get("big.bin").unpacked, 70000u);
    EXPECT_EQ(l.totalFiles, 2);
    // 70000 bytes of big.bin plus 500 of top.txt; a size counted once per piece would give more.
    EXPECT_EQ(static_cast<std::uint32_t>(l.totalUnpacked), 70500u);
}

TEST(ListArj, RefusedVolumeEndsTheWalkQuietly) {
    TempDir dir;
    std::vector<std::uint8_t> big(40000, 0x5A);
    for (std::size_t i = 0; i < big.size(); i += 3) big[i] = static_cast<std::uint8_t>(i);
    testsupport::WriteBytes(dir.file("big.bin"), big);
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir.path()) + " && arj a -m0 -v20k -y m.arj big.bin >/dev/null"), 0);
    Options opt = Every();
    opt.answerVolumes = false;
    const Listing l = List(dir.file("m.arj"), opt);
    // Stored at 20k a volume, the 40000 bytes do not fit in m.arj. The file's last piece is never
    // reached, so no entry is reported, yet the totals still arrive after the single refused
    // request.
    EXPECT_TRUE(l.entries.empty());
    EXPECT_EQ(l.volumesAsked.size(), 1u);
    EXPECT_TRUE(l.totalsFired);
}

TEST(ListArj, DamagedCopiesEndCleanly) {
    const std::string src = testsupport::CorpusDir() + "/arj/sharpcompress-Arj.store.arj";
    const Listing whole = List(src, Every());
    ASSERT_EQ(whole.entries.size(), 3u);
    // An entry's offset is where its header starts, so the second entry's offset is also the end
    // of the first file's data.
    const std::uint32_t firstEnd = static_cast<std::uint32_t>(whole.entries[1].offset);
    TempDir dir;
    // The cuts around firstEnd are the telling ones: one byte less loses the end of the first
    // file's data, and 20 bytes more stops inside the second header.
    for (std::size_t n : {std::size_t{3}, std::size_t{40}, std::size_t{200}, std::size_t{firstEnd - 1},
                          std::size_t{firstEnd + 20}, std::size_t{100000}}) {
        SCOPED_TRACE(n);
        WriteTruncated(src, dir.file("cut.arj"), n);
        const Listing l = List(dir.file("cut.arj"), Every());
        ExpectEndsCleanly(l, 3);
        // A header whose data runs past the end is not listed.
        for (const Listed &e : l.entries) EXPECT_LE(e.offset + e.packed, n);
    }
    // The second header's packed size points past the end of the file.
    std::vector<std::uint8_t> b = testsupport::ReadBytes(src);
    // The packed size lies 16 bytes into an ARJ header. 0x7FFFFFF0 is still positive as a signed
    // 32-bit number, but adding the header's position to it would overflow one.
    duv::StoreLE<std::uint32_t>(b.data() + firstEnd + 16, 0x7FFFFFF0u);
    testsupport::WriteBytes(dir.file("big.arj"), b);
    const Listing l = List(dir.file("big.arj"), Every());
    // The first file, whose header is untouched, is still listed before the error.
    EXPECT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.errors, std::vector<std::int32_t>{25110});
}
