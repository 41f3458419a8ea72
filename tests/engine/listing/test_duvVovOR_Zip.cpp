// The ZIP step of the listing on fixtures built byte by byte: names (long,
// UTF-8 flag, Unicode Path field, OEM, raw UTF-8), comments, bit 6 records,
// the local-header walk of a damaged central directory, OnCorruptZipHeader,
// and hostile lengths that must end the walk with an error, never a crash.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "test_duvVovOR_Util.h"

using namespace testsupport;
using namespace listingtest;

namespace {

// Each test builds an archive with BuildZip, often changes some bytes at offsets from its
// ZipLayout, writes it, lists it and checks the names, values and errors reported. SetArchiveFile
// detects which structure to walk: the central directory, or the local headers when the directory
// cannot be found. Damage done before the file is written therefore decides the route, while
// damage done after detection hits a walk already chosen. Errors met during a walk arrive through
// OnError, and the totals and closing events still follow.
class ZipListingTest : public ::testing::Test {
protected:
    // With the default name, the cases of a loop reuse one file, each writing its own bytes before
    // it sets the archive.
    std::string Write(const std::vector<std::uint8_t> &bytes, const std::string &name = "t.zip") {
        WriteBytes(dir_.file(name), bytes);
        return dir_.inside(name);
    }
    // Lists with every entry shown; the recorder keeps the names and errors.
    void List(TVovOR &comp, const std::string &file) {
        comp.SetArchiveFile(file);
        // Adds to FileSpec without clearing it, so each component is listed once.
        comp.FileSpec.Add("*.*");
        comp.ShowEmptyDirs = true;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(comp.Activate());
    }
    TempDir dir_;
};

struct NameCase {
    const char *what;
    ZipEntry entry;
    bool translateOem;
    std::string expected;
};

TEST_F(ZipListingTest, Names) {
    // The literal is split because b and e are hex digits and would otherwise be read as part of
    // the \x escape.
    const std::string oem = "\x81" "ber";                       // CP437 0x81 is u-umlaut
    const std::string utf8 = "\xC3\xBC" "ber/caf\xC3\xA9";     // "über/café"
    // The long name has 150 + 1 + 149 = 300 bytes, and its slash comes back as a backslash. A
    // Unicode Path field counts only if its CRC fits the stored name; with the stale one, "other"
    // is ignored and the stored bytes are read as OEM.
    const std::vector<NameCase> cases = {
        {"300 bytes", ZipEntry(std::string(150, 'a') + "/" + std::string(149, 'b'), "x"), true,
         std::string(150, 'a') + "\\" + std::string(149, 'b')},
        {"OEM", ZipEntry(oem, "x"), true, "\xC3\xBC" "ber"},
        {"OEM kept", ZipEntry(oem, "x"), false, oem},
        {"raw UTF-8", ZipEntry(utf8, "x"), true, "\xC3\xBC" "ber\\caf\xC3\xA9"},
        {"bit 11", ZipEntry(utf8, "x").Flags(0x800), true, "\xC3\xBC" "ber\\caf\xC3\xA9"},
        // Bit 11 on bytes that are no UTF-8: read as OEM rather than passed on broken.
        {"bit 11 lying", ZipEntry(oem, "x").Flags(0x800), true, "\xC3\xBC" "ber"},
        {"0x7075", ZipEntry(oem, "x").Extra(UnicodePathField(oem, "\xC3\xBC" "ber.txt")), true,
         "\xC3\xBC" "ber.txt"},
        {"0x7075 stale CRC", ZipEntry(oem, "x").Extra(UnicodePathField(oem, "other", false)), true,
         "\xC3\xBC" "ber"},
    };
    for (const NameCase &c : cases) {
        TVovOR comp;
        Recorder rec(comp);
        // Set before List, because names are translated while the walk reads them.
        comp.TranslateOemChar = c.translateOem;
        List(comp, Write(BuildZip({c.entry})));
        ASSERT_EQ(rec.names.size(), 1u) << c.what;
        EXPECT_EQ(rec.names[0], c.expected) << c.what;
        EXPECT_TRUE(rec.errors.empty()) << c.what;
    }
}

TEST_F(ZipListingTest, EntryValuesAndComments) {
    // Flags 0x0007 set bit 0, which marks the entry as encrypted, together with bits 1 and 2,
    // which select the Deflate variant. 40 packed bytes of 100 give the ratio of 60.
    ZipEntry a = ZipEntry("a.txt", std::string(40, 'q')).Method(8).Unpacked(100)
                     .Flags(0x0007).Extra("\x55\x54\x05\x00\x01\x00\x00\x00\x00").Comment("first comment");
    ZipEntry b = ZipEntry("b.txt", "bb").Attr(0x21);
    TVovOR comp;
    Recorder rec(comp);
    struct Seen {
        std::string name, method, comment;
        bool hasComment, encrypted;
        std::uint32_t packed, unpacked, crc, attr;
        std::uint8_t ratio;
        std::int32_t offset;
    };
    std::vector<Seen> seen;
    // The component's fields describe only the current entry, so the values are copied here before
    // the next one replaces them.
    comp.OnRead = [&](TObject *, std::int32_t offset, std::int32_t) {
        seen.push_back({comp.FileName(), comp.MethodText, comp.FileComment, comp.HasFileComment,
                        comp.Encrypted, comp.PackedSize, comp.UnpackedSize, comp.FileCrc,
                        comp.ExternalAttr, comp.Ratio, offset});
    };
    ZipLayout layout;
    List(comp, Write(BuildZip({a, b}, "archive says hi", &layout)));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "DeflateS");   // bits 1 and 2
    EXPECT_TRUE(seen[0].encrypted);
    EXPECT_TRUE(seen[0].hasComment);
    EXPECT_EQ(seen[0].comment, "first comment");
    EXPECT_EQ(seen[0].packed, 40u);
    EXPECT_EQ(seen[0].unpacked, 100u);
    EXPECT_EQ(seen[0].ratio, 60);
    EXPECT_EQ(seen[0].offset, 0);
    EXPECT_FALSE(seen[1].hasComment);        // a comment does not linger to the next entry
    EXPECT_EQ(seen[1].method, "Stored");
    EXPECT_EQ(seen[1].crc, Crc32("bb"));
    EXPECT_EQ(seen[1].attr, 0x21u);
    // The offset reported is that of the local header, although the entry was read from its
    // central record.
    EXPECT_EQ(seen[1].offset, static_cast<std::int32_t>(layout.local[1]));
    // 0x21 is archive (0x20) plus read-only (0x01); the filler marks the attributes that are not
    // set.
    EXPECT_EQ(comp.FileAttrToString(0x21, '-'), "ar--");

