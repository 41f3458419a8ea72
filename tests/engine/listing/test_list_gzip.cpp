// Listing of the GZIP slot: gzip files (stored name or none, extra field,
// appended name record) and Unix compress files, from the corpus, from the
// real tools and from hand-built bytes, damaged ones included.
#include "test_list_recorder.h"

#include <sstream>

using namespace listtest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// CRC, uncompressed size and name that `gzip -lvN` reports.
struct GzipTool {
    std::uint32_t crc = 0;
    std::uint64_t unpacked = 0;
    std::string name;
};

GzipTool GzipListing(const std::string &file) {
    std::string out;
    EXPECT_EQ(testsupport::Run("gzip -lvN " + ShellQuote(file), &out), 0);
    std::istringstream in(out);
    std::string header, method, crc, mon, day, time, ratio, name;
    std::getline(in, header);
    std::uint64_t packed = 0;
    GzipTool t;
    in >> method >> crc >> mon >> day >> time >> packed >> t.unpacked >> ratio >> name;
    t.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
    t.name = name.substr(name.rfind('/') + 1);
    return t;
}

// A gzip member header with the given flags, extra field and name.
std::vector<std::uint8_t> GzipHeader(std::uint8_t flags, const std::string &extra,
                                     const std::string &name) {
    std::vector<std::uint8_t> b = {0x1F, 0x8B, 8, flags};
    Put32(b, 981173106);   // 2001-02-03 04:05:06 UTC
    Put8(b, 0);
    Put8(b, 3);
    if (flags & 4) {
        Put16(b, static_cast<std::uint16_t>(extra.size()));
        PutText(b, extra);
    }
    if (flags & 8) {
        PutText(b, name);
        Put8(b, 0);
    }
    return b;
}

} // namespace

// A compressed TAR lists the TAR's files, as tar itself lists them.
void ExpectListsAsTarDoes(const std::string &file, const Listing &l) {
    std::string out;
    ASSERT_EQ(testsupport::Run("tar tf " + ShellQuote(file) + " | grep -v '/$'", &out), 0);
    std::vector<std::string> names = l.Names(), tarNames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) tarNames.push_back(line);
    std::sort(names.begin(), names.end());
    std::sort(tarNames.begin(), tarNames.end());
    EXPECT_EQ(names, tarNames);
}

TEST(ListGZip, CorpusGzipFiles) {
    // The manifest names every entry "decompressed" (the extracted output), so
    // names are not compared. A multi-member file lists its last member's
    // trailer, which the manifest (sum of all members) does not give. One
    // .tgz stays one entry: it names its member "test-split.taraa". The
    // other lists its TAR although text follows its member (as tar does).
    const std::vector<std::string> lastMemberOnly = {"gzip/commons-members.gz",
                                                     "gzip/libarchive-compat_gzip_1.tgz"};
    for (const auto &f : testsupport::CorpusFilesOf("gzip")) {
        SCOPED_TRACE(f.path);
        Listing l = List(f.AbsolutePath());
        EXPECT_EQ(l.type, atGZip);
        EXPECT_TRUE(l.ok);
        if (f.path == "gzip/patool-t.tar.gz" || f.path == "gzip/libarchive-compat_gzip_2.tgz") {
            ExpectListsAsTarDoes(f.AbsolutePath(), l);
            continue;
        }
        ASSERT_EQ(l.entries.size(), 1u);
        ASSERT_EQ(f.entries.size(), 1u);
        EXPECT_EQ(l.totalFiles, 1);
        const std::uint32_t packed = l.entries[0].packed;
        EXPECT_EQ(packed, f.size - 8);   // the file less its trailer (no extra field here)
        if (std::find(lastMemberOnly.begin(), lastMemberOnly.end(), f.path) != lastMemberOnly.end()) {
            EXPECT_EQ(l.entries[0].crc, GzipListing(f.AbsolutePath()).crc);   // gzip -l does the same
            continue;
        }
        EXPECT_EQ(l.entries[0].unpacked, static_cast<std::uint32_t>(f.entries[0].size));
        ASSERT_TRUE(f.entries[0].crc.has_value());
        EXPECT_EQ(l.entries[0].crc, *f.entries[0].crc);
        if (!f.Unverified()) {
            // Checked against what gzip itself says, name included.
            const GzipTool tool = GzipListing(f.AbsolutePath());
            EXPECT_EQ(l.entries[0].crc, tool.crc);
            EXPECT_EQ(l.entries[0].unpacked, tool.unpacked);
        }
    }
}

