// The LHA writer: what it makes (lh5, lh6, stored, folders, long and UTF-8
// names) lhasa, jlha and our reader extract byte for byte; the header
// fields of the special cases; updates keep the other entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/lha/duvLha.h"
#include "engine/formats/lha/duvUnLha.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The entries of an archive as our header reader sees them, by stored name.
std::map<std::string, TLhaHeader> Headers(const std::string &path) {
    const Bytes b = ReadBytes(path);
    const TLhaReadAt at = [&](std::uint64_t o, void *buf, std::uint32_t n) {
        if (o > b.size() || n > b.size() - o) return false;
        std::copy(b.begin() + static_cast<long>(o), b.begin() + static_cast<long>(o + n), static_cast<std::uint8_t *>(buf));
        return true;
    };
    std::map<std::string, TLhaHeader> out;
    std::uint64_t pos = 0;
    TLhaHeader h;
    while (ReadLhaHeader(at, pos, b.size(), h) == TLhaReadResult::lrOk) {
        out[h.RawName] = h;
        pos = h.Next;
    }
    return out;
}

const std::string kLongName = std::string(240, 'n') + ".txt";   // beyond a level-0 header

class LhaWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(src_.file("f/sub/deeper"));
        fs::create_directories(src_.file("f/hollow"));
        std::string text;
        for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7 % 1000) + " of the text\n";
        WriteText(src_.file("f/text.txt"), text);
        Bytes bin(100000);
        std::uint32_t x = 12345;
        for (auto &c : bin) c = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        WriteBytes(src_.file("f/sub/random.bin"), bin);
        WriteText(src_.file("f/sub/empty"), "");
        WriteText(src_.file("f/inner.ZIP"), text.substr(0, 5000));
        WriteText(src_.file("f/sub/deeper/A long file name with spaces.txt"), text.substr(100, 30000));
        WriteText(src_.file("f/sub/\xC3\xBC" "ber.txt"), "umlaut name");
        WriteText(src_.file("f/" + kLongName), text.substr(0, 777));
    }
    static std::vector<std::string> Files() {
        return {"text.txt", "sub/random.bin", "sub/empty", "inner.ZIP", "sub/deeper/A long file name with spaces.txt",
                "sub/\xC3\xBC" "ber.txt", kLongName};
    }
    int Pack(TLha &z, const std::string &spec = "f\\*.*") {
        z.SetArchiveFile(work_.inside("out.lzh"));
        z.FileSpec.Add(src_.inside(spec));
        z.RecurseDirs = true;
        z.OnError = [this](TObject *, const std::string &fn, const std::string &, const std::string &,
                           std::int32_t code) { errors_.push_back(std::to_string(code) + " " + fn); };
        return z.Compress();
    }
    std::string Arc() const { return work_.file("out.lzh"); }
    void ExpectSameFiles(const std::string &root, const std::vector<std::string> &files) {
        for (const std::string &n : files) EXPECT_EQ(ReadBytes(root + "/" + n), ReadBytes(src_.file("f/" + n))) << n;
    }
    TempDir src_, work_;
    std::vector<std::string> errors_;
};

TEST_F(LhaWriterTest, LhasaJlhaAndOurReaderExtractWhatWeWrite) {
    ASSERT_TRUE(HaveTool("lhasa"));
    ASSERT_TRUE(HaveTool("jlha"));
    for (const TCompressMethod m : {cmFrozen5, cmFrozen6, cmStore}) {
        SCOPED_TRACE(static_cast<int>(m));
        fs::remove(Arc());
        errors_.clear();
        TLha z;
        z.SetCompressMethod(m);
        z.StoreEmptySubDirs = true;
        z.FileAttribute.SetDirectory(true);
        ASSERT_EQ(Pack(z), static_cast<int>(Files().size()) + 1);
        EXPECT_TRUE(errors_.empty()) << errors_.front();
        EXPECT_EQ(testsupport::Run("lhasa t " + ShellQuote(Arc()) + " >/dev/null"), 0);

        TempDir byLhasa;
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(byLhasa.path()) + " && lhasa xq " + ShellQuote(Arc())), 0);
        ExpectSameFiles(byLhasa.path(), Files());
        EXPECT_TRUE(fs::is_directory(byLhasa.file("hollow")));

        // jlha (Java) reads names in its own character set: the ASCII ones are compared.
        TempDir byJlha;
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(byJlha.path()) + " && jlha xq " + ShellQuote(Arc()) + " >/dev/null 2>&1"), 0);
        ExpectSameFiles(byJlha.path(), {"text.txt", "sub/random.bin", "sub/empty", "inner.ZIP",
                                        "sub/deeper/A long file name with spaces.txt", kLongName});

        TempDir byUs;
        TUnLha u;
        Recorder rec(u);
        u.SetArchiveFile(win32::ToInsidePath(Arc()));
        u.SetExtractDir(byUs.inside());
        u.FileSpec.Add("*.*");
        EXPECT_EQ(u.Extract(), static_cast<int>(Files().size()));
        EXPECT_TRUE(rec.errors.empty());
        ExpectSameFiles(byUs.path(), Files());
    }
}

