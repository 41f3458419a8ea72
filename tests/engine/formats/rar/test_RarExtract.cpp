// TUnRar through unrar.so against archives made by real tools: every RAR
// sample of the corpus extracts byte for byte (manifest CRCs; unar and
// bsdtar where the manifest gives none); what the decoders cannot do fails
// its entry with a clear error while the other entries come out; links stay
// inside the destination; an existing file survives a failed entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "engine/core/duvSysUtils.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/rar/duvRarWalk.h"
#include "engine/formats/rar/duvUnRar.h"
#include "engine/listing/duvZipCheck.h"
#include "platform/win32/Win32Files.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

// Extracts RAR archives with TUnRar and checks both the files on disk and the errors reported.
// ExtractAll does one run and returns an Extraction, whose written files are keyed by size and
// CRC-32 so that manifest entries can be looked up by contents. Where the manifest lists nothing,
// or as a second opinion, the trees made by unar and bsdtar are compared instead. DamagedBlakeCopy
// and StoredRar5 make archives with one chosen property, for the overwrite, tester and name tests.
// The last tests call the block walk and the volume naming without extracting anything.
struct Extraction {
    std::vector<int> errors;
    std::vector<std::string> errorFiles, errorExt;
    std::vector<bool> passes;
    int count = 0;
    std::multimap<std::pair<std::uint64_t, std::uint32_t>, std::string> written;   // (size, crc32) -> path
};

// The volume handler and the Recorder must be in place before Extract runs. With withVolumes false
// no handler is set, which is how the volume test sees a set that cannot go on.
Extraction ExtractAll(const std::string &archive, const TempDir &out, bool withVolumes = true) {
    TUnRar comp;
    Recorder rec(comp);
    comp.SetArchiveFile(win32::ToInsidePath(archive));
    EXPECT_TRUE(InArcSet(Rar_ArcType, comp.ArcType())) << archive;
    comp.SetExtractDir(out.inside());
    comp.FileSpec.Add("*.*");
    comp.ConfirmOverwrites = false;
    comp.CreateStoredDirs = true;
    if (withVolumes)
        comp.OnNextVolume = [](TObject *, std::string &, const std::string &, bool exists, bool &cancel) {
            // The proposed volume name is left as it is; the handler only answers whether to go
            // on, and cancels once the next volume does not exist.
            cancel = !exists;
        };
    Extraction x;
    x.count = comp.Extract();
    x.errors = rec.errors;
    x.errorFiles = rec.errorFiles;
    x.errorExt = rec.errorExt;
    x.passes = rec.passes;
    for (const std::string &p : Tree(out.path())) {
        // Links are not followed here, so a symbolic link never counts as an extracted file; the
        // link tests look at links directly.
        if (!fs::is_regular_file(fs::symlink_status(out.file(p)))) continue;
        const auto b = ReadBytes(out.file(p));
        x.written.emplace(std::make_pair(b.size(), Crc32(std::string(b.begin(), b.end()))), p);
    }
    return x;
}

// The samples whose entries the decoders cannot all decode: RAR 1.5/2.x
// compression, and the later entries of solid RAR 2.9 archives (libarchive
// of this generation decodes only the first entry of those).
const std::set<std::string> kPartlyUnsupported = {
    "rar/sharpcompress-Rar15.rar",     "rar/sharpcompress-Rar2.rar",
    "rar/rarfile-rar2-unix-owner.rar", "rar/rarfile-rar15-comment.rar",
    "rar/rarfile-rar15-comment-lock.rar", "rar/sharpcompress-Rar2.multi/Rar2.multi.rar",
    "rar/sharpcompress-Rar.solid.rar", "rar/rarfile-rar3-solid.rar",
    "rar/rarfile-unicode.rar",
};

// Samples holding a symbolic link to ../random123, which leaves the destination.
const std::set<std::string> kEscapingLinks = {
    "rar/rarfile-rar3-symlink-unix.rar",
    "rar/rarfile-rar5-symlink-unix.rar",
};

// Of a multi-volume set only the first volume qualifies, because extracting it pulls in the others
// and the set would otherwise be checked once per volume. An empty firstVolume marks a single
// archive.
bool Plain(const CorpusFile &f) {
    return f.expected == "valid" && !f.HasFeature("encrypted") &&
           (f.firstVolume.empty() || f.firstVolume == f.path);
}

