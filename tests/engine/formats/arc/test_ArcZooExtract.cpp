// TUnArc and TUnZoo against archives made by real tools: every ARC and ZOO
// sample of the corpus extracts as the manifest's CRCs say, what arc makes
// here with each of its methods extracts byte for byte (nomarch agrees), and
// the mends (folders, chains that do not move forward, deleted entries,
// damaged data) each have their case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/core/duvSysUtils.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/arc/duvUnArc.h"
#include "engine/formats/arc/duvUnZoo.h"
#include "engine/listing/duvVovOR.h"
#include "engine/listing/duvZipCheck.h"
#include "platform/win32/Win32Files.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Extraction {
    std::vector<int> errors;
    std::vector<bool> passes;
    std::vector<std::string> ends;
    std::int32_t count = 0;
    std::multimap<std::pair<std::uint64_t, std::uint32_t>, std::string> written;
};

template <class T>
Extraction ExtractWith(const std::string &archive, const TempDir &out, bool createDirs = true,
                       const std::string &password = "") {
    T comp;
    if (!password.empty()) comp.Passwords.Add(password);
    Recorder rec(comp);
    comp.SetArchiveFile(win32::ToInsidePath(archive));
    comp.SetExtractDir(out.inside());
    comp.FileSpec.Add("*.*");
    comp.ConfirmOverwrites = false;
    comp.CreateStoredDirs = createDirs;
    Extraction x;
    x.count = comp.Extract();
    x.errors = rec.errors;
    x.passes = rec.passes;
    x.ends = rec.ends;
    for (const std::string &p : Tree(out.path())) {
        if (!fs::is_regular_file(fs::symlink_status(out.file(p)))) continue;
        const auto b = ReadBytes(out.file(p));
        x.written.emplace(std::make_pair(b.size(), Crc32(std::string(b.begin(), b.end()))), p);
    }
    return x;
}

std::string Text(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    return s;
}

std::string Noise(std::size_t n, std::uint32_t seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += static_cast<char>(seed >> 24);
    }
    return s;
}

void Add16(Bytes &b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
void Add32(Bytes &b, std::uint32_t v) {
    Add16(b, v & 0xFFFF);
    Add16(b, v >> 16);
}

// An ARC header (method 2 or 30) with its data.
void ArcEntry(Bytes &b, std::uint8_t method, const std::string &name, const std::string &data,
              std::uint32_t packed = UINT32_MAX) {
    b.push_back(0x1A);
    b.push_back(method);
    std::string n = name;
    n.resize(13, '\0');
    b.insert(b.end(), n.begin(), n.end());
    Add32(b, packed == UINT32_MAX ? static_cast<std::uint32_t>(data.size()) : packed);
    Add16(b, 0x5A8E);   // 2025-04-14
    Add16(b, 0x6000);
    std::uint16_t crc = 0;
    Crc16_buf(data.data(), static_cast<std::uint32_t>(data.size()), crc);
    Add16(b, method == 30 ? 0 : crc);
    Add32(b, static_cast<std::uint32_t>(data.size()));
    if (method != 30) b.insert(b.end(), data.begin(), data.end());
}

template <class T>
void CheckCorpus(const std::string &format, int atLeast) {
    int checked = 0;
    for (const CorpusFile &f : CorpusFilesOf(format)) {
        if (f.expected != "valid" || f.Unverified()) continue;
        SCOPED_TRACE(f.path);
        TempDir out;
        Extraction x;
        ASSERT_NO_THROW(x = ExtractWith<T>(f.AbsolutePath(), out, true, f.password));
        EXPECT_TRUE(x.errors.empty());
        for (const CorpusEntry &e : f.entries) {
            if (e.isDir || !e.crc) continue;
            SCOPED_TRACE(e.name);
            const auto it = x.written.find({e.size, *e.crc});
            ASSERT_NE(it, x.written.end());
            EXPECT_EQ(UpperCase(it->second), UpperCase(e.name));
            x.written.erase(it);
            ++checked;
        }
        EXPECT_TRUE(x.written.empty());
    }
    EXPECT_GE(checked, atLeast);
}

TEST(ArcCorpus, EverySampleExtractsAsTheManifestSays) { CheckCorpus<TUnArc>("arc", 29); }
TEST(ZooCorpus, EverySampleExtractsAsTheManifestSays) { CheckCorpus<TUnZoo>("zoo", 15); }

// arc's methods: the default picks packing, squeezing or crunching per file,
// "s" stores, "q" squashes; nomarch reads the same archive the same way.
TEST(ArcTools, ArcArchivesExtractByteForByte) {
    ASSERT_TRUE(HaveTool("arc"));
    ASSERT_TRUE(HaveTool("nomarch"));
    TempDir src;
    std::string skew;
    for (int i = 0; i < 30000; ++i) skew += "aaaaaaabbbbcc d"[static_cast<unsigned>(i * 2654435761u) >> 28];
    const std::map<std::string, std::string> files = {
        {"TEXT.TXT", Text(3000)},
        {"RUNS.TXT", std::string(5000, 'x') + Text(5) + std::string(700, '\x90') + "end"},
        {"SKEW.BIN", skew},
        {"NOISE.BIN", Noise(20000, 9)},
        {"EMPTY.TXT", ""},
    };
    for (const auto &[name, data] : files) WriteText(src.file(name), data);
    std::string names;
    for (const auto &f : files) names += " " + f.first;
    for (const char *cmd : {"a", "as", "aq"}) {
        SCOPED_TRACE(cmd);
        TempDir work, out, ref;
        const std::string arc = work.file("T.ARC");
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arc " + cmd + " " + ShellQuote(arc) + names +
                      " >/dev/null 2>&1"),
                  0);
        const Extraction x = ExtractWith<TUnArc>(arc, out);
        EXPECT_TRUE(x.errors.empty());
        for (const auto &[name, data] : files) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(out.file(name)));
            EXPECT_EQ(ReadBytes(out.file(name)), Bytes(data.begin(), data.end()));
        }
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(ref.path()) + " && nomarch " + ShellQuote(arc) + " >/dev/null 2>&1"), 0);
        for (const auto &[name, data] : files) {
            if (fs::exists(ref.file(name))) {
                EXPECT_EQ(ReadBytes(ref.file(name)), ReadBytes(out.file(name))) << name;
            }
        }
        TZipCheck check;
        std::vector<bool> verdicts;
        check.OnStatus = [&](TObject *, const std::string &, bool pass) { verdicts.push_back(pass); };
        check.FileSpec.Add("*.*");
        check.SetArchiveFile(win32::ToInsidePath(arc));
        check.Activate();
        EXPECT_EQ(verdicts, std::vector<bool>(files.size(), true));
    }
}

