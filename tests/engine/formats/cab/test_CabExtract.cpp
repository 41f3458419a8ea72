// TUnCab through cabinet.so: every cabinet of the corpus (MSZIP, LZX,
// Quantum, sets, cabinets inside other files) and what gcab makes extract
// byte for byte; damaged cabinets are reported, never passed as clean; sets
// that loop end with an error; hostile names and next-cabinet paths stay
// where they belong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/cab/duvUnCab.h"
#include "engine/formats/cab/test_CabBuild.h"
#include "platform/win32/Win32Files.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

// What one run left behind. The files are keyed by size and CRC-32, so they can be matched with a
// manifest even where a name cannot be compared, and a multimap keeps files with equal contents
// apart.
struct Extraction {
    std::vector<int> errors;
    std::vector<bool> passes;
    std::vector<std::string> volumes;
    std::multimap<std::pair<std::uint64_t, std::uint32_t>, std::string> written;   // (size, crc32) -> path
};

// Extracts every entry; OnNextVolume goes to `volume` (default: take the
// offered file when it exists).
Extraction ExtractAll(const std::string &archive, const TempDir &out,
                      std::function<void(std::string &, bool &)> volume = nullptr) {
    TUnCab comp;
    Recorder rec(comp);
    Extraction x;
    // The offered name is recorded before the callback can change it, so volumes shows what the
    // extractor proposed and not what the test answered. The callback finds cancel already set to
    // the default and may turn it either way.
    comp.OnNextVolume = [&](TObject *, std::string &name, const std::string &, bool exists, bool &cancel) {
        x.volumes.push_back(name);
        cancel = !exists;
        if (volume) volume(name, cancel);
    };
    comp.SetArchiveFile(win32::ToInsidePath(archive));
    comp.SetExtractDir(out.inside());
    comp.FileSpec.Add("*.*");
    comp.ConfirmOverwrites = false;
    // A raised error is added to the reported ones, so tests look for its code in one place. This
    // has to happen before the errors are copied into the result.
    try {
        comp.Extract();
    } catch (const E_RAISE &e) {
        rec.errors.push_back(e.Code());   // a file detection did not take for a cabinet
    }
    x.errors = rec.errors;

    x.passes = rec.passes;
    for (const std::string &p : Tree(out.path())) {
        // Tree also lists folders, which have no contents to compare. Links are not followed, so a
        // link is left out even when it points at a regular file.
        if (!fs::is_regular_file(fs::symlink_status(out.file(p)))) continue;
        const auto b = ReadBytes(out.file(p));
        x.written.emplace(std::make_pair(b.size(), Crc32(std::string(b.begin(), b.end()))), p);
    }
    return x;
}

bool Has(const std::vector<int> &v, int code) { return std::find(v.begin(), v.end(), code) != v.end(); }

} // namespace

TEST(CabCorpus, EverySampleExtractsAsTheManifestSaysAndDamageIsReported) {
    int checked = 0, damaged = 0;
    for (const CorpusFile &f : CorpusFilesOf("cab")) {
        // The later cabinets of a set hold the rest of files begun earlier, so the set is run
        // once, from its first cabinet.
        if (!f.firstVolume.empty() && f.firstVolume != f.path) continue;   // extracted from the first
        SCOPED_TRACE(f.path);
        TempDir out;
        Extraction x;
        // ExtractAll turns E_RAISE into an error code, so this catches exceptions of other types.
        ASSERT_NO_THROW(x = ExtractAll(f.AbsolutePath(), out));
        if (f.expected == "damaged") {
            ++damaged;
            EXPECT_FALSE(x.errors.empty()) << "a damaged cabinet passed as clean";
            // As many passes as files on disk: a failed entry must not leave its file behind, and
            // a passed one must have written it.
            EXPECT_EQ(std::count(x.passes.begin(), x.passes.end(), true), static_cast<long>(x.written.size()));
            continue;
        }
        if (f.expected == "valid") {
            EXPECT_TRUE(x.errors.empty());
        }
        for (const CorpusEntry &e : f.entries) {
            // Without a CRC in the manifest there is nothing to match the contents against.
            if (e.isDir || !e.crc) continue;
            SCOPED_TRACE(e.name);
            const auto it = x.written.find({e.size, *e.crc});
            // A sample that is neither valid nor damaged may lack entries, but only if the run
            // reported an error; in a valid one a missing entry fails the test.
            if (f.expected != "valid" && it == x.written.end()) {
                EXPECT_FALSE(x.errors.empty());
                continue;
            }
            ASSERT_NE(it, x.written.end()) << "not extracted byte for byte";
            // The manifest writes bytes that are no UTF-8 as "\x82": those names are compared by contents only.
            if (e.name.find("\\x") == std::string::npos &&
                std::all_of(e.name.begin(), e.name.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
                EXPECT_EQ(it->second, e.name);
            }
            // A file that was matched is used up, so two entries with the same contents need two
            // extracted files.
            x.written.erase(it);
            ++checked;
        }
        if (!f.firstVolume.empty()) {
            EXPECT_FALSE(x.volumes.empty());
        }
    }
    // Guards against a corpus that is missing or barely read, for which the loop would succeed
    // without checking anything.
    EXPECT_GT(checked, 50);
    EXPECT_EQ(damaged, 3);
}

TEST(CabGcab, StoredAndMsZipCabinetsExtractByteForByteWithTheirDates) {
    // Without a flag gcab stores the files; with -z it compresses them with MSZIP.
    for (const std::string flag : {"", "-z"}) {
        SCOPED_TRACE("gcab -c " + flag);
        TempDir src, out;
        // The 200000 random bytes need seven blocks of 32 KB, so a file is also read across block
        // borders. The seconds are even because cabinet times count in steps of two: 06:07:08
        // comes back unchanged, 06:07:07 would not.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) +
                      " && mkdir -p sub/deeper && head -c 200000 /dev/urandom > rand.bin && seq 1 40000 > sub/seq.txt"
                      " && : > empty && printf 'x' > sub/deeper/one"
                      " && touch -d '2003-04-05 06:07:08' rand.bin sub/seq.txt empty sub/deeper/one"
                      " && TZ=UTC0 gcab -c " + flag + " t.cab rand.bin sub/seq.txt empty sub/deeper/one"),
                  0);
        const Extraction x = ExtractAll(src.file("t.cab"), out);
        EXPECT_TRUE(x.errors.empty());
        // One passed verdict for each of the four files, the empty one included.
        EXPECT_EQ(x.passes, std::vector<bool>(4, true));
        for (const char *name : {"rand.bin", "sub/seq.txt", "empty", "sub/deeper/one"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ReadBytes(out.file(name)), ReadBytes(src.file(name)));
            EXPECT_EQ(MTime(out.file(name)), MTime(src.file(name)));
        }
    }
}

