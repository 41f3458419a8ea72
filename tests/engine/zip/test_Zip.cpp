// The ZIP writer: archives it makes are accepted and extracted byte for byte
// by Info-ZIP, 7-Zip, Python and our reader; header fields of the special
// cases; updates keep the other entries' bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "engine/core/test_UnBase_Util.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvUnZIP.h"
#include "engine/zip/duvZip.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first: 50 4B gives 0x4B50. There is no bounds check, so p + 1 must lie
// inside the buffer.
std::uint16_t Get16(const Bytes &b, std::size_t p) { return static_cast<std::uint16_t>(b[p] | b[p + 1] << 8); }
// The high half is widened to unsigned before the shift; shifted as an int, a value of 0x8000 or
// more would reach the sign bit.
std::uint32_t Get32(const Bytes &b, std::size_t p) { return Get16(b, p) | std::uint32_t(Get16(b, p + 2)) << 16; }

// One entry as the central directory and its local header give it.
struct Parsed {
    std::uint16_t flags = 0, method = 0, internal = 0;
    // date holds the DOS time in its low half and the DOS date in its high half, as they stand
    // next to each other in the record.
    std::uint32_t crc = 0, packed = 0, unpacked = 0, external = 0, date = 0;
    std::string centralExtra, comment;
    Bytes local;   // local header, name, extra field and data
    std::uint16_t localNameLen = 0;
};

// Keyed by the name as stored, with forward slashes. A name stored twice would leave one element,
// so the size checks in the tests also reveal duplicates.
struct ParsedZip {
    std::map<std::string, Parsed> entries;
    std::string comment;
};

// A plain reading of a single-disk archive: the last end record, then every
// central record with the bytes of its local entry.
ParsedZip ParseZip(const Bytes &b) {
    ParsedZip z;
    // An end record without a comment is 22 bytes long, so the search starts there and walks
    // towards the front, past any archive comment. The buffer must hold at least 22 bytes, or the
    // subtraction wraps.
    std::size_t e = b.size() - 22;
    while (Get32(b, e) != 0x06054B50) {
        if (e == 0) throw std::runtime_error("no end record");
        --e;
    }
    const std::size_t n = Get16(b, e + 10);
    // The offset is used as it stands, counted from the first byte of the file. An archive with a
    // stub in front parses only if its offsets include the stub.
    std::size_t p = Get32(b, e + 16);
    z.comment.assign(b.begin() + e + 22, b.begin() + e + 22 + Get16(b, e + 20));
    for (std::size_t i = 0; i < n; ++i) {
        if (Get32(b, p) != 0x02014B50) throw std::runtime_error("bad central record");
        Parsed x;
        x.flags = Get16(b, p + 8);
        x.method = Get16(b, p + 10);
        x.date = Get32(b, p + 12);
        x.crc = Get32(b, p + 16);
        x.packed = Get32(b, p + 20);
        x.unpacked = Get32(b, p + 24);
        // Lengths of the name, the extra field and the comment, which follow the 46 fixed bytes in
        // this order.
        const std::size_t nl = Get16(b, p + 28), xl = Get16(b, p + 30), cl = Get16(b, p + 32);
        x.internal = Get16(b, p + 36);
        x.external = Get32(b, p + 38);
        const std::size_t lo = Get32(b, p + 42);
        const std::string name(b.begin() + p + 46, b.begin() + p + 46 + nl);
        x.centralExtra.assign(b.begin() + p + 46 + nl, b.begin() + p + 46 + nl + xl);
        x.comment.assign(b.begin() + p + 46 + nl + xl, b.begin() + p + 46 + nl + xl + cl);
        if (Get32(b, lo) != 0x04034B50) throw std::runtime_error("bad local header of " + name);
        x.localNameLen = Get16(b, lo + 26);
        // The packed size comes from the central record because a streamed entry has zeros in its
        // local header. A data descriptor behind the data is not part of the copy.
        const std::size_t len = 30 + x.localNameLen + Get16(b, lo + 28) + x.packed;
        x.local.assign(b.begin() + lo, b.begin() + lo + len);
        z.entries[name] = x;
        // The next record begins right after the three variable parts. A wrong length would land p
        // off a signature and make the next round throw.
        p += 46 + nl + xl + cl;
    }
    return z;
}

