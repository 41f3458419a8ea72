// Listing of LHA/LZH archives: the corpus (levels 0 to 3, self-extractors,
// damaged files), archives jlha makes at levels 0, 1 and 2 checked against
// lhasa's listing, and hand-built headers (a level-2 header of 256 bytes or
// more, hostile sizes and extended-header chains).
#include "test_list_recorder.h"

#include <sstream>

using namespace listtest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// Names compare without a Unix symlink's "|target" tail, and without regard
// to case: lhasa writes the upper-case names of MS-DOS archives in lower case.
std::string CutLink(const std::string &n) {
    std::string s = n.substr(0, n.find('|'));
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

struct LhasaEntry {
    std::uint32_t packed, unpacked, crc;
    std::string method, name;
};

// `lhasa v`: permissions, packed, size, ratio, method, crc, date, name.
std::vector<LhasaEntry> LhasaListing(const std::string &archive) {
    std::string out;
    EXPECT_EQ(testsupport::Run("TZ=UTC0 lhasa v " + ShellQuote(archive), &out), 0);
    std::vector<LhasaEntry> r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("[", 0) != 0) continue;
        std::istringstream f(line);
        std::string perm, ratio, crc, mon, day, year;
        LhasaEntry e{};
        f >> perm >> e.packed >> e.unpacked >> ratio >> e.method >> crc >> mon >> day >> year;
        std::getline(f, e.name);
        e.name = e.name.substr(1);
        e.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
        r.push_back(e);
    }
    return r;
}

// A level-2 header: fixed part, a name extension, a directory extension.
std::vector<std::uint8_t> Level2(const std::string &dir, const std::string &name,
                                 std::uint32_t packed, char method = '0') {
    std::vector<std::uint8_t> ext;
    auto addExt = [&](std::uint8_t type, const std::string &data) {
        Put16(ext, static_cast<std::uint16_t>(data.size() + 3));   // this one's size, in front
        Put8(ext, type);
        PutText(ext, data);
    };
    addExt(1, name);
    if (!dir.empty()) addExt(2, dir);
    Put16(ext, 0);
    // The size of the first extension is the fixed part's last field (at 24).
    const std::uint16_t total = static_cast<std::uint16_t>(24 + ext.size());
    std::vector<std::uint8_t> b;
    Put16(b, total);
    PutText(b, std::string("-lh") + method + "-");
    Put32(b, packed);
    Put32(b, packed);
    Put32(b, 981173106);   // Unix time: 2001-02-03 04:05:06 UTC
    Put8(b, 0x20);
    Put8(b, 2);
    Put16(b, 0xBEEF);      // CRC-16
    Put8(b, 'U');
    b.insert(b.end(), ext.begin(), ext.end());
    PutText(b, std::string(packed, 'd'));
    return b;
}

} // namespace

TEST(ListLha, CorpusListsManifestEntries) {
    // Left out, with the reason:
    const std::map<std::string, std::string> notListed = {
        // PMarc headers ("-pm0-") are not detected as LHA.
        {"lha/lhasa-pmarc124-pm0.pma", "PMarc"},
        {"lha/lhasa-pmarc124-pm1.pma", "PMarc"},
        {"lha/lhasa-pmarc2-pm2.pma", "PMarc"},
        {"lha/lhasa-pmarc2-sfx.com", "PMarc"},
        // An Amiga hunk executable: hunk words sit between its entries, so the
        // walk lists the stub's own first entry and stops at the gap.
        {"lha/lhasa-lha_amiga_122-sfx.run", "Amiga hunks"},
    };
    // Names the tool rewrote: Shift-JIS names (converted here from the OEM code
    // page), and a name ending in a line feed that the tool turned into '_'.
    const std::vector<std::string> foreignNames = {"lha/libarchive-lha_filename_utf16.lzh",
                                                   "lha/lhasa-regression-badterm.lzh"};
    for (const auto &f : testsupport::CorpusFilesOf("lha")) {
        SCOPED_TRACE(f.path);
        Listing l = List(f.AbsolutePath(), {.showDirs = true});
        if (notListed.count(f.path)) continue;
        if (f.expected == "damaged") {
            ExpectEndsCleanly(l, f.entries.size());
            continue;
        }
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        if (std::find(foreignNames.begin(), foreignNames.end(), f.path) != foreignNames.end()) {
            EXPECT_GE(l.entries.size(), f.entries.size());   // directories shown too
            continue;
        }
        for (Listed &e : l.entries) e.name = CutLink(e.name);
        for (const auto &m : f.entries) {
            // A name stored twice (a symlink, then a file) is matched by its size too.
            const Listed *e = l.Find(CutLink(Slashes(m.name)));
            for (const Listed &x : l.entries)
                if (x.name == CutLink(Slashes(m.name)) && x.unpacked == m.size) e = &x;
            ASSERT_NE(e, nullptr) << m.name;
            EXPECT_EQ(e->unpacked, static_cast<std::uint32_t>(m.size)) << m.name;
            // LHA stores CRC-16: only the header values of the manifest are comparable.
            if (f.Unverified() && m.crc) {
                EXPECT_EQ(e->crc, *m.crc) << m.name;
            }
        }
    }
}