    std::string comment;
    // The comment can still be read after the walk is over; the result is its length, 15
    // characters here.
    EXPECT_EQ(comp.GetArchiveComment(comment), 15u);
    EXPECT_EQ(comment, "archive says hi");
}

// An entry with bit 6 set is listed like others, but its record goes into Central64Rec. The sizes
// 1 and 2 tell the records apart: CentralRec still holds the first entry after the second was
// read.
TEST_F(ZipListingTest, Bit6RecordsAreListedAndKeptApart) {
    TVovOR comp;
    Recorder rec(comp);
    List(comp, Write(BuildZip({ZipEntry("plain", "1"), ZipEntry("strong", "22").Flags(0x40)})));
    EXPECT_EQ(rec.names, (std::vector<std::string>{"plain", "strong"}));
    EXPECT_EQ(comp.Central64Rec.BitFlag, 0x40);
    EXPECT_EQ(comp.Central64Rec.UnpackedSize, 2u);
    EXPECT_EQ(comp.CentralRec.UnpackedSize, 1u);
}

// Damages the signature of the first central record: detection falls back to
// the local headers, and the walk reads them.
std::vector<std::uint8_t> WithDamagedCentral(ZipLayout &l) {
    auto zip = BuildZip({ZipEntry("one.txt", "111"), ZipEntry("dir/").Attr(0x10),
                         ZipEntry("two.txt", "2222").Attr(0x20)},
                        "", &l);
    // Only the signature changes. The end record still points here, but no central record can be
    // recognised at that place.
    Put32(zip, l.central[0], 0x12345678);
    return zip;
}

