// Listing of TAR archives: the corpus, archives GNU tar and bsdtar make here
// (long names through the ustar prefix, GNU long names and pax records), and
// hand-built headers for the number forms and for hostile sizes.
#include "test_list_recorder.h"

#include <cstdio>
#include <sstream>

using namespace listtest;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// One 512-byte header with a correct checksum.
struct TarEntry {
    std::string name = {};
    char type = '0';
    // AppendEntry never compares this with the data it is given, so a header can promise more
    // bytes than follow it.
    std::uint64_t size = 0;
    std::uint64_t mtime = 981173106;   // 2001-02-03 04:05:06 UTC
    std::string prefix = {};
    // Selects the magic and version pair only. The prefix text is written in both forms, so false
    // together with a prefix puts stray bytes into that area of a GNU header.
    bool posix = true;
    bool base256Size = false;
};

// Fills the header through TTarHeader, then patches the raw bytes. The order matters: the size
// field may be rewritten in binary after Write, and the checksum has to be taken over the bytes as
// they finally stand.
std::vector<std::uint8_t> TarBlock(const TarEntry &e) {
    TTarHeader h;
    SetFieldText(h.Name, e.name);
    SetFieldText(h.Mode, "0000644");
    SetFieldText(h.Uid, "0000000");
    SetFieldText(h.Gid, "0000000");
    char buf[32];
    // Eleven octal digits leave the twelfth byte of the field for a terminator: 700 becomes
    // 00000001274.
    std::snprintf(buf, sizeof buf, "%011llo", static_cast<unsigned long long>(e.size));
    SetFieldText(h.FileSize, buf);
    std::snprintf(buf, sizeof buf, "%011llo", static_cast<unsigned long long>(e.mtime));
    SetFieldText(h.MTime, buf);
    h.TypeFlag = e.type;
    if (e.posix) {
        SetFieldText(h.Magic, "ustar");
        h.Version = {'0', '0'};
    } else {
        SetFieldText(h.Magic, "ustar ");
        h.Version = {' ', '\0'};
    }
    SetFieldText(h.Prefix, e.prefix);
    std::vector<std::uint8_t> b(512);
    h.Write(b.data(), b.size());
    // In the binary form the top bit of the field's first byte is the marker and the value stands
    // big-endian in bytes 128 to 135. For 700 (0x2BC) byte 134 gets 0x02 and byte 135 gets 0xBC.
    // The octal digits must be cleared first, or they would remain in the bytes between.
    if (e.base256Size) {
        std::fill(b.begin() + 124, b.begin() + 136, 0);
        b[124] = 0x80;
        for (int i = 0; i < 8; ++i) b[135 - i] = static_cast<std::uint8_t>(e.size >> (8 * i));
    }
    // 512 bytes of at most 255 add up to no more than 130560, octal 377000, so six digits always
    // hold the sum.
    std::snprintf(buf, sizeof buf, "%06o", TarHeaderComputeChecksum(std::span<const std::uint8_t, 512>(b.data(), 512)));
    std::copy(buf, buf + 7, b.begin() + 148);   // six digits, NUL, then the blank
    b[155] = ' ';
    return b;
}

// Header + data padded to whole blocks.
void AppendEntry(std::vector<std::uint8_t> &tar, const TarEntry &e, const std::string &data = {}) {
    std::vector<std::uint8_t> h = TarBlock(e);
    tar.insert(tar.end(), h.begin(), h.end());
    tar.insert(tar.end(), data.begin(), data.end());
    // Rounds up to a multiple of 512: a header and 3 data bytes make 515, which grows to 1024.
    // Without data nothing is added. The archive must be block-aligned before the call, which
    // holds when it is built from these helpers alone.
    tar.resize((tar.size() + 511) / 512 * 512, 0);
}

// Two zero blocks are the end mark of a tar archive.
void AppendEnd(std::vector<std::uint8_t> &tar) { tar.resize(tar.size() + 1024, 0); }

// A pax record begins with its own length in decimal, and that length includes its own digits, the
// blank and the newline.
std::string PaxRecord(const std::string &key, const std::string &value) {
    const std::string body = " " + key + "=" + value + "\n";
    // Starts with room for one digit and grows until digits and body add up. For size=4 the body
    // has 8 bytes and 9 fits at once. For path=global it has 13: 14 fails, because two digits make
    // 15, and 15 fits.
    std::size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len) ++len;
    return std::to_string(len) + body;
}

// What `tar -tv --full-time` says about each entry.
struct ToolEntry {
    char kind;
    std::uint64_t size;
    TDateTime date;
    std::string name;
};

