// TAR reading and writing: what GNU tar (each format) and bsdtar make comes
// out byte for byte, long names and links included; what TTar writes passes
// tar t and bsdtar t and extracts with them byte for byte; updates keep the
// other entries; hostile names and links stay inside the destination; damaged
// headers end the walk with the engine's error and the entries before them
// still come out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/tar/duvTar.h"
#include "engine/formats/tar/duvUnTar.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kLong99 = std::string(95, 'n') + ".txt";                        // fits the name field
const std::string kLongSplit = std::string(60, 'd') + "/" + std::string(70, 'e') + "/" + std::string(90, 'f');
const std::string kLongFlat = std::string(180, 'g') + ".bin";                      // no '/' to split at
const std::string kUtf8 = "\xC3\xBC" "ber-\xE6\x97\xA5\xE6\x9C\xAC.txt";

// The source tree of the tests: text, binary, empty and block-edge files,
// long names of each kind and a UTF-8 name, all with a fixed date.
void MakeTree(const std::string &root) {
    auto put = [&](const std::string &rel, const std::string &data) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        WriteText(root + "/" + rel, data);
    };
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    Bytes bin(70000);
    std::uint32_t x = 7;
    for (auto &c : bin) c = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    put("t/text.txt", text);
    WriteBytes(root + "/t/sub/random.bin", (fs::create_directories(root + "/t/sub"), bin));
    put("t/sub/empty", "");
    put("t/b512", std::string(512, 'a'));
    put("t/b513", std::string(513, 'b'));
    put("t/" + kLong99, "ninety-nine");
    put("t/" + kLongSplit, "split name");
    put("t/" + kLongFlat, "flat long name");
    put("t/" + kUtf8, "utf-8 name");
    EXPECT_EQ(testsupport::Run("find " + ShellQuote(root + "/t") + " -exec touch -h -d '2021-03-04 05:06:08' {} +"), 0);
}

std::vector<std::string> TreeFiles() {
    return {"t/text.txt", "t/sub/random.bin", "t/sub/empty", "t/b512", "t/b513",
            "t/" + kLong99, "t/" + kLongSplit, "t/" + kLongFlat, "t/" + kUtf8};
}

// Extracts an archive with TUnTar into dir; the recorder's events.
struct Extraction {
    TUnTar tar;
    Recorder rec{tar};
    int count = 0;
    Extraction(const std::string &archiveInside, const std::string &dirInside, const char *spec = "*.*") {
        tar.SetArchiveFile(archiveInside);
        tar.FileSpec.Add(spec);
        tar.SetExtractDir(dirInside);
        tar.ConfirmOverwrites = false;
        tar.CreateStoredDirs = true;
        count = tar.Extract();
    }
};

void ExpectSameFiles(const std::string &a, const std::string &b, const std::vector<std::string> &files) {
    for (const std::string &f : files) {
        ASSERT_TRUE(fs::exists(b + "/" + f)) << f;
        EXPECT_EQ(ReadBytes(a + "/" + f), ReadBytes(b + "/" + f)) << f;
        EXPECT_EQ(MTime(a + "/" + f), MTime(b + "/" + f)) << f;
    }
}

class TarTest : public ::testing::Test {
protected:
    void SetUp() override { MakeTree(src_.path()); }
    int Sh(const std::string &cmd) { return testsupport::Run("cd " + ShellQuote(src_.path()) + " && TZ=UTC0 " + cmd); }

    // Writes the tree into out.tar with TTar.
    int Pack(TTar &t, const std::string &archive, const std::string &spec = "*.*") {
        t.SetArchiveFile(work_.inside(archive));
        t.FileSpec.Add(src_.inside(spec));
        t.RecurseDirs = true;
        t.StoredDirNames = sdRelative;
        t.SetDefaultDir(src_.inside());
        t.OnError = [this](TObject *, const std::string &fn, const std::string &, const std::string &,
                           std::int32_t code) { errors_.push_back(std::to_string(code) + " " + fn); };
        return t.Compress();
    }