TEST(ListLha, JlhaLevelsMatchLhasa) {
    TempDir t;
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) +
                               " && mkdir -p sub && seq 1 3000 > big.txt && printf 'nested' > "
                               "sub/n.txt && touch -d '2001-02-03 04:05:06 UTC' big.txt sub/n.txt"),
              0);
    for (const char *level : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("level ") + level);
        const std::string archive = std::string("l") + level + ".lzh";
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) + " && TZ=UTC0 jlha a" + level +
                                   " " + archive + " big.txt sub/n.txt >/dev/null 2>&1"),
                  0);
        const std::vector<LhasaEntry> tool = LhasaListing(t.file(archive));
        ASSERT_EQ(tool.size(), 2u);
        Listing l = List(t.file(archive));
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        ASSERT_EQ(l.entries.size(), tool.size());
        for (const LhasaEntry &e : tool) {
            const Listed *got = l.Find(e.name);
            ASSERT_NE(got, nullptr) << e.name;
            EXPECT_EQ(got->unpacked, e.unpacked);
            EXPECT_EQ(got->crc, e.crc);
            EXPECT_EQ(got->methodCode, static_cast<std::uint16_t>(e.method[3]));
            EXPECT_TRUE(SameSecond(got->date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
            if (std::string(level) != "1") {   // level 1 counts its extensions as packed data
                EXPECT_EQ(got->packed, std::min(e.packed, e.unpacked));
            }
        }
        EXPECT_EQ(l.Get("big.txt").method, "Frozen-5");
    }
}

TEST(ListLha, Level2HeaderOf256BytesOrMore) {
    // A long directory makes the header 300+ bytes: its low byte alone would
    // put the next header in the middle of this one.
    const std::string dir = std::string(150, 'D') + "\xFF" + std::string(120, 'E') + "\xFF";
    std::vector<std::uint8_t> b = Level2(dir, "first.txt", 5);
    ASSERT_GE(b.size() - 5, 256u);
    std::vector<std::uint8_t> second = Level2("", "second.txt", 7);
    b.insert(b.end(), second.begin(), second.end());
    Put8(b, 0);
    TempDir t;
    testsupport::WriteBytes(t.file("a.lzh"), b);
    Listing l = List(t.file("a.lzh"));
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].name, std::string(150, 'D') + "/" + std::string(120, 'E') + "/first.txt");
    EXPECT_EQ(l.entries[0].crc, 0xBEEFu);
    EXPECT_TRUE(SameSecond(l.entries[0].date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
    EXPECT_EQ(l.entries[1].name, "second.txt");
    EXPECT_EQ(l.entries[1].unpacked, 7u);
    EXPECT_EQ(l.entries[1].offset, static_cast<std::int32_t>(b.size() - 1 - second.size()));
}

TEST(ListLha, HostileHeadersEndTheWalk) {
    const std::vector<std::uint8_t> good = Level2("", "good.txt", 4);
    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint8_t> &)> damage;   // applied to the second header
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"packed size past the end", [](auto &h) { h[7] = h[8] = h[9] = h[10] = 0x7F; }, 25236},
        {"header size past the end", [](auto &h) { h[0] = 0xF0; h[1] = 0xFF; }, 25236},
        {"header size below its fixed part", [](auto &h) { h[0] = 20; h[1] = 0; }, 25110},
        {"extension longer than the header", [](auto &h) { h[24] = 0xF0; h[25] = 0x00; }, 25110},
        {"extension size 1", [](auto &h) { h[24] = 1; h[25] = 0; }, 25110},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> second = Level2("", "bad.txt", 4);
        c.damage(second);
        std::vector<std::uint8_t> b = good;
        b.insert(b.end(), second.begin(), second.end());
        Put8(b, 0);
        TempDir t;
        testsupport::WriteBytes(t.file("a.lzh"), b);
        Listing l = List(t.file("a.lzh"));
        ASSERT_GE(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, "good.txt");
        EXPECT_EQ(l.errors, std::vector<std::int32_t>{c.code});
        EXPECT_TRUE(l.totalsFired);
    }
}

TEST(ListLha, TruncatedCorpusCopiesListOnlyWhatIsThere) {
    TempDir t;
    for (const char *name : {"lha/libarchive-lha_header1.lzh", "lha/libarchive-lha_header2.lzh",
                             "lha/libarchive-lha_header3.lzh", "lha/lhasa-explzh_723-h2_subdir.lzh"}) {
        const std::string src = testsupport::CorpusDir() + "/" + name;
        const std::size_t size = testsupport::ReadBytes(src).size();
        const std::vector<std::string> full = List(src, {.showDirs = true}).Names();
        ASSERT_FALSE(full.empty()) << name;
        for (std::size_t n = 21; n < size; n += 13) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
            WriteTruncated(src, t.file("cut.lzh"), n);
            Listing l = List(t.file("cut.lzh"), {.showDirs = true});
            if (l.type == atUnknown || l.type == atFileOpenErr) continue;
            EXPECT_TRUE(l.totalsFired);
            ASSERT_LE(l.entries.size(), full.size());
            for (std::size_t i = 0; i < l.entries.size(); ++i) EXPECT_EQ(l.entries[i].name, full[i]);
        }
    }
}
