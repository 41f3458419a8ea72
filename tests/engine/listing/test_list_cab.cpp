// Listing of cabinets: the corpus (cabinet sets listed from their first
// cabinet), cabinets gcab makes checked against `gcab -l`, and hand-built
// cabinets for set chains that loop and for hostile counts and offsets.
#include "test_list_recorder.h"

#include <sstream>

using namespace listtest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// folder is an index into the cabinet's folders, except for the reserved values 0xFFFD (continued
// from the previous cabinet) and 0xFFFE (continued in the next).
struct CabFile {
    std::string name;
    std::uint32_t size;
    std::uint16_t folder = 0;
    std::uint16_t attr = 0x20;
};

// One cabinet: header (optionally naming a next cabinet), folders, files.
std::vector<std::uint8_t> MakeCab(const std::vector<CabFile> &files,
                                  const std::vector<std::uint16_t> &folders = {1},
                                  const std::string &next = "") {
    // Built before the header, because the header has to state where the file records begin and
    // that depends on this length.
    std::vector<std::uint8_t> tail;   // set names and folders, after the 36 bytes
    // The next cabinet's name and its disk label are two NUL-terminated strings, and they are
    // present just when the header flag set below says so.
    if (!next.empty()) {
        PutText(tail, next);
        Put8(tail, 0);
        PutText(tail, "disk2");
        Put8(tail, 0);
    }
    // A folder record is 8 bytes: data offset, block count, method. Offset and count stay 0, as no
    // compressed data is written.
    for (std::uint16_t method : folders) {
        Put32(tail, 0);
        Put16(tail, 0);
        Put16(tail, method);
    }
    std::vector<std::uint8_t> b;
    Put32(b, CAB_SIGNATURE);
    Put32(b, 0);
    Put32(b, 0);   // size, unused by the listing
    Put32(b, 0);
    // Offset of the first file record. One folder and no next cabinet give 36 + 8 = 44; with next
    // "b.cab" the two strings add 12 bytes, which makes 56.
    Put32(b, static_cast<std::uint32_t>(36 + tail.size()));
    Put32(b, 0);
    // Format version 1.3, minor byte first.
    Put8(b, 3);
    Put8(b, 1);
    Put16(b, static_cast<std::uint16_t>(folders.size()));
    Put16(b, static_cast<std::uint16_t>(files.size()));
    Put16(b, next.empty() ? 0 : CAB_FLAG_NEXT_CABINET);
    Put16(b, 0x1234);
    Put16(b, 0);
    b.insert(b.end(), tail.begin(), tail.end());
    for (const CabFile &f : files) {
        Put32(b, f.size);
        Put32(b, 0);
        Put16(b, f.folder);
        // DosDateTime holds the date in its high word and the time in its low word, while a
        // cabinet stores the date first, so the halves are written separately.
        Put16(b, static_cast<std::uint16_t>(DosDateTime(2001, 2, 3, 4, 5, 6) >> 16));
        Put16(b, static_cast<std::uint16_t>(DosDateTime(2001, 2, 3, 4, 5, 6)));
        Put16(b, f.attr);
        PutText(b, f.name);
        Put8(b, 0);
    }
    return b;
}

} // namespace

TEST(ListCab, CorpusListsManifestEntries) {
    // Names stored in Shift-JIS come out converted from the OEM code page; the
    // manifest keeps the raw bytes. Only the count is compared there.
    const std::vector<std::string> foreignNames = {"cab/cabextract-encoding-sjis.cab"};
    for (const auto &f : testsupport::CorpusFilesOf("cab")) {
        SCOPED_TRACE(f.path);
        if (!f.firstVolume.empty() && f.firstVolume != f.path) continue;   // listed from the first
        Listing l = List(f.AbsolutePath());
        if (f.expected == "damaged") {
            // A damaged cabinet may list fewer entries than the manifest, so the names and counts
            // below are not checked for it.
            ExpectEndsCleanly(l, f.entries.size());
            continue;
        }
        EXPECT_EQ(l.type, atCab);
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        if (std::find(foreignNames.begin(), foreignNames.end(), f.path) != foreignNames.end()) {
            EXPECT_EQ(l.entries.size(), f.entries.size());
            continue;
        }
        ExpectListsManifest(f, l, {});
        // A file spanning cabinets is listed once.
        EXPECT_EQ(l.entries.size(), f.entries.size());
        EXPECT_EQ(l.totalFiles, static_cast<std::int32_t>(f.entries.size()));
        // A set can be complete only if the walk asked for a further cabinet.
        if (!f.firstVolume.empty()) {
            EXPECT_FALSE(l.volumesAsked.empty());
        }
    }
}