// Builds one source tree for the writer tests and offers the steps they share: packing it,
// locating the archive and comparing an extracted copy with the source.
class ZipWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(src_.file("f/sub"));
        // A folder without files, which is packed only when empty folders are asked for.
        fs::create_directories(src_.file("f/hollow"));
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of the text\n";
        WriteText(src_.file("f/text.txt"), text);
        Bytes bin(70000);
        std::uint32_t x = 12345;
        for (auto &c : bin) c = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        WriteBytes(src_.file("f/sub/random.bin"), bin);
        WriteText(src_.file("f/sub/empty"), "");
        // The extension is in capitals on purpose: the choice between storing and deflating must
        // not depend on case. tool.exe gets the same text, so only the name can make a difference.
        WriteText(src_.file("f/inner.ZIP"), text.substr(0, 5000));
        WriteText(src_.file("f/tool.exe"), text.substr(0, 5000));
        // The literal is split because a hex escape takes every hex digit that follows; unsplit,
        // \xBC would swallow the b and e of the name.
        WriteText(src_.file("f/sub/\xC3\xBC" "ber.txt"), "umlaut name");
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) +
                      " && find f -type f -exec touch -d '2021-03-04 05:06:08' {} +"),
                  0);
    }

    // The six files of SetUp, relative to f. A file added there must be added here too, since the
    // expected counts come from this list.
    static std::vector<std::string> Files() {
        return {"text.txt", "sub/random.bin", "sub/empty", "inner.ZIP", "tool.exe", "sub/\xC3\xBC" "ber.txt"};
    }

    // Packs the files matching spec below src (recursively) into out.zip.
    int Pack(TZip &z, const std::string &spec = "f\\*.*") {
        // The names are stored relative to the folder of the spec: f\*.* gives text.txt and
        // sub/empty, without the f. Calling this while out.zip exists updates that archive.
        z.SetArchiveFile(work_.inside("out.zip"));
        z.FileSpec.Add(src_.inside(spec));
        z.RecurseDirs = true;
        // Errors are kept as code, space, file name, and collect over several runs of a test
        // unless it clears them.
        z.OnError = [this](TObject *, const std::string &fn, const std::string &, const std::string &,
                           std::int32_t code) { errors_.push_back(std::to_string(code) + " " + fn); };
        // The result is the number of files packed, which a test can compare with Files().
        return z.Compress();
    }
    std::string Arc() const { return work_.file("out.zip"); }

    void ExpectSameFiles(const std::string &root) {
        for (const std::string &n : Files()) {
            // Content and modification time are both compared, so root has to be the folder that
            // corresponds to f.
            EXPECT_EQ(ReadBytes(root + "/" + n), ReadBytes(src_.file("f/" + n))) << n;
            EXPECT_EQ(MTime(root + "/" + n), MTime(src_.file("f/" + n))) << n;
        }
    }

    TempDir src_, work_;
    std::vector<std::string> errors_;
};