TEST(RarCorpus, EverySampleExtractsByteForByte) {
    int checked = 0;
    for (const CorpusFile &f : CorpusFilesOf("rar")) {
        if (!Plain(f) || f.entries.empty()) continue;
        SCOPED_TRACE(f.path);
        const bool partly = kPartlyUnsupported.count(f.path) > 0;
        TempDir out;
        Extraction x = ExtractAll(f.AbsolutePath(), out);
        const long unknown = std::count(x.errors.begin(), x.errors.end(), E_UNKNMETH);
        const long escaping = std::count(x.errors.begin(), x.errors.end(), E_INVALIDNAME);
        // Exactly one refused name is expected for the two listed samples and none for any other,
        // so a wrongly refused name fails here too.
        EXPECT_EQ(escaping, kEscapingLinks.count(f.path) ? 1 : 0) << "the link to ../random123";
        if (partly) {
            EXPECT_GT(unknown, 0) << "an unsupported entry must be reported";
            // The only errors: the entries the decoders cannot decode.
            EXPECT_EQ(unknown, static_cast<long>(x.errors.size()));
        } else {
            EXPECT_EQ(static_cast<long>(x.errors.size()), escaping)
                << (x.errors.empty() ? "" : x.errorExt[0] + " " + x.errorFiles[0]);
        }
        for (const CorpusEntry &e : f.entries) {
            if (e.isDir || !e.crc) continue;
            SCOPED_TRACE(e.name);
            // Entries with the same contents: the one of the entry's own name.
            auto [it, end] = x.written.equal_range({e.size, *e.crc});
            if (it == end) {
                EXPECT_TRUE(partly) << "neither extracted nor reported unsupported";
                continue;
            }
            // The range holds every written file with this size and CRC, and duplicates are told
            // apart by comparing the exact path.
            const auto named = std::find_if(it, end, [&](const auto &w) { return w.second == e.name; });
            EXPECT_NE(named, end) << "extracted under another name: " << it->second;
            // The matched file is used up so that a duplicate entry needs a file of its own. If
            // the name was wrong, any file of the range is taken, so that the remaining entries
            // can still be checked.
            x.written.erase(named != end ? named : it);
            ++checked;
        }
        // What is left belongs to no manifest entry with a CRC. Such files can be legitimate, as
        // entries without a CRC are skipped above, so only the temporary name is looked for.
        EXPECT_TRUE(std::all_of(x.written.begin(), x.written.end(),
                                [](const auto &w) { return w.second.find("kvr") == std::string::npos; }))
            << "a temporary file was left";
    }
    EXPECT_GE(checked, 85);   // every CRC the manifest gives for these samples
}

// Samples the manifest gives no entries for: unar is the reference where it
// reads them; behind a stub of zeros neither unar nor bsdtar finds the
// archive, and the stored CRCs are what is left to check against.
TEST(RarCorpus, SamplesWithoutManifestEntries) {
    ASSERT_TRUE(HaveTool("unar"));
    int samples = 0;
    for (const CorpusFile &f : CorpusFilesOf("rar")) {
        if (!Plain(f) || !f.entries.empty()) continue;
        ++samples;
        SCOPED_TRACE(f.path);
        TempDir ours, ref;
        const Extraction x = ExtractAll(f.AbsolutePath(), ours);
        EXPECT_TRUE(x.errors.empty());
        // Without at least one result the all_of below would be true for an empty list.
        ASSERT_FALSE(x.passes.empty());
        EXPECT_TRUE(std::all_of(x.passes.begin(), x.passes.end(), [](bool p) { return p; }));
        // A sample unar cannot read is not a failure; it then rests on the pass results checked
        // above.
        if (testsupport::Run("unar -q -D -o " + ShellQuote(ref.path()) + " " + ShellQuote(f.AbsolutePath()) +
                             " >/dev/null 2>&1") != 0)
            continue;
        for (const std::string &p : Tree(ref.path())) {
            if (fs::is_regular_file(ref.file(p))) {
                EXPECT_EQ(ReadBytes(ours.file(p)), ReadBytes(ref.file(p))) << p;
            }
        }
    }
    EXPECT_GE(samples, 1);
}