TEST_F(LhaWriterTest, HeaderFieldsOfTheSpecialCases) {
    TLha z;   // lh6 by default
    ASSERT_EQ(Pack(z), static_cast<int>(Files().size()));
    const auto h = Headers(Arc());
    // Incompressible: stored instead, the archive stays readable.
    EXPECT_EQ(h.at("sub\\random.bin").Method, "-lh0-");
    EXPECT_EQ(h.at("sub\\random.bin").DataSize, 100000u);
    // Empty: CRC 0, nothing packed.
    EXPECT_EQ(h.at("sub\\empty").Crc16, 0);
    EXPECT_EQ(h.at("sub\\empty").DataSize, 0u);
    // An archive by its extension is stored; text is packed with lh6.
    EXPECT_EQ(h.at("inner.ZIP").Method, "-lh0-");
    EXPECT_EQ(h.at("text.txt").Method, "-lh6-");
    EXPECT_LT(h.at("text.txt").DataSize, 20000u);
    EXPECT_EQ(h.at("text.txt").Level, 0);
    // A name too long for level 0 gets a level-2 header.
    EXPECT_EQ(h.at(kLongName).Level, 2);
    // Every level-0 header carries a checksum that readers accept.
    const Bytes b = ReadBytes(Arc());
    for (const auto &[name, e] : h) {
        if (e.Level != 0) continue;
        const std::vector<std::uint8_t> head(b.begin() + static_cast<long>(e.Offset), b.begin() + static_cast<long>(e.DataOffset));
        EXPECT_EQ(TLha::CalcSum(head), head[1]) << name;
    }
}

TEST_F(LhaWriterTest, UpdatesKeepTheOtherEntries) {
    ASSERT_TRUE(HaveTool("jlha"));
    // A jlha archive of level 2 and level-1 entries: added to, deleted from, renamed in.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.file("f")) + " && jlha a2q " + ShellQuote(Arc()) +
                  " text.txt sub/empty >/dev/null 2>&1 && jlha a1q " + ShellQuote(Arc()) + " inner.ZIP >/dev/null 2>&1"),
              0);
    const Bytes before = ReadBytes(Arc());
    {
        TLha z;
        ASSERT_EQ(Pack(z, "f\\sub\\deeper\\*.*"), 1);
        EXPECT_TRUE(errors_.empty());
    }
    TempDir afterAdd;
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(afterAdd.path()) + " && lhasa xq " + ShellQuote(Arc())), 0);
    ExpectSameFiles(afterAdd.path(), {"text.txt", "sub/empty", "inner.ZIP"});
    EXPECT_EQ(ReadBytes(afterAdd.file("A long file name with spaces.txt")),
              ReadBytes(src_.file("f/sub/deeper/A long file name with spaces.txt")));
    // The kept entries' bytes are the old ones.
    const Bytes after = ReadBytes(Arc());
    ASSERT_GE(after.size(), before.size() - 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end() - 1, after.begin()));

    {
        TLha z;
        z.SetArchiveFile(work_.inside("out.lzh"));
        z.Switch = swDelete;
        z.FileSpec.Add("text.txt");
        z.Compress();
    }
    auto h = Headers(Arc());
    EXPECT_EQ(h.count("text.txt"), 0u);
    EXPECT_EQ(h.size(), 3u);
    EXPECT_EQ(testsupport::Run("lhasa t " + ShellQuote(Arc()) + " >/dev/null"), 0);

    {
        // A kept entry renamed to make room for a new file of its name gets
        // a new header (with a checksum lhasa accepts) in front of its old data.
        TLha z;
        z.OnReplaceFile = [](TObject *, const std::string &, const std::string &, TDateTime, TDateTime,
                             std::int64_t, std::int64_t, std::int32_t, std::int32_t, bool &replace) { replace = false; };
        z.OnRenameDupFile = [](TObject *, const std::string &, std::string &answer) { answer = "renamed.zip"; };
        WriteText(src_.file("f/inner.ZIP"), "replacement");
        ASSERT_EQ(Pack(z, "f\\inner.ZIP"), 1);
    }
    h = Headers(Arc());
    EXPECT_EQ(h.size(), 4u);
    TempDir afterRename;
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(afterRename.path()) + " && lhasa xq " + ShellQuote(Arc())), 0);
    EXPECT_TRUE(fs::exists(afterRename.file("sub/empty")));
    EXPECT_EQ(ReadBytes(afterRename.file("renamed.zip")), ReadBytes(afterAdd.file("inner.ZIP")));
    EXPECT_EQ(ReadBytes(afterRename.file("inner.ZIP")), ReadBytes(src_.file("f/inner.ZIP")));
    EXPECT_TRUE(fs::exists(afterRename.file("A long file name with spaces.txt")));
}

} // namespace
