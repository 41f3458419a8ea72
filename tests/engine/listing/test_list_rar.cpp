// Listing of RAR archives (RAR 1.5 to 4.x block headers and RAR 5 vint
// blocks): the corpus with its volume sets, the archives that cannot be
// listed and why, a refused volume, and damaged copies.
#include "test_list_formats.h"


using namespace listtest;
using testsupport::TempDir;

namespace {

// Corpus files whose listing cannot match the manifest in every value, with
// the reason.
struct RarException {
    const char *file;
    const char *reason;
    // How much the corpus test still checks: NoCrc compares sizes but not CRCs, NamesOnly compares
    // neither, and NoManifest only requires that the listing is not empty.
    enum { NoCrc, NamesOnly, NoManifest } kind;
};
const RarException kRarExceptions[] = {
    {"rarfile-rar5-blake.rar", "entries carry BLAKE2sp hashes instead of CRC-32", RarException::NoCrc},
    {"rarfile-rar5-psw.rar", "encrypted RAR 5 entries store a password-keyed checksum",
     RarException::NoCrc},
    {"patool-p.rar", "this encrypted entry stores a password-keyed checksum", RarException::NoCrc},
    {"rarfile-rar5-dups.rar", "the extracting tool wrote file copies as empty files; the headers "
     "give the copied file's size and no CRC", RarException::NamesOnly},
    {"rarfile-rar5-hlink.rar", "the extracting tool wrote hard links as empty files; the headers "
     "give the linked file's size and no CRC", RarException::NamesOnly},
    {"rarfile-rar3-symlink-unix.rar", "links were extracted as links (size 0); the archive stores "
     "the target text as data", RarException::NamesOnly},
    {"rarfile-rar5-symlink-unix.rar", "links were extracted as links (size 0); RAR 5 keeps the "
     "target in an extra record", RarException::NamesOnly},
    {"libarchive-rar.rar", "testlink was extracted as a link (size 0); the archive stores the "
     "target text as data", RarException::NamesOnly},
    {"rarfile-rar5-crc.sfx", "no tool here listed it, so the manifest holds no entries",
     RarException::NoManifest},
};

// Matches on the end of the path, so the table can leave out the corpus directory. The result
// points into the static table and stays valid; null means that sizes and CRCs are both compared.
const RarException *ExceptionFor(const std::string &path) {
    for (const RarException &e : kRarExceptions)
        if (path.ends_with(e.file)) return &e;
    return nullptr;
}

// Directories are listed (ShowEmptyDirs) with a trailing separator; the
// manifest names them without one.
Listing ListWithDirs(const std::string &path) {
    Options opt = Every();
    opt.showDirs = true;
    Listing l = List(path, opt);
    // Turns "sub/dir1/" into "sub/dir1". The length test keeps a name that is just "/" from
    // becoming empty.
    for (Listed &e : l.entries)
        if (e.name.size() > 1 && e.name.back() == '/') e.name.pop_back();
    return l;
}

} // namespace

// Each archive takes one of four routes, tested in this order: damaged, encrypted headers, no
// manifest, full comparison. The first three leave the loop early, so the listed count covers only
// archives that were compared with their manifest.
TEST(ListRar, CorpusArchivesListTheirEntries) {
    int listed = 0, refused = 0;
    for (const testsupport::CorpusFile &f : testsupport::CorpusFilesOf("rar")) {
        if (!IsFirstOrSingle(f)) continue;
        SCOPED_TRACE(f.path);
        const RarException *ex = ExceptionFor(f.path);
        SCOPED_TRACE(ex ? ex->reason : "");
        // Declared inside the loop, so every volume set gets a directory of its own that lasts
        // until its listing is done.
        TempDir dir;
        const std::string path =
            f.HasFeature("multi-volume") ? CopyVolumeSet(dir, f, "rar", 'r', 0) : f.AbsolutePath();
        const Listing l = ListWithDirs(path);
        // Comes before the check for an empty error list, since a damaged archive must report at
        // least one error.
        if (f.expected == "damaged") {
            ExpectEndsCleanly(l, 0);
            EXPECT_FALSE(l.errors.empty());
            continue;
        }
        if (f.HasFeature("encrypted-headers")) {
            // Without the password the headers are noise: the listing must say so.
            EXPECT_TRUE(l.entries.empty());
            EXPECT_EQ(l.errors, std::vector<std::int32_t>{25290});
            EXPECT_TRUE(l.totalsFired);
            ++refused;
            continue;
        }
        // From here on the archive is expected to be readable, including those in the exception
        // table: an exception relaxes the comparison, not the demand for an error-free walk.
        EXPECT_TRUE(l.errors.empty());
        if (ex && ex->kind == RarException::NoManifest) {
            EXPECT_FALSE(l.entries.empty());
            continue;
        }
        // Every manifest entry is listed; the listing may add directories.
        EXPECT_GE(l.entries.size(), f.entries.size());
        // Any exception turns the CRC comparison off, while only NamesOnly also turns off sizes.
        // For rarfile-rar5-blake.rar, a NoCrc case, sizes are still compared.
        ExpectListsManifest(f, l, {.compareSizes = !ex || ex->kind != RarException::NamesOnly,
                                   .compareCrc = !ex});
        ++listed;
    }
    // These floors catch a corpus that is missing or filtered away, which would otherwise let the
    // loop pass with nothing checked.
    EXPECT_GE(listed, 40);
    EXPECT_GE(refused, 5);
}