TEST_F(ZipWriterTest, OtherToolsAndOurReaderExtractWhatWeWrite) {
    ASSERT_TRUE(HaveTool("unzip"));
    ASSERT_TRUE(HaveTool("7zz"));
    struct Case {
        TCompressMethod method;
        const char *password;
    };
    for (const Case &c : {Case{cmDeflate, ""}, Case{cmStore, ""}, Case{cmDeflate, "s3cret"},
                          Case{cmStore, "s3cret"}}) {
        SCOPED_TRACE(std::string(c.method == cmStore ? "store" : "deflate") + " password '" + c.password + "'");
        // Without the removal the second round would update the archive of the first instead of
        // making its own, and the files would keep the method used before.
        fs::remove(Arc());
        errors_.clear();
        TZip z;
        z.SetCompressMethod(c.method);
        z.Password = c.password;
        ASSERT_EQ(Pack(z), static_cast<int>(Files().size()));
        EXPECT_TRUE(errors_.empty()) << errors_.front();
        // unzip takes the password as a separate argument, 7zz joined to its switch; without a
        // password both strings are empty.
        const std::string pw = *c.password ? std::string(" -P ") + c.password : "";
        const std::string pw7 = *c.password ? std::string(" -p") + c.password : "";
        EXPECT_EQ(testsupport::Run("unzip -tq" + pw + " " + ShellQuote(Arc()) + " >/dev/null"), 0);
        EXPECT_EQ(testsupport::Run("7zz t" + pw7 + " " + ShellQuote(Arc()) + " >/dev/null"), 0);
        if (!*c.password) {
            // testzip returns None when each entry is sound, and the comparison turns that into
            // exit code 0. The encrypted archives are left out because no password is given to
            // Python here.
            EXPECT_EQ(testsupport::Run("python3 -c 'import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                          ShellQuote(Arc())),
                      0);
        }

        TempDir byUnzip;
        // DOS dates carry no time zone and the writer stores them as UTC, so unzip must read them
        // as UTC or the times would be off by the local difference.
        ASSERT_EQ(testsupport::Run("TZ=UTC0 unzip -q" + pw + " " + ShellQuote(Arc()) + " -d " + ShellQuote(byUnzip.path())), 0);
        ExpectSameFiles(byUnzip.path());

        TempDir byUs;
        TUnZip u;
        Recorder rec(u);
        u.SetArchiveFile(win32::ToInsidePath(Arc()));
        u.SetExtractDir(byUs.inside());
        u.FileSpec.Add("*.*");
        if (*c.password) u.Passwords.Add(c.password);
        EXPECT_EQ(u.Extract(), static_cast<int>(Files().size()));
        EXPECT_TRUE(rec.errors.empty());
        ExpectSameFiles(byUs.path());
    }
}

TEST_F(ZipWriterTest, HeaderFieldsOfTheSpecialCases) {
    TZip z;
    z.Password = "pw";
    ASSERT_EQ(Pack(z), static_cast<int>(Files().size()));
    const ParsedZip p = ParseZip(ReadBytes(Arc()));
    ASSERT_EQ(p.entries.size(), Files().size());

    // An empty file carries nothing, not even the encryption header.
    const Parsed &empty = p.entries.at("sub/empty");
    EXPECT_EQ(empty.flags, 0);
    EXPECT_EQ(empty.method, 0);
    EXPECT_EQ(empty.crc, 0u);
    EXPECT_EQ(empty.packed, 0u);
    EXPECT_EQ(empty.unpacked, 0u);

    // Archives by extension (any case) are stored, .exe is not.
    EXPECT_EQ(p.entries.at("inner.ZIP").method, 0);
    EXPECT_EQ(p.entries.at("tool.exe").method, 8);
    // Stored data keep their 5000 bytes; the 12 more are the encryption header, which counts as
    // packed data.
    EXPECT_EQ(p.entries.at("inner.ZIP").packed, 5000u + 12);

    const Parsed &text = p.entries.at("text.txt");
    EXPECT_EQ(text.flags & 1, 1);
    EXPECT_EQ(text.internal, 1);   // text
    EXPECT_EQ(p.entries.at("sub/random.bin").internal, 0);
    const Bytes textBytes = ReadBytes(src_.file("f/text.txt"));
    EXPECT_EQ(text.crc, Crc32(std::string(textBytes.begin(), textBytes.end())));
    // The stored DOS value, taken as UTC, gives back the exact time. That works because the source
    // dates lie on even seconds.
    EXPECT_EQ(DosToUnixUtc(text.date), MTime(src_.file("f/text.txt")));
    // The encryption header decrypts to the CRC's high bytes.
    seed_keys("pw");
    std::uint8_t last = 0, before = 0;
    for (int i = 0; i < 12; ++i) {
        // After the loop, before holds byte 11 and last byte 12. For a CRC of 0x12345678 these are
        // 0x34 and 0x12.
        before = last;
        last = zdecode(text.local[30 + text.localNameLen + i]);
    }
    EXPECT_EQ(before, (text.crc >> 16) & 0xFF);
    EXPECT_EQ(last, text.crc >> 24);

    // Only the name outside ASCII is flagged as UTF-8; the name is stored as it is.
    EXPECT_EQ(p.entries.at("sub/\xC3\xBC" "ber.txt").flags & 0x800, 0x800);
    EXPECT_EQ(text.flags & 0x800, 0);
    for (const auto &[name, e] : p.entries) {
        // The flags sit 6 bytes into the local header. Readers that go by either record must see
        // the same encryption and UTF-8 bits.
        EXPECT_EQ(e.local[6] | e.local[7] << 8, e.flags) << name;   // local and central agree
        // 0x10 is the directory attribute, which no file may carry.
        EXPECT_EQ(e.external & 0x10, 0u) << name;
    }
}

TEST_F(ZipWriterTest, EmptyDirectoriesOnlyWhenAsked) {
    for (bool store : {false, true}) {
        SCOPED_TRACE(store);
        fs::remove(Arc());
        TZip z;
        z.StoreEmptySubDirs = store;
        // Set in both rounds, so that StoreEmptySubDirs alone decides whether hollow/ is stored.
        z.FileAttribute.SetDirectory(true);
        Pack(z);
        const ParsedZip p = ParseZip(ReadBytes(Arc()));
        EXPECT_EQ(p.entries.count("sub/"), 0u);   // has files
        ASSERT_EQ(p.entries.count("hollow/"), store ? 1u : 0u);
        if (store) {
            // Directory 0x10 plus archive 0x20.
            EXPECT_EQ(p.entries.at("hollow/").external, 0x30u);
            EXPECT_EQ(p.entries.at("hollow/").method, 0);
            EXPECT_EQ(testsupport::Run("unzip -tq " + ShellQuote(Arc()) + " >/dev/null"), 0);
        }
    }
}

// An archive of Info-ZIP (extra fields in local and central records) updated by us.
class ZipUpdateTest : public ZipWriterTest {
protected:
    // The base tree has to exist first. zip then runs inside f, so its names have the same form as
    // those Pack gives and an update finds its matches.
    void SetUp() override {
        ZipWriterTest::SetUp();
        ASSERT_TRUE(HaveTool("zip"));
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.file("f")) + " && zip -q -r " + ShellQuote(Arc()) + " ."), 0);
        before_ = ParseZip(ReadBytes(Arc()));
        // Six files and two folders. If this fails, the later size comparisons would rest on a
        // wrong starting point.
        ASSERT_EQ(before_.entries.size(), Files().size() + 2);   // with the folders sub/ and hollow/
    }

    // Every entry but `changed` keeps its local bytes and central extra field.
    void ExpectKept(const ParsedZip &after, const std::set<std::string> &changed) {
        for (const auto &[name, old] : before_.entries) {
            // Changed entries are skipped, not checked to be gone or new; the calling test does
            // that itself.
            if (changed.count(name)) continue;
            ASSERT_EQ(after.entries.count(name), 1u) << name;
            const Parsed &now = after.entries.at(name);
            // Covers the local header, name, extra field and data, so an entry that was packed
            // again would show even if its content were the same.
            EXPECT_EQ(now.local, old.local) << name;
            EXPECT_EQ(now.centralExtra, old.centralExtra) << name;
            // Makes sure the comparison above it means something: two empty extra fields would
            // also be equal.
            EXPECT_FALSE(old.centralExtra.empty()) << name;
        }
        // The kept bytes alone do not prove the new directory right, so two other tools read the
        // whole archive.
        EXPECT_EQ(testsupport::Run("unzip -tq " + ShellQuote(Arc()) + " >/dev/null"), 0);
        EXPECT_EQ(testsupport::Run("7zz t " + ShellQuote(Arc()) + " >/dev/null"), 0);
    }

    ParsedZip before_;
};