    TempDir src_, work_;
    std::vector<std::string> errors_;
};

TEST_F(TarTest, ArchivesOfGnuTarAndBsdtarComeOutByteForByte) {
    ASSERT_TRUE(HaveTool("tar"));
    ASSERT_TRUE(HaveTool("bsdtar"));
    ASSERT_EQ(Sh("ln t/text.txt t/hard.txt && ln -s text.txt t/soft.txt"), 0);
    const std::vector<std::pair<std::string, std::string>> makers = {
        {"gnu", "tar --format=gnu -cf"},   {"oldgnu", "tar --format=oldgnu -cf"},
        {"ustar", "tar --format=ustar -cf"}, {"posix", "tar --format=posix -cf"},
        {"bsdtar", "bsdtar -cf"},         {"bsdtar-ustar", "bsdtar --format ustar -cf"},
    };
    for (const auto &[label, maker] : makers) {
        SCOPED_TRACE(label);
        const std::string archive = work_.file(label + ".tar");
        // ustar cannot hold the 184-byte name without a '/' to split at.
        const bool flatFits = label.find("ustar") == std::string::npos;
        const std::string exclude = flatFits ? "" : (label == "ustar" ? " --exclude=t/" + kLongFlat : " --exclude t/" + kLongFlat);
        ASSERT_EQ(Sh(maker + " " + ShellQuote(archive) + exclude + " t"), 0);
        TempDir out;
        Extraction x(work_.inside(label + ".tar"), out.inside());
        EXPECT_TRUE(x.rec.errors.empty());
        std::vector<std::string> files = TreeFiles();
        if (!flatFits) files.erase(std::find(files.begin(), files.end(), "t/" + kLongFlat));
        files.push_back("t/hard.txt");   // a hard link comes out as a copy of its target
        ExpectSameFiles(src_.path(), out.path(), files);
        // The symbolic link inside the destination comes back as one, last.
        EXPECT_EQ(x.count, static_cast<int>(files.size()) + 1);
        ASSERT_TRUE(fs::is_symlink(out.file("t/soft.txt")));
        EXPECT_EQ(fs::read_symlink(out.file("t/soft.txt")), "text.txt");
        for (bool pass : x.rec.passes) EXPECT_TRUE(pass);
    }
}

