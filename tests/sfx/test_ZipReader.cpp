// CZipReader on archives built in code: where the archive sits, what it may
// hold, and every way its bytes can lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "SfxZipBuilder.h"
#include "ZipReader.h"

namespace {

// Builds zip archives in memory, writes them to a scratch folder and reads them back with
// CZipReader, checking names, data and the cause of each refusal. ReadAll takes the reader through
// its full order of calls: Open, then info, open, read, close and step on for each entry, and
// Close at the end. CauseOf turns a thrown CZipException into a number, so a refused archive can
// be compared like any other result. Tests about a single step, such as a failed open or an entry
// left half read, call the reader directly.
struct Listed {
    std::string name;
    std::string data;
};

// Exceptions of the reader pass through to the caller; the fault tests wrap this function in
// CauseOf and need not know which step threw.
std::vector<Listed> ReadAll(const std::string &path)
{
    CZipReader reader;
    reader.Open(path);
    std::vector<Listed> out;
    for (;;) {
        CZipFileInfo info;
        char name[260];
        reader.GetCurrentEntryInfo(info, name, sizeof name);
        // Sized by what the directory claims. A folder entry has size 0, so the read loop is
        // skipped, yet the entry is still opened and closed.
        std::string data(info.uncompressedSize, '\0');
        reader.OpenCurrentEntry();
        std::size_t got = 0;
        while (got < data.size()) {
            // Pieces of at most 7000 bytes make the reader keep its state between calls: 100000
            // bytes take 14 full pieces and one of 2000.
            const std::size_t n = reader.ReadCurrentEntry(data.data() + got, std::min<std::size_t>(7000, data.size() - got));
            if (n == 0)
                break;
            got += n;
        }
        // An entry that ends early is cut to what really arrived, so the comparison sees the
        // shortfall instead of trailing zeros.
        data.resize(got);
        reader.CloseCurrentEntry();
        out.push_back({name, data});
        if (!reader.GoToNextEntry())
            break;
    }
    reader.Close();
    return out;
}

// The same seed gives the same bytes on each run. Random data hardly shrinks under deflate, so the
// compressed stream stays long as well.
std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(rng() & 0xff);
    return s;
}

// Holds one deflated entry (method 8), a folder and one stored entry (method 0). The lengths of
// the names, 7, 4 and 12, are counted on in HostileDirectoriesAreBadArchives, so a change here
// must be carried over there.
SfxTestZip ThreeEntries()
{
    SfxTestZip zip;
    // Larger than the reader's input buffer and the callers' chunks.
    zip.entries.push_back({"big.bin", RandomBytes(100000, 1), 8});
    zip.entries.push_back({"dir/", "", 0});
    zip.entries.push_back({"dir/text.txt", std::string(70000, 'x') + "end", 0});
    return zip;
}

// Gives 0 when nothing was thrown. Exceptions of other types are not caught and fail the test.
int CauseOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const CZipException &e) {
        return e.m_iCause;
    }
    return 0;
}

}  // namespace

TEST(SfxZipReader, ReadsWhereverTheArchiveSits)
{
    struct Case {
        const char *what;
        std::size_t prefix;
        bool absolute;
        // What the reader must add to the stored offsets: the 5000 bytes of the stub when they
        // count from the archive, nothing when they already count from the start of the file.
        std::int64_t expectedPrefix;
    } cases[] = {
        {"plain archive", 0, false, 0},
        {"stub in front, offsets relative to the archive", 5000, false, 5000},
        {"stub in front, offsets moved by the builder", 5000, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SfxTempDir dir;
        SfxTestZip zip = ThreeEntries();
        zip.prefix = RandomBytes(c.prefix, 7);
        zip.absoluteOffsets = c.absolute;
        WriteTestFile(dir / "a.exe", BuildTestZip(zip));
        CZipReader reader;
        reader.Open(dir / "a.exe");
        EXPECT_EQ(reader.Prefix(), c.expectedPrefix);
        EXPECT_EQ(reader.GetGlobalInfo().numberEntry, 3u);
        reader.Close();
        const std::vector<Listed> got = ReadAll(dir / "a.exe");
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].name, zip.entries[i].name);
            EXPECT_EQ(got[i].data, zip.entries[i].data);
        }
    }
}