// The source tree is packed over the archive with one file changed and one added; the other files
// are offered for replacement and declined.
TEST_F(ZipUpdateTest, AddAndReplaceKeepTheOtherEntries) {
    WriteText(src_.file("f/text.txt"), "a new text");
    WriteText(src_.file("f/new.txt"), "brand new");
    TZip z;
    std::vector<std::string> asked;
    z.OnReplaceFile = [&](TObject *, const std::string &oldFN, const std::string &, TDateTime, TDateTime,
                          std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, bool &replace) {
        asked.push_back(oldFN);
        // Names reach the handler as they are in the archive, without the source folder.
        replace = oldFN == "text.txt";
    };
    Pack(z);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "text.txt"), 1);
    const ParsedZip after = ParseZip(ReadBytes(Arc()));
    // Replacing text.txt leaves the number of entries alone; only new.txt adds one.
    EXPECT_EQ(after.entries.size(), before_.entries.size() + 1);
    ExpectKept(after, {"text.txt"});
    TempDir out;
    ASSERT_EQ(testsupport::Run("unzip -q " + ShellQuote(Arc()) + " -d " + ShellQuote(out.path())), 0);
    EXPECT_EQ(ReadBytes(out.file("text.txt")), ReadBytes(src_.file("f/text.txt")));
    EXPECT_EQ(ReadBytes(out.file("new.txt")), ReadBytes(src_.file("f/new.txt")));
    EXPECT_EQ(ReadBytes(out.file("sub/\xC3\xBC" "ber.txt")), ReadBytes(src_.file("f/sub/\xC3\xBC" "ber.txt")));
}