TEST(ListRar, SplitFileIsListedOnceWithItsPiecesSummed) {
    // Stored pieces: the summed packed size is the file's size.
    const auto files = testsupport::CorpusFilesOf("rar");
    const auto set = std::find_if(files.begin(), files.end(), [](const auto &f) {
        return f.path == "rar/rarfile-rar3-old/rar3-old.rar";
    });
    // The iterator is dereferenced below, so a set missing from the corpus must stop the test
    // here.
    ASSERT_NE(set, files.end());
    TempDir dir;
    const Listing l = List(CopyVolumeSet(dir, *set, "rar", 'r', 0), Every());
    ASSERT_NE(l.Find("vols/bigfile.txt"), nullptr);
    // Reporting only the first piece would give a packed size below 205000 while the unpacked size
    // stayed right, so both are checked.
    EXPECT_EQ(l.Get("vols/bigfile.txt").packed, 205000u);
    EXPECT_EQ(l.Get("vols/bigfile.txt").unpacked, 205000u);
    // Two further volumes are requested after the one that was opened.
    EXPECT_EQ(l.volumesAsked.size(), 2u);
    EXPECT_EQ(l.totalFiles, 2);
}

TEST(ListRar, PartNamedSetsAreFollowedUnderTheirOwnNames) {
    // x.part01.rar continues with x.part02.rar, not with x.r00.
    for (const char *set : {"sharpcompress-Rar4.multi/Rar4.multi", "sharpcompress-Rar5.multi/Rar5.multi"}) {
        SCOPED_TRACE(set);
        // Opened straight from the corpus, so the next volume has to be found under the set's own
        // part names.
        const Listing l = List(testsupport::CorpusDir() + "/rar/" + set + ".part01.rar", Every());
        EXPECT_TRUE(l.errors.empty());
        ASSERT_EQ(l.entries.size(), 3u);
        EXPECT_EQ(l.Get("exe/test.exe").unpacked, 45056u);
        EXPECT_EQ(l.Get("jpg/test.jpg").unpacked, 40372u);
        EXPECT_EQ(l.totalFiles, 3);
        // Guards the index below, which looks at the first volume requested.
        ASSERT_FALSE(l.volumesAsked.empty());
        EXPECT_TRUE(l.volumesAsked[0].ends_with(".part02.rar")) << l.volumesAsked[0];
    }
}

TEST(ListRar, DirectoriesAreShownOnlyWhenAskedAndNeverCounted) {
    const std::string src = testsupport::CorpusDir() + "/rar/rarfile-rar3-subdirs.rar";
    Options opt = Every();
    opt.showDirs = true;
    const Listing shown = List(src, opt);
    const Listing hidden = List(src, Every());
    // The name keeps its trailing slash because this test calls List directly and not
    // ListWithDirs.
    ASSERT_NE(shown.Find("sub/dir1/"), nullptr);   // Unix mode 040755: a directory
    EXPECT_EQ(shown.Get("sub/dir1/").method, "<Dir>");
    EXPECT_EQ(hidden.Find("sub/dir1/"), nullptr);
    // The total is the same in both listings, so showing directories changes the entries but not
    // the file count.
    EXPECT_EQ(shown.totalFiles, 4);
    EXPECT_EQ(hidden.totalFiles, 4);
    // 0100664 has bit 4 set: a Unix file must not be taken for a directory.
    const Listing unix = List(testsupport::CorpusDir() + "/rar/rarfile-rar2-unix-owner.rar", Every());
    // 0100664 is 0x81B4, which contains 0x10, the DOS directory attribute. Directories are hidden
    // in this listing, so a file mistaken for one would vanish and leave no entries.
    ASSERT_EQ(unix.entries.size(), 1u);
    EXPECT_EQ(unix.entries[0].name, "file.txt");
}

