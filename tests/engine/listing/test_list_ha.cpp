// Listing of HA archives: the corpus (HA stores the CRC-32 of each file, so
// CRCs are compared too), directories, and damaged copies.
#include "test_list_formats.h"

using namespace listtest;
using testsupport::TempDir;

TEST(ListHa, CorpusArchivesListTheirEntries) {
    int checked = 0;
    for (const testsupport::CorpusFile &f : testsupport::CorpusFilesOf("ha")) {
        SCOPED_TRACE(f.path);
        const Listing l = List(f.AbsolutePath(), Every());
        EXPECT_TRUE(l.errors.empty());
        // Exact equality also rejects extra entries.
        EXPECT_EQ(l.entries.size(), f.entries.size());
        ExpectListsManifest(f, l, {.compareSizes = true, .compareCrc = true});
        EXPECT_EQ(l.totalFiles, static_cast<std::int32_t>(f.entries.size()));
        ++checked;
    }
    // A loop over no files would pass without checking anything, so this floor makes the test fail
    // if the corpus lookup finds fewer than four archives.
    EXPECT_GE(checked, 4);
}

TEST(ListHa, PathAndNameFormTheFileNameAndDirectoriesAreShownOnly) {
    const std::string src = testsupport::CorpusDir() + "/ha/local-ha0999-dirs-best.ha";
    Options opt = Every();
    opt.showDirs = true;
    const Listing l = List(src, opt);
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"readme.txt", "runs.txt", "sub", "sub/nested.txt"}));
    EXPECT_EQ(l.Get("sub").method, "Dir");
    EXPECT_EQ(l.Get("readme.txt").method, "HSC");
    EXPECT_EQ(l.Get("runs.txt").method, "Asc");
    // Four names are shown but "sub" is a directory, so the total is 3.
    EXPECT_EQ(l.totalFiles, 3);
    // The stored Unix time (the inputs were dated 2001-02-03 04:05:06 UTC;
    // TZ=UTC0 under ctest), not the time of listing.
    EXPECT_TRUE(SameSecond(l.Get("readme.txt").date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
}

TEST(ListHa, DamagedCopiesEndCleanly) {
    const std::string src = testsupport::CorpusDir() + "/ha/local-ha0999-cpy.ha";
    ExpectTruncatedCopiesEndCleanly(src, "ha", {3, 10, 21, 30, 5740, 5760, 12500, 12549}, 4);

    const Listing whole = List(src, Every());
    // Stops here on a wrong count, because entries[1] is indexed next.
    ASSERT_EQ(whole.entries.size(), 4u);
    // The damage is placed relative to the second entry's header, which leaves the first entry
    // whole and listable.
    const std::size_t second = static_cast<std::size_t>(whole.entries[1].offset);
    struct Case {
        const char *what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"packed size past the end", second + 1, {0xF0, 0xFF, 0xFF, 0x7F}},
        {"name without its NUL before the end", second + 17, {}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> b = testsupport::ReadBytes(src);
        // An empty byte list selects the other kind of damage: the file is cut at second + 17 and
        // filled with 4000 'n' bytes, so the name runs to the end of the file without a NUL.
        if (c.bytes.empty()) {
            b.resize(c.at);
            b.insert(b.end(), 4000, 'n');   // a name that never ends
        } else {
            // Overwrites in place, so the file keeps its length. F0 FF FF 7F reads in
            // little-endian order as 0x7FFFFFF0, far more than the file holds.
            std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(c.at));
        }
        testsupport::WriteBytes(dir.file("bad.ha"), b);
        const Listing l = List(dir.file("bad.ha"), Every());
        // The intact first entry must still be reported, and the damaged second one must add an
        // error rather than an entry.
        EXPECT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.errors, std::vector<std::int32_t>{25110});
    }
}
