// BH archives: round trips through TBlakHole and TUnBh for every method,
// with and without a password, long and UTF-8 names, folders; the fused and
// deflated streams re-wrapped into an LHA -lh5- entry and a ZIP entry that
// lhasa and unzip check byte for byte; updates, wrong passwords and
// damaged headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/bh/duvBlakHole.h"
#include "engine/formats/bh/duvUnBh.h"
#include "engine/formats/lha/duvLha.h"
#include "engine/zip/duvCrypt.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A stored name longer than 255 bytes (each part fits the file system).
const std::string kLongName = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(80, 'n') + ".txt";
// Gives the name in the form Entries uses as its key: the archive's raw names separate folders
// with backslashes, so "a/b.txt" has to be looked up as "a\b.txt".
std::string Stored(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}
const std::string kUtf8Name = "\xC3\xBC" "ber.txt";

// Walks the archive from offset 0, each entry's Next giving the offset of the following header.
// The walk stops at the first result that is not brOk, so a damaged header shortens the map just
// as the normal end does; tests therefore have to check which names or how many entries came back.
// Of two entries with one name the later stays.
std::map<std::string, TBhEntry> Entries(const std::string &path) {
    const Bytes b = ReadBytes(path);
    const TBhReadAt at = [&](std::uint64_t o, void *buf, std::uint32_t n) {
        // The order matters: once o is known to lie within the buffer, b.size() - o cannot wrap,
        // and comparing n with that remainder avoids the sum o + n.
        if (o > b.size() || n > b.size() - o) return false;
        std::copy(b.begin() + static_cast<long>(o), b.begin() + static_cast<long>(o + n), static_cast<std::uint8_t *>(buf));
        return true;
    };
    std::map<std::string, TBhEntry> out;
    TBhEntry e;
    for (std::uint64_t pos = 0; ReadBhHeader(at, pos, b.size(), e) == TBhReadResult::brOk; pos = e.Next)
        out[e.RawName] = e;
    return out;
}

// The range is not checked here: at + n must lie within b. The callers pass an offset and size
// taken from a header that was read as brOk.
Bytes Slice(const Bytes &b, std::uint64_t at, std::uint64_t n) {
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Holds the source tree below f in src_ and the archive out.bh in work_, which Pack writes and
// Unpack reads. GoogleTest builds a new fixture for each test, so no archive carries over between
// tests, but within one test both out.bh and errors_ persist from one Pack to the next.
class BhTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing is ever put into hollow: it is the empty folder that must get an entry of its
        // own.
        fs::create_directories(src_.file("f/sub/hollow"));
        fs::create_directories(fs::path(src_.file("f/" + kLongName)).parent_path());
        std::string text;
        // The number repeats after 1000 lines (0, 7, 14 and so on), so the 3000 lines hold the
        // same block three times and compress well under both deflate and fuse.
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7 % 1000) + " of the text\n";
        WriteText(src_.file("f/text.txt"), text);
        Bytes bin(60000);
        std::uint32_t x = 99;
        // A linear congruential generator with a fixed seed gives the same bytes in each run. The
        // top byte is taken because the low bits of such a generator repeat after short periods,
        // which would let the data shrink.
        for (auto &c : bin) c = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        WriteBytes(src_.file("f/sub/random.bin"), bin);
        WriteText(src_.file("f/sub/empty"), "");
        WriteText(src_.file("f/sub/" + kUtf8Name), "umlaut name");
        WriteText(src_.file("f/" + kLongName), text.substr(0, 999));
    }
    static std::vector<std::string> Files() {
        return {"text.txt", "sub/random.bin", "sub/empty", "sub/" + kUtf8Name, kLongName};
    }
    // Returns the count from Compress, which includes empty folders. An out.bh that already exists
    // is updated, its other entries kept, so a test that wants a new archive removes the old one
    // first.
    int Pack(TCompressMethod method, const std::string &password, const std::string &spec = "f\\*.*") {
        TBlakHole w;
        w.SetArchiveFile(work_.inside("out.bh"));
        w.SetCompressMethod(method);
        w.Password = password;
        w.PackLevel = 9;
        w.FileSpec.Add(src_.inside(spec));
        w.RecurseDirs = true;
        w.StoreEmptySubDirs = true;
        w.FileAttribute.SetDirectory(true);
        w.OnReplaceFile = [](TObject *, const std::string &, const std::string &, TDateTime, TDateTime, std::uint32_t,
                             std::uint32_t, std::int32_t, std::int32_t, bool &replace) { replace = true; };
        // Code and name go into one string, so a failed expectation can print what went wrong.
        w.OnError = [this](TObject *, const std::string &fn, const std::string &, const std::string &,
                           std::int32_t code) { errors_.push_back(std::to_string(code) + " " + fn); };
        return w.Compress();
    }
    // Extracts everything into dir; the OnEnd verdicts.
    std::vector<bool> Unpack(const std::string &dir, const std::string &password, std::vector<int> *errors = nullptr) {
        TUnBh u;
        // Has to be attached before Extract runs, as it gathers the errors and verdicts that are
        // read afterwards.
        Recorder r(u);
        u.SetArchiveFile(work_.inside("out.bh"));
        u.SetExtractDir(win32::ToInsidePath(dir));
        u.FileSpec.Add("*.*");
        u.CreateStoredDirs = true;
        // The answer is the same however often it is asked for, and the handler never cancels.
        // With a wrong password it is up to the extractor to end the run.
        u.OnGetPassword = [password](TObject *, const std::string &, std::string &pw, bool &again) {
            pw = password;
            again = true;
        };
        u.Extract();
        if (errors) *errors = r.errors;
        return r.passes;
    }
    // The same file that Pack and Unpack name through work_.inside, here as a host path for the
    // file functions and tools.
    std::string Arc() const { return work_.file("out.bh"); }
    TempDir src_, work_;
    std::vector<std::string> errors_;
};

} // namespace

