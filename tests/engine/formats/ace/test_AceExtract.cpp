// TUnAce through unace.so: every ACE sample of the corpus extracts with the
// reference CRCs (no peer tool here reads ACE), volume sets ask for their next
// volume, encrypted entries are reported one by one, a missing library is
// reported alone, a failed entry leaves an existing file as it was, and
// hostile names stay inside the destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/core/Err_msgs.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/ace/duvAceHeaders.h"
#include "engine/formats/ace/duvUnAce.h"
#include "engine/listing/duvZipCheck.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// (size, CRC-32) of the files the samples hold: the sidecars' reference files
// and the text file whose only reference is its header CRC.
const std::pair<std::uint64_t, std::uint32_t> kExe{45056, 0xcfb109c8}, kJpg{40372, 0x088814e3},
    kTxt{15498, 0x9bd160fa};

// Snapshot of one extraction: what the recorder heard and what is on disk afterwards. `written`
// holds (size, CRC-32) pairs in a multiset, so order does not matter but two equal files still
// count twice. It carries no names; paths, folders included, are in `tree`.
struct Extraction {
    std::vector<int> errors;
    std::vector<std::string> errorFiles;
    std::vector<bool> passes;
    std::int32_t count = 0;
    std::multiset<std::pair<std::uint64_t, std::uint32_t>> written;
    std::set<std::string> tree;
};

// Sets up the component the same way for each test that goes through it. A test that needs another
// setting or handler has to assign it after this call, as the refused-volume test does, or it is
// overwritten here.
void Configure(TUnAce &comp, const std::string &archive, const TempDir &out) {
    comp.SetArchiveFile(win32::ToInsidePath(archive));
    comp.SetExtractDir(out.inside());
    comp.FileSpec.Add("*.*");
    // With no question asked, an existing file is kept in AceExisting because the entry failed,
    // not because overwriting was declined.
    comp.ConfirmOverwrites = false;
    comp.CreateStoredDirs = true;
    // Leaves the proposed volume name alone and goes on just when that volume exists, so a
    // complete set runs through by itself and a missing volume ends the request with a cancel.
    comp.OnNextVolume = [](TObject *, std::string &, const std::string &, bool exists, bool &cancel) {
        cancel = !exists;
    };
}

// Call this after Extract and while `out` still exists: the recorder's lists and FileCount are
// copied as they stand, and the files are read back from disk.
Extraction Collect(TUnAce &comp, Recorder &rec, const TempDir &out) {
    // Positional initialisation, so the values must follow the field order of Extraction; the
    // empty braces are `written`, filled by the loop below.
    Extraction x{rec.errors, rec.errorFiles, rec.passes, comp.FileCount, {}, Tree(out.path())};
    for (const std::string &p : x.tree) {
        // The tree lists folders too ("exe" beside "exe/test.exe"), and those have no bytes to
        // checksum.
        if (!fs::is_regular_file(out.file(p))) continue;
        const auto b = ReadBytes(out.file(p));
        x.written.emplace(b.size(), Crc32(std::string(b.begin(), b.end())));
    }
    return x;
}

// Runs a whole extraction with a fresh component. Both the plain and the self-extracting type are
// accepted, so a test that cares which one was detected must probe for itself.
Extraction ExtractAll(const std::string &archive, const TempDir &out) {
    TUnAce comp;
    Recorder rec(comp);
    Configure(comp, archive, out);
    EXPECT_TRUE(comp.ArcType() == atAce || comp.ArcType() == atAceExe) << archive;
    comp.Extract();
    return Collect(comp, rec, out);
}