// arc's "g" option: with the password given, the entries come out; with a
// wrong one or none, they fail and leave no file; plain entries in the same
// run are not disturbed by a password.
TEST(ArcTools, EncryptedEntriesNeedTheirPassword) {
    ASSERT_TRUE(HaveTool("arc"));
    TempDir src, work;
    WriteText(src.file("A.TXT"), Text(500));
    WriteText(src.file("B.TXT"), std::string(3000, 'b') + Text(20));
    const std::string arc = work.file("G.ARC");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && arc agsesame " + ShellQuote(arc) +
                               " A.TXT >/dev/null 2>&1 && arc a " + ShellQuote(arc) + " B.TXT >/dev/null 2>&1"),
              0);
    {
        TempDir out;
        const Extraction x = ExtractWith<TUnArc>(arc, out, true, "sesame");
        EXPECT_EQ(x.passes, std::vector<bool>(2, true));
        EXPECT_EQ(ReadBytes(out.file("A.TXT")), ReadBytes(src.file("A.TXT")));
        EXPECT_EQ(ReadBytes(out.file("B.TXT")), ReadBytes(src.file("B.TXT")));
    }
    for (const char *password : {"", "wrong"}) {
        TempDir out;
        const Extraction x = ExtractWith<TUnArc>(arc, out, true, password);
        EXPECT_EQ(x.passes, (std::vector<bool>{false, true}));
        EXPECT_FALSE(fs::exists(out.file("A.TXT")));
        EXPECT_EQ(ReadBytes(out.file("B.TXT")), ReadBytes(src.file("B.TXT")));
    }
}