TEST_F(ZipUpdateTest, DeleteDropsOnlyTheMatchingEntries) {
    TZip z;
    z.Switch = swDelete;
    z.SetArchiveFile(win32::ToInsidePath(Arc()));
    // One pattern and one exact name, each matching a single entry, so the result of 2 shows that
    // both were applied.
    z.FileSpec.Add("*.exe");
    z.FileSpec.Add("text.txt");
    EXPECT_EQ(z.Compress(), 2);
    const ParsedZip after = ParseZip(ReadBytes(Arc()));
    EXPECT_EQ(after.entries.count("tool.exe") + after.entries.count("text.txt"), 0u);
    EXPECT_EQ(after.entries.size(), before_.entries.size() - 2);
    ExpectKept(after, {"tool.exe", "text.txt"});

    // Deleting the rest leaves an empty, valid archive: the end record alone.
    TZip all;
    all.Switch = swDelete;
    all.SetArchiveFile(win32::ToInsidePath(Arc()));
    // *.* also matches names without a dot, such as sub/empty and the folder entries, so the count
    // equals everything that was left.
    all.FileSpec.Add("*.*");
    EXPECT_EQ(all.Compress(), static_cast<std::int32_t>(after.entries.size()));
    const Bytes empty = ReadBytes(Arc());
    // 22 bytes are an end record with no comment and no directory in front of it.
    ASSERT_EQ(empty.size(), 22u);
    EXPECT_EQ(Get32(empty, 0), 0x06054B50u);
    EXPECT_EQ(testsupport::Run("7zz t " + ShellQuote(Arc()) + " >/dev/null"), 0);
}

// OnRead reports the entries a run wrote once the archive is replaced, and
// lists the whole directory in swRead.
TEST_F(ZipUpdateTest, ReadReportsWrittenEntriesAndListsTheDirectory) {
    WriteText(src_.file("f/text.txt"), "changed text");
    TZip z;
    std::vector<std::string> reported;
    z.OnRead = [&](TObject *, std::int32_t, std::int32_t) {
        // ReadEntry is read inside the event, while it describes the entry being reported.
        reported.push_back(z.ReadEntry.FileName + " " + std::to_string(z.ReadEntry.UnpackedSize));
    };
    z.OnReplaceFile = [](TObject *, const std::string &, const std::string &, TDateTime, TDateTime,
                         std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, bool &r) { r = true; };
    z.SetArchiveFile(win32::ToInsidePath(Arc()));
    z.FileSpec.Add(src_.inside("f\\text.txt"));
    EXPECT_EQ(z.Compress(), 1);
    EXPECT_EQ(reported, (std::vector<std::string>{"text.txt 12"}));
    // The total covers the whole new archive and not just the entry written: 12 for the new text,
    // then random.bin, the empty file, the two files of 5000 and the 11 bytes of the umlaut file,
    // 80023 together.
    EXPECT_EQ(z.TotalUnpacked, 12 + 70000 + 0 + 5000 + 5000 + 11u);

    reported.clear();
    // The same component is used again. Its FileSpec still names text.txt alone, yet the listing
    // has each of the eight entries, folders included.
    z.Switch = swRead;
    z.Compress();
    ASSERT_EQ(reported.size(), before_.entries.size());
    // Listed names come with backslashes, although the archive stores forward slashes.
    EXPECT_NE(std::find(reported.begin(), reported.end(), "sub\\random.bin 70000"), reported.end());
}

// A file the 32-bit sizes cannot describe is refused by name; the archive
// stays as it was.
TEST_F(ZipUpdateTest, FileOf4GiBIsRefused) {
    const std::string big = src_.file("f/big.bin");
    WriteText(big, "");
    // The low 32 bits of this size are 10, so a size cut to 32 bits would pass for a tiny file
    // instead of being refused.
    fs::resize_file(fs::path(big), 0x100000000ull + 10);   // sparse: takes no disk space
    const Bytes before = ReadBytes(Arc());
    TZip z;
    z.SetArchiveFile(win32::ToInsidePath(Arc()));
    z.FileSpec.Add(win32::ToInsidePath(big));
    // Pack is not used here, as it would add the whole tree; the handler is therefore set by hand
    // in the same format.
    z.OnError = [this](TObject *, const std::string &fn, const std::string &, const std::string &,
                       std::int32_t code) { errors_.push_back(std::to_string(code) + " " + fn); };
    EXPECT_EQ(z.Compress(), 0);
    EXPECT_EQ(errors_, (std::vector<std::string>{"25265 " + win32::ToInsidePath(big)}));
    // Compares the bytes and not just the entries, so a rewrite with the same content but a
    // different layout would also be caught.
    EXPECT_EQ(ReadBytes(Arc()), before);
}