TEST_F(BhTest, EveryMethodWithAndWithoutPasswordRoundTrips) {
    for (const TCompressMethod method : {cmStore, cmDeflate, cmFuse}) {
        for (const std::string password : {"", "secret"}) {
            // Without this, Pack would update the archive of the previous round, and the headers
            // checked below might not come from this method and password.
            fs::remove(Arc());
            errors_.clear();
            EXPECT_EQ(Pack(method, password), 6) << method << password;   // five files, one empty folder
            // The message is evaluated only when the expectation fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(errors_.empty()) << errors_.front();
            const std::map<std::string, TBhEntry> entries = Entries(Arc());
            ASSERT_EQ(entries.count(Stored(kLongName)), 1u);
            // The length is 286 (100 + 1 + 100 + 1 + 80 + 4), more than a single byte could hold.
            EXPECT_EQ(entries.at(Stored(kLongName)).Head.NameLen, kLongName.size());
            ASSERT_EQ(entries.count("sub\\" + kUtf8Name), 1u);   // UTF-8 as it is
            EXPECT_EQ(entries.count("sub\\hollow\\"), 1u);
            const TBhHeader &text = entries.at("text.txt").Head;
            // Bit 0 marks an encrypted entry.
            EXPECT_EQ(text.Flags & 1, password.empty() ? 0 : 1);
            EXPECT_EQ(text.Method, method == cmStore ? 0 : method == cmDeflate ? 8 : 1);
            if (method == cmDeflate) {
                // The mask takes bits 1 and 2; the value 2 means bit 1 set and bit 2 clear, which
                // in ZIP also stands for maximum compression.
                EXPECT_EQ(text.Flags & 6, 2) << "level 9 bits";
            }
            // Random data does not shrink: fused, it is stored.
            if (method == cmFuse) {
                EXPECT_EQ(entries.at("sub\\random.bin").Head.Method, 0);
            }
            // This holds with a password too: an encryption header would count towards PackedSize,
            // so an empty file must not get one.
            EXPECT_EQ(entries.at("sub\\empty").Head.PackedSize, 0u);

            TempDir out;
            const std::vector<bool> passes = Unpack(out.path(), password);
            // Compares the passes with the number of verdicts, which would also hold for no
            // verdicts at all; the file comparison that follows catches an entry that was never
            // extracted.
            EXPECT_EQ(std::count(passes.begin(), passes.end(), true), static_cast<long>(passes.size()));
            for (const std::string &n : Files())
                EXPECT_EQ(ReadBytes(out.file(n)), ReadBytes(src_.file("f/" + n))) << n << " " << method << password;
            EXPECT_TRUE(fs::is_directory(out.file("sub/hollow")));
        }
    }
}

