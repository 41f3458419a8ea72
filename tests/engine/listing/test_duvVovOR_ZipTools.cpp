// The ZIP listing against the real world: archives made here by Info-ZIP zip
// (archive comment, entry comments, directory entries) and by 7-Zip, listed
// with what zipinfo and 7-Zip's technical listing report; and every ZIP and
// JAR file of the sample corpus against its manifest.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/CorpusManifest.h"
#include "support/TestSupport.h"
#include "test_duvVovOR_Util.h"

using namespace testsupport;
using namespace listingtest;

namespace {

// Copy of one entry's values, taken inside the OnRead callback so that they can be compared after
// the walk is over and the component is gone.
struct Listed {
    std::uint32_t size = 0, packed = 0, crc = 0;
    std::string date;      // "YYYY-MM-DD HH:MM:SS"
    std::string comment;
    bool hasComment = false, dir = false;
};

// Every entry shown, by name with '/' separators (directories end with '/').
std::map<std::string, Listed> ListAll(const std::string &outsidePath, std::vector<int> *errors = nullptr,
                                      bool *ran = nullptr) {
    TVovOR comp;
    std::map<std::string, Listed> out;
    comp.SetArchiveFile(win32::ToInsidePath(outsidePath));
    comp.FileSpec.Add("*.*");
    // The tests compare directory entries too (d/ and d/e/ are among the five names expected of
    // the Info-ZIP archive), so the listing is asked for them.
    comp.ShowEmptyDirs = true;
    // Error codes are kept only if the caller passed a vector. Without one, a failed listing shows
    // up as missing entries in the comparisons.
    comp.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &,
                       std::int32_t code) {
        if (errors) errors->push_back(code);
    };
    comp.OnRead = [&](TObject *, std::int32_t, std::int32_t) {
        std::string name = comp.FileName();
        // Turns the component's separators round so that the map keys match the names of zipinfo,
        // 7-Zip and the manifest: d\e\f.txt becomes d/e/f.txt.
        std::replace(name.begin(), name.end(), '\\', '/');
        Listed l;
        l.size = comp.UnpackedSize;
        l.packed = comp.PackedSize;
        l.crc = comp.FileCrc;
        l.dir = comp.IsDirectory;
        l.hasComment = comp.HasFileComment;
        l.comment = comp.FileComment;
        int y, mo, d, h, mi, s;
        DecodeDateTime(comp.Date, y, mo, d, h, mi, s);
        char buf[32];
        // Zero-padded fields of fixed width let dates be compared as plain strings, for example
        // "2021-03-04 05:06:08".
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
        l.date = buf;
        // A name that comes twice replaces the earlier entry, so the size of the map is the number
        // of different names.
        out[name] = l;
    };
    const bool ok = comp.Activate();
    // The result of Activate is handed back apart from the error codes, because a damaged archive
    // may fail in either way.
    if (ran) *ran = ok;
    std::string comment;
    comp.GetArchiveComment(comment);
    return out;
}

// 7-Zip's technical listing: one block of "Key = value" lines per entry.
std::vector<std::map<std::string, std::string>> SevenZipSlt(const std::string &archive) {
    std::string text;
    // EXPECT rather than ASSERT, because the ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(testsupport::Run("7zz l -slt " + ShellQuote(archive), &text), 0);
    std::vector<std::map<std::string, std::string>> blocks;
    // Starts after the ten dashes that precede the entries. The archive's own properties come
    // before them and include a "Path = " line, which would otherwise open a block of its own.
    std::istringstream in(text.substr(text.find("----------") + 10));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Path = ", 0) == 0) blocks.emplace_back();
        // Splits at the first " = ", so a value may contain the same characters. "Comment = "
        // gives the key Comment with an empty value, which at() still finds; blank lines have no
        // separator and are passed over.
        const auto eq = line.find(" = ");
        if (!blocks.empty() && eq != std::string::npos)
            blocks.back()[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return blocks;
}

// Gives each test a fresh tree to pack: the directories d/ and d/e/ and three files, all with one
// fixed time. The tests then differ in the tool that packs it.
class ZipToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing tool fails the test here, and after a fatal failure in SetUp googletest does
        // not run the test body.
        for (const char *tool : {"zip", "zipinfo", "7zz"}) ASSERT_TRUE(HaveTool(tool)) << tool;
        // Even seconds: DOS times keep two-second steps, zipinfo shows the extra-field time.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) +
                      " && mkdir -p d/e && echo hello > d/e/f.txt && seq 1 3000 > d/g.txt"),
                  0);
        // The space and the UTF-8 letter in this name test name conversion, and they are why the
        // zipinfo lines below cannot be split on blanks alone.
        WriteText(dir_.file("d/n \xC3\xBC.txt"), "caf\xC3\xA9");
        // This must come after the last file is written, since creating a file in a directory
        // changes the directory's own time.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) +
                                   " && touch -d '2021-03-04 05:06:08' d/e/f.txt d/g.txt d/e d d/n*"),
                  0);
    }
    TempDir dir_;
};