TEST(SfxZipReader, TheEndRecordNearestTheEndWins)
{
    SfxTempDir dir;
    SfxTestZip zip;
    // A stored entry holding a whole end record: it lies further back than
    // the real one and must not be taken.
    std::string fake = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    // Stored, not deflated, so the 22 bytes of the fake record stand in the file as they are.
    zip.entries.push_back({"fake.bin", "head" + fake + "tail", 0});
    // A signature in the comment too near the end to be a record.
    zip.comment = std::string("note PK\x05\x06 end", 14);
    WriteTestFile(dir / "a.zip", BuildTestZip(zip));
    // Searching back from the end meets the comment's signature first, with 9 bytes left where a
    // record needs 22, then the real record, and the one inside the entry last.
    const std::vector<Listed> got = ReadAll(dir / "a.zip");
    ASSERT_EQ(got.size(), 1u);
    // The fake record counts no entries, so taking it could not give this entry back.
    EXPECT_EQ(got[0].data, zip.entries[0].data);

    CZipReader reader;
    reader.Open(dir / "a.zip");
    EXPECT_EQ(reader.GetGlobalInfo().commentSize, zip.comment.size());
}

TEST(SfxZipReader, HostileDirectoriesAreBadArchives)
{
    SfxTestZip zip = ThreeEntries();
    const std::string good = BuildTestZip(zip);
    // An end record without a comment is 22 bytes long, and this archive has none, so end is where
    // the record starts.
    const std::size_t end = good.size() - 22;
    // Takes the archive by value and returns a changed copy, so good stays intact for the next
    // case. Zip fields are little-endian: 0x12345678 is written as 78 56 34 12.
    auto patch32 = [](std::string s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = char((v >> (8 * i)) & 0xff);
        return s;
    };
    auto patch16 = [](std::string s, std::size_t at, std::uint16_t v) {
        s[at] = char(v & 0xff);
        s[at + 1] = char(v >> 8);
        return s;
    };
    // A central header is 46 bytes plus its name. Three of them with names of 7, 4 and 12 bytes
    // take 161 bytes, and they end where the end record begins.
    const std::size_t firstCentral = end - (zip.entries.size() * 46 + 7 + 4 + 12);
    // Each case changes one field. Counted from the end record, 4 is the disk number, 8 the
    // entries on this disk, 12 the directory's size and 16 its offset; 28 in a central header is
    // the length of the name.
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"no entries at all", BuildTestZip(SfxTestZip{})},
        {"no end record", good.substr(0, end)},
        {"file shorter than a record", "PK\x05\x06"},
        {"second disk", patch16(good, end + 4, 1)},
        {"entries differ from the total", patch16(good, end + 8, 2)},
        {"directory larger than the file", patch32(good, end + 12, 0x7fffffff)},
        {"directory offset past the end", patch32(good, end + 16, 0x10000000)},
        {"first central header spoiled", patch32(good, firstCentral, 0x12345678)},
        {"name length runs into the end record", patch16(good, firstCentral + 28, 0xffff)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SfxTempDir dir;
        WriteTestFile(dir / "a.zip", c.bytes);
        EXPECT_EQ(CauseOf([&] { ReadAll(dir / "a.zip"); }), CZipException::badZipFile);
    }
}

