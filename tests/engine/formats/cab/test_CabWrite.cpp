// TMakeCab through cabinet.so: what it writes passes `cabextract -t` and
// extracts byte for byte with cabextract, gcab and TUnCab; updating keeps
// the cabinet's entries; LZX and Quantum are refused before anything is
// written; folder and cabinet size limits make folders and sets.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/cab/duvCabHeader.h"
#include "engine/formats/cab/duvMakeCab.h"
#include "engine/formats/cab/duvUnCab.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

// Keeps errors reported through OnError apart from an exception that left Compress, since a
// refused run is expected to show both. When it raised, packed stays 0.
struct WriteResult {
    std::int32_t packed = 0;
    std::vector<int> errors;
    bool raised = false;
};

// Adds the files of `dir` (recursively) to the cabinet.
WriteResult AddTree(TMakeCab &w, const TempDir &dir, const std::string &cab) {
    WriteResult r;
    // Agrees to each replacement, which lets a second run put a changed file in place of the entry
    // with the same name.
    w.OnReplaceFile = [](TObject *, const std::string &, const std::string &, TDateTime, TDateTime, std::uint32_t,
                         std::uint32_t, std::int32_t, std::int32_t, bool &replace) { replace = true; };
    w.SetArchiveFile(win32::ToInsidePath(cab));
    // After the name: detecting the type of a cabinet not yet there is no error of the run.
    w.OnError = [&](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        r.errors.push_back(code);
    };
    // Sets the file selection anew but leaves the other options alone, so a test chooses the
    // method and the size limits on the writer before it calls this.
    w.FileSpec.Clear();
    w.FileSpec.Add(dir.inside("*.*"));
    w.RecurseDirs = true;
    // Names are stored relative to the folder, as "sub/seq.txt"; the comparisons depend on it,
    // because the temporary folder's own path must not show up in the cabinet.
    w.StoredDirNames = sdRelative;
    try {
        r.packed = w.Compress();
    } catch (const E_RAISE &) {
        r.raised = true;
    }
    return r;
}

// Returns nothing because ASSERT_EQ needs a void function. A failure leaves just this helper and
// the calling test goes on.
void MakeSources(const TempDir &src) {
    // The random file spans ten blocks of 32 KB and barely compresses, while the number list
    // compresses well. The even seconds survive the two-second steps of cabinet times.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) +
                  " && mkdir -p sub && head -c 300000 /dev/urandom > rand.bin && seq 1 50000 > sub/seq.txt"
                  " && : > empty && printf 'grüße' > 'grüße.txt'"
                  " && touch -d '2004-05-06 07:08:10' rand.bin sub/seq.txt empty grüße.txt"),
              0);
}

// Has to match what MakeSources creates; a file added there is not compared until it is named here
// too.
const char *const kNames[] = {"rand.bin", "sub/seq.txt", "empty", "grüße.txt"};

void ExpectSameFiles(const TempDir &src, const std::string &out) {
    for (const char *n : kNames) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ReadBytes(out + "/" + n), ReadBytes(src.file(n)));
    }
}

} // namespace

TEST(CabWrite, StoredAndMsZipCabinetsReadBackWithEveryTool) {
    for (const TCompressMethod method : {cmStore, cmMsZip}) {
        SCOPED_TRACE(method);
        TempDir src, t;
        MakeSources(src);
        TMakeCab w;
        w.SetCompressMethod(method);
        const WriteResult r = AddTree(w, src, t.file("w.cab"));
        ASSERT_FALSE(r.raised);
        EXPECT_TRUE(r.errors.empty());
        // Four files; the folder "sub" is not counted, as a cabinet holds it only as part of a
        // name.
        EXPECT_EQ(r.packed, 4);
        std::string out;
        // Testing decodes the data without writing it, and the output is kept to explain a
        // failure.
        EXPECT_EQ(testsupport::Run("cabextract -t " + ShellQuote(t.file("w.cab")) + " 2>&1", &out), 0) << out;
        // gcab extracts into the current folder, hence the separate folder gx, so that its files
        // do not mix with those of cabextract.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) + " && cabextract -q -d ce w.cab && mkdir gx && cd gx && gcab -x ../w.cab"), 0);
        ExpectSameFiles(src, t.file("ce"));
        ExpectSameFiles(src, t.file("gx"));
        EXPECT_EQ(MTime(t.file("ce/rand.bin")), MTime(src.file("rand.bin")));

        // The project's own reader comes last, after two independent tools have accepted the
        // cabinet, so a mistake shared by writer and reader cannot go unnoticed.
        TUnCab x;
        Recorder rec(x);
        x.SetArchiveFile(t.inside("w.cab"));
        x.SetExtractDir(t.inside("own"));
        x.FileSpec.Add("*.*");
        x.ConfirmOverwrites = false;
        x.Extract();
        EXPECT_TRUE(rec.errors.empty());
        ExpectSameFiles(src, t.file("own"));
    }
}