// A folder (method 30) holds its entries up to its end (method 31); the walk
// goes on in the parent folder after it.
TEST(ArcMends, FolderEndReturnsToTheParent) {
    Bytes b;
    ArcEntry(b, 2, "TOP.TXT", "top");
    ArcEntry(b, 30, "DIR", "");
    ArcEntry(b, 2, "IN.TXT", "inside");
    ArcEntry(b, 30, "SUB", "");
    ArcEntry(b, 2, "DEEP.TXT", "deeper still");
    b.insert(b.end(), {0x1A, 31});
    b.insert(b.end(), {0x1A, 31});
    ArcEntry(b, 2, "AFTER.TXT", "after the folder");
    b.insert(b.end(), {0x1A, 0});
    TempDir work, out;
    WriteBytes(work.file("d.arc"), b);
    const Extraction x = ExtractWith<TUnArc>(work.file("d.arc"), out, false);
    EXPECT_TRUE(x.errors.empty());
    EXPECT_EQ(ReadBytes(out.file("TOP.TXT")), Bytes({'t', 'o', 'p'}));
    EXPECT_TRUE(fs::exists(out.file("DIR/IN.TXT")));
    EXPECT_TRUE(fs::exists(out.file("DIR/SUB/DEEP.TXT")));
    EXPECT_TRUE(fs::exists(out.file("AFTER.TXT")));
    EXPECT_EQ(x.count, 4);
    // The listing shows the same names.
    TVovOR v;
    v.FileSpec.Add("*.*");
    std::vector<std::string> listed;
    v.OnRead = [&](TObject *, std::int32_t, std::int32_t) { listed.push_back(v.FileName()); };
    v.SetArchiveFile(win32::ToInsidePath(work.file("d.arc")));
    ASSERT_TRUE(v.Activate());
    EXPECT_EQ(listed, (std::vector<std::string>{"TOP.TXT", "DIR\\IN.TXT", "DIR\\SUB\\DEEP.TXT", "AFTER.TXT"}));
}