// Parses the output of the installed tar to get reference values. The time zone is forced to UTC
// so the printed times do not depend on the machine.
std::vector<ToolEntry> GnuTarListing(const std::string &archive) {
    std::string out;
    EXPECT_EQ(testsupport::Run("TZ=UTC0 tar -tvf " + ShellQuote(archive) + " --full-time", &out), 0);
    std::vector<ToolEntry> r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string perm, owner, date, time;
        std::uint64_t size = 0;
        f >> perm >> owner >> size >> date >> time;
        std::string name;
        // The rest of the line is taken whole, so a name with blanks survives; the blank that
        // separates it from the time is dropped next.
        std::getline(f, name);
        name = name.substr(1);
        // For links tar prints the target after the name. Cutting it turns "src/link -> ttt" into
        // "src/link", the form the listing is searched for.
        for (const char *sep : {" -> ", " link to "})
            if (auto p = name.find(sep); p != std::string::npos) name.resize(p);
        int y, mo, d, h, mi, s;
        std::sscanf(date.c_str(), "%d-%d-%d", &y, &mo, &d);
        std::sscanf(time.c_str(), "%d:%d:%d", &h, &mi, &s);
        r.push_back({perm[0], size, EncodeDateTime(y, mo, d, h, mi, s), name});
    }
    return r;
}

// Makes a tree with a 150-byte path, a directory and a long symlink target.
void MakeTree(const TempDir &t, bool longLink) {
    // The directories take 1 + 60 + 1 + 60 = 122 bytes, so the file name gets 27 to reach 150.
    // With "src/" in front the path exceeds the 100-byte name field, which forces each format to
    // use its own way of storing long names.
    const std::string deep = "d" + std::string(60, 'a') + "/" + std::string(60, 'b');
    const std::string file = deep + "/" + std::string(150 - deep.size() - 1, 'c');
    ASSERT_EQ(file.size(), 150u);
    // The link points at nothing, so touch needs -h to set the time of the link itself. A target
    // of 120 bytes exceeds the 100-byte link field, one of 20 fits.
    const std::string cmd = "cd " + ShellQuote(t.path()) + " && mkdir -p src/" + deep +
                            " src/empty && printf 'hello tar' > src/" + file +
                            " && printf 'x' > src/short.txt && ln -s " +
                            std::string(longLink ? 120 : 20, 't') +
                            " src/link && find src -exec touch -h -d "
                            "'2001-02-03 04:05:06 UTC' {} +";
    ASSERT_EQ(testsupport::Run(cmd), 0);
}

} // namespace

TEST(ListTar, CorpusListsManifestEntries) {
    // Entries left out of the comparison, and why.
    const std::map<std::string, std::vector<std::string>> exceptions = {
        // A hard link stores size 0; the manifest has the size of the extracted file.
        {"tar/go-hardlink.tar", {"hard.txt"}},
        // No end blocks: the last header ends exactly at the end of the file, and the
        // walk reads a header only when more bytes follow it.
        {"tar/go-gnu-incremental.tar", {"test2/sparse"}},
    };
    for (const auto &f : testsupport::CorpusFilesOf("tar")) {
        SCOPED_TRACE(f.path);
        Listing l = List(f.AbsolutePath(), {.showDirs = true});
        if (f.expected == "damaged") {
            // With 0 valid entries, a run that succeeds without an error passes only if it lists
            // nothing.
            ExpectEndsCleanly(l, 0);
            continue;
        }
        EXPECT_EQ(l.type, atTar);
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        CorpusCheck check;
        if (auto it = exceptions.find(f.path); it != exceptions.end()) check.skipNames = it->second;
        // The skip list drops an entry from the comparison altogether, so the presence of the hard
        // link is checked here.
        if (f.path == "tar/go-hardlink.tar") {
            EXPECT_NE(l.Find("hard.txt"), nullptr);
        }
        ExpectListsManifest(f, l, check);
    }
}

TEST(ListTar, GnuTarLongNamesDirectoryAndLongLink) {
    for (const char *format : {"gnu", "ustar", "pax"}) {
        SCOPED_TRACE(format);
        TempDir t;
        MakeTree(t, std::string(format) != "ustar");   // ustar cannot hold a long link
        const std::string archive = t.file("a.tar");
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) + " && tar --format=" + format +
                      " -cf a.tar src 2>&1"),
                  0);
        const std::vector<ToolEntry> tool = GnuTarListing(archive);
        // Guards against a parse that yields nothing, which would leave the loop below with
        // nothing to check.
        ASSERT_GE(tool.size(), 6u);
        Listing l = List(archive, {.showDirs = true});
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        // Equal counts show that the extra headers carrying long names and pax records are not
        // reported as entries of their own.
        ASSERT_EQ(l.entries.size(), tool.size());
        std::int32_t files = 0;
        for (const ToolEntry &e : tool) {
            std::string name = e.name;
            // Names are searched as tar prints them, so a directory must be listed with its
            // trailing '/'.
            const Listed *got = l.Find(name);
            ASSERT_NE(got, nullptr) << name;
            EXPECT_EQ(got->unpacked, e.size) << name;
            EXPECT_TRUE(SameSecond(got->date, e.date)) << name;
            EXPECT_EQ(got->method, "Tarred");
            ++files;
        }
        EXPECT_EQ(l.totalFiles, files);   // directories count when shown
        EXPECT_EQ(l.totalUnpacked, 10);   // "hello tar" + "x"
    }
}