TEST(CabWrite, AddingToACabinetKeepsItsEntriesAndReplacesChangedOnes) {
    TempDir src, more, t;
    MakeSources(src);
    TMakeCab w;
    ASSERT_FALSE(AddTree(w, src, t.file("u.cab")).raised);
    WriteText(more.file("new.txt"), "added later");
    WriteText(more.file("empty"), "no longer empty");   // replaces the entry of that name
    // A new writer, so the earlier entries can only come from the cabinet itself and not from the
    // first run's state.
    TMakeCab w2;
    const WriteResult r = AddTree(w2, more, t.file("u.cab"));
    ASSERT_FALSE(r.raised);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) + " && cabextract -q -d ce u.cab"), 0);
    for (const char *n : {"rand.bin", "sub/seq.txt", "grüße.txt"}) EXPECT_EQ(ReadBytes(t.file(std::string("ce/") + n)), ReadBytes(src.file(n))) << n;
    EXPECT_EQ(ReadBytes(t.file("ce/new.txt")), ReadBytes(more.file("new.txt")));
    EXPECT_EQ(ReadBytes(t.file("ce/empty")), ReadBytes(more.file("empty")));
    EXPECT_EQ(Tree(t.file("ce")).size(), 6u);   // five files and "sub"
    // The kept entries keep their dates.
    EXPECT_EQ(MTime(t.file("ce/rand.bin")), MTime(src.file("rand.bin")));
}

TEST(CabWrite, LzxAndQuantumAreRefusedBeforeAnythingIsWritten) {
    TempDir src, t;
    WriteText(src.file("a.txt"), "a");
    WriteBytes(t.file("old.cab"), {});
    // The first round has no cabinet, and none may appear; the second has one, which must stay as
    // it is byte for byte.
    for (const bool existing : {false, true}) {
        TMakeCab w;
        w.SetCompressMethod(cmLzx);
        const std::string cab = existing ? t.file("x.cab") : t.file("new.cab");
        if (existing) {
            TMakeCab first;
            ASSERT_FALSE(AddTree(first, src, cab).raised);
        }
        const auto before = existing ? ReadBytes(cab) : std::vector<std::uint8_t>{};
        WriteText(src.file("b.txt"), "b");
        const WriteResult r = AddTree(w, src, cab);
        EXPECT_TRUE(r.raised);
        // The refusal is reported exactly once through OnError and also raised.
        EXPECT_EQ(r.errors, std::vector<int>{E_UNKNMETH});
        EXPECT_EQ(fs::exists(cab), existing);
        if (existing) {
            EXPECT_EQ(ReadBytes(cab), before);
        }
    }
    // Quantum's word with the MSZIP type writes MSZIP, and says so.
    TMakeCab q;
    q.SetCompressMethod(cmQuantum);
    std::string text;
    // The low four bits hold the compression type: 1 here for MSZIP, and 3 for LZX after
    // QuantumType is changed. The text names the type that is really written.
    EXPECT_EQ(q.MethodWord(text), 0x1571);
    EXPECT_EQ(text, "MsZIP");
    q.QuantumType = ctLzx;
    EXPECT_EQ(q.MethodWord(text) & 0x0F, 3);
    EXPECT_EQ(text, "Lzx");
}