TEST(SfxZipReader, EntryFaultsCarryTheirCause)
{
    struct Case {
        const char *what;
        // The number after the data is the zip method: 0 stored, 8 deflate, 12 bzip2, which the
        // reader does not support.
        SfxTestEntry entry;
        int cause;
    } cases[] = {
        {"stored CRC wrong", {"a.txt", "hello, world", 0, 0x5A8F6B2A, 1}, CZipException::badCrc},
        {"deflated CRC wrong", {"a.txt", std::string(5000, 'q'), 8, 0x5A8F6B2A, 0x100}, CZipException::badCrc},
        {"damaged deflate data", {"a.bin", RandomBytes(20000, 3), 8, 0x5A8F6B2A, 0, true}, CZipException::dataError},
        {"unsupported method", {"a.bz2", "abc", 12}, CZipException::badZipFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SfxTempDir dir;
        SfxTestZip zip;
        zip.entries.push_back(c.entry);
        WriteTestFile(dir / "a.zip", BuildTestZip(zip));
        const int cause = CauseOf([&] { ReadAll(dir / "a.zip"); });
        // Damaged deflate data may also show as a CRC mismatch or a stream cut short.
        if (c.entry.damageData) {
            EXPECT_TRUE(cause == CZipException::dataError || cause == CZipException::badCrc ||
                        cause == CZipException::bufError)
                << cause;
        } else {
            EXPECT_EQ(cause, c.cause);
        }
    }
}

TEST(SfxZipReader, LocalHeaderMustMatchTheDirectory)
{
    SfxTempDir dir;
    SfxTestZip zip;
    zip.entries.push_back({"a.txt", "some text here", 0});
    std::string bytes = BuildTestZip(zip);
    bytes[8] = 8;  // local method deflate, central stored
    WriteTestFile(dir / "a.zip", bytes);
    CZipReader reader;
    reader.Open(dir / "a.zip");
    // Open succeeds although the headers disagree; the mismatch comes out when the entry is
    // opened.
    EXPECT_EQ(CauseOf([&] { reader.OpenCurrentEntry(); }), CZipException::badZipFile);
    char buf[8];
    // After the failed open there is no current entry, so reading is refused as a wrong call and
    // not as a broken archive.
    EXPECT_EQ(CauseOf([&] { reader.ReadCurrentEntry(buf, sizeof buf); }), CZipException::paramError);
}

TEST(SfxZipReader, LongNamesAreCutTerminatedAndReportedFull)
{
    SfxTempDir dir;
    SfxTestZip zip;
    zip.entries.push_back({std::string(300, 'n'), "x", 0});
    WriteTestFile(dir / "a.zip", BuildTestZip(zip));
    CZipReader reader;
    reader.Open(dir / "a.zip");
    CZipFileInfo info;
    char name[260];
    // Filled with a visible character so that a missing terminator cannot be hidden by zeros
    // already in the buffer.
    std::memset(name, '#', sizeof name);
    reader.GetCurrentEntryInfo(info, name, sizeof name);
    // The full length is reported beside the cut name of 259 characters and its terminator, so a
    // caller can tell that it was cut.
    EXPECT_EQ(info.sizeFilename, 300);
    EXPECT_EQ(std::strlen(name), 259u);
}

TEST(SfxZipReader, ZlibBlocksAreTrackedAndReleased)
{
    SfxTempDir dir;
    SfxTestZip zip;
    zip.entries.push_back({"a.bin", RandomBytes(50000, 9), 8});
    WriteTestFile(dir / "a.zip", BuildTestZip(zip));
    CZipReader reader;
    reader.Open(dir / "a.zip");
    reader.OpenCurrentEntry();
    char buf[100];
    // Reads 100 of 50000 bytes, which leaves the decoder in the middle of its stream with its
    // memory still held.
    EXPECT_EQ(reader.ReadCurrentEntry(buf, sizeof buf), sizeof buf);
    EXPECT_GT(reader.LiveZlibBlocks(), 0u);
    reader.CloseCurrentEntry();  // not read to its end: no CRC check
    EXPECT_EQ(reader.LiveZlibBlocks(), 0u);
}

// The high half 0x5A8F is the date: 45 years after 1980, month 4, day 15. The low half 0x6B2A is
// the time: hour 13, minute 25 and 10 units of two seconds.
TEST(SfxZipReader, DosTimeIsLocalTime)
{
    // 2025-04-15 13:25:20 under TZ=UTC0 as the tests run.
    EXPECT_EQ(DosDateToTime(0x5A8F6B2A), std::time_t(1744723520));
}