TEST(ListRar, RefusedVolumeEndsTheWalkQuietly) {
    const auto files = testsupport::CorpusFilesOf("rar");
    const auto set = std::find_if(files.begin(), files.end(), [](const auto &f) {
        return f.path == "rar/sharpcompress-Rar4.multi/Rar4.multi.part01.rar";
    });
    ASSERT_NE(set, files.end());
    TempDir dir;
    Options opt = Every();
    // The request for the next volume is turned down, so only the first part can be read.
    opt.answerVolumes = false;
    const Listing l = List(CopyVolumeSet(dir, *set, "rar", 'r', 0), opt);
    // No entry may come from the first part alone, yet the totals must still be reported.
    EXPECT_TRUE(l.entries.empty());
    // One request and no more: a refusal must not lead to another try.
    EXPECT_EQ(l.volumesAsked.size(), 1u);
    EXPECT_TRUE(l.totalsFired);
}

TEST(ListRar, DamagedCopiesEndCleanly) {
    const std::string rar4 = testsupport::CorpusDir() + "/rar/sharpcompress-Rar.rar";
    const std::string rar5 = testsupport::CorpusDir() + "/rar/sharpcompress-Rar5.rar";
    ExpectTruncatedCopiesEndCleanly(rar4, "rar", {5, 7, 20, 40, 60, 2800, 20900, 59000}, 3);
    ExpectTruncatedCopiesEndCleanly(rar5, "rar", {8, 12, 30, 60, 100, 3000, 30000, 59990}, 3);

    TempDir dir;
    const Listing whole = List(rar4, Every());
    ASSERT_EQ(whole.entries.size(), 3u);
    // Offsets in the cases count from the start of the second file header: the header size is at
    // 5, the packed size at 7 and the name length at 26.
    const std::size_t second = static_cast<std::size_t>(whole.entries[1].offset);
    struct Case {
        const char *what;
        std::size_t at;
        std::uint32_t value;
        // Width of the field to overwrite; the neighbouring bytes keep their values.
        unsigned bytes;
        std::size_t entries;
    };
    const Case cases[] = {
        {"packed size past the end", second + 7, 0x7FFFFFF0u, 4, 1},
        {"header size 0", second + 5, 0, 2, 1},
        {"header size below the fixed part", second + 5, 20, 2, 1},
        {"name longer than the header", second + 26, 0x7FFF, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Read afresh for each case, so damage from one case does not carry over into the next.
        std::vector<std::uint8_t> b = testsupport::ReadBytes(rar4);
        // Writes the value low byte first, as RAR stores it: 0x7FFF in two bytes becomes FF 7F.
        for (unsigned i = 0; i < c.bytes; ++i) b[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        testsupport::WriteBytes(dir.file("bad.rar"), b);
        const Listing l = List(dir.file("bad.rar"), Every());
        // The damage begins in the second header, so the first entry is still listed and the walk
        // stops there with one error.
        EXPECT_EQ(l.entries.size(), c.entries);
        EXPECT_EQ(l.errors, std::vector<std::int32_t>{25110});
        EXPECT_TRUE(l.totalsFired);
    }
}

TEST(ListRar, StoredModificationTimesAreListed) {
    // RAR 5 keeps the time in the header's time field or in the extra area's
    // time record (Unix seconds or a Windows FILETIME); libarchive restores
    // these times (TZ=UTC0 under ctest).
    const struct {
        const char *file, *entry;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {"libarchive-rar5_stored.rar", "helloworld.txt", 2018, 9, 26, 4, 43, 42},
        {"libarchive-rar5_win32.rar", "test.bin", 2018, 10, 2, 5, 5, 15},
        {"libarchive-rar.rar", "test.txt", 2011, 6, 26, 14, 53, 46},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Listing l = List(testsupport::CorpusDir() + "/rar/" + c.file, Every());
        // The entry is looked up by name, so its position in the archive does not matter.
        EXPECT_TRUE(SameSecond(l.Get(c.entry).date, EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s)));
    }
}