TEST(CabSets, TheNextCabinetInAnotherFolderIsFoundThroughOnNextVolume) {
    const std::string set = CorpusDir() + "/cab/cabextract-split";
    TempDir a, b, out, whole;
    fs::copy_file(set + "/split-1.cab", a.file("split-1.cab"));
    for (const char *n : {"split-2.cab", "split-3.cab", "split-4.cab", "split-5.cab"})
        fs::copy_file(set + "/" + n, b.file(n));
    // Extracted where the cabinets lie together, this run gives the contents that the split-up set
    // must match.
    const Extraction ref = ExtractAll(set + "/split-1.cab", whole);
    ASSERT_TRUE(ref.errors.empty());
    // An offered file that exists is taken as it is. Otherwise cancel arrives as true, and both
    // the name and cancel have to be changed for the run to go on. The name is lowered because the
    // copies have lower-case names, whatever case the cabinet uses.
    const Extraction x = ExtractAll(a.file("split-1.cab"), out, [&](std::string &name, bool &cancel) {
        if (!cancel) return;
        name = b.inside(LowerCase(ExtractFileName(name)));   // the user points at the other folder
        cancel = false;
    });
    EXPECT_TRUE(x.errors.empty());
    // Counted separately, since the sets compared below would hide a file that was extracted twice
    // or whose twin is missing.
    EXPECT_EQ(x.written.size(), 6u);
    std::set<std::pair<std::uint64_t, std::uint32_t>> got, want;
    for (const auto &w : x.written) got.insert(w.first);
    for (const auto &w : ref.written) want.insert(w.first);
    EXPECT_EQ(got, want);
}

TEST(CabSets, ARefusedNextCabinetLeavesNoPartFileBehind) {
    const std::string set = CorpusDir() + "/cab/cabextract-split";
    TempDir a, out;
    fs::copy_file(set + "/split-1.cab", a.file("split-1.cab"));
    const Extraction x = ExtractAll(a.file("split-1.cab"), out, [](std::string &, bool &cancel) { cancel = true; });
    EXPECT_FALSE(x.volumes.empty());
    // What was written passed; the file that runs into split-2 is not there at all.
    EXPECT_EQ(std::count(x.passes.begin(), x.passes.end(), true), static_cast<long>(x.written.size()));
    // The full set gives six files, so fewer shows that the refusal really cut the run short.
    EXPECT_LT(x.written.size(), 6u);
}

TEST(CabSets, ASetThatNamesACabinetAlreadyReadEndsWithAnError) {
    TempDir t, out;
    // The cabinets name each other, the second with "A.CAB" for a.cab, so the loop has to be
    // recognised regardless of case.
    WriteBytes(t.file("a.cab"), cabtest::StoredCab({{"one.txt", "first"}}, "b.cab"));
    WriteBytes(t.file("b.cab"), cabtest::StoredCab({{"two.txt", "second"}}, "A.CAB"));
    const Extraction x = ExtractAll(t.file("a.cab"), out);
    // Just b.cab was asked for: the repeated name is refused before OnNextVolume is called again.
    // The files of both cabinets are still extracted.
    EXPECT_EQ(x.volumes.size(), 1u);
    EXPECT_TRUE(Has(x.errors, E_BADFILEHEADER));
    EXPECT_EQ(Tree(out.path()), (std::set<std::string>{"one.txt", "two.txt"}));
}

