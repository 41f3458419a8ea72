// gzip and compress reading and writing: what gzip (-1, -9, -n, -N, several
// members, every optional header field) and compress make comes out byte for
// byte under the right name; a gzipped or compressed TAR gives its files in
// the same run; what TGZip and TTar with cmGzipTar write passes gzip -t and
// tar; damaged members fail, leave nothing behind and say why.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/tar/duvGZip.h"
#include "engine/formats/tar/duvTar.h"
#include "engine/formats/tar/duvUnGZip.h"
#include "engine/listing/duvZipCheck.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies by range, so zero bytes inside the data survive and whole files can be compared or passed
// to Crc32 as strings.
std::string Text(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The constructor runs the whole extraction, so a test builds one of these and then only reads the
// results: count, the events in rec and the names in nestedAsked. unTar is the answer given
// whenever the engine asks whether to unpack a TAR it found inside.
struct GzExtraction {
    TUnGZip gz;
    // Must stay declared after gz: members are initialised in declaration order, and the recorder
    // is built on the extractor.
    Recorder rec{gz};
    std::vector<std::string> nestedAsked;
    int count = 0;
    GzExtraction(const std::string &archiveInside, const std::string &dirInside, bool unTar = true) {
        gz.SetArchiveFile(archiveInside);
        gz.FileSpec.Add("*.*");
        gz.SetExtractDir(dirInside);
        gz.ConfirmOverwrites = false;
        gz.CreateStoredDirs = true;
        // The handler keeps a pointer to this object, so the object has to stay where it was built
        // for as long as gz may call it.
        gz.OnNestedTarFile = [this, unTar](TObject *, const std::string &name, bool &doUnTar) {
            nestedAsked.push_back(name);
            doUnTar = unTar;
        };
        count = gz.Extract();
    }
};

// Each test gets a new fixture and so its own source directory. Extractions go to separate
// TempDirs, which lets Tree() of a destination show nothing but what was extracted.
class GZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text;
        // Gives 73,890 bytes: 5000 lines of 11 fixed characters plus 18,890 digits.
        for (int i = 0; i < 5000; ++i) text += "gzip line " + std::to_string(i) + "\n";
        text_ = text;
        WriteText(dir_.file("notes.txt"), text_);
        WriteText(dir_.file("empty.txt"), "");
        // A fixed past date makes the MTime checks mean something: files written a moment apart
        // could otherwise agree by chance. A failure here is fatal in SetUp, so the test body does
        // not run.
        ASSERT_EQ(Sh("touch -d '2021-03-04 05:06:08' notes.txt empty.txt"), 0);
    }
    // Returns the exit status that Run gives, 0 for success. In a chain of commands the TZ setting
    // reaches the first one only, so a command that depends on the time zone has to come first.
    int Sh(const std::string &cmd, std::string *out = nullptr) {
        return testsupport::Run("cd " + ShellQuote(dir_.path()) + " && TZ=UTC0 " + cmd, out);
    }

    TempDir dir_;
    std::string text_;
};