TEST(AceCorpus, EverySampleExtractsWithTheReferenceCrcs) {
    const std::map<std::string, std::multiset<std::pair<std::uint64_t, std::uint32_t>>> samples = {
        {"ace/sharpcompress-Ace.store.ace", {kExe, kJpg, kTxt}},
        {"ace/sharpcompress-Ace.method1.ace", {kExe, kJpg, kTxt}},
        {"ace/sharpcompress-Ace.method1-solid.ace", {kExe, kJpg, kTxt}},
        {"ace/sharpcompress-Ace.method2.ace", {kExe, kJpg, kTxt}},
        {"ace/sharpcompress-Ace.method2-solid.ace", {kExe, kJpg, kTxt}},
        {"ace/sharpcompress-Ace.store.split/Ace.store.split.ace", {kExe, kJpg, kTxt}},
        {"ace/patool-t.ace", {{2, Crc32("42")}}},
    };
    // Each sample gets its own destination, so files left by one cannot satisfy the check of the
    // next.
    for (const auto &[path, files] : samples) {
        SCOPED_TRACE(path);
        TempDir out;
        const Extraction x = ExtractAll(CorpusDir() + "/" + path, out);
        EXPECT_TRUE(x.errors.empty());
        EXPECT_EQ(x.written, files);
        // One verdict per file and all of them true: three files need exactly {true, true, true},
        // so an extra or missing verdict fails as well.
        EXPECT_EQ(x.passes, std::vector<bool>(files.size(), true));
        EXPECT_EQ(x.count, static_cast<std::int32_t>(files.size()));
    }
    // The multiset above cannot show where a file landed, so one sample is extracted again to
    // check its stored folder and its bytes.
    TempDir out;
    ExtractAll(CorpusDir() + "/ace/patool-t.ace", out);
    EXPECT_EQ(ReadBytes(out.file("t/t.txt")), Bytes({'4', '2'}));
}

TEST(AceCorpus, ASelfExtractorsStubIsSteppedOver) {
    TempDir dir, out;
    // The stub is "MZ" followed by 0x90 up to 4096 bytes. The archive therefore starts at offset
    // 4096, and its main header has to be searched for instead of being read at 0.
    Bytes sfx = {'M', 'Z'};
    sfx.resize(4096, 0x90);
    const Bytes arc = ReadBytes(CorpusDir() + "/ace/sharpcompress-Ace.method1.ace");
    sfx.insert(sfx.end(), arc.begin(), arc.end());
    WriteBytes(dir.file("setup.exe"), sfx);
    TUnAce probe;
    probe.SetArchiveFile(dir.inside("setup.exe"));
    EXPECT_EQ(probe.ArcType(), atAceExe);
    const Extraction x = ExtractAll(dir.file("setup.exe"), out);
    EXPECT_EQ(x.written, (std::multiset<std::pair<std::uint64_t, std::uint32_t>>{kExe, kJpg, kTxt}));
    EXPECT_TRUE(x.errors.empty());
}

TEST(AceCorpus, TheTesterChecksEveryEntryAndWritesNothing) {
    TZipCheck check;
    check.SetArchiveFile(win32::ToInsidePath(CorpusDir() + "/ace/sharpcompress-Ace.method2-solid.ace"));
    check.FileSpec.Add("*.*");
    std::vector<std::pair<std::string, bool>> status;
    check.OnStatus = [&](TObject *, const std::string &fn, bool pass) { status.emplace_back(fn, pass); };
    check.Activate();
    // Comparing the whole list checks names, verdicts and archive order at once. Names are
    // reported with backslashes, unlike the forward slashes of Tree.
    EXPECT_EQ(status, (std::vector<std::pair<std::string, bool>>{
                          {"exe\\test.exe", true}, {"jpg\\test.jpg", true}, {"Tect.txt.txt", true}}));
}

TEST(AceCorpus, ExtractsIntoAMemoryStreamWithADirectory) {
    TUnAce comp;
    Recorder rec(comp);
    comp.SetArchiveFile(win32::ToInsidePath(CorpusDir() + "/ace/sharpcompress-Ace.method1-solid.ace"));
    comp.FileSpec.Add("*.*");
    TDecompMemoryStream mem;
    EXPECT_EQ(comp.ExtractToMemoryStream(&mem), 3);
    // An ASSERT, because the loop below indexes entries 0 to 2 and must not run on a shorter
    // directory.
    ASSERT_EQ(mem.Count(), 3u);
    const std::pair<std::uint64_t, std::uint32_t> expected[] = {kExe, kJpg, kTxt};
    for (std::size_t i = 0; i < 3; ++i) {
        // All entries share one buffer; the directory's offset and size cut each one out of it.
        const auto *p = mem.Memory() + mem.GetFileOffset(i);
        EXPECT_EQ(mem.GetFileSize(i), expected[i].first);
        EXPECT_EQ(Crc32(std::string(reinterpret_cast<const char *>(p), mem.GetFileSize(i))), expected[i].second);
    }
    EXPECT_EQ(mem.GetFileName(1), "jpg\\test.jpg");
    EXPECT_TRUE(rec.errors.empty());
}