TEST_F(TarTest, WhatWeWriteGnuTarAndBsdtarReadWithTheSameNames) {
    ASSERT_TRUE(HaveTool("tar"));
    ASSERT_TRUE(HaveTool("bsdtar"));
    TTar t;
    ASSERT_EQ(Pack(t, "out.tar"), static_cast<int>(TreeFiles().size()));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    const std::string arc = work_.file("out.tar");
    const Bytes b = ReadBytes(arc);
    EXPECT_EQ(b.size() % 10240, 0u);
    // Ends with the two zero blocks every reader looks for.
    ASSERT_GE(b.size(), 1024u);
    EXPECT_TRUE(std::all_of(b.end() - 1024, b.end(), [](std::uint8_t c) { return c == 0; }));

    std::string listing;
    ASSERT_EQ(testsupport::Run("tar tf " + ShellQuote(arc) + " | sort", &listing), 0);
    std::string expected;
    std::vector<std::string> names = TreeFiles();
    std::sort(names.begin(), names.end());
    for (const auto &n : names) expected += n + "\n";
    EXPECT_EQ(listing, expected);
    ASSERT_EQ(testsupport::Run("bsdtar tf " + ShellQuote(arc) + " | sort", &listing), 0);
    EXPECT_EQ(listing, expected);

    for (const std::string tool : {"tar", "bsdtar"}) {
        SCOPED_TRACE(tool);
        TempDir out;
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(out.path()) + " && TZ=UTC0 " + tool + " -xf " + ShellQuote(arc)), 0);
        ExpectSameFiles(src_.path(), out.path(), TreeFiles());
        struct stat st {};
        ASSERT_EQ(stat(out.file("t/text.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);   // no world-writable or set-id files
    }
    TempDir ours;
    Extraction x(work_.inside("out.tar"), ours.inside());
    ExpectSameFiles(src_.path(), ours.path(), TreeFiles());
}

TEST_F(TarTest, HeaderFieldsAndBlockPadding) {
    TTar t;
    ASSERT_EQ(Pack(t, "edge.tar", "t\\b51*"), 2);   // stored as b512, b513
    const Bytes b = ReadBytes(work_.file("edge.tar"));
    // b512: header, one data block, no padding; b513: header, 513 bytes, 511 zeros.
    ASSERT_GE(b.size(), 512u * 6);
    std::size_t at512 = std::string(b.begin(), b.begin() + 100).find("b512") == 0 ? 0 : 512 * 3;
    const std::size_t at513 = at512 == 0 ? 512 * 2 : 0;
    EXPECT_EQ(std::string(b.begin() + at512 + 124, b.begin() + at512 + 136), std::string("00000001000") + '\0');
    EXPECT_EQ(std::string(b.begin() + at513 + 124, b.begin() + at513 + 136), std::string("00000001001") + '\0');
    EXPECT_TRUE(std::all_of(b.begin() + at513 + 512 + 513, b.begin() + at513 + 2048, [](std::uint8_t c) { return c == 0; }));
    EXPECT_EQ(b[at512 + 156], '0');
    EXPECT_EQ(std::string(b.begin() + at512 + 257, b.begin() + at512 + 265), std::string("ustar  \0", 8));
    EXPECT_EQ(std::string(b.begin() + at512 + 265, b.begin() + at512 + 269), "root");
    EXPECT_TRUE(TarChecksumOk(b.data() + at512));
    EXPECT_EQ(b.size(), 10240u);
}

TEST_F(TarTest, AnUpdateKeepsTheOtherEntries) {
    ASSERT_TRUE(HaveTool("tar"));
    // An archive of GNU tar with a long name and a pax header is updated by us.
    ASSERT_EQ(Sh("tar --format=posix -cf " + ShellQuote(work_.file("u.tar")) + " t/text.txt t/" + kLongFlat), 0);
    WriteText(src_.file("new.txt"), "added later");
    TTar add;
    ASSERT_EQ(Pack(add, "u.tar", "new.txt"), 1);
    std::string listing;
    ASSERT_EQ(testsupport::Run("tar tf " + ShellQuote(work_.file("u.tar")), &listing), 0);
    EXPECT_EQ(listing, "t/text.txt\nt/" + kLongFlat + "\nnew.txt\n");
    TempDir out;
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(out.path()) + " && TZ=UTC0 tar -xf " + ShellQuote(work_.file("u.tar"))), 0);
    ExpectSameFiles(src_.path(), out.path(), {"t/text.txt", "t/" + kLongFlat});
    EXPECT_EQ(ReadBytes(out.file("new.txt")), ReadBytes(src_.file("new.txt")));

    TTar del;
    del.SetArchiveFile(work_.inside("u.tar"));
    del.Switch = swDelete;
    del.FileSpec.Add("t\\text.txt");
    EXPECT_EQ(del.Compress(), 1);
    ASSERT_EQ(testsupport::Run("tar tf " + ShellQuote(work_.file("u.tar")), &listing), 0);
    EXPECT_EQ(listing, "t/" + kLongFlat + "\nnew.txt\n");
}