// bsdtar, the other reference, on the samples it decodes whole.
TEST(RarCorpus, Rar5AndSfxMatchBsdtar) {
    ASSERT_TRUE(HaveTool("bsdtar"));
    for (const char *name : {"rar/sharpcompress-Rar5.solid.rar", "rar/libarchive-rar_filter.rar",
                             "rar/ssokolow-testfile.rar5.wincon.sfx.exe"}) {
        SCOPED_TRACE(name);
        TempDir ours, ref;
        const std::string archive = CorpusDir() + "/" + name;
        const Extraction x = ExtractAll(archive, ours);
        EXPECT_TRUE(x.errors.empty());
        // Fatal on purpose: without a reference tree the loop below would compare nothing and
        // pass.
        ASSERT_EQ(testsupport::Run("bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(ref.path())), 0);
        for (const std::string &p : Tree(ref.path())) {
            if (fs::is_regular_file(ref.file(p))) {
                EXPECT_EQ(ReadBytes(ours.file(p)), ReadBytes(ref.file(p))) << p;
            }
        }
    }
}

TEST(RarErrors, EncryptedEntriesFailAloneWithoutAPrompt) {
    // An archive is either opened with some entries encrypted or refused as a whole, so in each
    // row one of the two counts is zero.
    struct Case {
        const char *archive;
        int encrypted;          // entries reported encrypted
        int archiveErrors;      // the whole archive refused (encrypted headers)
    };
    const Case cases[] = {
        {"rar/rarfile-rar5-psw.rar", 2, 0},
        {"rar/sharpcompress-Rar.encrypted_filesOnly.rar", 3, 0},
        {"rar/patool-p.rar", 1, 0},
        {"rar/rarfile-rar5-hpsw.rar", 0, 1},
        {"rar/sharpcompress-Rar.encrypted_filesAndHeader.rar", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir out;
        TUnRar comp;
        Recorder rec(comp);
        bool asked = false;
        // The handler gives no password and only notes that it was called, which proves that the
        // engine fails the entry without asking.
        comp.OnGetPassword = [&](TObject *, const std::string &, std::string &, bool &) { asked = true; };
        comp.SetArchiveFile(win32::ToInsidePath(CorpusDir() + "/" + c.archive));
        comp.SetExtractDir(out.inside());
        comp.FileSpec.Add("*.*");
        comp.ConfirmOverwrites = false;
        comp.CreateStoredDirs = true;
        // The return value counts entries that came out, and the encrypted ones must not be among
        // them.
        EXPECT_EQ(comp.Extract(), 0);
        EXPECT_FALSE(asked);
        // The sum is the expected number of reports: 2 + 0 for the first row, 0 + 1 for an archive
        // with encrypted headers. Both kinds carry the same code and text, as the loop checks.
        ASSERT_EQ(rec.errors.size(), static_cast<std::size_t>(c.encrypted + c.archiveErrors));
        for (std::size_t i = 0; i < rec.errors.size(); ++i) {
            EXPECT_EQ(rec.errors[i], E_PASSWORD);
            EXPECT_EQ(rec.errorExt[i], "encrypted RAR is not supported");
        }
        // Nothing half-made is left: only the folders of the archive.
        for (const std::string &p : Tree(out.path())) EXPECT_TRUE(fs::is_directory(out.file(p))) << p;
    }
}

TEST(RarErrors, OldCompressionFailsItsEntryAndTheNextStillComesOut) {
    TempDir out;
    const Extraction x = ExtractAll(CorpusDir() + "/rar/rarfile-rar15-comment.rar", out);
    // Fatal, because the lines below index the first element of each list.
    ASSERT_EQ(x.errors.size(), 1u);
    EXPECT_EQ(x.errors[0], E_UNKNMETH);
    EXPECT_NE(x.errorFiles[0].find("FILE1.TXT"), std::string::npos);
    EXPECT_EQ(x.errorExt[0], "RAR 1.5 compression");
    // The order matters: the failed entry comes first, so the second result shows that extraction
    // went on after it.
    EXPECT_EQ(x.passes, (std::vector<bool>{false, true}));
    EXPECT_EQ(Tree(out.path()), (std::set<std::string>{"FILE2.TXT"}));
    EXPECT_EQ(x.count, 1);
}

TEST(RarLinks, SymlinksStayInsideAndHardLinksBecomeCopies) {
    TempDir out;
    const Extraction x = ExtractAll(CorpusDir() + "/rar/rarfile-rar3-symlink-unix.rar", out);
    ASSERT_EQ(x.errors.size(), 1u);
    EXPECT_EQ(x.errors[0], E_INVALIDNAME);
    EXPECT_NE(x.errorFiles[0].find("random_link"), std::string::npos);
    // This link points to data.txt beside it and so stays inside; random_link points to
    // ../random123 and is refused. The target must be kept as the relative text it was.
    EXPECT_TRUE(fs::is_symlink(out.file("data_link")));
    EXPECT_EQ(fs::read_symlink(out.file("data_link")), "data.txt");
    // symlink_status looks at the link itself. A plain exists would follow a dangling link and
    // answer false even if the link had been made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out.file("random_link"))));

    for (const char *name : {"rar/rarfile-rar5-hlink.rar", "rar/rarfile-rar5-dups.rar"}) {
        SCOPED_TRACE(name);
        TempDir o;
        const Extraction y = ExtractAll(CorpusDir() + "/" + name, o);
        EXPECT_TRUE(y.errors.empty());
        const auto first = ReadBytes(o.file("stest1.txt"));
        // The size is pinned first, since comparing the files with an empty one would prove
        // nothing.
        ASSERT_EQ(first.size(), 2048u);
        for (const std::string &p : Tree(o.path())) {
            // A link count of 1 means that each name has its own data, so changing one extracted
            // file cannot change another.
            EXPECT_EQ(fs::hard_link_count(o.file(p)), 1u) << p;
            EXPECT_EQ(ReadBytes(o.file(p)), first) << p;
        }
    }
}

// A relative target is resolved from the folder that holds the link. From \dest\a\link, "../b.txt"
// gives \dest\b.txt, which is inside, while "../../b.txt" gives \b.txt, which is not. From
// \dest\link a single ".." already leaves. Absolute and empty targets are refused as well.
TEST(RarLinks, TargetCheck) {
    TUnRar comp;
    comp.SetExtractDir("\\dest");
    EXPECT_TRUE(comp.LinkTargetInside("\\dest\\a\\link", "b.txt"));
    EXPECT_TRUE(comp.LinkTargetInside("\\dest\\a\\link", "../b.txt"));
    EXPECT_FALSE(comp.LinkTargetInside("\\dest\\a\\link", "../../b.txt"));
    EXPECT_FALSE(comp.LinkTargetInside("\\dest\\link", "/etc/passwd"));
    EXPECT_FALSE(comp.LinkTargetInside("\\dest\\link", ".."));
    EXPECT_FALSE(comp.LinkTargetInside("\\dest\\link", ""));
}

// A copy of rarfile-rar5-blake.rar whose stored second entry (checked by
// BLAKE2 only) has one byte changed.
std::string DamagedBlakeCopy(const TempDir &dir) {
    const std::string src = CorpusDir() + "/rar/rarfile-rar5-blake.rar";
    auto bytes = ReadBytes(src);
    const rarwalk::TReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        // The offset is tested first so that the unsigned subtraction cannot wrap, and n is
        // compared with what is left instead of adding it to the offset.
        if (at > bytes.size() || n > bytes.size() - at) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t *>(buf));
        return true;
    };
    rarwalk::TRarVolume v;
    EXPECT_EQ(rarwalk::ReadVolume(readAt, bytes.size(), 0, v), rarwalk::TWalk::Ok);
    std::uint64_t pos = v.FirstBlock;
    for (int files = 0; files < 2;) {
        rarwalk::TRarBlock b;
        EXPECT_EQ(rarwalk::ReadBlock(readAt, bytes.size(), v, pos, b), rarwalk::TWalk::Ok);
        // The counter moves only for file blocks, because && stops before the increment for any
        // other kind. Service blocks are stepped over through Next.
        if (b.IsFile && ++files == 2) {
            // These two conditions give the damage its meaning: with no CRC stored, only the
            // BLAKE2 check can notice the changed byte.
            EXPECT_FALSE(b.HasCrc);
            EXPECT_TRUE(b.HasBlake2);
            // XOR with a nonzero mask is certain to change the byte. It lies in the data area, so
            // the block headers stay intact and the archive still opens normally.
            bytes[b.DataOffset + 10] ^= 0x55;
        }
        pos = b.Next;
    }
    const std::string copy = dir.file("blake.rar");
    WriteBytes(copy, bytes);
    return copy;
}

TEST(RarOverwrite, AFailedEntryLeavesTheExistingFile) {
    TempDir src, out;
    const std::string damaged = DamagedBlakeCopy(src);
    // Both targets exist beforehand, so one run shows both outcomes: the good entry replaces its
    // file and the damaged one leaves its file alone.
    WriteText(out.file("stest2.txt"), "old content");
    WriteText(out.file("stest1.txt"), "old content");
    const Extraction x = ExtractAll(damaged, out);
    EXPECT_EQ(x.passes, (std::vector<bool>{true, false}));   // BLAKE2 checked by the library
    EXPECT_EQ(ReadBytes(out.file("stest1.txt")).size(), 2048u);   // replaced once complete
    const auto kept = ReadBytes(out.file("stest2.txt"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old content");
    // The exact set also shows that no temporary file stays behind after the failed entry.
    EXPECT_EQ(Tree(out.path()), (std::set<std::string>{"stest1.txt", "stest2.txt"}));
}

TEST(RarVolumes, TheSetGoesOnOnlyWhileVolumesAreSupplied) {
    const std::string first = CorpusDir() + "/rar/sharpcompress-Rar4.multi/Rar4.multi.part01.rar";
    TempDir all, none;
    const Extraction x = ExtractAll(first, all);
    EXPECT_TRUE(x.errors.empty());
    EXPECT_EQ(x.written.size(), 3u);
    const Extraction y = ExtractAll(first, none, false);   // no OnNextVolume: the library stops
    // No partly written file may remain when the set stops early, and the stop itself must be
    // reported as an error.
    EXPECT_TRUE(y.written.empty());
    EXPECT_FALSE(y.errors.empty());
}

TEST(RarTester, TheIntegrityTesterRunsTUnRar) {
    TZipCheck check;
    std::vector<bool> status;
    check.OnStatus = [&](TObject *, const std::string &, bool pass) { status.push_back(pass); };
    check.SetArchiveFile(win32::ToInsidePath(CorpusDir() + "/rar/sharpcompress-Rar5.rar"));
    check.FileSpec.Add("*.*");
    // The component is used twice with the same handler and file spec; only the archive changes,
    // and the status list is cleared in between. No destination is set.
    check.Activate();
    EXPECT_EQ(status, (std::vector<bool>{true, true, true}));

    TempDir src;
    status.clear();
    check.SetArchiveFile(win32::ToInsidePath(DamagedBlakeCopy(src)));
    check.Activate();
    // The first entry still passes, so the tester reports the damage for the entry it hits and not
    // for the archive as a whole.
    EXPECT_EQ(status, (std::vector<bool>{true, false}));
}

// Run from a folder without unrar.so, the program names the library it lacks.
TEST(RarLibrary, AMissingLibraryIsAClearError) {
    TempDir dir;
    // Only the executable is copied, so the new folder has no library beside it.
    fs::copy_file(BinDir() + "/kvarn-cli", dir.file("kvarn-cli"));
    fs::permissions(dir.file("kvarn-cli"), fs::perms::owner_exec, fs::perm_options::add);
    const std::string archive = CorpusDir() + "/rar/sharpcompress-Rar5.rar";
    std::string out;
    // Standard error is merged into the captured text, so the message is found whichever stream
    // the program uses.
    const int rc = testsupport::Run(ShellQuote(dir.file("kvarn-cli")) + " test " + ShellQuote(archive) + " 2>&1", &out);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("Unrar.dll not found"), std::string::npos) << out;
    EXPECT_NE(out.find("unrar.so"), std::string::npos) << out;
    EXPECT_NE(out.find("(25260)"), std::string::npos) << out;
    // No entry may be reported as good when the library could not be loaded.
    EXPECT_EQ(out.find("OK "), std::string::npos) << out;
}

// A RAR 5 archive of one stored file, built here: marker, main header, file
// header, data, end of archive; header CRCs as the format wants them.
std::vector<std::uint8_t> StoredRar5(const std::string &name, const std::string &data) {
    // Writes seven bits per byte, lowest first, with the high bit set while more follow: 300
    // becomes 0xAC 0x02. The do loop makes zero come out as one byte instead of none.
    const auto vint = [](std::vector<std::uint8_t> &o, std::uint64_t v) {
        do {
            o.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
            v >>= 7;
        } while (v);
    };
    // Lowest byte first, whatever the byte order of the machine: 0x12345678 is written as 78 56 34
    // 12.
    const auto le32 = [](std::vector<std::uint8_t> &o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    std::vector<std::uint8_t> out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    // The size counts the body alone, while the CRC covers the size field and the body and is
    // written in front of both. For the body {1, 0, 0} the CRC is taken over 03 01 00 00, and the
    // block takes 8 bytes.
    const auto block = [&](const std::vector<std::uint8_t> &body) {
        std::vector<std::uint8_t> h;
        vint(h, body.size());
        h.insert(h.end(), body.begin(), body.end());
        le32(out, Crc32(std::string(h.begin(), h.end())));
        out.insert(out.end(), h.begin(), h.end());
    };
    block({1, 0, 0});   // main: no archive flags
    std::vector<std::uint8_t> file;
    vint(file, 2);               // file header
    vint(file, 0x02);            // with a data area
    // The fields are read by position, and the flags written before them tell the reader which
    // optional ones follow, so the order must not change. This is the packed size; the unpacked
    // size below is equal because the file is stored.
    vint(file, data.size());
    vint(file, 0x04);            // CRC present
    vint(file, data.size());
    vint(file, 0x20);            // attributes
    le32(file, Crc32(data));
    vint(file, 0);               // version 0, stored
    vint(file, 0);               // Windows
    vint(file, name.size());
    file.insert(file.end(), name.begin(), name.end());
    block(file);
    // The data follow the header block directly and are not part of its CRC; they are covered by
    // the data CRC written inside the header.
    out.insert(out.end(), data.begin(), data.end());
    block({5, 0, 0});   // end of archive
    return out;
}

TEST(RarNames, LongNamesKeepTheirFullLength) {
    // The whole path has 396 characters, but each part stays below the 255 bytes common Linux file
    // systems allow for one name. Its length also needs two bytes in the header, 0x8C 0x03.
    const std::string name = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(150, 'c') + ".txt";
    TempDir src, out;
    WriteBytes(src.file("long.rar"), StoredRar5(name, "long name\n"));
    const Extraction x = ExtractAll(src.file("long.rar"), out);
    EXPECT_TRUE(x.errors.empty());
    EXPECT_EQ(x.passes, std::vector<bool>{true});
    const auto got = ReadBytes(out.file(name));
    EXPECT_EQ(std::string(got.begin(), got.end()), "long name\n");
}

TEST(RarNames, NamesLeavingTheDestinationAreRefused) {
    // Both names end one level above the destination: the second goes down into "a" and then up
    // twice.
    for (const char *bad : {"../escape.txt", "a/../../escape.txt"}) {
        SCOPED_TRACE(bad);
        TempDir src, out;
        WriteBytes(src.file("bad.rar"), StoredRar5(bad, "x"));
        const Extraction x = ExtractAll(src.file("bad.rar"), out);
        EXPECT_EQ(x.errors, std::vector<int>{E_INVALIDNAME});
        EXPECT_TRUE(Tree(out.path()).empty());
        // The parent folder is checked as well, because a file that got out would not show up in
        // the tree of the destination.
        EXPECT_FALSE(fs::exists(fs::path(out.path()).parent_path() / "escape.txt"));
    }
}

TEST(RarWalk, NextVolumeNames) {
    // A numbered part keeps its zero padding and grows when it has to, as from 99 to 100. In the
    // older scheme .rar is followed by .r00, and .r99 carries into the letter to give .s00. The
    // case of the extension is kept.
    const std::pair<const char *, const char *> cases[] = {
        {"a.part01.rar", "a.part02.rar"}, {"a.part09.rar", "a.part10.rar"}, {"a.part99.rar", "a.part100.rar"},
        {"x\\a.rar", "x\\a.r00"},         {"a.r00", "a.r01"},               {"a.r99", "a.s00"},
        {"A.RAR", "A.R00"},               {"b.part1.rar", "b.part2.rar"},
    };
    for (const auto &[from, to] : cases) EXPECT_EQ(rarwalk::NextVolumeName(from), to) << from;
}

TEST(RarWalk, CountStepsOverEveryBlock) {
    // Comments, service blocks and recovery records before later entries.
    for (const auto &[name, files] : std::vector<std::pair<const char *, int>>{
             {"rar/sharpcompress-Rar5.comment.rar", 6},
             {"rar/libarchive-rar_subblock.rar", 1},
             {"rar/ssokolow-testfile.rar5.rr.rar", 1},
             {"rar/sharpcompress-Rar5.multi/Rar5.multi.part01.rar", 6}}) {
        SCOPED_TRACE(name);
        TUnRar comp;
        comp.FileSpec.Add("*.*");
        comp.CreateStoredDirs = true;
        // Starts as false, so the walk itself must report that it reached the end.
        bool complete = false;
        // The value compared is a number of files, not of bytes. A walk that lost its place at a
        // comment, service or recovery block would miss the entries behind it and count too few.
        EXPECT_EQ(comp.GetTotalSize(win32::ToInsidePath(CorpusDir() + "/" + name), complete), files);
        EXPECT_TRUE(complete);
    }
}

} // namespace