TEST(AceCorpus, EncryptedEntriesAreReportedOneByOne) {
    TempDir out;
    const Extraction x = ExtractAll(CorpusDir() + "/ace/sharpcompress-Ace.encrypted.ace", out);
    // Three copies of the same code, one per entry: the first refusal must not end the run, and
    // nothing else may be reported.
    EXPECT_EQ(x.errors, std::vector<int>(3, E_PASSWORD));
    EXPECT_EQ(x.errorFiles, (std::vector<std::string>{"exe\\test.exe", "jpg\\test.jpg", "Tect.txt"}));
    EXPECT_TRUE(x.written.empty());
    EXPECT_EQ(x.count, 0);
}

TEST(AceVolumes, ARefusedVolumeBreaksOnlyTheFileThatNeedsIt) {
    TempDir out;
    TUnAce comp;
    Recorder rec(comp);
    Configure(comp, CorpusDir() + "/ace/sharpcompress-Ace.store.split/Ace.store.split.ace", out);
    int asked = 0;
    // Replaces the handler from Configure and cancels although the next volume is there. Being
    // asked once shows that the refusal is not followed by a second request.
    comp.OnNextVolume = [&](TObject *, std::string &, const std::string &, bool, bool &cancel) {
        ++asked;
        cancel = true;
    };
    comp.Extract();
    const Extraction x = Collect(comp, rec, out);
    EXPECT_EQ(asked, 1);
    // The exe is complete before the break and passes, the next entry fails, and the third never
    // gets a verdict, which is why there are two values and not three.
    EXPECT_EQ(x.passes, (std::vector<bool>{true, false}));
    EXPECT_NE(std::find(x.errors.begin(), x.errors.end(), E_BROKENCHAIN), x.errors.end());
    EXPECT_EQ(x.written, (std::multiset<std::pair<std::uint64_t, std::uint32_t>>{kExe}));
}

TEST(AceLibrary, AMissingLibraryIsReportedAndNothingElseHappens) {
    TempDir out;
    TUnAce comp;
    Recorder rec(comp);
    Configure(comp, CorpusDir() + "/ace/sharpcompress-Ace.store.ace", out);
    // Has to be set before Extract, and must be a name that no machine running the tests can
    // resolve.
    comp.SetLibraryName("kvarn-no-such-ace.dll");
    EXPECT_EQ(comp.Extract(), 0);
    EXPECT_EQ(rec.errors, std::vector<int>{E_ACEDLL});
    EXPECT_TRUE(rec.passes.empty());
    EXPECT_TRUE(Tree(out.path()).empty());
}

TEST(AceLibrary, ErrorsOfTheLibraryMapToTheEngines) {
    // Several library codes may share one engine code (128 and 132 both give E_INVALIDARC). The
    // last two rows fix the fallback: 0 and a code with no mapping, such as 77, both give 0.
    const std::pair<int, int> table[] = {{1, E_MEMERR}, {3, E_FILENOTFOUND}, {4, E_DISKFULL}, {5, E_FOPEN},
                                         {6, E_FREAD}, {7, E_WRITEERROR}, {9, E_CRCERROR}, {128, E_INVALIDARC},
                                         {131, E_INVALIDPASSWORD}, {132, E_INVALIDARC}, {133, E_PASSWORD},
                                         {134, E_BADFILEHEADER}, {135, E_BROKENCHAIN}, {255, E_USERCANCEL},
                                         {0, 0}, {77, 0}};
    for (const auto &[code, engine] : table) EXPECT_EQ(TUnAce::OutProcessFileError(code), engine) << code;
}

// --- archives built here ------------------------------------------------------------