TEST_F(BhTest, FusedStreamIsLh5ThatLhasaReads) {
    ASSERT_TRUE(HaveTool("lhasa"));
    ASSERT_EQ(Pack(cmFuse, "", "f\\text.txt"), 1);
    const Bytes arc = ReadBytes(Arc());
    const TBhEntry e = Entries(Arc()).at("text.txt");
    // Fusing falls back to storing when data does not shrink. Stored bytes under an -lh5- label
    // would be unreadable, so the method is checked before wrapping.
    ASSERT_EQ(e.Head.Method, 1);
    const Bytes data = ReadBytes(src_.file("f/text.txt"));
    std::uint16_t crc16 = 0;
    // The BH header carries a CRC-32, while LHA wants a CRC-16 of the unpacked data, so it is
    // worked out from the source file.
    Crc16_buf(data.data(), data.size(), crc16);
    // A level-0 LHA header around the same bytes.
    Bytes h(22, 0);
    const std::string name = "text.txt";
    std::copy_n("-lh5-", 5, h.begin() + 2);
    Put32(h, 7, e.Head.PackedSize);
    Put32(h, 11, e.Head.UnpackedSize);
    // Can be copied as it is, since both formats keep the date in DOS form. Byte 20, the header
    // level, stays 0.
    Put32(h, 15, e.Head.FileDate);
    h[19] = 0x20;
    h[21] = static_cast<std::uint8_t>(name.size());
    h.insert(h.end(), name.begin(), name.end());
    h.push_back(static_cast<std::uint8_t>(crc16));
    h.push_back(static_cast<std::uint8_t>(crc16 >> 8));
    // The size leaves out the first two bytes, itself and the checksum: 22 + 8 for the name + 2
    // for the CRC - 2 = 30. The checksum comes next because it needs the finished header, and the
    // body may only be appended after it.
    h[0] = static_cast<std::uint8_t>(h.size() - 2);
    h[1] = TLha::CalcSum(h);
    const Bytes body = Slice(arc, e.DataOffset, e.Head.PackedSize);
    h.insert(h.end(), body.begin(), body.end());
    // A zero where the next header size would stand ends the LHA archive.
    h.push_back(0);
    WriteBytes(work_.file("w.lzh"), h);
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(work_.path()) + " && lhasa xq w.lzh"), 0);
    EXPECT_EQ(ReadBytes(work_.file("text.txt")), data);
}

TEST_F(BhTest, DeflatedStreamIsAZipEntryThatUnzipReads) {
    ASSERT_TRUE(HaveTool("unzip"));
    for (const std::string password : {"", "pw1"}) {
        fs::remove(Arc());
        ASSERT_EQ(Pack(cmDeflate, password, "f\\text.txt"), 1);
        const Bytes arc = ReadBytes(Arc());
        const TBhEntry e = Entries(Arc()).at("text.txt");
        const Bytes plain = ReadBytes(src_.file("f/text.txt"));
        const std::string data(plain.begin(), plain.end());
        ASSERT_EQ(e.Head.CRC32, Crc32(data));
        // One ZIP entry around the same bytes, flag bits as in the BH header.
        const Bytes body = Slice(arc, e.DataOffset, e.Head.PackedSize);
        // The entry is built as if the packed bytes were its contents, so the CRC and unpacked
        // size have to be replaced with those of the plain text.
        std::vector<Entry> one = {Entry("text.txt", std::string(body.begin(), body.end()))
                                      .Crc(e.Head.CRC32)
                                      .Unpacked(e.Head.UnpackedSize)
                                      .Date(e.Head.FileDate)};
        Layout l;
        Bytes zip = BuildZip(one, &l);
        // The same field lies two bytes further on in the central header, which begins with an
        // extra version field: flags at 6 and 8, method at 8 and 10. Both copies must agree. The
        // mask 7 keeps the encryption bit and the two level bits.
        for (const std::size_t at : {l.local[0] + 6, l.central[0] + 8}) zip[at] = e.Head.Flags & 7;
        for (const std::size_t at : {l.local[0] + 8, l.central[0] + 10}) zip[at] = 8;
        WriteBytes(work_.file("w.zip"), zip);
        std::string out;
        ASSERT_EQ(testsupport::Run("unzip -p " + (password.empty() ? std::string() : "-P " + password + " ") +
                          ShellQuote(work_.file("w.zip")),
                      &out),
                  0)
            << password;
        EXPECT_EQ(out, data) << password;
    }
}

// A wrong password that the entry's header check refuses: one in 256 would
// pass it against the random header the writer made.
std::string RefusedPassword(const std::string &arc) {
    // Tests candidates against the first entry by name, so the archive must hold at least one
    // entry, and that entry must be encrypted. An empty result means that no refused password was
    // found.
    const TBhEntry e = Entries(arc).begin()->second;
    const Bytes b = ReadBytes(arc);
    if (b.size() < e.DataOffset + RAND_HEAD_LEN) return "";
    // With a chance of one in 256 for each candidate, twenty of them passing in a row is
    // practically impossible.
    for (int i = 0; i < 20; ++i) {
        const std::string candidate = "wrong" + std::to_string(i);
        std::uint8_t buf[2 * RAND_HEAD_LEN];
        // The encrypted header goes into the second half, while decrypt_pw gets the start of the
        // buffer. It is copied again for each candidate, so nothing an earlier call changed
        // carries over.
        std::copy_n(b.begin() + static_cast<long>(e.DataOffset), RAND_HEAD_LEN, buf + RAND_HEAD_LEN);
        if (!decrypt_pw(buf, RAND_HEAD_LEN, e.Head.Flags, candidate, e.Head.FileDate, e.Head.CRC32))
            return candidate;
    }
    return "";
}