TEST(ListTar, BsdtarPaxLongUtf8Name) {
    TempDir t;
    std::string name;
    // Each round adds 5 bytes, so with ".txt" the name has 204: too long for the name field, still
    // within the usual 255-byte limit of file systems. The 't' is no hex digit and so ends the
    // escape before it.
    for (int i = 0; i < 40; ++i) name += "\xC3\xA9t\xC3\xA9";   // "été" 40 times: 200 bytes
    name += ".txt";
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) + " && printf 'abc' > " + ShellQuote(name) +
                  " && touch -d '2001-02-03 04:05:06 UTC' " + ShellQuote(name) +
                  " && bsdtar --format=pax -cf a.tar " + ShellQuote(name)),
              0);
    std::string out;
    ASSERT_EQ(testsupport::Run("bsdtar -tf " + ShellQuote(t.file("a.tar")), &out), 0);
    EXPECT_EQ(out, name + "\n");
    Listing l = List(t.file("a.tar"));
    ASSERT_EQ(l.entries.size(), 1u);
    // OEM translation is on by default in Options, yet the UTF-8 name has to arrive byte for byte.
    EXPECT_EQ(l.entries[0].name, name);
    EXPECT_EQ(l.entries[0].unpacked, 3u);
    EXPECT_TRUE(SameSecond(l.entries[0].date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
    EXPECT_EQ(l.readFiles, std::vector<std::string>{name});   // the pax header is no entry
}

TEST(ListTar, HeaderForms) {
    // data runs parallel to entries and needs an element for each, even an empty one. names and
    // sizes describe the expected listing and are shorter where headers only serve another entry
    // or are not listed.
    struct Case {
        const char *what;
        std::vector<TarEntry> entries;
        std::vector<std::string> data;
        std::vector<std::string> names;
        std::vector<std::uint32_t> sizes;
    };
    const std::string longName(180, 'n');
    // The long name's size counts its closing NUL, 181 for 180 letters. In the pax case the global
    // header's path loses to the path of the entry's own header, so "short" is listed as pax/name.
    const std::vector<Case> cases = {
        {"ustar prefix joined with '/'", {{.name = "file.txt", .size = 3, .prefix = "pre/fix"}},
         {"abc"}, {"pre/fix/file.txt"}, {3}},
        {"GNU magic: prefix area is not a prefix",
         {{.name = "file.txt", .size = 3, .prefix = "junk", .posix = false}}, {"abc"},
         {"file.txt"}, {3}},
        {"base-256 size", {{.name = "big", .size = 700, .base256Size = true}},
         {std::string(700, 'z')}, {"big"}, {700}},
        {"GNU long name applies to the next entry only",
         {{.name = "././@LongLink", .type = 'L', .size = longName.size() + 1},
          {.name = "cut", .size = 1}, {.name = "after", .size = 1}},
         {longName + '\0', "1", "2"}, {longName, "after"}, {1, 1}},
        {"pax path, size and global header",
         {{.name = "g", .type = 'g', .size = PaxRecord("path", "global").size()},
          {.name = "x", .type = 'x',
           .size = (PaxRecord("path", "pax/name") + PaxRecord("size", "4")).size()},
          {.name = "short", .size = 4}},
         {PaxRecord("path", "global"), PaxRecord("path", "pax/name") + PaxRecord("size", "4"),
          "four"},
         {"pax/name"}, {4}},
        {"devices and FIFOs are not listed",
         {{.name = "fifo", .type = '6'}, {.name = "file", .size = 2}}, {"", "ab"}, {"file"},
         {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> tar;
        for (std::size_t i = 0; i < c.entries.size(); ++i) AppendEntry(tar, c.entries[i], c.data[i]);
        AppendEnd(tar);
        TempDir t;
        testsupport::WriteBytes(t.file("a.tar"), tar);
        Listing l = List(t.file("a.tar"));
        EXPECT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        // Must stop the test on a mismatch, since the loop below indexes the entries by the
        // expected sizes.
        ASSERT_EQ(l.Names(), c.names);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(l.entries[i].unpacked, c.sizes[i]);
    }
}

TEST(ListTar, FileSpecSkipsEarlierEntriesOnly) {
    std::vector<std::uint8_t> tar;
    AppendEntry(tar, {.name = "a.bin", .size = 600}, std::string(600, 'a'));
    AppendEntry(tar, {.name = "b.txt", .size = 2}, "bb");
    AppendEntry(tar, {.name = "c.txt", .size = 3}, "ccc");
    AppendEnd(tar);
    TempDir t;
    testsupport::WriteBytes(t.file("a.tar"), tar);
    Listing l = List(t.file("a.tar"), {.specs = {"*.txt"}});
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"b.txt", "c.txt"}));
    // a.bin takes a 512-byte header and 600 data bytes padded to 1024, so the next header starts
    // at 1536.
    EXPECT_EQ(l.entries[0].offset, 1536);   // the header's own position
    // c.txt is third in the archive but second in the listing: the skipped a.bin uses up no
    // number.
    EXPECT_EQ(l.entries[1].filenum, 2);
    EXPECT_EQ(l.totalUnpacked, 5);
}