void Le(Bytes &b, std::uint64_t v, int n) {
    // Low byte first: 0x2A4320A3 in 4 bytes becomes A3 20 43 2A, the same run that appears in the
    // worked example's headers. `n` may be at most 8, since a larger shift would exceed the 64-bit
    // value.
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Frames a header as checksum, size, type, flags and body. Checksum and size both start counting
// at the type byte and leave out their own four bytes: the main header's 23-byte body gives a size
// of 26 (0x1A) and 30 bytes in all.
Bytes Block(std::uint8_t type, std::uint16_t flags, const Bytes &body) {
    Bytes h{type};
    Le(h, flags, 2);
    h.insert(h.end(), body.begin(), body.end());
    Bytes b;
    // Two bytes are stored, so just the low half of the CRC-32 is kept.
    Le(b, AceCrc32(h.data(), h.size()) & 0xFFFF, 2);
    Le(b, h.size(), 2);
    b.insert(b.end(), h.begin(), h.end());
    return b;
}

Bytes MainHeader() {
    Bytes body{'*', '*', 'A', 'C', 'E', '*', '*', 20, 20, 2, 0};
    Le(body, 0x2A4320A3, 4);
    Le(body, 0, 8);
    return Block(0, 0, body);
}

// A stored file and its data.
Bytes StoredFile(const std::string &name, const std::string &data) {
    Bytes body;
    // Packed size first, then original size; they are equal because the data are stored. In the
    // worked example abc.txt has 24 and 12 here.
    Le(body, data.size(), 4);
    Le(body, data.size(), 4);
    Le(body, 0x2A4320A3, 4);
    Le(body, 0x20, 4);
    Le(body, AceCrc32(data.data(), data.size()), 4);
    // Six zero bytes, as hello.txt has in the worked example; abc.txt, which is compressed, starts
    // this run with 1.
    Le(body, 0, 6);
    Le(body, name.size(), 2);
    body.insert(body.end(), name.begin(), name.end());
    Bytes b = Block(1, 1, body);
    // The data follow the framed block and are outside its size and checksum; a reader finds their
    // end through the body's first field.
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A block of type 2 that is followed by data, like a file block. The 5 at the start of its body
// must match the five zero bytes appended at the end, or the next header would be looked for in
// the wrong place.
Bytes RecoveryRecord() {
    Bytes body;
    Le(body, 5, 4);
    for (char c : std::string("**ACE**")) body.push_back(static_cast<std::uint8_t>(c));
    Le(body, 0, 14);
    Bytes b = Block(2, 1, body);
    Le(b, 0, 5);
    return b;
}

TEST(AceBuilt, HostileNamesStayInsideTheDestination) {
    TempDir dir, out;
    Bytes a = MainHeader();
    // Both separators are tried. "sub/../../up.txt" enters one folder and leaves two, so it ends
    // above the destination and is refused; "\rooted.txt" merely loses its leading backslash and
    // is still written.
    for (const Bytes &f : {StoredFile("..\\evil.txt", "bad"), StoredFile("\\rooted.txt", "ok1"),
                           StoredFile("sub/../../up.txt", "bad"), StoredFile("plain.txt", "ok2")})
        a.insert(a.end(), f.begin(), f.end());
    WriteBytes(dir.file("names.ace"), a);
    const Extraction x = ExtractAll(dir.file("names.ace"), out);
    EXPECT_EQ(x.tree, (std::set<std::string>{"rooted.txt", "plain.txt"}));
    EXPECT_EQ(std::count(x.errors.begin(), x.errors.end(), E_INVALIDNAME), 2);
    EXPECT_EQ(Tree(dir.path()), std::set<std::string>{"names.ace"});
}

TEST(AceBuilt, RecoveryRecordsAreSteppedOverWhenCountingAndExtracting) {
    TempDir dir, out;
    Bytes a = MainHeader();
    // The record sits between the files, so two.txt is reached only if the record's header and
    // data are both skipped by the right length.
    for (const Bytes &f : {StoredFile("one.txt", "1"), RecoveryRecord(), StoredFile("two.txt", "22")})
        a.insert(a.end(), f.begin(), f.end());
    WriteBytes(dir.file("rr.ace"), a);
    const Extraction x = ExtractAll(dir.file("rr.ace"), out);
    EXPECT_EQ(x.tree, (std::set<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(x.count, 2);
    EXPECT_TRUE(x.errors.empty());
}

TEST(AceBuilt, TheFormatsWorkedExampleExtracts) {
    // Two files, one stored and one of method 1, as the format's description gives them.
    const Bytes a = {
        0xe8, 0xab, 0x1a, 0x00, 0x00, 0x00, 0x00, 0x2a, 0x2a, 0x41, 0x43, 0x45, 0x2a, 0x2a, 0x0a, 0x14, 0x02, 0x00,
        0xa3, 0x20, 0x43, 0x2a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde, 0xfe, 0x28, 0x00, 0x01, 0x01,
        0x00, 0x06, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0xa3, 0x20, 0x43, 0x2a, 0x20, 0x00, 0x00, 0x00, 0xdf,
        0xcf, 0xc5, 0xc9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x2e, 0x74,
        0x78, 0x74, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x0a, 0x61, 0xa3, 0x26, 0x00, 0x01, 0x01, 0x00, 0x18, 0x00, 0x00,
        0x00, 0x0c, 0x00, 0x00, 0x00, 0xa3, 0x20, 0x43, 0x2a, 0x20, 0x00, 0x00, 0x00, 0xcb, 0xd5, 0x91, 0xa5, 0x01,
        0x03, 0x0a, 0x00, 0x00, 0x00, 0x07, 0x00, 0x61, 0x62, 0x63, 0x2e, 0x74, 0x78, 0x74, 0xaf, 0x24, 0x09, 0x83,
        0x04, 0xef, 0xfb, 0xbe, 0xfb, 0xbe, 0xef, 0x1b, 0x50, 0xf9, 0xbe, 0xef, 0x34, 0x4a, 0x12, 0x38, 0x00, 0x20,
        0x27, 0x00};
    // Guards the typed-in table: a dropped or doubled byte is reported here and not as a puzzling
    // extraction failure.
    ASSERT_EQ(a.size(), 146u);
    TempDir dir, out;
    WriteBytes(dir.file("example.ace"), a);
    const Extraction x = ExtractAll(dir.file("example.ace"), out);
    EXPECT_EQ(x.passes, (std::vector<bool>{true, true}));
    EXPECT_EQ(ReadBytes(out.file("hello.txt")), Bytes({'h', 'e', 'l', 'l', 'o', '\n'}));
    const std::string abc = "abcabcabcabc";
    EXPECT_EQ(ReadBytes(out.file("abc.txt")), Bytes(abc.begin(), abc.end()));
}

TEST(AceExisting, AFailedEntryLeavesTheExistingFileAsItWas) {
    // method 1, not solid: a byte changed inside test.exe's packed data.
    Bytes a = ReadBytes(CorpusDir() + "/ace/sharpcompress-Ace.method1.ace");
    // Reads from the bytes in memory and refuses anything past the end. Checking `at` first keeps
    // the subtraction from wrapping, and no sum is formed that could overflow: with 100 bytes, 4
    // bytes at 98 are refused because 4 > 2.
    const TAceReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        if (at > a.size() || n > a.size() - at) return false;
        std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t *>(buf));
        return true;
    };
    TAceMainInfo main;
    ASSERT_TRUE(FindAceMainHeader(readAt, a.size(), main));
    TAceBlockInfo b;
    // Walks the blocks until one does not read as arOk. The flipped bit lies in the middle of the
    // packed data, so the headers, and with them the walk, stay valid.
    for (std::uint64_t pos = main.Next; ReadAceBlock(readAt, pos, a.size(), b) == TAceRead::arOk; pos = b.Next)
        if (b.Name == "exe\\test.exe") a[b.DataOffset + b.DataSize / 2] ^= 0x40;
    TempDir dir, out;
    WriteBytes(dir.file("damaged.ace"), a);
    // The user's file is put exactly where the damaged entry would be extracted; its folder has to
    // exist before it can be written.
    fs::create_directories(out.file("exe"));
    WriteText(out.file("exe/test.exe"), "the user's own file");

    const Extraction x = ExtractAll(dir.file("damaged.ace"), out);
    // The entries after the damaged one still pass, since without solid packing they do not depend
    // on its data.
    EXPECT_EQ(x.passes, (std::vector<bool>{false, true, true}));
    const auto kept = ReadBytes(out.file("exe/test.exe"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own file");
    // The exact tree also proves that the failed entry left no partial or temporary file behind.
    EXPECT_EQ(x.tree, (std::set<std::string>{"exe", "exe/test.exe", "jpg", "jpg/test.jpg", "Tect.txt.txt"}));
}

TEST(AceHeaders, NextVolumeNames) {
    // An extension that is not "c" plus a number becomes c00, with the letter's case kept. A
    // number counts up, carrying from 09 to 10 and widening from 99 to 100. The last row has its
    // dot in the folder, so the name has no extension and c00 is appended.
    const std::pair<const char *, const char *> table[] = {
        {"a.ace", "a.c00"}, {"A.ACE", "A.C00"}, {"set.c00", "set.c01"}, {"set.C09", "set.C10"},
        {"set.c99", "set.c100"}, {"x.exe", "x.c00"}, {"dir.v\\name", "dir.v\\name.c00"}};
    for (const auto &[from, to] : table) EXPECT_EQ(AceNextVolumeName(from), to) << from;
}

} // namespace