// The method belongs to the folder, not the file, so each file must be matched to its own folder
// rather than to the first one.
TEST(ListCab, MixedFoldersGiveEachFileItsMethod) {
    const std::string path = testsupport::CorpusDir() + "/cab/libmspack-mszip_lzx_qtm.cab";
    Listing l = List(path);
    ASSERT_EQ(l.entries.size(), 3u);
    std::map<std::string, std::string> methods;
    // A missing name would read back as an empty string from the map, which fails the comparisons
    // below without a crash.
    for (const Listed &e : l.entries) methods[e.name] = e.method;
    EXPECT_EQ(methods["mszip.txt"], "MsZIP");
    EXPECT_EQ(methods["lzx.txt"], "Lzx");
    EXPECT_EQ(methods["qtm.txt"], "Quantum");
}

TEST(ListCab, GcabArchiveMatchesGcabListing) {
    TempDir t;
    // Both gcab runs use the same time zone, so the stored time is not shifted between writing and
    // listing. The dates are then compared with what gcab prints, not with the argument given to
    // touch.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) +
                               " && mkdir sub && seq 1 3000 > big.txt && printf 'nested' > sub/n.txt"
                               " && touch -d '2001-02-03 04:05:06' big.txt sub/n.txt"
                               " && TZ=UTC0 gcab -c -z t.cab big.txt sub/n.txt"),
              0);
    std::string out;
    ASSERT_EQ(testsupport::Run("TZ=UTC0 gcab -l " + ShellQuote(t.file("t.cab")), &out), 0);
    std::istringstream in(out);
    std::string name, date, time, attr;
    std::uint32_t size = 0;
    Listing l = List(t.file("t.cab"));
    EXPECT_TRUE(l.ok);
    std::size_t n = 0;
    // Splitting at white space works because neither of the two names contains any.
    while (in >> name >> size >> date >> time >> attr) {
        SCOPED_TRACE(name);
        const Listed *e = l.Find(Slashes(name));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->unpacked, size);
        // A cabinet records no packed size per file, since files are compressed together in
        // folders; the listing gives the unpacked size in its place.
        EXPECT_EQ(e->packed, size);
        // gcab prints the attributes in hexadecimal.
        EXPECT_EQ(e->externalAttr, std::stoul(attr, nullptr, 16));
        EXPECT_EQ(e->method, "MsZIP");
        int y, mo, d, h, mi, s;
        ASSERT_EQ(std::sscanf((date + " " + time).c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
        EXPECT_TRUE(SameSecond(e->date, EncodeDateTime(y, mo, d, h, mi, s)));
        ++n;
    }
    // Without this, output that the loop cannot parse would end it at once and the test would pass
    // unchecked.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(l.entries.size(), n);
}

TEST(ListCab, SetsThatLoopEndTheWalk) {
    TempDir t;
    // a.cab names b.cab, which names a.cab again: each is listed once.
    testsupport::WriteBytes(t.file("a.cab"), MakeCab({{"one.txt", 10}}, {1}, "b.cab"));
    testsupport::WriteBytes(t.file("b.cab"), MakeCab({{"two.txt", 20}}, {1}, "a.cab"));
    // This cabinet names itself in different case, so the loop has to end there too.
    testsupport::WriteBytes(t.file("self.cab"), MakeCab({{"me.txt", 5}}, {1}, "SELF.CAB"));
    Listing l = List(t.file("a.cab"));
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"one.txt", "two.txt"}));
    // The one request is for b.cab; the way back to a.cab is recognised before anything is asked.
    EXPECT_EQ(l.volumesAsked.size(), 1u);
    EXPECT_EQ(l.totalUnpacked, 30);
    Listing self = List(t.file("self.cab"));
    EXPECT_EQ(self.Names(), std::vector<std::string>{"me.txt"});
    // A refused next cabinet ends the walk after what was listed.
    Listing refused = List(t.file("a.cab"), {.answerVolumes = false});
    EXPECT_EQ(refused.Names(), std::vector<std::string>{"one.txt"});
    EXPECT_TRUE(refused.totalsFired);
}