TEST(ListTar, HostileHeadersEndWithAnError) {
    std::vector<std::uint8_t> good;
    AppendEntry(good, {.name = "ok.txt", .size = 2}, "ok");
    struct Case {
        const char *what;
        TarEntry bad;
        std::int32_t code;
    };
    // The first size is eleven octal sevens, the largest value the digits can hold. The last, 2 to
    // the power of 40, needs the binary form.
    const std::vector<Case> cases = {
        {"size past the end", {.name = "huge", .size = 077777777777}, 25236},
        {"long name past the end", {.name = "././@LongLink", .type = 'L', .size = 1u << 30}, 25236},
        {"base-256 size past the end", {.name = "b", .size = 1ull << 40, .base256Size = true}, 25236},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> tar = good;
        // No data is passed, so only the end blocks follow the header and each declared size
        // reaches far beyond the file.
        AppendEntry(tar, c.bad);
        AppendEnd(tar);
        TempDir t;
        testsupport::WriteBytes(t.file("a.tar"), tar);
        Listing l = List(t.file("a.tar"));
        ASSERT_FALSE(l.entries.empty());
        // Just the first entry is pinned down; whether the bad one is reported as well is left
        // open.
        EXPECT_EQ(l.entries[0].name, "ok.txt");
        EXPECT_EQ(l.errors, std::vector<std::int32_t>{c.code});
        EXPECT_TRUE(l.totalsFired);
    }
    // A corrupted checksum: garbage is not taken for an entry.
    std::vector<std::uint8_t> tar = good;
    AppendEntry(tar, {.name = "next.txt", .size = 1}, "n");
    // The first entry fills 1024 bytes, header and padded data, so this turns the 'x' of
    // "next.txt" into 'y'. The flip comes after TarBlock has stored the checksum, which no longer
    // matches.
    tar[1024 + 2] ^= 0x01;   // a byte of the second header's name
    AppendEnd(tar);
    TempDir t;
    testsupport::WriteBytes(t.file("a.tar"), tar);
    Listing l = List(t.file("a.tar"));
    EXPECT_EQ(l.Names(), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(l.errors, std::vector<std::int32_t>{25110});
}

TEST(ListTar, TruncatedCorpusCopiesListOnlyWhatIsThere) {
    TempDir t;
    for (const char *name : {"tar/go-pax.tar", "tar/go-gnu-utf8.tar", "tar/go-sparse-formats.tar"}) {
        const std::string src = testsupport::CorpusDir() + "/" + name;
        const std::size_t size = testsupport::ReadBytes(src).size();
        const std::vector<std::string> full = List(src).Names();
        // The cuts fall inside the first header, one byte after it, inside the second block, at
        // the middle and near the end. For a sample under 1024 bytes the subtraction wraps to a
        // huge number, and WriteTruncated then copies the file whole.
        for (std::size_t n : {std::size_t{100}, std::size_t{513}, std::size_t{700}, size / 2,
                              size - 1024, size - 1}) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
            WriteTruncated(src, t.file("cut.tar"), n);
            Listing l = List(t.file("cut.tar"));
            if (l.type != atTar) continue;   // too short to be detected
            EXPECT_TRUE(l.totalsFired);
            // Never an entry made of garbage: what is listed is a prefix of the whole.
            ASSERT_LE(l.entries.size(), full.size());
            for (std::size_t i = 0; i < l.entries.size(); ++i) EXPECT_EQ(l.entries[i].name, full[i]);
        }
    }
}