TEST_F(BhTest, WrongPasswordFailsTheEntriesAndLeavesNoFiles) {
    ASSERT_EQ(Pack(cmFuse, "right", "f\\text.txt"), 1);
    const std::string wrong = RefusedPassword(Arc());
    ASSERT_FALSE(wrong.empty());
    TempDir out;
    std::vector<int> errors;
    const std::vector<bool> passes = Unpack(out.path(), wrong, &errors);
    // Exactly one verdict, and a failed one: the entry is reported once and not silently skipped.
    EXPECT_EQ(passes, std::vector<bool>{false});
    EXPECT_NE(std::find(errors.begin(), errors.end(), E_INVALIDPASSWORD), errors.end());
    EXPECT_FALSE(fs::exists(out.file("text.txt")));
}

TEST_F(BhTest, UpdatesKeepTheOtherEntries) {
    ASSERT_EQ(Pack(cmFuse, "", "f\\text.txt"), 1);
    // Names are stored relative to the folder of the spec, so these entries are "random.bin" and
    // the like, without "sub\". None of them meets "text.txt", which makes 1 + 4 = 5 entries.
    ASSERT_EQ(Pack(cmDeflate, "", "f\\sub\\*.*"), 4);   // three files and the empty folder
    EXPECT_EQ(Entries(Arc()).size(), 5u);
    TBlakHole del;
    del.SetArchiveFile(work_.inside("out.bh"));
    // In this mode FileSpec selects entries of the archive, not files on disk.
    del.Switch = swDelete;
    del.FileSpec.Add("random.bin");
    EXPECT_EQ(del.Compress(), 1);
    const std::map<std::string, TBhEntry> left = Entries(Arc());
    EXPECT_EQ(left.size(), 4u);
    EXPECT_EQ(left.count("random.bin"), 0u);
    TempDir out;
    // Extracting shows that the data of the remaining entries is still found and intact after the
    // archive was rewritten, not just that their headers are.
    const std::vector<bool> passes = Unpack(out.path(), "");
    EXPECT_EQ(std::count(passes.begin(), passes.end(), false), 0);
    EXPECT_EQ(ReadBytes(out.file("text.txt")), ReadBytes(src_.file("f/text.txt")));
    EXPECT_EQ(ReadBytes(out.file(kUtf8Name)), ReadBytes(src_.file("f/sub/" + kUtf8Name)));
}

TEST(BhReader, DamagedHeadersEndTheWalkCleanly) {
    // One stored entry "a" holding "xyz".
    Bytes good(37, 0);
    Put32(good, 0, BH_SIGNATURE);
    // The header size counts the fixed 37 bytes and the one-byte name. With the three data bytes
    // the whole entry is 41 bytes long.
    Put16(good, 4, 38);
    good[6] = 37;
    Put32(good, 15, 3);
    Put32(good, 19, 3);
    Put32(good, 23, Crc32("xyz"));
    Put16(good, 33, 1);
    good.push_back('a');
    for (const char c : std::string("xyz")) good.push_back(static_cast<std::uint8_t>(c));
    // Each case overwrites 16 bits of the intact entry. At offset 15 that is the low half of the
    // packed size: 4000 bytes of data cannot follow in a 41-byte buffer, so the reader has to
    // report brTruncated.
    const struct {
        const char *label;
        std::size_t at;
        std::uint16_t value;
        TBhReadResult result;
    } cases[] = {
        {"intact", 0, 0, TBhReadResult::brOk},
        {"name past the end", 33, 0xFFFF, TBhReadResult::brTruncated},
        {"comment past the end", 35, 500, TBhReadResult::brTruncated},
        {"data past the end", 15, 4000, TBhReadResult::brTruncated},
        {"zero size ends", 4, 0, TBhReadResult::brEnd},
    };
    for (const auto &k : cases) {
        Bytes b = good;
        // Offset 0 stands for "change nothing", so the table cannot express a case that damages
        // the signature.
        if (k.at) Put16(b, k.at, k.value);
        const TBhReadAt at = [&](std::uint64_t o, void *buf, std::uint32_t n) {
            if (o > b.size() || n > b.size() - o) return false;
            std::copy_n(b.begin() + static_cast<long>(o), n, static_cast<std::uint8_t *>(buf));
            return true;
        };
        TBhEntry e;
        EXPECT_EQ(ReadBhHeader(at, 0, b.size(), e), k.result) << k.label;
        if (k.result == TBhReadResult::brOk) {
            EXPECT_EQ(e.RawName, "a");
            // Next has to land exactly behind the data, at 41, or a walk over several entries
            // would lose its place.
            EXPECT_EQ(e.Next, b.size());
        }
    }
}