// A TAR archive of hand-made headers, for what no tool writes.
struct RawTar {
    Bytes b;
    RawTar &Add(const std::string &name, char type, const std::string &data = "", const std::string &link = "") {
        std::uint8_t h[512] = {};
        std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
        IntToOctStr(0644, 7, true, reinterpret_cast<char *>(h + 100));
        IntToOctStr(0, 7, true, reinterpret_cast<char *>(h + 108));
        IntToOctStr(0, 7, true, reinterpret_cast<char *>(h + 116));
        IntToOctStr(data.size(), 11, true, reinterpret_cast<char *>(h + 124));
        IntToOctStr(1600000000, 11, true, reinterpret_cast<char *>(h + 136));
        h[156] = static_cast<std::uint8_t>(type);
        std::memcpy(h + 157, link.data(), std::min<std::size_t>(link.size(), 100));
        std::memcpy(h + 257, "ustar\0" "00", 8);
        IntToOctStr(TarChecksum(h), 7, true, reinterpret_cast<char *>(h + 148));
        b.insert(b.end(), h, h + 512);
        b.insert(b.end(), data.begin(), data.end());
        b.resize((b.size() + 511) / 512 * 512, 0);
        return *this;
    }
    Bytes Done() const {
        Bytes out = b;
        out.resize(out.size() + 1024, 0);
        return out;
    }
};

TEST_F(TarTest, HostileNamesAndLinksStayInsideTheDestination) {
    TempDir outside;
    struct Case {
        const char *label;
        RawTar tar;
        std::set<std::string> tree;   // what the destination holds afterwards
        bool error;                   // an error names the refused entry
    };
    const std::string target = outside.path() + "/victim";
    std::vector<Case> cases;
    cases.push_back({"dot-dot", RawTar().Add("../escape.txt", '0', "x").Add("ok.txt", '0', "ok"), {"ok.txt"}, true});
    cases.push_back({"inner dot-dot", RawTar().Add("a/../../escape.txt", '0', "x"), {}, true});
    cases.push_back({"absolute", RawTar().Add(target, '0', "x"), {}, false});
    // Links are made last and only inside: a file "through" one lands in a
    // real folder, and the link itself is refused and said so.
    cases.push_back({"symlink then file through it",
                     RawTar().Add("link", '2', "", outside.path()).Add("link/victim", '0', "x"),
                     {"link", "link/victim"}, true});
    cases.push_back({"relative link climbing out", RawTar().Add("d/up", '2', "", "../../victim"), {}, true});
    cases.push_back({"link through another link",
                     RawTar().Add("up", '2', "", "..").Add("l2", '2', "", "up/victim"), {}, true});
    cases.push_back({"hard link to a file outside", RawTar().Add("h", '1', "", "/etc/passwd"), {}, true});
    cases.push_back({"hard link to an entry", RawTar().Add("a.txt", '0', "data").Add("b.txt", '1', "", "a.txt"),
                     {"a.txt", "b.txt"}, false});
    for (Case &c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(work_.file("h.tar"), c.tar.Done());
        TempDir out;
        Extraction x(work_.inside("h.tar"), out.inside());
        std::set<std::string> tree = Tree(out.path());
        if (c.label == std::string("absolute")) {
            // The leading separators go: the file lands below the destination.
            EXPECT_TRUE(fs::exists(out.path() + target));
        } else {
            EXPECT_EQ(tree, c.tree);
        }
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(work_.file("escape.txt")));
        for (const std::string &p : tree) EXPECT_FALSE(fs::is_symlink(out.file(p))) << p;
        if (c.error) {
            ASSERT_FALSE(x.rec.errors.empty());
            EXPECT_EQ(x.rec.errors.front(), E_INVALIDNAME);
        }
    }
    WriteBytes(work_.file("h.tar"), RawTar().Add("a.txt", '0', "data").Add("b.txt", '1', "", "a.txt").Done());
    TempDir out;
    Extraction x(work_.inside("h.tar"), out.inside());
    EXPECT_EQ(ReadBytes(out.file("b.txt")), ReadBytes(out.file("a.txt")));
    EXPECT_FALSE(fs::is_symlink(out.file("b.txt")));
    // A link to a file of the archive, from a folder below it, is made.
    WriteBytes(work_.file("l.tar"), RawTar().Add("a.txt", '0', "data").Add("d/l", '2', "", "../a.txt").Done());
    TempDir linked;
    Extraction y(work_.inside("l.tar"), linked.inside());
    EXPECT_TRUE(y.rec.errors.empty());
    ASSERT_TRUE(fs::is_symlink(linked.file("d/l")));
    EXPECT_EQ(ReadBytes(linked.file("d/l")), ReadBytes(linked.file("a.txt")));
}