TEST(CabWrite, LevelsAndMemoryKeepWithinTheirRanges) {
    TMakeCab w;
    struct Case {
        std::function<void(std::int32_t)> set;
        std::function<std::int32_t()> get;
        std::int32_t in, out;
    };
    // The cases share one writer and go through its setters and getters. Values outside a range
    // move to its nearest end and are not refused: an LZX level of 30 becomes 21 and one of 10
    // becomes 15.
    const Case cases[] = {
        {[&](std::int32_t v) { w.SetLzxLevel(v); }, [&] { return w.LzxLevel(); }, 30, 21},
        {[&](std::int32_t v) { w.SetLzxLevel(v); }, [&] { return w.LzxLevel(); }, 10, 15},
        {[&](std::int32_t v) { w.SetQuantumMemory(v); }, [&] { return w.QuantumMemory(); }, 5, 10},
        {[&](std::int32_t v) { w.SetQuantumLevel(v); }, [&] { return w.QuantumLevel(); }, 0, 1},
    };
    for (const Case &c : cases) {
        c.set(c.in);
        EXPECT_EQ(c.get(), c.out) << c.in;
    }
    w.SetLzxLevel(21);
    w.SetCompressMethod(cmLzx);
    std::string text;
    // The level goes into the high byte and the type into the low one: 21 is 0x15 and LZX is 3,
    // which gives 0x1503.
    EXPECT_EQ(w.MethodWord(text), 0x1503);
}

TEST(CabWrite, FolderThresholdAndCabinetSizeMakeFoldersAndSets) {
    TempDir src, t;
    MakeSources(src);
    TMakeCab w;
    // Stored, the sources come to about 589000 bytes (300000 random, 288894 of numbers, a few more
    // of text), so cabinets of 200000 bytes need at least three, and the random file alone has to
    // run across a border.
    w.FolderThreshold = 100000;
    w.MaxCabinetSize = 200000;
    w.SetCompressMethod(cmStore);
    std::vector<std::string> asked;
    // Leaves the proposed name unchanged, so the test sees the writer's own naming; abort set to
    // false lets the set go on.
    w.OnGetNextCabinet = [&](TObject *, CCAB &, std::string &name, std::uint32_t, bool &abort) {
        asked.push_back(name);
        abort = false;
    };
    const WriteResult r = AddTree(w, src, t.file("set.cab"));
    ASSERT_FALSE(r.raised);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_FALSE(asked.empty());
    // The proposal is the first cabinet's name with a number added, in the same folder: set.cab is
    // followed by set2.cab.
    EXPECT_EQ(asked[0], t.inside("set2.cab"));
    // cabextract follows the set from its first cabinet.
    std::string out;
    EXPECT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) + " && cabextract -q -d ce set.cab 2>&1", &out), 0) << out;
    ExpectSameFiles(src, t.file("ce"));
    TUnCab x;
    Recorder rec(x);
    x.OnNextVolume = [](TObject *, std::string &, const std::string &, bool exists, bool &cancel) { cancel = !exists; };
    x.SetArchiveFile(t.inside("set.cab"));
    x.SetExtractDir(t.inside("own"));
    x.FileSpec.Add("*.*");
    x.ConfirmOverwrites = false;
    x.Extract();
    EXPECT_TRUE(rec.errors.empty());
    ExpectSameFiles(src, t.file("own"));

    // One cabinet, a folder whenever the threshold is passed.
    TMakeCab f;
    // No cabinet size is set on this writer, so the threshold alone acts, and the result can be
    // read as a single file.
    f.FolderThreshold = 1000;
    ASSERT_FALSE(AddTree(f, src, t.file("folders.cab")).raised);
    const auto bytes = ReadBytes(t.file("folders.cab"));
    const TCabReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        // A read beyond the end is refused as a whole. Checking the offset first keeps the
        // subtraction from wrapping.
        if (at > bytes.size() || n > bytes.size() - at) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t *>(buf));
        return true;
    };
    TCabHeader h;
    ASSERT_EQ(ReadCabHeader(readAt, 0, bytes.size(), h), TCabReadResult::crOk);
    // A lower bound, so the test does not depend on how the small files are spread over the
    // folders.
    EXPECT_GE(h.Hdr.CFolders, 3);
    EXPECT_EQ(testsupport::Run("cabextract -q -t " + ShellQuote(t.file("folders.cab"))), 0);
}