// A member of `data` with the given flags and optional fields, around the
// deflate stream that gzip makes for it.
Bytes Member(const std::string &dirPath, const std::string &data, std::uint8_t flags, const std::string &name,
             const std::string &extra, const std::string &comment) {
    WriteText(dirPath + "/m.in", data);
    // -n leaves out the name, so the header gzip writes is exactly ten bytes, which the last
    // insert below relies on. EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(testsupport::Run("gzip -n -c " + ShellQuote(dirPath + "/m.in") + " > " + ShellQuote(dirPath + "/m.gz")), 0);
    const Bytes plain = ReadBytes(dirPath + "/m.gz");
    Bytes b = {0x1F, 0x8B, 8, flags, 0x80, 0x2E, 0x40, 0x60, 0, 3};
    // The optional fields must follow in this order: extra, name, comment, header CRC. The extra
    // field starts with its length, low byte first: 300 bytes is 0x012C and is written as 2C 01.
    if (flags & 4) {
        b.push_back(static_cast<std::uint8_t>(extra.size()));
        b.push_back(static_cast<std::uint8_t>(extra.size() >> 8));
        b.insert(b.end(), extra.begin(), extra.end());
    }
    // Name and comment carry no length; the zero byte ends them.
    if (flags & 8) {
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
    }
    if (flags & 16) {
        b.insert(b.end(), comment.begin(), comment.end());
        b.push_back(0);
    }
    // Has to come last, because the checksum covers every header byte before it. Only the low 16
    // bits of the CRC-32 are stored, low byte first.
    if (flags & 2) {
        const std::uint32_t crc = Crc32(std::string(b.begin(), b.end()));
        b.push_back(static_cast<std::uint8_t>(crc));
        b.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    // Drops gzip's own ten-byte header and keeps the deflate data and the eight-byte trailer. The
    // trailer describes the uncompressed data alone, so it stays valid under any header built
    // here.
    b.insert(b.end(), plain.begin() + 10, plain.end());
    return b;
}

TEST_F(GZipTest, WhatGzipMakesComesOutByteForByteUnderItsName) {
    ASSERT_TRUE(HaveTool("gzip"));
    struct Case {
        const char *label, *command, *archive, *output;
        const char *file;   // the source
    };
    // Without a stored name the output is named after the archive: plain.gz gives plain and x.tgz
    // gives x.tar, even though the content is no TAR. A null file marks the joined archive, whose
    // result is no single source file.
    const std::vector<Case> cases = {
        {"-1", "gzip -1 -c notes.txt > a1.gz", "a1.gz", "notes.txt", "notes.txt"},
        {"-9", "gzip -9 -c notes.txt > a9.gz", "a9.gz", "notes.txt", "notes.txt"},
        {"-n: no name, the archive's", "gzip -n -c notes.txt > plain.gz", "plain.gz", "plain", "notes.txt"},
        {"-N", "gzip -N -c notes.txt > n.gz", "n.gz", "notes.txt", "notes.txt"},
        {"empty", "gzip -c empty.txt > e.gz", "e.gz", "empty.txt", "empty.txt"},
        {"stdin into .tgz-named", "gzip -c < notes.txt > x.tgz", "x.tgz", "x.tar", "notes.txt"},
        {"two named members", "gzip -c notes.txt > cat.gz && gzip -c empty.txt >> cat.gz && gzip -c notes.txt >> cat.gz", "cat.gz",
         "notes.txt", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(Sh(c.command), 0);
        TempDir out;
        GzExtraction x(dir_.inside(c.archive), out.inside());
        // front() is evaluated only when the check fails, that is when the list has an entry.
        EXPECT_TRUE(x.rec.errors.empty()) << x.rec.errors.front();
        EXPECT_EQ(x.count, 1);
        ASSERT_EQ(x.rec.passes, std::vector<bool>{true});
        // The joined archive holds the text, an empty member and the text again. All of it goes
        // into one file under the first member's name, so the text is expected twice and the count
        // stays 1.
        const std::string expected = c.file ? Text(ReadBytes(dir_.file(c.file))) : text_ + text_;
        EXPECT_EQ(Text(ReadBytes(out.file(c.output))), expected);
    }
    // The member's date is the file's.
    TempDir out;
    // Reads the n.gz that the -N case of the loop left in dir_.
    GzExtraction x(dir_.inside("n.gz"), out.inside());
    EXPECT_EQ(MTime(out.file("notes.txt")), MTime(dir_.file("notes.txt")));
}

TEST_F(GZipTest, OptionalHeaderFieldsAreReadPast) {
    // The first four values set one optional field each, 0x1E sets all four together, and 0x1F
    // adds bit 0, for which Member writes no extra bytes.
    for (std::uint8_t flags : {0x04, 0x08, 0x10, 0x02, 0x1E, 0x1F}) {
        // Cast so that the trace prints a number and not a character.
        SCOPED_TRACE(static_cast<int>(flags));
        WriteBytes(dir_.file("f.gz"), Member(dir_.path(), text_, flags, "inner.txt", std::string(300, 'x'),
                                             "a comment that is long enough"));
        TempDir out;
        GzExtraction x(dir_.inside("f.gz"), out.inside());
        // A stored name wins over the archive's; without one, f.gz gives f.
        const std::string expectedName = (flags & 8) ? "inner.txt" : (flags & 1) ? "f.txt" : "f";
        EXPECT_EQ(Text(ReadBytes(out.file(expectedName))), text_);
        EXPECT_EQ(x.rec.passes, std::vector<bool>{true});
    }
}

TEST_F(GZipTest, DamagedOrUnsupportedMembersFailAndLeaveNothing) {
    ASSERT_EQ(Sh("gzip -c notes.txt > good.gz"), 0);
    const Bytes good = ReadBytes(dir_.file("good.gz"));
    struct Case {
        const char *label;
        Bytes bytes;
        int error;                 // the error reported (0: only the CRC fails)
    };
    // Works on a copy, so each case differs from the good member in one byte only.
    auto changed = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // After the member, the start of another whose header is cut short.
    Bytes brokenSecond = good;
    // Six bytes are too few for a header but include the two signature bytes, so this tail counts
    // as a broken member and not as trailing garbage.
    brokenSecond.insert(brokenSecond.end(), good.begin(), good.begin() + 6);
    Bytes cut = good;
    cut.resize(good.size() / 2);
    Bytes zeroPadded = good;
    zeroPadded.resize(good.size() + 700, 0);
    // The trailer is four CRC bytes and four size bytes, so size() - 6 is the third CRC byte. XOR
    // with 0x55 changes a byte whatever its value. Offset 2 is the method and offset 3 the flags;
    // 0x28 and 0x88 keep the name bit 0x08 and add one further bit.
    const std::vector<Case> cases = {
        {"trailer CRC", changed(good.size() - 6, good[good.size() - 6] ^ 0x55), 0},
        {"data", changed(good.size() / 2, good[good.size() / 2] ^ 0x55), -1},
        {"cut in half", cut, -1},
        {"a broken member after the member", brokenSecond, E_MULTIPARTGZIP},
        {"encrypted flag", changed(3, 0x28), E_PASSWORD},
        {"reserved flag", changed(3, 0x88), E_UNKNMETH},
        {"method 7", changed(2, 7), E_UNKNMETH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(dir_.file("bad.gz"), c.bytes);
        TempDir out;
        GzExtraction x(dir_.inside("bad.gz"), out.inside());
        EXPECT_TRUE(Tree(out.path()).empty());
        // Holds for a reported failure and also when no result is reported at all; what it rules
        // out is a single pass.
        EXPECT_NE(x.rec.passes, std::vector<bool>{true});
        // Cases marked 0 or -1 name no code to compare, so for them only the empty destination and
        // the missing pass count.
        if (c.error > 0) {
            ASSERT_FALSE(x.rec.errors.empty());
            EXPECT_EQ(x.rec.errors.front(), c.error);
        }
    }
    // Zeros after the last member are padding, and bytes that are no member
    // at all are left as gzip leaves trailing garbage: the member comes out.
    Bytes garbage = good;
    // The tail starts with "no", not with the gzip signature, which is what separates it from
    // brokenSecond.
    for (char c : std::string("not a member\n")) garbage.push_back(static_cast<std::uint8_t>(c));
    for (const Bytes *tail : {&zeroPadded, &garbage}) {
        WriteBytes(dir_.file("pad.gz"), *tail);
        TempDir out;
        GzExtraction x(dir_.inside("pad.gz"), out.inside());
        EXPECT_EQ(x.rec.passes, std::vector<bool>{true});
        EXPECT_TRUE(x.rec.errors.empty());
        EXPECT_EQ(Text(ReadBytes(out.file("notes.txt"))), text_);
    }
}

TEST_F(GZipTest, GzippedAndCompressedTarGiveTheirFiles) {
    ASSERT_TRUE(HaveTool("tar"));
    ASSERT_TRUE(HaveTool("compress"));
    ASSERT_EQ(Sh("mkdir -p t/sub && cp notes.txt t/sub/ && cp empty.txt t/ && tar czf t.tgz t && tar cf - t | compress -c > t.tar.Z"), 0);
    for (const char *archive : {"t.tgz", "t.tar.Z"}) {
        SCOPED_TRACE(archive);
        TempDir out;
        GzExtraction x(dir_.inside(archive), out.inside());
        ASSERT_EQ(x.nestedAsked.size(), 1u);
        // With *.* the unpacked t.tar stays beside its entries. The set is in parentheses because
        // the macro would otherwise split it at its commas.
        EXPECT_EQ(Tree(out.path()), (std::set<std::string>{"t", "t/sub", "t/sub/notes.txt", "t/empty.txt", "t.tar"}));
        EXPECT_EQ(Text(ReadBytes(out.file("t/sub/notes.txt"))), text_);
        EXPECT_EQ(x.gz.NestedTarFile(), out.inside("t.tar"));
        // The TAR's entries are reported, not the member.
        EXPECT_EQ(x.rec.ends.size(), 2u);
        // Only the two files count; the folders and t.tar do not.
        EXPECT_EQ(x.count, 2);

        TempDir kept;
        // When the handler declines, the TAR itself is the result and is reported as one passed
        // member.
        GzExtraction refused(dir_.inside(archive), kept.inside(), false);
        EXPECT_EQ(Tree(kept.path()), std::set<std::string>{"t.tar"});
        EXPECT_EQ(refused.rec.passes, std::vector<bool>{true});
    }
    // Testing goes through the TAR too, and leaves no file behind.
    TZipCheck check;
    check.SetArchiveFile(dir_.inside("t.tgz"));
    check.FileSpec.Add("*.*");
    std::vector<std::string> tested;
    check.OnStatus = [&](TObject *, const std::string &name, bool pass) {
        if (pass) tested.push_back(name);
    };
    check.Activate();
    // tar stores entries in the order it reads the folder, which is not fixed, so the names are
    // sorted before comparing.
    std::sort(tested.begin(), tested.end());
    EXPECT_EQ(tested, (std::vector<std::string>{"t\\empty.txt", "t\\sub\\notes.txt"}));
}

TEST_F(GZipTest, NamesOfTheTarInsideSelectOnlyThoseEntries) {
    // The listing shows a gzipped TAR's entries; picking some of them must
    // give exactly those, with no copy of the TAR left beside them.
    ASSERT_EQ(Sh("mkdir -p t/sub && cp notes.txt t/sub/ && cp empty.txt t/ && tar czf t.tgz t && "
                 "tar cf - t | compress -c > t.tar.Z && gzip -c notes.txt > plain.tgz"),
              0);
    for (const char *archive : {"t.tgz", "t.tar.Z"}) {
        SCOPED_TRACE(archive);
        TempDir out;
        // GzExtraction does not fit here, since it always adds *.* to FileSpec and would select
        // everything.
        TUnGZip gz;
        Recorder rec{gz};
        gz.SetArchiveFile(dir_.inside(archive));
        gz.FileSpec.Add("t\\sub\\notes.txt");
        gz.SetExtractDir(out.inside());
        gz.CreateStoredDirs = true;
        EXPECT_EQ(gz.Extract(), 1);
        // The parent folders are made for the chosen file, while t/empty.txt and t.tar must both
        // be absent.
        EXPECT_EQ(Tree(out.path()), (std::set<std::string>{"t", "t/sub", "t/sub/notes.txt"}));
        EXPECT_EQ(Text(ReadBytes(out.file("t/sub/notes.txt"))), text_);
    }
    // A name of neither the member nor a TAR entry writes nothing, even when
    // the member is named a TAR and holds none.
    TempDir none;
    TUnGZip gz;
    gz.SetArchiveFile(dir_.inside("plain.tgz"));
    gz.FileSpec.Add("t\\sub\\notes.txt");
    gz.SetExtractDir(none.inside());
    // The returned count is not checked; the empty destination is the whole test.
    gz.Extract();
    EXPECT_TRUE(Tree(none.path()).empty());
}

TEST_F(GZipTest, WhatTGZipWritesGzipAccepts) {
    ASSERT_TRUE(HaveTool("gzip"));
    TGZip g;
    g.SetArchiveFile(dir_.inside("out"));
    g.SetArcType(atGZip);
    // Setting the type adds the extension to a name that has none.
    EXPECT_EQ(g.ArchiveFile(), dir_.inside("out.gz"));
    g.FileSpec.Add(dir_.inside("*.txt"));
    std::vector<int> errors;
    g.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        errors.push_back(code);
    };
    // Two sources match, and each becomes a .gz of its own, named after the source with .gz added.
    EXPECT_EQ(g.Compress(), 2);
    EXPECT_TRUE(errors.empty());
    for (const char *name : {"notes.txt", "empty.txt"}) {
        SCOPED_TRACE(name);
        const std::string gz = std::string(name) + ".gz";
        EXPECT_EQ(Sh("gzip -t " + gz), 0);
        std::string plain;
        ASSERT_EQ(Sh("gzip -dc " + gz, &plain), 0);
        EXPECT_EQ(plain, Text(ReadBytes(dir_.file(name))));
        std::string listed;
        // gzip -l prints a heading first, so tail keeps just the row of the member; N makes it
        // show the stored name.
        ASSERT_EQ(Sh("gzip -lN " + gz + " | tail -1", &listed), 0);
        EXPECT_NE(listed.find(name), std::string::npos) << listed;   // the stored name
        EXPECT_EQ(MTime(dir_.file(gz)), MTime(dir_.file(name)));
    }
    // An existing output without anyone to ask ends the run with 25270.
    TGZip again;
    // The run above already left notes.txt.gz, so compressing notes.txt again meets an existing
    // output.
    again.SetArchiveFile(dir_.inside("out.gz"));
    again.FileSpec.Add(dir_.inside("notes.txt"));
    // The copied handler still refers to the same errors vector, so both objects record there and
    // it is cleared before the second run.
    again.OnError = g.OnError;
    errors.clear();
    // The error reaches OnError exactly once, and Compress then throws instead of returning a
    // count.
    EXPECT_THROW(again.Compress(), E_RAISE);
    EXPECT_EQ(errors, std::vector<int>{E_REQUIREDEVENT});
}

TEST_F(GZipTest, TarWithGzipBecomesATarGz) {
    ASSERT_EQ(Sh("mkdir -p src && cp notes.txt empty.txt src/"), 0);
    TTar t;
    t.SetCompressMethod(cmGzipTar);
    t.SetArchiveFile(dir_.inside("pack.tar"));
    t.FileSpec.Add(dir_.inside("src\\*.*"));
    t.SetDefaultDir(dir_.inside("src"));
    EXPECT_EQ(t.Compress(), 2);
    // The name was given as pack.tar, but only pack.tar.gz may remain; the plain TAR must be gone
    // after the run.
    EXPECT_FALSE(fs::exists(dir_.file("pack.tar")));
    std::string listing;
    ASSERT_EQ(Sh("tar tzf pack.tar.gz | sort", &listing), 0);
    // The entries carry no src/ part, as src is the default directory.
    EXPECT_EQ(listing, "empty.txt\nnotes.txt\n");
    TempDir out;
    // Reads our own output back through both layers: the handler accepts the inner TAR, so
    // notes.txt comes from inside it.
    GzExtraction x(dir_.inside("pack.tar.gz"), out.inside());
    EXPECT_EQ(Text(ReadBytes(out.file("notes.txt"))), text_);
}

TEST(GZipCorpus, SamplesExtractAsTheirManifestSays) {
    int checked = 0;
    for (const char *format : {"gzip", "compress_z"}) {
        for (const CorpusFile &f : CorpusFilesOf(format)) {
            // Skips samples that are not marked valid, are unverified or are smaller than 16
            // bytes.
            if (f.expected != "valid" || f.Unverified() || f.size < 16) continue;
            SCOPED_TRACE(f.path);
            TempDir out;
            GzExtraction x(win32::ToInsidePath(f.AbsolutePath()), out.inside());
            for (bool pass : x.rec.passes) EXPECT_TRUE(pass);
            for (const CorpusEntry &e : f.entries) {
                if (e.isDir) continue;
                // A TAR's entries land under their names; a plain member under its own.
                std::string p = out.path() + "/" + e.name;
                // A plain member may come out under another name than the manifest gives, so a
                // file of the same size is taken instead, the last one found if several match. For
                // such a file the size check below proves nothing; the CRC, where the manifest has
                // one, does.
                if (!fs::exists(p)) {
                    for (const auto &it : fs::recursive_directory_iterator(out.path()))
                        if (it.is_regular_file() && fs::file_size(it.path()) == e.size) p = it.path().string();
                }
                if (!fs::exists(p)) {
                    // Records the failure and goes on, so one missing entry does not hide the
                    // results of the others.
                    ADD_FAILURE() << "missing " << e.name;
                    continue;
                }
                const Bytes data = ReadBytes(p);
                EXPECT_EQ(data.size(), e.size) << e.name;
                if (e.crc) {
                    EXPECT_EQ(Crc32(Text(data)), *e.crc) << e.name;
                }
                ++checked;
            }
        }
    }
    // Without this the test would pass with nothing compared if the sample lists were empty or
    // every sample were skipped.
    EXPECT_GT(checked, 5);
}

} // namespace