TEST_F(TarTest, DamagedHeadersEndTheWalkAfterTheGoodEntries) {
    const Bytes good = RawTar().Add("one.txt", '0', "first").Add("two.txt", '0', "second").Done();
    struct Case {
        const char *label;
        std::size_t at;       // byte changed in the second header
        std::uint8_t value;
        bool truncate;        // the archive is cut inside the second entry's data
    };
    for (const Case &c : {Case{"checksum", 1024 + 150, '7', false}, Case{"size beyond the end", 1024 + 124, '7', false},
                          Case{"size not octal", 1024 + 130, 'x', false}, Case{"cut short", 0, 0, true}}) {
        SCOPED_TRACE(c.label);
        Bytes b = good;
        if (c.truncate) {
            b.resize(1024 + 512 + 3);
        } else {
            b[c.at] = c.value;
            if (std::string(c.label) != "checksum")
                IntToOctStr(TarChecksum(b.data() + 1024), 7, true, reinterpret_cast<char *>(b.data() + 1024 + 148));
        }
        WriteBytes(work_.file("bad.tar"), b);
        TempDir out;
        Extraction x(work_.inside("bad.tar"), out.inside());
        EXPECT_EQ(Tree(out.path()), std::set<std::string>{"one.txt"});
        EXPECT_EQ(ReadBytes(out.file("one.txt")), Bytes({'f', 'i', 'r', 's', 't'}));
        ASSERT_EQ(x.rec.errors.size(), 1u);
        EXPECT_EQ(x.rec.errors[0], E_BADFILEHEADER);
    }
    // An update refuses to rewrite past damage: the archive stays as it was.
    Bytes b = good;
    b[1024 + 150] = '7';
    WriteBytes(work_.file("bad.tar"), b);
    TTar t;
    t.SetArchiveFile(work_.inside("bad.tar"));
    t.FileSpec.Add(src_.inside("t\\b512"));
    t.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t) {};
    EXPECT_THROW(t.Compress(), E_RAISE);
    EXPECT_EQ(ReadBytes(work_.file("bad.tar")), b);
}

TEST(TarCorpus, SamplesExtractAsTheirManifestSays) {
    int checked = 0;
    for (const CorpusFile &f : CorpusFilesOf("tar")) {
        if (f.expected != "valid" || f.Unverified()) continue;
        SCOPED_TRACE(f.path);
        TempDir out;
        Extraction x(win32::ToInsidePath(f.AbsolutePath()), out.inside());
        for (const CorpusEntry &e : f.entries) {
            if (e.isDir) continue;
            const std::string p = out.path() + "/" + e.name;
            std::error_code ec;
            if (fs::is_symlink(fs::symlink_status(p, ec))) {
                // Made only when it points inside the destination.
                const std::string to = fs::weakly_canonical(p, ec).string();
                EXPECT_EQ(to.rfind(fs::canonical(out.path()).string(), 0), 0u) << e.name << " -> " << to;
                continue;
            }
            if (!fs::exists(p)) continue;   // links, devices and sparse files are not written
            const Bytes data = ReadBytes(p);
            EXPECT_EQ(data.size(), e.size) << e.name;
            if (e.crc) {
                EXPECT_EQ(Crc32(std::string(data.begin(), data.end())), *e.crc) << e.name;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

} // namespace