TEST(CabSets, TheNextCabinetIsAFileOfTheSetsFolderNeverAPath) {
    TempDir t, out;
    fs::create_directories(t.file("set"));
    fs::create_directories(t.file("other"));
    // Both folders hold a b.cab with different contents, so the extracted names tell which one was
    // opened.
    WriteBytes(t.file("set/a.cab"), cabtest::StoredCab({{"one.txt", "first"}}, "../other/b.cab"));
    WriteBytes(t.file("other/b.cab"), cabtest::StoredCab({{"evil.txt", "outside"}}));
    WriteBytes(t.file("set/b.cab"), cabtest::StoredCab({{"two.txt", "inside"}}));
    const Extraction x = ExtractAll(t.file("set/a.cab"), out);
    ASSERT_EQ(x.volumes.size(), 1u);
    // Of "../other/b.cab" only the last part is kept and joined to the folder of the current
    // cabinet.
    EXPECT_EQ(x.volumes[0], t.inside("set\\b.cab"));
    EXPECT_EQ(Tree(out.path()), (std::set<std::string>{"one.txt", "two.txt"}));
}

TEST(CabNames, HostileNamesStayInsideTheDestination) {
    TempDir t, out;
    // One name climbs out of the folder, one is absolute and one is ordinary. The last must still
    // be extracted, with its backslash made into a folder, so a refused name does not end the run.
    WriteBytes(t.file("h.cab"), cabtest::StoredCab({{"..\\..\\up.txt", "a"}, {"\\abs.txt", "b"}, {"ok\\in.txt", "c"}}));
    const Extraction x = ExtractAll(t.file("h.cab"), out);
    for (const std::string &p : Tree(t.path())) EXPECT_EQ(p.find("up.txt"), std::string::npos) << p;
    EXPECT_TRUE(fs::exists(out.file("ok/in.txt")));
    EXPECT_TRUE(Has(x.errors, E_INVALIDNAME));
}

TEST(CabDamage, ACorruptBlockFailsItsEntryAndRemovesTheFile) {
    TempDir src, out;
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && seq 1 20000 > a.txt && gcab -c -z t.cab a.txt"), 0);
    std::vector<std::uint8_t> b = ReadBytes(src.file("t.cab"));
    ASSERT_GT(b.size(), 200u);
    // The first data block's deflate stream, just after its "CK" mark.
    std::size_t ck = 36;
    while (ck + 1 < b.size() && !(b[ck] == 'C' && b[ck + 1] == 'K')) ++ck;
    // Also catches a mark that was not found, since ck then stands on the last byte.
    ASSERT_LT(ck + 60, b.size());
    // XOR with a value other than zero changes each of the 58 bytes. The mark itself stays whole,
    // so the failure has to come from decoding the data.
    for (std::size_t i = ck + 2; i < ck + 60; ++i) b[i] ^= 0x5A;
    WriteBytes(src.file("bad.cab"), b);
    const Extraction x = ExtractAll(src.file("bad.cab"), out);
    EXPECT_TRUE(Has(x.errors, E_BADFILEHEADER));
    EXPECT_EQ(x.passes, std::vector<bool>{false});
    EXPECT_TRUE(x.written.empty());
}

TEST(CabDamage, AFileThatIsNoCabinetIsReportedNotPassed) {
    TempDir t, out;
    WriteText(t.file("not.cab"), std::string(100, 'x'));
    // Set up by hand because ExtractAll has no way to force the type, which has to be done after
    // SetArchiveFile and before Extract.
    TUnCab comp;
    Recorder rec(comp);
    comp.SetArchiveFile(t.inside("not.cab"));
    comp.ForceArcType(atCab, 0);   // as if detection had taken it for one
    comp.SetExtractDir(out.inside());
    comp.FileSpec.Add("*.*");
    comp.Extract();
    EXPECT_EQ(rec.errors, std::vector<int>{E_BADFILEHEADER});
    // No entry was reached, so there is no verdict, not even a failed one.
    EXPECT_TRUE(rec.passes.empty());
}

TEST(CabLibrary, AMissingLibraryIsAnErrorNamingIt) {
    TempDir t;
    // The program is copied alone into an empty folder, with no cabinet.so next to it.
    fs::copy_file(BinDir() + "/kvarn-cli", t.file("kvarn-cli"));
    WriteBytes(t.file("a.cab"), cabtest::StoredCab({{"one.txt", "first"}}));
    std::string out;
    // Error output is joined in, so the message is found on whichever stream it is written.
    EXPECT_NE(testsupport::Run("cd " + ShellQuote(t.path()) + " && ./kvarn-cli extract -d x a.cab 2>&1", &out), 0);
    EXPECT_NE(out.find("cabinet.so"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(t.file("x/one.txt")));
}