TEST_F(ZipListingTest, LocalHeadersWhenTheCentralDirectoryIsDamaged) {
    ZipLayout l;
    TVovOR comp;
    Recorder rec(comp);
    std::vector<std::uint16_t> attrs;
    std::vector<std::int32_t> offsets;
    comp.OnRead = [&](TObject *, std::int32_t offset, std::int32_t) {
        rec.names.push_back(comp.FileName());
        attrs.push_back(static_cast<std::uint16_t>(comp.ExternalAttr));
        offsets.push_back(offset);
        // A local header has no "made by" field, so the walk gives both versions the same value.
        EXPECT_EQ(comp.VersionMadeBy, comp.VersionNeeded);
    };
    List(comp, Write(WithDamagedCentral(l)));
    EXPECT_EQ(comp.HeaderStatus, HS_LOCAL_FOUND);
    EXPECT_EQ(rec.names, (std::vector<std::string>{"one.txt", "dir\\", "two.txt"}));
    // Local headers carry no external attributes either: the 0x10 and 0x20 set in the central
    // records do not show up.
    EXPECT_EQ(attrs, (std::vector<std::uint16_t>{0, 0, 0}));
    // Offsets 0, 40 and 74: 30 + 7 + 3 bytes for one.txt, then 30 + 4 for dir/.
    EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, static_cast<std::int32_t>(l.local[1]),
                                                  static_cast<std::int32_t>(l.local[2])}));
    // With attributes of 0, the directory is still recognised and left out of the count.
    EXPECT_EQ(rec.totalFiles, 2);
    EXPECT_TRUE(rec.errors.empty());   // the central record after the last local header ends it
}

TEST_F(ZipListingTest, OnCorruptZipHeaderDecides) {
    ZipLayout l;
    const std::string file = Write(WithDamagedCentral(l));
    for (bool goOn : {false, true}) {
        TVovOR comp;
        Recorder rec(comp);
        int asked = 0;
        comp.OnCorruptZipHeader = [&](TObject *, std::uint8_t flag, bool &cancel) {
            ++asked;
            EXPECT_EQ(flag, HS_LOCAL_FOUND);
            // cancel arrives as true, so a handler that does nothing stops the listing; going on
            // takes an explicit false. Without any handler, as in the test above, the local
            // headers are walked.
            EXPECT_TRUE(cancel);
            cancel = !goOn;
        };
        List(comp, file);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(rec.names.size(), goOn ? 3u : 0u);
        EXPECT_EQ(rec.log.back(), "elapsed");   // nothing listed, but the walk's frame ran
    }
    // A sound archive is not questioned.
    TVovOR comp;
    Recorder rec(comp);
    // Any call at all fails the test.
    comp.OnCorruptZipHeader = [](TObject *, std::uint8_t, bool &) { ADD_FAILURE(); };
    List(comp, Write(BuildZip({ZipEntry("a", "1")}), "ok.zip"));
    EXPECT_EQ(rec.names.size(), 1u);
}

// damage changes the finished bytes before they are written. listed is the number of entries
// reported before the walk stops, and errors must match exactly; an empty list means that it ended
// quietly.
struct HostileCase {
    const char *what;
    std::function<void(std::vector<std::uint8_t> &, const ZipLayout &)> damage;
    std::size_t listed;
    std::vector<int> errors;
};