TEST_F(ZipToolsTest, InfoZipWithCommentsAndDirectories) {
    const std::string zip = dir_.file("t.zip");
    // The first zip run reads the archive comment from its input (-z). The second reads one line
    // for each entry named (-c), which gives d/e/f.txt the text "first note".
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) +
                  " && echo 'archive note' | zip -q -r -z t.zip d"
                  " && printf 'first note\\nsecond note\\n' | zip -q -c t.zip d/e/f.txt d/g.txt"),
              0);
    const auto listed = ListAll(zip);

    // zipinfo -l -T: mode, version, os, size, type, packed, method, yyyymmdd.hhmmss, name.
    std::string info;
    ASSERT_EQ(testsupport::Run("zipinfo -l -T " + ShellQuote(zip), &info), 0);
    std::istringstream in(info);
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string mode, ver, os, type, method, stamp, name;
        std::uint32_t size = 0, packed = 0;
        // Heading and total lines do not have numbers in both the size and the packed place, so
        // the extraction fails and they are skipped.
        if (!(f >> mode >> ver >> os >> size >> type >> packed >> method >> stamp)) continue;
        // The name is the rest of the line, taken whole because it may contain spaces; std::ws
        // drops the blanks before it.
        std::getline(f >> std::ws, name);
        ASSERT_TRUE(listed.count(name)) << name;
        const Listed &l = listed.at(name);
        EXPECT_EQ(l.size, size) << name;
        EXPECT_EQ(l.packed, packed) << name;
        EXPECT_EQ(l.dir, mode[0] == 'd') << name;
        // Cuts up a stamp such as 20210304.050608. The time starts at position 9, after the dot,
        // and the result is "2021-03-04 05:06:08".
        const std::string want = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" +
                                 stamp.substr(6, 2) + " " + stamp.substr(9, 2) + ":" +
                                 stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
        EXPECT_EQ(l.date, want) << name;
        ++compared;
    }
    // Guards the loop itself: if no zipinfo line could be parsed, every comparison above would be
    // skipped and the test would pass.
    EXPECT_EQ(compared, 5);
    EXPECT_EQ(listed.size(), 5u);   // d/, d/e/ and three files
    EXPECT_TRUE(listed.count("d/n \xC3\xBC.txt"));

    for (const auto &b : SevenZipSlt(zip)) {
        // 7-Zip names a directory without a final slash, so "d/e" with Folder "+" becomes the key
        // "d/e/".
        const std::string name = b.at("Path") + (b.at("Folder") == "+" ? "/" : "");
        ASSERT_TRUE(listed.count(name)) << name;
        const Listed &l = listed.at(name);
        // A directory has no data to check. std::stoul would also throw if the field were empty.
        if (!l.dir) {
            EXPECT_EQ(l.crc, std::stoul(b.at("CRC"), nullptr, 16)) << name;
        }
        // Checked for entries without a comment as well: they must have the flag off and an empty
        // text.
        EXPECT_EQ(l.hasComment, !b.at("Comment").empty()) << name;
        EXPECT_EQ(l.comment, b.at("Comment")) << name;
    }
    EXPECT_EQ(listed.at("d/e/f.txt").comment, "first note");

    // A new component that is never activated: the archive comment can be read once the file is
    // set. The 12 is the length of "archive note", without the newline that echo adds.
    TVovOR comp;
    comp.SetArchiveFile(win32::ToInsidePath(zip));
    std::string comment;
    EXPECT_EQ(comp.GetArchiveComment(comment), 12u);
    EXPECT_EQ(comment, "archive note");
}