// Archives of other shapes keep their front bytes and data descriptors when a
// file is added; a kept entry renamed on the way keeps its data.
TEST_F(ZipWriterTest, UpdatesArchivesOfOtherShapes) {
    ASSERT_TRUE(HaveTool("zip"));
    struct Case {
        const char *what;
        const char *command;   // run in src/f; writes $A
        // Number of bytes in front of the first entry that must survive the update: 15 is the
        // length of the printf text, and 0 means there is no stub.
        std::size_t stub;
    };
    const Case cases[] = {
        {"stub + zip -A", "head -c 3000 /dev/zero > $A && zip -q -r ../t.zip sub && cat ../t.zip >> $A && "
                          "rm ../t.zip && zip -q -A $A", 3000},
        {"stub, offsets not moved", "printf 'stub text ahead' > $A && zip -q -r ../t.zip sub && "
                                    "cat ../t.zip >> $A && rm ../t.zip", 15},
        {"streamed (data descriptors)", "zip -q -r - sub | cat > $A", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Arc());
        std::string cmd = c.command;
        for (std::size_t at; (at = cmd.find("$A")) != std::string::npos;) cmd.replace(at, 2, ShellQuote(Arc()));
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.file("f")) + " && " + cmd), 0);
        const Bytes old = ReadBytes(Arc());
        TZip z;
        // Both the kept entry and the incoming file are called sub\random.bin. With one of them
        // renamed both stay in the archive, and as their data are equal, both names can be
        // compared with the same source file.
        z.OnRenameDupFile = [](TObject *, const std::string &oldName, std::string &newName) {
            if (oldName == "sub\\random.bin") newName = "sub\\moved.bin";
        };
        z.OnReplaceFile = [](TObject *, const std::string &, const std::string &, TDateTime, TDateTime,
                             std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, bool &replace) {
            // Other files already in the archive are declined, so their old entries have to be
            // carried over.
            replace = false;
        };
        Pack(z);
        EXPECT_TRUE(errors_.empty()) << errors_.front();
        const Bytes now = ReadBytes(Arc());
        // Guards the comparison below, which would read past the end of a shorter file.
        ASSERT_GE(now.size(), c.stub);
        EXPECT_TRUE(std::equal(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(c.stub), now.begin()));
        EXPECT_EQ(testsupport::Run("unzip -tq " + ShellQuote(Arc()) + " >/dev/null"), 0);
        TempDir out;
        TUnZip u;
        Recorder rec(u);
        u.SetArchiveFile(win32::ToInsidePath(Arc()));
        u.SetExtractDir(out.inside());
        u.FileSpec.Add("*.*");
        u.Extract();
        EXPECT_TRUE(rec.errors.empty());
        for (const std::string n : {"text.txt", "sub/random.bin", "sub/\xC3\xBC" "ber.txt"})
            EXPECT_EQ(ReadBytes(out.file(n)), ReadBytes(src_.file("f/" + n))) << n;
        EXPECT_EQ(ReadBytes(out.file("sub/moved.bin")), ReadBytes(src_.file("f/sub/random.bin")));
        // ParseZip counts offsets from the start of the file. That it succeeds for the stub whose
        // offsets were not moved shows that the update wrote offsets including the 15 bytes.
        const ParsedZip parsed = ParseZip(now);
        const Parsed &moved = parsed.entries.at("sub/moved.bin");
        // The local header must carry the new name too: 13 characters, where sub/random.bin has
        // 14.
        EXPECT_EQ(moved.localNameLen, std::string("sub/moved.bin").size());
    }
}