TEST(ListGZip, SizeIsTheStoredSizeAsGzipListsIt) {
    // Incompressible and empty files come out larger packed than unpacked;
    // the size listed is still ISIZE, as gzip -l shows it.
    TempDir t;
    const std::string setup =
        "cd " + ShellQuote(t.path()) +
        " && head -c 20000 /dev/urandom > random.bin && gzip -9 -k random.bin"
        " && : > empty.txt && gzip -k empty.txt && printf x > one.txt && gzip -k one.txt";
    ASSERT_EQ(testsupport::Run(setup), 0);
    const struct {
        const char *file;
        std::uint64_t size;
    } cases[] = {{"random.bin.gz", 20000}, {"empty.txt.gz", 0}, {"one.txt.gz", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Listing l = List(t.file(c.file));
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].unpacked, c.size);
        EXPECT_EQ(l.entries[0].unpacked, GzipListing(t.file(c.file)).unpacked);
    }
}

TEST(ListGZip, CorpusCompressFilesUseTheArchiveItself) {
    // compress stores no name, size or CRC: the archive's name without ".Z",
    // the size its data decode to (as uncompress writes them), CRC 0. The
    // tiny files (6 and 8 bytes) are compress files too.
    TempDir t;
    for (const auto &f : testsupport::CorpusFilesOf("compress_z")) {
        SCOPED_TRACE(f.path);
        Listing l = List(f.AbsolutePath());
        EXPECT_EQ(l.type, atGZip);
        const std::string base = f.path.substr(f.path.rfind('/') + 1);
        if (base.size() > 6 && base.substr(base.size() - 6) == ".tar.Z") {
            ExpectListsAsTarDoes(f.AbsolutePath(), l);
            continue;
        }
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, base.substr(0, base.size() - 2));
        ASSERT_EQ(testsupport::Run("gzip -dc < " + ShellQuote(f.AbsolutePath()) + " > " +
                                   ShellQuote(t.file("plain"))),
                  0);
        EXPECT_EQ(l.entries[0].unpacked, testsupport::ReadBytes(t.file("plain")).size());
        EXPECT_EQ(l.entries[0].packed, f.size);
        EXPECT_EQ(l.entries[0].crc, 0u);
    }
}