TEST_F(ZipListingTest, HostileHeadersEndTheWalkWithAnError) {
    // Where the first central record stays intact, detection still chooses the central directory,
    // and the damage strikes in the middle of the walk. A bad signature on a later record simply
    // ends the list, while a length that runs past the file is a read error.
    const std::vector<HostileCase> cases = {
        {"name length past the end",
         [](auto &z, const ZipLayout &l) { Put16(z, l.central[1] + 28, 0xFFFF); }, 1, {E_FREAD}},
        {"extra length past the end",
         [](auto &z, const ZipLayout &l) { Put16(z, l.central[1] + 30, 0xFFFF); }, 1, {E_FREAD}},
        {"comment length past the end",
         [](auto &z, const ZipLayout &l) { Put16(z, l.central[2] + 32, 0xFFF0); }, 2, {E_FREAD}},
        // Without the end record detection falls back to the local headers,
        // which are all there.
        {"truncated in the second record",
         [](auto &z, const ZipLayout &l) { z.resize(l.central[1] + 20); }, 3, {}},
        {"truncated in the first name",
         [](auto &z, const ZipLayout &l) { z.resize(l.central[0] + 47); }, 3, {}},
        {"truncated in the last data",
         [](auto &z, const ZipLayout &l) { z.resize(l.local[2] + 32); }, 2, {E_FREAD}},
        {"second record is garbage",
         [](auto &z, const ZipLayout &l) { Put32(z, l.central[1], 0x41414141); }, 1, {}},
        {"end record points at garbage (local walk)",
         [](auto &z, const ZipLayout &l) {
             // Offset 3 lies inside the first local header, where no central signature stands, so
             // the local headers are walked.
             Put32(z, l.end + 16, 3);                 // central directory "at" offset 3
             // Offset 18 of a local header is the packed size. The first entry is listed before
             // this one fails.
             Put32(z, l.local[1] + 18, 0x7FFFFFF0);   // second entry's data runs past the end
         },
         1, {E_FREAD}},
        {"local name length past the end",
         [](auto &z, const ZipLayout &l) {
             Put32(z, l.end + 16, 3);
             // Offset 26 is the name length of the third local header, so two entries come through
             // first.
             Put16(z, l.local[2] + 26, 0xFFFF);
         },
         2, {E_FREAD}},
    };
    for (const HostileCase &c : cases) {
        ZipLayout l;
        auto zip = BuildZip({ZipEntry("a", "1"), ZipEntry("b", "22"), ZipEntry("c", "333")}, "", &l);
        c.damage(zip, l);
        TVovOR comp;
        Recorder rec(comp);
        comp.SetArchiveFile(Write(zip));
        // Detection may already have reported something; only errors from the walk are compared.
        rec.errors.clear();
        comp.FileSpec.Add("*.*");
        comp.Activate();
        EXPECT_EQ(rec.names.size(), c.listed) << c.what;
        EXPECT_EQ(rec.errors, c.errors) << c.what;
        // totalFiles starts at -1, so this also shows that OnTotals fired after the error.
        EXPECT_EQ(rec.totalFiles, static_cast<int>(c.listed)) << c.what;
    }
}

TEST_F(ZipListingTest, BadFirstCentralRecordIsABadHeader) {
    // Detection found the central directory; it changed before the walk.
    ZipLayout l;
    auto zip = BuildZip({ZipEntry("a", "1")}, "", &l);
    const std::string file = Write(zip);
    TVovOR comp;
    Recorder rec(comp);
    // Detection must see the intact file. If the signature were damaged first, the listing would
    // fall back to the local headers and find the entry.
    comp.SetArchiveFile(file);
    Put32(zip, l.central[0], 0);
    // The same file that Write created under its default name; the component keeps the type it
    // detected.
    WriteBytes(dir_.file("t.zip"), zip);
    comp.FileSpec.Add("*.*");
    // A bad header found during the walk goes to OnError; the result of Activate stays true.
    EXPECT_TRUE(comp.Activate());
    EXPECT_EQ(rec.errors, std::vector<int>{E_BADFILEHEADER});
    EXPECT_TRUE(rec.names.empty());
}

// The entry's attributes are 0, so only the trailing slash of its name marks it as a directory.
// Both entries are shown, and only MANIFEST.MF counts as a file.
TEST_F(ZipListingTest, DirectoryWithoutAttributesIsShownNotCounted) {
    TVovOR comp;
    Recorder rec(comp);
    List(comp, Write(BuildZip({ZipEntry("META-INF/").Attr(0), ZipEntry("META-INF/MANIFEST.MF", "M")})));
    EXPECT_EQ(rec.names.size(), 2u);
    EXPECT_EQ(rec.totalFiles, 1);
}

} // namespace