// Comments are edited in place: other tools read them, a shorter rewrite
// leaves no older end record, and an unchanged comment leaves the file alone.
TEST_F(ZipUpdateTest, CommentsEditedInPlace) {
    // Each call opens the archive with a new component, so what it finds was read back from the
    // file. The head list is there after CommentObjInit, and the edits end with CommentObjDone.
    const auto edit = [this](const std::string &archiveComment, const std::string &fileComment) {
        TZip z;
        z.SetArchiveFile(win32::ToInsidePath(Arc()));
        z.CommentObjInit();
        // Each entry must be listed, folders too, before one of them is looked up by name.
        EXPECT_EQ(z.HeadList->Count(), before_.entries.size());
        z.SetArchiveComment(archiveComment);
        for (std::size_t i = 0; i < z.HeadList->Count(); ++i)
            if ((*z.HeadList)[i] == "text.txt") z.SetComment(static_cast<int>(i), fileComment);
        z.CommentObjDone();
    };
    // A long comment first makes the second edit shrink the file by thousands of bytes, the case
    // where remains of the old end could stay behind.
    const std::string longComment(3000, 'c');
    edit(longComment, "about the text");
    ParsedZip p = ParseZip(ReadBytes(Arc()));
    EXPECT_EQ(p.comment, longComment);
    EXPECT_EQ(p.entries.at("text.txt").comment, "about the text");
    ExpectKept(p, {});

    edit("short", "");
    const Bytes shorter = ReadBytes(Arc());
    p = ParseZip(shorter);
    EXPECT_EQ(p.comment, "short");
    EXPECT_EQ(p.entries.at("text.txt").comment, "");
    // The file ends with the new comment: no older end record after it.
    ASSERT_GE(shorter.size(), 27u);
    EXPECT_EQ(std::string(shorter.end() - 5, shorter.end()), "short");
    std::string out;
    EXPECT_EQ(testsupport::Run("python3 -c 'import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.decode())' " +
                               ShellQuote(Arc()), &out), 0);
    // print adds the line break.
    EXPECT_EQ(out, "short\n");
    ExpectKept(p, {});

    const auto stamp = fs::last_write_time(Arc());
    // Moves the time back an hour; a rewrite right after the last one might otherwise get a time
    // that looks the same.
    fs::last_write_time(Arc(), stamp - std::chrono::hours(1));
    edit("short", "");
    EXPECT_EQ(fs::last_write_time(Arc()), stamp - std::chrono::hours(1));
    EXPECT_EQ(ReadBytes(Arc()), shorter);
}

// TJar is the same writer under its own type and extension; both accept
// only store and deflate.
TEST_F(ZipWriterTest, JarKeepsItsTypeAndTheMethodsAreLimited) {
    TJar jar;
    EXPECT_EQ(jar.DefaultExt(), ".jar");
    // The name has no extension, so the one found further down must have come from DefaultExt.
    jar.SetArchiveFile(work_.inside("lib"));
    // Asking for the plain ZIP type has no effect on this class.
    jar.SetArcType(atZip);
    EXPECT_EQ(jar.ArcType(), atJar);
    EXPECT_EQ(fs::path(win32::ToOutsidePath(jar.ArchiveFile())).filename(), "lib.jar");
    jar.FileSpec.Add(src_.inside("f\\text.txt"));
    EXPECT_EQ(jar.Compress(), 1);
    EXPECT_EQ(testsupport::Run("unzip -tq " + ShellQuote(work_.file("lib.jar")) + " >/dev/null"), 0);

    TZip zip;
    EXPECT_EQ(zip.DefaultExt(), ".zip");
    EXPECT_EQ(zip.CompressMethod, cmDeflate);
    for (TCompressMethod refused : {cmFuse, cmMsZip, cmLzx, cmTarred}) {
        // A method the format does not take is ignored without an error, and the one set before
        // stays.
        zip.SetCompressMethod(refused);
        EXPECT_EQ(zip.CompressMethod, cmDeflate) << int(refused);
    }
    // Shows that the setter does change the method when it is allowed, so the loop above did not
    // pass because nothing ever changes.
    zip.SetCompressMethod(cmStore);
    EXPECT_EQ(zip.CompressMethod, cmStore);
}

// A comment set before a run is written with the new archive.
TEST_F(ZipWriterTest, ArchiveCommentOfANewArchive) {
    TZip z;
    // The comment is set before Pack names the archive, so it has to outlast SetArchiveFile and
    // wait for the run.
    z.SetArchiveComment("made here");
    Pack(z);
    EXPECT_EQ(ParseZip(ReadBytes(Arc())).comment, "made here");
    EXPECT_EQ(testsupport::Run("unzip -tq " + ShellQuote(Arc()) + " >/dev/null"), 0);
}

} // namespace