TEST(ListGZip, ToolsGzipAndCompress) {
    TempDir t;
    const std::string setup = "cd " + ShellQuote(t.path()) +
                              " && seq 1 5000 > payload.txt && touch -d '2001-02-03 04:05:06 UTC' "
                              "payload.txt && gzip -N -c payload.txt > renamed.gz && gzip -n -c "
                              "payload.txt > plain.txt.gz && compress -c payload.txt > "
                              "packed.txt.Z && touch -d '2002-03-04 05:06:08 UTC' packed.txt.Z && "
                              "touch -d '2003-04-05 06:07:08 UTC' plain.txt.gz";
    ASSERT_EQ(testsupport::Run(setup), 0);
    struct Case {
        const char *file;
        const char *name;
        bool storedDate;
    };
    for (const Case &c : {Case{"renamed.gz", "payload.txt", true}, Case{"plain.txt.gz", "plain.txt", false}}) {
        SCOPED_TRACE(c.file);
        const GzipTool tool = GzipListing(t.file(c.file));
        Listing l = List(t.file(c.file));
        ASSERT_EQ(l.entries.size(), 1u);
        const Listed &e = l.entries[0];
        EXPECT_EQ(e.name, c.name);
        if (c.storedDate) {
            EXPECT_EQ(e.name, tool.name);
            EXPECT_TRUE(SameSecond(e.date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
        } else {
            // gzip -n stores MTIME 0: the archive file's own date, never 1980.
            EXPECT_TRUE(SameSecond(e.date, EncodeDateTime(2003, 4, 5, 6, 7, 8)));
        }
        EXPECT_EQ(e.crc, tool.crc);
        EXPECT_EQ(e.unpacked, tool.unpacked);   // seq output compresses well: no raise here
        EXPECT_EQ(e.method, "Deflate");
        EXPECT_EQ(e.methodCode, 8);
        EXPECT_EQ(e.offset, 0);
        EXPECT_EQ(e.filenum, 1);
    }
    Listing z = List(t.file("packed.txt.Z"));
    ASSERT_EQ(z.entries.size(), 1u);
    EXPECT_EQ(z.entries[0].name, "packed.txt");
    EXPECT_EQ(z.entries[0].unpacked, testsupport::ReadBytes(t.file("payload.txt")).size());
    EXPECT_TRUE(SameSecond(z.entries[0].date, EncodeDateTime(2002, 3, 4, 5, 6, 8)));
    EXPECT_EQ(z.entries[0].method, "LzwMAGIC");   // byte 2 of a compress header: 0x90
}

TEST(ListGZip, HeaderLayouts) {
    const std::string data = "\x03\x00";   // an empty deflate stream
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::string name;
        std::uint32_t crc, unpacked;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> b = GzipHeader(4 | 8, "XXEXTRA", "inner.txt");
        PutText(b, data);
        Put32(b, 0x11223344);
        Put32(b, 77);
        cases.push_back({"extra field before the stored name", b, "inner.txt", 0x11223344, 77});
    }
    {
        const std::string longName = std::string(300, 'L') + ".txt";
        std::vector<std::uint8_t> b = GzipHeader(8, "", longName);
        PutText(b, data);
        Put32(b, 5);
        Put32(b, 6);
        // The size is ISIZE as stored, even below the packed size.
        cases.push_back({"a stored name longer than 255 bytes", b, longName, 5, 6});
    }
    {
        std::vector<std::uint8_t> b = GzipHeader(0, "", "");
        PutText(b, data);
        Put32(b, 0xCAFEF00D);   // the trailer
        Put32(b, 1234);
        PutText(b, "appended.txt");   // then the name record
        b.insert(b.end(), GZIP_NAME_RECORD_MARK.begin(), GZIP_NAME_RECORD_MARK.end());
        Put32(b, 12);
        cases.push_back({"appended name record", b, "appended.txt", 0xCAFEF00D, 1234});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        testsupport::WriteBytes(t.file("f.gz"), c.bytes);
        Listing l = List(t.file("f.gz"));
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, c.name);
        EXPECT_EQ(l.entries[0].crc, c.crc);
        EXPECT_EQ(l.entries[0].unpacked, c.unpacked);
        EXPECT_TRUE(SameSecond(l.entries[0].date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
        EXPECT_TRUE(l.errors.empty());
    }
}

TEST(ListGZip, HostileHeadersReportAnErrorAndNoEntry) {
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> b = GzipHeader(4, "", "");
        b[10] = 0xFF;   // extra length 0xFFFF, far past the end
        b[11] = 0xFF;
        b.resize(40, 0);
        cases.push_back({"extra field past the end", b});
    }
    {
        std::vector<std::uint8_t> b = GzipHeader(0, "", "");
        PutText(b, "never-ending-name");
        b[3] = 8;   // a name flag, and no NUL before the end
        cases.push_back({"name without its NUL", b});
    }
    {
        std::vector<std::uint8_t> b = GzipHeader(0, "", "");
        b.resize(40, 0);
        b.insert(b.end(), GZIP_NAME_RECORD_MARK.begin(), GZIP_NAME_RECORD_MARK.end());
        Put32(b, 0xFFFFFFF0);   // a name record longer than the file
        cases.push_back({"name record past the start", b});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        testsupport::WriteBytes(t.file("f.gz"), c.bytes);
        Listing l = List(t.file("f.gz"));
        EXPECT_TRUE(l.entries.empty());
        EXPECT_EQ(l.errors, std::vector<std::int32_t>{25236});
        EXPECT_TRUE(l.totalsFired);
    }
}

TEST(ListGZip, TruncatedCopiesNeverCrash) {
    TempDir t;
    const std::string src = testsupport::CorpusDir() + "/gzip/libarchive-compat_gzip_1.tgz";
    const std::size_t size = testsupport::ReadBytes(src).size();
    for (std::size_t n : {std::size_t{3}, std::size_t{11}, std::size_t{17}, std::size_t{30}, size / 2, size - 1}) {
        SCOPED_TRACE(n);
        WriteTruncated(src, t.file("cut.gz"), n);
        Listing l = List(t.file("cut.gz"));
        if (l.type != atGZip) continue;
        EXPECT_TRUE(l.totalsFired);
        EXPECT_LE(l.entries.size(), 1u);
    }
}

TEST(ListGZip, CompressedTarIsListedAsItsTar) {
    // x.tgz, x.tar.gz and x.tar.Z show the files of the TAR inside, with
    // their own names, sizes and dates; a damaged copy falls back to the one
    // member entry.
    TempDir t;
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) +
                               " && mkdir -p d/sub && seq 1 2000 > d/sub/n.txt && printf x > d/x && "
                               "touch -d '2010-01-02 03:04:05 UTC' d/x d/sub/n.txt && "
                               "tar czf a.tgz d && cp a.tgz a.tar.gz && tar cf - d | compress -c > a.tar.Z"
                               " && head -c 200 a.tgz > cut.tgz"),
              0);
    for (const char *file : {"a.tgz", "a.tar.gz", "a.tar.Z"}) {
        SCOPED_TRACE(file);
        const Listing l = List(t.file(file));
        EXPECT_EQ(l.type, atGZip);
        std::vector<std::string> names = l.Names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"d/sub/n.txt", "d/x"}));
        EXPECT_EQ(l.Get("d/sub/n.txt").unpacked, testsupport::ReadBytes(t.file("d/sub/n.txt")).size());
        EXPECT_TRUE(SameSecond(l.Get("d/x").date, EncodeDateTime(2010, 1, 2, 3, 4, 5)));
        EXPECT_EQ(l.totalFiles, 2);
    }
    const Listing cut = List(t.file("cut.tgz"));
    EXPECT_EQ(cut.Names(), std::vector<std::string>{"cut.tar"});
}