TEST(ListCab, FileContinuedFromThePreviousCabinetIsListedOnce) {
    TempDir t;
    // big.bin is marked in the first cabinet as continuing in the next, and in the second as
    // continued from the previous. The walk meets two records for it and has to drop the second.
    testsupport::WriteBytes(t.file("p1.cab"),
                            MakeCab({{"a.txt", 10}, {"big.bin", 900, 0xFFFE}}, {1}, "p2.cab"));
    testsupport::WriteBytes(t.file("p2.cab"), MakeCab({{"big.bin", 900, 0xFFFD}, {"z.txt", 3}}));
    Listing l = List(t.file("p1.cab"));
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"a.txt", "big.bin", "z.txt"}));
    // Listed from the second cabinet alone, the continued file shows there.
    Listing second = List(t.file("p2.cab"));
    EXPECT_EQ(second.Names(), (std::vector<std::string>{"big.bin", "z.txt"}));
}

TEST(ListCab, DirectoriesAndUtf8Names) {
    TempDir t;
    // Attribute 0x10 marks a directory. 0xA0 is the archive bit 0x20 plus 0x80, which says that
    // the name is UTF-8 and must not be converted from a code page.
    testsupport::WriteBytes(
        t.file("d.cab"),
        MakeCab({{"dir", 0, 0, 0x10}, {"dir\\caf\xC3\xA9.txt", 4, 0, 0xA0}, {"x.txt", 1}}));
    Listing plain = List(t.file("d.cab"));
    EXPECT_EQ(plain.Names(), (std::vector<std::string>{"dir/caf\xC3\xA9.txt", "x.txt"}));
    EXPECT_EQ(plain.totalFiles, 2);
    // Exact equality is possible because DOS times count in steps of two seconds and 6 is even.
    EXPECT_EQ(plain.entries[0].date, EncodeDateTime(2001, 2, 3, 4, 5, 6));
    Listing dirs = List(t.file("d.cab"), {.showDirs = true});
    EXPECT_EQ(dirs.entries.size(), 3u);
    EXPECT_EQ(dirs.totalFiles, 2);   // a shown directory is not counted
}

TEST(ListCab, HostileHeaders) {
    // damage edits a good two-file cabinet in place; listed and errors are what must come out of
    // it.
    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint8_t> &)> damage;
        std::size_t listed;
        std::vector<std::int32_t> errors;
    };
    // Header offsets used here: first file record at 16, folder count at 26, file count at 28,
    // flags at 30. Flag 4 announces a reserve whose length is read at 36, where the first folder
    // otherwise starts. Dropping the last byte removes the NUL of b.txt, so a.txt is still listed.
    const std::vector<Case> cases = {
        {"file offset past the end", [](auto &b) { b[16] = 0xFF; b[17] = 0xFF; b[18] = 0x7F; }, 0, {25236}},
        {"no folder", [](auto &b) { b[26] = 0; }, 0, {25236}},
        {"header reserve past the end",
         [](auto &b) { b[30] |= 4; b[36] = 0xFF; b[37] = 0xFF; }, 0, {25236}},
        {"name without its NUL", [](auto &b) { b.pop_back(); }, 1, {25236}},
        // The walk stops where no whole CFFILE is left: a short listing.
        {"more files than there are", [](auto &b) { b[28] = 0xFF; }, 2, {}},
        {"wrong signature: no cabinet at all", [](auto &b) { b[0] = 'X'; }, 0, {25327}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> b = MakeCab({{"a.txt", 1}, {"b.txt", 2}});
        c.damage(b);
        TempDir t;
        testsupport::WriteBytes(t.file("h.cab"), b);
        Listing l = List(t.file("h.cab"));
        EXPECT_EQ(l.entries.size(), c.listed);
        EXPECT_EQ(l.errors, c.errors);
        // The totals must arrive exactly when the listing reports success; a file that is not
        // recognised as a cabinet gets neither.
        EXPECT_EQ(l.totalsFired, l.ok);
    }
}

TEST(ListCab, TruncatedCorpusCopiesListOnlyWhatIsThere) {
    TempDir t;
    for (const char *name : {"cab/libarchive-cab_2.cab", "cab/cabextract-dir.cab"}) {
        const std::string src = testsupport::CorpusDir() + "/" + name;
        const std::size_t size = testsupport::ReadBytes(src).size();
        // The uncut listing is the reference: the entries of a cut copy must be its first ones, in
        // the same order.
        const std::vector<std::string> full = List(src).Names();
        for (std::size_t n = 20; n < size; n += 7) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
            WriteTruncated(src, t.file("cut.cab"), n);
            Listing l = List(t.file("cut.cab"));
            // A cut may leave too little for the file to be taken as a cabinet.
            if (l.type != atCab) continue;
            // Has to stop the test on failure, since the loop below indexes full by the cut copy's
            // entry count.
            ASSERT_LE(l.entries.size(), full.size());
            for (std::size_t i = 0; i < l.entries.size(); ++i) EXPECT_EQ(l.entries[i].name, full[i]);
        }
    }
}