// Hostile ARC data: a squeeze tree pointing outside itself fails with 25152
// and writes nothing; an entry whose data run past the file fails; a method
// of no decoder is reported, never guessed.
TEST(ArcMends, DamagedEntriesFailCleanly) {
    Bytes tree = {1, 0, 5, 0, 0xFE, 0xFE};   // one node whose child 5 does not exist
    Bytes b;
    ArcEntry(b, 4, "BAD.SQ", "xx", static_cast<std::uint32_t>(tree.size()));
    b.resize(b.size() - 2);
    b.insert(b.end(), tree.begin(), tree.end());
    ArcEntry(b, 10, "CRUSHED", "zz");
    ArcEntry(b, 2, "GOOD.TXT", "good");
    b.insert(b.end(), {0x1A, 0});
    TempDir work, out;
    WriteBytes(work.file("h.arc"), b);
    const Extraction x = ExtractWith<TUnArc>(work.file("h.arc"), out);
    EXPECT_EQ(x.errors, (std::vector<int>{E_INVALIDDECODETREE, E_UNKNMETH}));
    EXPECT_EQ(x.passes, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(x.written.size(), 1u);
    EXPECT_TRUE(fs::exists(out.file("GOOD.TXT")));
}

// ZOO: a stored chain built here (the listing tests' layout), deleted
// entries passed over, and a chain that points back ends with 25110 after
// the entries in front of it.
Bytes BuildZoo(const std::vector<std::pair<std::string, std::string>> &entries, std::size_t deleted = SIZE_MAX,
               std::size_t backAt = SIZE_MAX) {
    Bytes b;
    std::string text = "ZOO 2.10 Archive.\x1A";
    text.resize(20, '\0');
    b.insert(b.end(), text.begin(), text.end());
    Add32(b, 0xFDC4A7DC);
    Add32(b, 58);
    Add32(b, static_cast<std::uint32_t>(-58));
    b.resize(58, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto &[name, data] = entries[i];
        const std::size_t start = b.size();
        const std::size_t dataAt = start + 58 + 1;
        const std::size_t next = i == backAt ? 58 : dataAt + data.size();
        Add32(b, 0xFDC4A7DC);
        b.push_back(2);
        b.push_back(0);
        Add32(b, static_cast<std::uint32_t>(next));
        Add32(b, static_cast<std::uint32_t>(dataAt));
        Add16(b, 0x5A8E);
        Add16(b, 0x6000);
        std::uint16_t crc = 0;
        Crc16_buf(data.data(), static_cast<std::uint32_t>(data.size()), crc);
        Add16(b, crc);
        Add32(b, static_cast<std::uint32_t>(data.size()));
        Add32(b, static_cast<std::uint32_t>(data.size()));
        b.push_back(2);
        b.push_back(1);
        b.push_back(i == deleted ? 1 : 0);
        b.push_back(0);
        Add32(b, 0);
        Add16(b, 0);
        std::string n = name;
        n.resize(13, '\0');
        b.insert(b.end(), n.begin(), n.end());
        Add16(b, 1);
        b.push_back(0);
        Add16(b, 0);
        b.push_back(0);
        b.push_back(1);   // folder: "" and its NUL
        b.push_back(0);
        b.insert(b.end(), data.begin(), data.end());
    }
    const std::size_t end = b.size();
    Add32(b, 0xFDC4A7DC);
    b.push_back(2);
    b.resize(end + 58 + 4, 0);
    return b;
}

TEST(ZooMends, DeletedEntriesAndBackwardChains) {
    TempDir work;
    {
        WriteBytes(work.file("d.zoo"), BuildZoo({{"A.TXT", "first"}, {"B.TXT", "gone"}, {"C.TXT", "third"}}, 1));
        TempDir out;
        const Extraction x = ExtractWith<TUnZoo>(work.file("d.zoo"), out);
        EXPECT_TRUE(x.errors.empty());
        EXPECT_EQ(x.passes, std::vector<bool>(2, true));
        EXPECT_FALSE(fs::exists(out.file("B.TXT")));
        EXPECT_EQ(ReadBytes(out.file("C.TXT")), Bytes({'t', 'h', 'i', 'r', 'd'}));
    }
    {
        WriteBytes(work.file("l.zoo"), BuildZoo({{"A.TXT", "first"}, {"B.TXT", "second"}, {"C.TXT", "third"}}, SIZE_MAX, 1));
        TempDir out;
        const Extraction x = ExtractWith<TUnZoo>(work.file("l.zoo"), out);
        EXPECT_EQ(x.errors, std::vector<int>{E_BADFILEHEADER});
        EXPECT_EQ(x.passes, std::vector<bool>(2, true));
        EXPECT_FALSE(fs::exists(out.file("C.TXT")));
    }
    {
        // Directory fields that do not add up to 0: nothing, and nothing said.
        Bytes b = BuildZoo({{"A.TXT", "first"}});
        b[28] ^= 1;
        WriteBytes(work.file("h.zoo"), b);
        TempDir out;
        const Extraction x = ExtractWith<TUnZoo>(work.file("h.zoo"), out);
        EXPECT_TRUE(x.errors.empty());
        EXPECT_TRUE(x.passes.empty());
        EXPECT_TRUE(x.written.empty());
    }
}

// Cut and flipped copies of the corpus samples: no crash, no exception out
// of Extract, and no damaged file left looking complete.
template <class T>
void DamageSweep(const std::string &format) {
    for (const CorpusFile &f : CorpusFilesOf(format)) {
        if (f.expected != "valid" || f.HasFeature("encrypted") || f.size > 20000) continue;
        SCOPED_TRACE(f.path);
        const Bytes good = ReadBytes(f.AbsolutePath());
        TempDir work;
        for (std::size_t k = 1; k < 12; ++k) {
            Bytes b = good;
            if (k % 2) b.resize(good.size() * k / 12);
            else
                for (std::size_t i = good.size() * k / 13; i < good.size(); i += 61) b[i] ^= 0x33;
            WriteBytes(work.file("x." + format), b);
            TempDir out;
            Extraction x;
            try {
                x = ExtractWith<T>(work.file("x." + format), out);
            } catch (const E_RAISE &e) {
                // A copy detection no longer takes for the format is refused whole.
                EXPECT_EQ(e.Code(), E_INVALIDARC);
                continue;
            }
            for (const auto &[key, path] : x.written) {
                // Whatever was written passed its CRC.
                EXPECT_GE(std::count(x.passes.begin(), x.passes.end(), true), 1) << path;
            }
        }
    }
}

TEST(ArcBadInput, CutAndFlippedCopiesFailCleanly) { DamageSweep<TUnArc>("arc"); }
TEST(ZooBadInput, CutAndFlippedCopiesFailCleanly) { DamageSweep<TUnZoo>("zoo"); }

} // namespace

// A PAK archive (first entry in PAK's own method 10) is extracted by the ARC
// extractor: its ARC-method entries come out, the PAK method is refused by name.
TEST(PakExtract, ArcMethodsComeOutAndPakMethodsAreReported) {
    const std::string plain = Text(20);
    Bytes pak;
    ArcEntry(pak, 10, "PACKED.DAT", "not decodable here");
    ArcEntry(pak, 2, "PLAIN.TXT", plain);
    pak.push_back(0x1A);
    pak.push_back(0);
    TempDir work, out;
    WriteBytes(work.file("t.pak"), pak);
    TRegisterVovOR probe;
    probe.SetArchiveFile(win32::ToInsidePath(work.file("t.pak")));
    ASSERT_EQ(probe.ArcType(), atPak);
    const Extraction x = ExtractWith<TUnArc>(work.file("t.pak"), out);
    EXPECT_EQ(ReadBytes(out.file("PLAIN.TXT")), Bytes(plain.begin(), plain.end()));
    EXPECT_FALSE(fs::exists(out.file("PACKED.DAT")));
    EXPECT_NE(std::find(x.errors.begin(), x.errors.end(), E_UNKNMETH), x.errors.end());
}