TEST_F(ZipToolsTest, SevenZipArchive) {
    const std::string zip = dir_.file("s.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) + " && 7zz a -tzip -bd s.zip d >/dev/null"), 0);
    const auto listed = ListAll(zip);
    const auto blocks = SevenZipSlt(zip);
    // With equal counts, finding every 7-Zip name in the listing also shows that the listing has
    // no extra ones.
    ASSERT_EQ(blocks.size(), listed.size());
    for (const auto &b : blocks) {
        const bool dir = b.at("Folder") == "+";
        const std::string name = b.at("Path") + (dir ? "/" : "");
        ASSERT_TRUE(listed.count(name)) << name;
        const Listed &l = listed.at(name);
        EXPECT_EQ(l.dir, dir) << name;
        EXPECT_EQ(l.size, std::stoul(b.at("Size"))) << name;
        EXPECT_EQ(l.packed, std::stoul(b.at("Packed Size"))) << name;
        // The first 19 characters are the date and time to the second; 7-Zip may add fractions
        // after them.
        EXPECT_EQ(l.date, b.at("Modified").substr(0, 19)) << name;
        if (!dir) {
            EXPECT_EQ(l.crc, std::stoul(b.at("CRC"), nullptr, 16)) << name;
        }
    }
}

// zip writing to a pipe cannot go back to fill in the sizes: its local
// headers say "sizes follow the data" (flag bit 3). With the central directory
// damaged, the local walk finds them in the data descriptors.
TEST_F(ZipToolsTest, StreamedEntriesListedFromTheirLocalHeaders) {
    const std::string zip = dir_.file("p.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) + " && zip -q -r - d | cat > p.zip"), 0);
    // The listing of the undamaged file is the reference for the one made from the local headers.
    const auto central = ListAll(zip);
    auto bytes = ReadBytes(zip);
    std::size_t at = 0;
    // Looks for the first central directory header by its signature. If there is none, at stays 0
    // and the assertion below stops the test, since a ZIP that starts with a local header cannot
    // have one there.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) {
            at = i;
            break;
        }
    ASSERT_GT(at, 0u);
    // Built from the whole range so that zero bytes do not end the text. If zip had put the sizes
    // into the local headers, the comparison would pass without reading one data descriptor.
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_NE(text.find("PK\x07\x08"), std::string::npos);   // the files' sizes follow their data
    // Changes one byte in place, so the offsets, local headers and data all stay as they were.
    bytes[at] = 'X';
    WriteBytes(zip, bytes);
    std::vector<int> errors;
    const auto local = ListAll(zip, &errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(local.size(), central.size());
    for (const auto &[name, c] : central) {
        ASSERT_TRUE(local.count(name)) << name;
        EXPECT_EQ(local.at(name).size, c.size) << name;
        EXPECT_EQ(local.at(name).packed, c.packed) << name;
        EXPECT_EQ(local.at(name).crc, c.crc) << name;
    }
}

// Corpus files whose listing differs from the manifest for a known reason:
// what is still compared for them.
enum class Compare { NamesOnly, CountOnly };
// An archive listed here must still run and give the right number of files. NamesOnly also looks
// up each name; CountOnly does not.
struct CorpusException {
    Compare compare;
    const char *reason;
};
// The keys must equal CorpusFile::path exactly; an archive not found here is compared in full.
const std::map<std::string, CorpusException> kCorpusExceptions = {
    {"zip/go-zip64.zip", {Compare::NamesOnly, "ZIP64: the 32-bit size fields hold 0xFFFFFFFF"}},
    {"zip/libarchive-zip_zip64a.zip",
     {Compare::NamesOnly, "ZIP64: the 32-bit size fields hold 0xFFFFFFFF"}},
    {"zip/sharpcompress-Zip.none.encrypted.zip",
     {Compare::NamesOnly, "AES (method 99, AE-2): the stored CRC is 0 by design"}},
    {"zip/libarchive-zip_winzip_aes128.zip",
     {Compare::NamesOnly, "AES (method 99, AE-2): the stored CRC is 0 by design"}},
    {"zip/go-symlink.zip",
     {Compare::NamesOnly, "a symbolic link stores its target (9 bytes); the tool made a link"}},
    {"zip/libarchive-zip_filename_cp932.zip",
     {Compare::CountOnly, "Shift-JIS names without a flag: read as OEM here, raw in the manifest"}},
};

TEST(ZipCorpusTest, EveryZipAndJarListsItsManifestEntries) {
    std::vector<CorpusFile> files = CorpusFilesOf("zip");
    for (const CorpusFile &f : CorpusFilesOf("jar")) files.push_back(f);
    // Keeps the test from passing on an empty or incomplete corpus.
    ASSERT_GE(files.size(), 40u);
    int valid = 0;
    for (const CorpusFile &f : files) {
        // The parts of a split set are listed through the set's last file.
        if (!f.firstVolume.empty() && f.firstVolume != f.path) continue;
        std::vector<int> errors;
        bool ran = false;
        const auto listed = ListAll(f.AbsolutePath(), &errors, &ran);
        // Either sign of failure is enough, and the entries found before it are not compared.
        if (f.expected == "damaged") {
            EXPECT_TRUE(!ran || !errors.empty()) << f.path;
            continue;
        }
        // Files marked neither damaged nor valid have been listed by now, but nothing is checked
        // about the result.
        if (f.expected != "valid") continue;
        ++valid;
        EXPECT_TRUE(ran) << f.path;
        const auto ex = kCorpusExceptions.find(f.path);
        // True for both kinds of exception, so sizes and CRCs are skipped for either; countOnly
        // then drops the name lookup as well.
        const bool namesOnly = ex != kCorpusExceptions.end();
        const bool countOnly = namesOnly && ex->second.compare == Compare::CountOnly;
        for (const CorpusEntry &e : f.entries) {
            if (e.isDir || countOnly) continue;
            const auto it = listed.find(e.name);
            ASSERT_TRUE(it != listed.end()) << f.path << ": " << e.name;
            if (namesOnly) continue;
            EXPECT_EQ(it->second.size, e.size) << f.path << ": " << e.name;
            // The CRC is optional in the manifest and compared only where it is given.
            if (e.crc) {
            EXPECT_EQ(it->second.crc, *e.crc) << f.path << ": " << e.name;
        }
        }
        // The loop above finds missing files but not surplus ones; comparing the counts does.
        // Directories are left out on both sides. Inside this loop body the name files now means
        // the count, not the vector.
        std::size_t files = 0;
        for (const auto &[name, l] : listed) files += l.dir ? 0 : 1;
        std::size_t want = 0;
        for (const CorpusEntry &e : f.entries) want += e.isDir ? 0 : 1;
        EXPECT_EQ(files, want) << f.path;
    }
    EXPECT_GE(valid, 30);
}

} // namespace
