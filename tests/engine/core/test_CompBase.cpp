// The update framework (TCompBase) driven through a tiny writer of a test-only
// format, so that each decision of a rewrite shows in the bytes written:
//   record:  37-byte header ('R', name length 16, size 32, DOS date 32,
//            attributes 32, zeros), the name, the data stored as it is
//   trailer: 'E' "TRC" and the 32-bit length of the stub in front.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvTypes.h"
#include "engine/zip/duvUnZIP.h"
#include "support/TestSupport.h"
#include "test_UnBase_Util.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Only the first 15 bytes carry values (1 + 2 + 4 + 4 + 4); the rest stay zero.
constexpr std::size_t kHead = 37;

// The top byte is made unsigned before its shift, because an int cannot hold 0x80 or more moved up
// by 24 bits.
std::uint32_t Get32(const std::uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
void Add32(Bytes &b, std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); }

// Equality looks at name and data only, so expected lists need not know the dates of source files
// written moments before.
struct Rec {
    std::string name, data;
    std::uint32_t date = 0x5A8E6000, attr = 0x20;
    bool operator==(const Rec &o) const { return name == o.name && data == o.data; }
};

// Numbers go in least significant byte first: name length at 1, data size at 3, date at 7,
// attributes at 11. "a.txt" holding "alpha" takes 37 + 5 + 5 = 47 bytes. TTestWriter packs and
// copies through this function too, so its output can be compared byte by byte with that of Build.
Bytes Record(const std::string &name, const std::string &data, std::uint32_t date, std::uint32_t attr) {
    Bytes b(kHead, 0);
    b[0] = 'R';
    b[1] = name.size() & 0xFF;
    b[2] = name.size() >> 8;
    for (int i = 0; i < 4; ++i) {
        b[3 + i] = (data.size() >> (8 * i)) & 0xFF;
        b[7 + i] = (date >> (8 * i)) & 0xFF;
        b[11 + i] = (attr >> (8 * i)) & 0xFF;
    }
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The number in the trailer is the stub's length and so also the offset of the first record. With
// no records only the stub and the 8-byte trailer remain, which is the form of an empty archive.
Bytes Build(const std::vector<Rec> &recs, const std::string &stub = "") {
    Bytes b(stub.begin(), stub.end());
    for (const Rec &r : recs) {
        const Bytes one = Record(r.name, r.data, r.date, r.attr);
        b.insert(b.end(), one.begin(), one.end());
    }
    b.insert(b.end(), {'E', 'T', 'R', 'C'});
    Add32(b, static_cast<std::uint32_t>(stub.size()));
    return b;
}

// The records of an archive file and its stub.
std::vector<Rec> Parse(const Bytes &b, std::string *stub = nullptr) {
    std::vector<Rec> out;
    // Anything shorter than the trailer counts as holding no records, an empty buffer included.
    if (b.size() < 8) return out;
    const std::uint32_t start = Get32(&b[b.size() - 4]);
    if (stub) *stub = std::string(b.begin(), b.begin() + start);
    // Ends at the trailer, where fewer than 37 bytes are left and the first byte is E. Each step
    // depends on the lengths just read, so one wrong length would also spoil the records behind
    // it.
    for (std::size_t p = start; p + kHead <= b.size() && b[p] == 'R';) {
        const std::size_t n = b[p + 1] | b[p + 2] << 8, size = Get32(&b[p + 3]);
        Rec r;
        r.date = Get32(&b[p + 7]);
        r.attr = Get32(&b[p + 11]);
        r.name.assign(b.begin() + p + kHead, b.begin() + p + kHead + n);
        r.data.assign(b.begin() + p + kHead + n, b.begin() + p + kHead + n + size);
        out.push_back(r);
        p += kHead + n + size;
    }
    return out;
}

std::vector<std::string> Names(const std::vector<Rec> &recs) {
    std::vector<std::string> n;
    for (const Rec &r : recs) n.push_back(r.name);
    return n;
}

// The test format's writer: only the format's own steps, every decision is the framework's.
class TTestWriter : public TCompBase {
public:
    TTestWriter() { StoreArcType(atLha); }   // a type with a header size of 37
    std::string failOn;                      // packing this stored name fails with a write error

    // Must run again whenever the file on disk is exchanged, because the start offset comes from
    // its trailer: a stub of 100 bytes gives 101; a missing file, or one shorter than the trailer,
    // gives 1. ForceArcType follows the base call so that its type and offset are the ones that
    // stand.
    void SetArchiveFile(const std::string &name) override {
        TCompBase::SetArchiveFile(name);
        // The trailer names the stub length; start offsets are 1-based.
        const Bytes b = duvFileExists(name) ? ReadBytes(win32::ToOutsidePath(name)) : Bytes();
        ForceArcType(atLha, b.size() >= 8 ? Get32(&b[b.size() - 4]) + 1 : 1);
    }

protected:
    std::uint32_t GetHeaderSize(int) override { return kHead; }

    // Lists the old archive's entries, beginning where the caller has left the handle. Each listed
    // entry starts out as a plain copy. On a delete, a matching name is only counted: it does not
    // enter the list, so nothing copies it later.
    void ArcToList(THandle &archive) override {
        std::int64_t pos = duvGetFilePos(archive);
        for (;;) {
            std::uint8_t h[kHead];
            // The trailer ends the loop, as its 8 bytes give a short read. An archive without
            // entries stops here at once.
            if (duvReadFile(archive, h, kHead) != kHead || h[0] != 'R') break;
            std::string name(h[1] | h[2] << 8, '\0');
            duvReadFile(archive, name.data(), static_cast<std::uint32_t>(name.size()));
            TCompBaseHeaderObj obj;
            obj.HeaderBuffer.assign(h, h + kHead);
            obj.FileInfo.UnpackedSize = obj.FileInfo.PackedSize = Get32(h + 3);
            obj.FileInfo.FileDate = Get32(h + 7);
            obj.FileInfo.FileAttr = Get32(h + 11);
            obj.FileInfo.HeaderOffset = static_cast<std::uint32_t>(pos);
            obj.Status = pCopy;
            if (Switch == swDelete && CheckWildcard(name))
                ++FilesDeleted;
            else
                AddExisting(name, obj);
            // Steps over the data, which is not read here. For a.txt holding "old" the next record
            // lies 37 + 5 + 3 = 45 bytes further on.
            pos += kHead + name.size() + obj.FileInfo.PackedSize;
            duvSetFilePointer(archive, pos, win32::FILE_BEGIN);
        }
    }

    // Packs one source file as a stored record. The first two checks, whether the file may begin
    // and whether it opens, come before temp is touched, so a false from them leaves no trace in
    // it.
    bool PackFile(THandle &temp, int index, TCompBaseFileInfo &info) override {
        if (!DoOnBegin(index)) return false;
        THandle src;
        if (!OpenDataFile(index, src)) return false;
        std::string data(info.UnpackedSize, '\0');
        const std::uint32_t got = duvReadFile(src, data.data(), info.UnpackedSize);
        duvCloseFile(src);
        // Keeps only what was really read, so that the size in the header matches the data even if
        // the file has shrunk since it was listed.
        data.resize(got);
        // Something reaches the temporary file before the failure.
        duvWriteFile(temp, "R", 1);
        if (FileName() == failOn) RaiseError(FileName(), "", "", E_WRITEERROR);
        // Takes back the single byte written above. Without this step a stray R would stand in
        // front of each packed record.
        duvSetFilePointer(temp, -1, win32::FILE_CURRENT);
        const Bytes rec = Record(FileName(), data, info.FileDate, info.FileAttr);
        return WriteRaw(temp, rec.data(), static_cast<std::uint32_t>(rec.size()), nullptr) == rec.size();
    }

    // Reads from the handle's present position, so the caller must have moved archive to the
    // entry's header. The name written is the one in HeadList, which is how a rename takes effect;
    // the header is rebuilt because the name's length may differ. The old name is read only to get
    // past it, while date and attributes are carried over.
    void doPCopy(THandle &archive, THandle &temp, int index) override {
        std::uint8_t h[kHead];
        duvReadFile(archive, h, kHead);
        std::string old(h[1] | h[2] << 8, '\0');
        duvReadFile(archive, old.data(), static_cast<std::uint32_t>(old.size()));
        std::string data(Get32(h + 3), '\0');
        duvReadFile(archive, data.data(), static_cast<std::uint32_t>(data.size()));
        const Bytes rec = Record((*HeadList)[index], data, Get32(h + 7), Get32(h + 11));
        WriteRaw(temp, rec.data(), static_cast<std::uint32_t>(rec.size()), nullptr);
    }

    // Writes the trailer at the current position of temp, so all records must be there already. A
    // new archive has no stub; otherwise the old length is repeated, and the next SetArchiveFile
    // finds the first record by it.
    void doCleanUp(THandle &temp) override {
        Bytes t{'E', 'T', 'R', 'C'};
        Add32(t, static_cast<std::uint32_t>(ArchiveIsNew ? 0 : StubLength()));
        WriteRaw(temp, t.data(), static_cast<std::uint32_t>(t.size()), nullptr);
    }

    // Reads one header at CurHeaderPos and moves that position past the data to the next record.
    // The trailer makes it return false. The name is also kept in lastRead, because OnRead passes
    // none.
    bool ReadHeader(std::string &name, THandle h) override {
        std::uint8_t head[kHead];
        duvSetFilePointer(h, CurHeaderPos, win32::FILE_BEGIN);
        if (duvReadFile(h, head, kHead) != kHead || head[0] != 'R') return false;
        name.assign(head[1] | head[2] << 8, '\0');
        duvReadFile(h, name.data(), static_cast<std::uint32_t>(name.size()));
        lastRead = name;
        CurHeaderPos = NextHeaderPos = CurHeaderPos + kHead + name.size() + Get32(head + 3);
        return true;
    }

public:
    std::string lastRead;
};

// Gives each test three source files, a writer aimed at an archive that does not exist yet, and
// handlers that note what the framework asks and reports. The answer to a replace question is no
// until a test sets replaceAnswer_.
class CompBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.file("src/sub"));
        WriteText(Src("a.txt"), "alpha");
        WriteText(Src("b.log"), "beta log");
        WriteText(Src("sub/c.txt"), "gamma");
        w_.SetArchiveFile(Arc());
        w_.FileSpec.Add(dir_.inside("src\\*.*"));
        w_.OnError = [this](TObject *, const std::string &fn, const std::string &ext,
                            const std::string &, std::int32_t code) {
            errors_.push_back({code, fn + "|" + ext});
        };
        // The temporary archive has its name by the time this event fires. It is noted here so
        // that its removal can be checked after the run.
        w_.OnActivate = [this](TObject *) { temps_.push_back(w_.TempArchiveName); };
        w_.OnReplaceFile = [this](TObject *, const std::string &oldFN, const std::string &fn, TDateTime,
                                  TDateTime, std::uint32_t oldSize, std::uint32_t newSize,
                                  std::int32_t, std::int32_t, bool &replace) {
            // A note such as "a.txt<-a.txt:5>13" gives the stored name, the new file's name
            // without its folder, the old size and the new size.
            replaceAsked_.push_back(oldFN + "<-" + fs::path(win32::ToOutsidePath(fn)).filename().string() +
                                    ":" + std::to_string(oldSize) + ">" + std::to_string(newSize));
            replace = replaceAnswer_;
        };
    }
    std::string Src(const std::string &n) const { return dir_.file("src/" + n); }
    std::string Arc() const { return dir_.inside("a.trc"); }
    Bytes ArcBytes() const { return ReadBytes(dir_.file("a.trc")); }
    std::vector<Rec> Entries() const { return Parse(ArcBytes()); }
    // Naming the archive again is needed because the writer learns the stub length only in
    // SetArchiveFile.
    void WriteArc(const Bytes &b) {
        WriteBytes(dir_.file("a.trc"), b);
        w_.SetArchiveFile(Arc());
    }
    // The temporary archives of all runs are gone.
    void ExpectNoTempLeft() const {
        // Without this check the loop would pass on an empty list, that is, when no run had
        // reached OnActivate.
        ASSERT_FALSE(temps_.empty());
        for (const std::string &t : temps_) EXPECT_FALSE(duvFileExists(t)) << t;
    }
    std::vector<std::int32_t> Codes() const {
        std::vector<std::int32_t> c;
        for (const auto &e : errors_) c.push_back(e.first);
        return c;
    }

    TempDir dir_;
    TTestWriter w_;
    std::vector<std::pair<std::int32_t, std::string>> errors_;
    std::vector<std::string> temps_, replaceAsked_;
    bool replaceAnswer_ = false;
};

TEST_F(CompBaseTest, NewArchiveFromFolderWithRecurseAndExclude) {
    w_.RecurseDirs = true;
    w_.ExcludeSpec.Add("*.log");
    std::vector<std::string> recursed;
    w_.OnRecurseDir = [&](TObject *, const std::string &d) { recursed.push_back(d); };
    // a.txt and sub\c.txt count; b.log is excluded. Names are stored relative to the folder of the
    // spec.
    EXPECT_EQ(w_.Compress(), 2);
    EXPECT_TRUE(errors_.empty());
    const auto e = Entries();
    EXPECT_EQ(Names(e), (std::vector<std::string>{"a.txt", "sub\\c.txt"}));
    EXPECT_EQ(e[1].data, "gamma");
    EXPECT_EQ(recursed, (std::vector<std::string>{dir_.inside("src\\sub\\")}));
    ExpectNoTempLeft();

    // Without RecurseDirs the subfolder stays out.
    w_.RecurseDirs = false;
    WriteText(Src("d.txt"), "delta");
    // Only d.txt counts: a.txt is unchanged, and sub\c.txt, no longer searched for, simply stays
    // in the archive.
    EXPECT_EQ(w_.Compress(), 1);
    EXPECT_EQ(Names(Entries()), (std::vector<std::string>{"a.txt", "sub\\c.txt", "d.txt"}));
}

TEST_F(CompBaseTest, SpecWithoutDirectoryIsSearchedInDefaultDirAndNamedTwiceIsAddedOnce) {
    w_.FileSpec.Clear();
    w_.FileSpec.Add("a.txt");
    // Finds a.txt a second time; the duplicate is dropped, so the answer below is 1.
    w_.FileSpec.Add("a.*");
    w_.SetDefaultDir(dir_.inside("src"));
    EXPECT_EQ(w_.Compress(), 1);
    // The spec itself has been completed with the default folder, which the caller can see after
    // the run.
    EXPECT_EQ(w_.FileSpec[0], dir_.inside("src\\a.txt"));
    EXPECT_EQ(Names(Entries()), (std::vector<std::string>{"a.txt"}));
}

TEST_F(CompBaseTest, UnchangedFileIsLeftAloneAndChangedFileAsksReplace) {
    w_.ExcludeSpec.Add("*.log");
    // Only a.txt qualifies: b.log is excluded and the subfolder is not entered.
    ASSERT_EQ(w_.Compress(), 1);
    const Bytes before = ArcBytes();

    EXPECT_EQ(w_.Compress(), 0);   // same size, date and attributes: nothing asked or written
    EXPECT_TRUE(replaceAsked_.empty());
    EXPECT_EQ(ArcBytes(), before);

    WriteText(Src("a.txt"), "alpha, longer");
    EXPECT_EQ(w_.Compress(), 0);   // the answer is no: the old entry stays
    EXPECT_EQ(replaceAsked_, (std::vector<std::string>{"a.txt<-a.txt:5>13"}));
    EXPECT_EQ(ArcBytes(), before);

    replaceAnswer_ = true;
    // With a yes the file counts as packed, and its entry is replaced rather than added a second
    // time.
    EXPECT_EQ(w_.Compress(), 1);
    EXPECT_EQ(Entries(), (std::vector<Rec>{{"a.txt", "alpha, longer"}}));
    EXPECT_TRUE(errors_.empty());
    ExpectNoTempLeft();
}

TEST_F(CompBaseTest, MissingReplaceHandlerIsReportedAndKeepsTheEntry) {
    WriteArc(Build({{"a.txt", "old"}, {"z.txt", "zeta"}}));
    w_.OnReplaceFile = nullptr;
    w_.FileSpec.Clear();
    w_.FileSpec.Add(dir_.inside("src\\*.txt"));
    // A missing handler has the effect of a no: nothing is packed, both entries stay, and the run
    // ends without an exception. The error names the event it lacked.
    EXPECT_EQ(w_.Compress(), 0);
    EXPECT_EQ(Entries(), (std::vector<Rec>{{"a.txt", "old"}, {"z.txt", "zeta"}}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].first, E_REQUIREDEVENT);
    EXPECT_NE(errors_[0].second.find("|OnReplaceFile"), std::string::npos);
}

TEST_F(CompBaseTest, RenameQuestions) {
    WriteArc(Build({{"a.txt", "old"}, {"z.txt", "zeta"}}));
    w_.FileSpec.Clear();
    w_.FileSpec.Add(dir_.inside("src\\*.txt"));
    WriteText(Src("b.txt"), "bravo");
    // The existing a.txt is kept under a new name (its folder part stays);
    // "z.txt" is taken and asked again.
    std::vector<std::string> dupAnswers{"z.txt", "sub\\old.txt"}, dupAsked;
    w_.OnRenameDupFile = [&](TObject *, const std::string &old, std::string &name) {
        dupAsked.push_back(old);
        // The number of questions so far picks the answer: first z.txt, then sub\old.txt, of which
        // only old.txt is used.
        name = dupAnswers[dupAsked.size() - 1];
    };
    // New entries may be renamed too.
    std::vector<std::string> newAsked;
    w_.OnRenameFile = [&](TObject *, const std::string &old, std::string &name) {
        newAsked.push_back(old);
        if (old == "b.txt") name = "bee.txt";
    };
    // Two files are packed; the renamed entry is merely copied and not counted. Existing entries
    // come first and new ones follow.
    EXPECT_EQ(w_.Compress(), 2);
    EXPECT_EQ(Entries(), (std::vector<Rec>{{"old.txt", "old"}, {"z.txt", "zeta"}, {"a.txt", "alpha"}, {"bee.txt", "bravo"}}));
    EXPECT_EQ(dupAsked, (std::vector<std::string>{"a.txt", "a.txt"}));
    EXPECT_EQ(newAsked, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CompBaseTest, DeleteKeepsTheOtherEntriesByteIdentical) {
    const std::vector<Rec> all{{"a.txt", "1"}, {"b1.txt", "22"}, {"c.txt", "333"}, {"b2.dat", "4444"}};
    WriteArc(Build(all));
    w_.Switch = swDelete;
    w_.FileSpec.Clear();
    w_.FileSpec.Add("b*.*");
    w_.ExcludeSpec.Add("b1*.*");   // cleared by a delete
    // Both b1.txt and b2.dat go. Had the exclusion survived, b1.txt would have stayed and the
    // answer been 1.
    EXPECT_EQ(w_.Compress(), 2);
    // Comparing bytes covers dates and attributes as well, which the equality of Rec leaves out.
    EXPECT_EQ(ArcBytes(), Build({all[0], all[2]}));
    ExpectNoTempLeft();
}

TEST_F(CompBaseTest, DeletingEveryEntry) {
    // The only entry: the archive goes. Every entry of a larger archive: an
    // empty archive stays.
    struct Case {
        std::vector<Rec> entries;
        std::int32_t answer;
        bool archiveStays;
    } cases[] = {{{{"a.txt", "1"}}, 0, false}, {{{"a.txt", "1"}, {"b.txt", "2"}}, 2, true}};
    for (const Case &c : cases) {
        WriteArc(Build(c.entries));
        w_.Switch = swDelete;
        w_.FileSpec.Clear();
        w_.FileSpec.Add("*.*");
        // Deleting the only entry answers 0 although the whole archive goes; with two entries both
        // are counted.
        EXPECT_EQ(w_.Compress(), c.answer);
        ASSERT_EQ(fs::exists(dir_.file("a.trc")), c.archiveStays);
        if (c.archiveStays) {
            EXPECT_TRUE(Entries().empty());
            // The last step needs the archive to be missing, so the empty one is removed by hand.
            fs::remove(dir_.file("a.trc"));
        }
    }
    // Nothing to delete from: an error.
    EXPECT_THROW(w_.Compress(), E_RAISE);
    // A single code also shows that the two deletes in the loop reported no error.
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{E_NOTHINGTODO}));
}

TEST_F(CompBaseTest, MoveDeletesSourcesOnlyAfterTheReplacement) {
    w_.Switch = swMove;
    // With doFinal the sources stay until the new archive is in place. The handler below checks
    // this by reading the archive at each deletion.
    w_.DeleteOptions = doFinal;
    w_.FileSpec.Clear();
    w_.FileSpec.Add(dir_.inside("src\\*.txt"));
    WriteText(Src("b.txt"), "bravo");
    std::vector<std::string> deleted;
    w_.OnDeleteFile = [&](TObject *, const std::string &fn, std::int32_t count, std::int32_t max) {
        // The archive holding both files is in place when the first source goes.
        EXPECT_EQ(Names(Entries()), (std::vector<std::string>{"a.txt", "b.txt"}));
        deleted.push_back(fs::path(win32::ToOutsidePath(fn)).filename().string() + ":" +
                          std::to_string(count) + "/" + std::to_string(max));
    };
    EXPECT_EQ(w_.Compress(), 2);
    // The count starts at 0 while the maximum is the total, so the last file reads 1/2.
    EXPECT_EQ(deleted, (std::vector<std::string>{"a.txt:0/2", "b.txt:1/2"}));
    EXPECT_FALSE(fs::exists(Src("a.txt")));
    EXPECT_FALSE(fs::exists(Src("b.txt")));
    EXPECT_TRUE(fs::exists(Src("b.log")));
}

// Each way a rewrite can break off: the archive stays byte for byte, the
// temporary file goes, and the sources of a move stay.
TEST_F(CompBaseTest, FailedOrCancelledRewriteLeavesArchiveAndSources) {
    enum How { WriteFails, MoveFails, Cancelled };
    // The rounds share one writer, so archive, sources, error list, options and handlers are set
    // again in each.
    for (How how : {WriteFails, MoveFails, Cancelled}) {
        SCOPED_TRACE(how);
        // a.txt is replaced first; keep.txt comes after the point of a cancel.
        const Bytes original = Build({{"a.txt", "old"}, {"keep.txt", "kept"}});
        WriteArc(original);
        WriteText(Src("a.txt"), "alpha");
        WriteText(Src("b.txt"), "bravo");
        errors_.clear();
        replaceAnswer_ = true;
        w_.Switch = swMove;
        w_.DeleteOptions = doFinal;
        w_.FileSpec.Clear();
        w_.FileSpec.Add(dir_.inside("src\\*.txt"));
        // b.txt comes after a.txt, so the temporary file already holds a packed entry when the
        // error strikes.
        w_.failOn = how == WriteFails ? "b.txt" : "";
        w_.OnActivate = [&](TObject *) {
            temps_.push_back(w_.TempArchiveName);
            // Read-only after the writeable check: the finished file cannot replace it.
            if (how == MoveFails) win32::SetFileAttr(Arc(), win32::faReadOnly);
        };
        w_.OnBegin = [&](TObject *, const std::string &fn, std::int32_t, bool &) {
            // Only the cancel flag is set; the file itself is not declined. A cancel is no error,
            // so Compress answers 0 and does not throw.
            if (how == Cancelled && fn.ends_with("a.txt")) w_.SetCancel(true);
        };
        if (how == Cancelled) {
            EXPECT_EQ(w_.Compress(), 0);
        } else {
            try {
                w_.Compress();
                // Reached only if Compress returns, while a failed write or a failed replacement
                // has to end in E_RAISE.
                ADD_FAILURE() << "no exception";
            } catch (const E_RAISE &e) {
                EXPECT_EQ(e.Code(), E_WRITEERROR);
            }
            EXPECT_EQ(Codes(), (std::vector<std::int32_t>{E_WRITEERROR}));
        }
        // Lifts the mark set in the MoveFails round, so that the next WriteArc can write the file
        // again.
        win32::SetFileAttr(Arc(), 0);
        EXPECT_EQ(ArcBytes(), original);
        EXPECT_TRUE(fs::exists(Src("a.txt")));
        EXPECT_TRUE(fs::exists(Src("b.txt")));
        ExpectNoTempLeft();
    }
}

TEST_F(CompBaseTest, ReplacedEntryWhoseFileIsNotPackedKeepsItsOldData) {
    WriteArc(Build({{"a.txt", "old"}}));
    replaceAnswer_ = true;
    w_.FileSpec.Clear();
    w_.FileSpec.Add(dir_.inside("src\\*.txt"));
    WriteText(Src("b.txt"), "bravo");
    // The replacement is agreed to, but then the file is declined, so PackFile returns false. The
    // framework has to fall back on the old record, or a.txt would be lost from the archive. Only
    // b.txt is counted.
    w_.OnBegin = [](TObject *, const std::string &fn, std::int32_t, bool &go) {
        go = !fn.ends_with("a.txt");
    };
    EXPECT_EQ(w_.Compress(), 1);
    EXPECT_EQ(Entries(), (std::vector<Rec>{{"a.txt", "old"}, {"b.txt", "bravo"}}));
}

TEST_F(CompBaseTest, ReadOnlyArchiveNeedsPermission) {
    const Bytes original = Build({{"z.txt", "zeta"}});
    w_.ExcludeSpec.Add("*.log");
    // The cases in turn: no handler, a handler that refuses, a handler that agrees. Only the first
    // is an error; a refusal ends quietly with 0.
    struct Case {
        bool handler, answer, written;
        std::vector<std::int32_t> codes;
    } cases[] = {{false, false, false, {E_REQUIREDEVENT}}, {true, false, false, {}}, {true, true, true, {}}};
    for (const Case &c : cases) {
        WriteArc(original);
        win32::SetFileAttr(Arc(), win32::faReadOnly);
        errors_.clear();
        int asked = 0;
        w_.OnNonWriteableArchive = nullptr;
        if (c.handler)
            w_.OnNonWriteableArchive = [&](TObject *, const std::string &name, bool &write) {
                ++asked;
                EXPECT_EQ(name, Arc());
                write = c.answer;
            };
        EXPECT_EQ(w_.Compress(), c.written ? 1 : 0);
        EXPECT_EQ(asked, c.handler ? 1 : 0);
        EXPECT_EQ(Codes(), c.codes);
        // After a permitted rewrite the read-only mark is gone; in the other two cases it must
        // still be there. It is then cleared by hand so that the next round can write the archive.
        EXPECT_EQ(win32::GetFileAttr(Arc()) & win32::faReadOnly, c.written ? 0u : win32::faReadOnly);
        win32::SetFileAttr(Arc(), 0);
        EXPECT_EQ(Names(Entries()), c.written ? (std::vector<std::string>{"z.txt", "a.txt"})
                                              : (std::vector<std::string>{"z.txt"}));
    }
}

TEST_F(CompBaseTest, ArchiveBehindAStubStaysBehindIt) {
    const std::string stub(100, 'S');
    // The first record sits at offset 100. A rewrite has to carry these bytes along and repeat
    // their number in the trailer, or Parse would begin at the wrong place.
    WriteArc(Build({{"z.txt", "zeta"}, {"y.txt", "why"}}, stub));
    w_.ExcludeSpec.Add("*.log");
    EXPECT_EQ(w_.Compress(), 1);
    std::string kept;
    EXPECT_EQ(Parse(ArcBytes(), &kept), (std::vector<Rec>{{"z.txt", "zeta"}, {"y.txt", "why"}, {"a.txt", "alpha"}}));
    EXPECT_EQ(kept, stub);

    w_.SetArchiveFile(Arc());
    w_.Switch = swDelete;
    w_.FileSpec.Clear();
    w_.FileSpec.Add("y.txt");
    EXPECT_EQ(w_.Compress(), 1);
    EXPECT_EQ(Parse(ArcBytes(), &kept), (std::vector<Rec>{{"z.txt", "zeta"}, {"a.txt", "alpha"}}));
    EXPECT_EQ(kept, stub);
}

TEST_F(CompBaseTest, ReadListsThroughTheWritersHeaderReader) {
    // The four bytes in front show that the listing begins at the first record and not at the
    // start of the file.
    WriteArc(Build({{"a.txt", "1"}, {"b.txt", "22"}}, "stub"));
    w_.Switch = swRead;
    std::vector<std::string> listed;
    w_.OnRead = [&](TObject *, std::int32_t, std::int32_t n) {
        // ReadHeader has run before this event, so lastRead belongs to the entry being reported.
        // Numbers start at 1.
        listed.push_back(std::to_string(n) + w_.lastRead);
    };
    w_.Compress();
    EXPECT_EQ(listed, (std::vector<std::string>{"1a.txt", "2b.txt"}));
    // Without a handler the run reports one error, not one for each of the two entries, and does
    // not throw.
    w_.OnRead = nullptr;
    w_.Compress();
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{E_REQUIREDEVENT}));
}

TEST(CompBaseSettings, AttributeFilterLevelsHeadSizesAndExtension) {
    TTestWriter w;
    // Default filter: no folders, everything else.
    for (auto [attr, pass] : std::initializer_list<std::pair<std::uint32_t, bool>>{
             {0x20, true}, {0x00, true}, {0x80, true}, {0x21, true}, {0x02, true},
             {0x10, false}, {0x120, false}}) {
        EXPECT_EQ(w.CheckAttributes(attr), pass) << std::hex << attr;
    }
    w.FileAttribute.SetAttribute(0x01);   // read-only ones only
    // 0x21 passes because it has the read-only bit beside another one; 0x20 lacks that bit.
    EXPECT_TRUE(w.CheckAttributes(0x21));
    EXPECT_FALSE(w.CheckAttributes(0x20));

    EXPECT_EQ(TCompBase::DeflateTypeToPackLevel(dtDeflateS), 1);
    EXPECT_EQ(TCompBase::DeflateTypeToPackLevel(dtDeflateF), 2);
    EXPECT_EQ(TCompBase::DeflateTypeToPackLevel(dtDeflateN), 7);
    EXPECT_EQ(TCompBase::DeflateTypeToPackLevel(dtDeflateX), 9);
    w.SetDeflateType(dtDeflateX);
    EXPECT_EQ(w.PackLevel, 9);

    // The start offset of 1 means no stub, so only the type differs from row to row.
    for (auto [type, size] : std::initializer_list<std::pair<TArcType, std::uint32_t>>{
             {atLha, 37}, {atBh, 37}, {atCab, 36}, {atZip, 46}, {atJar, 46}, {atTar, 512}, {atGZip, 0}}) {
        w.ForceArcType(type, 1);
        EXPECT_EQ(w.GetHeadSize(), size) << int(type);
    }

    TempDir d;
    w.SetArchiveFile(d.inside("out"));
    // The name "out" has no extension, so the default is added to it. TARGZ is kept as .tar: with
    // a dot, in lower case and cut to three letters.
    w.SetDefaultExt("TARGZ");
    EXPECT_EQ(w.DefaultExt(), ".tar");
    EXPECT_EQ(w.ArchiveFile(), d.inside("out.tar"));
    w.SetDefaultExt("zip");   // the old default extension is replaced
    EXPECT_EQ(w.ArchiveFile(), d.inside("out.zip"));
}

// A ZIP writer reduced to reading and writing the central directory, to
// show the raw copy of ZIP entries: local extra fields are copied along and
// every copied entry's central record points at its new place.
class TZipDirWriter : public TCompBase {
public:
    TZipDirWriter() { StoreArcType(atZip); }

protected:
    // With no stub in front, the offsets in the central directory can be used as they stand.
    std::int64_t StubLength() const override { return 0; }
    std::uint32_t GetHeaderSize(int) override { return TLocal::Size; }

    // Builds the list from the central directory instead of walking the entries. The end record
    // must be the last thing in the file, so this suits archives without a comment; if it cannot
    // be read, the list stays empty. The fixed part of each central record is kept in HeaderBuffer
    // for doCleanUp.
    void ArcToList(THandle &archive) override {
        std::uint8_t raw[TEnd::Size];
        TEnd end;
        duvSetFilePointer(archive, -static_cast<std::int64_t>(TEnd::Size), win32::FILE_END);
        if (duvReadFile(archive, raw, TEnd::Size) != TEnd::Size || !end.Read(raw, sizeof raw)) return;
        duvSetFilePointer(archive, end.CentralOffset, win32::FILE_BEGIN);
        for (int i = 0; i < end.EntriesTotal; ++i) {
            TCompBaseHeaderObj obj;
            obj.HeaderBuffer.resize(TCentral::Size);
            duvReadFile(archive, obj.HeaderBuffer.data(), TCentral::Size);
            TCentral c;
            c.Read(obj.HeaderBuffer.data(), TCentral::Size);
            std::string name(c.FilenameLen, '\0');
            duvReadFile(archive, name.data(), c.FilenameLen);
            // Passes over the extra field and the comment to reach the next central record.
            duvSetFilePointer(archive, c.ExtraLen + c.CommentLen, win32::FILE_CURRENT);
            obj.FileInfo.PackedSize = c.PackedSize;
            obj.FileInfo.UnpackedSize = c.UnpackedSize;
            obj.FileInfo.HeaderOffset = c.LocalOffset;
            obj.Status = pCopy;
            if (Switch == swDelete && CheckWildcard(name))
                ++FilesDeleted;
            else
                AddExisting(name, obj);
        }
    }

    // Writes the directory and the end record behind the copied entries. No local offset is set
    // here: the framework's raw copy must already have entered the new ones in HeaderBuffer, and
    // the test below depends on that.
    void doCleanUp(THandle &temp) override {
        Bytes dir;
        for (std::size_t i = 0; i < HeadList->Count(); ++i) {
            Bytes rec = HeadObj(i).HeaderBuffer;
            // ArcToList did not keep those bytes. Lengths left in place would make a reader skip
            // into the following record.
            rec[30] = rec[31] = rec[32] = rec[33] = 0;   // extra and comment lengths: none kept here
            dir.insert(dir.end(), rec.begin(), rec.end());
            dir.insert(dir.end(), (*HeadList)[i].begin(), (*HeadList)[i].end());
        }
        TEnd end;
        end.Signature = 0x06054B50;
        end.EntriesThisDisk = end.EntriesTotal = static_cast<std::uint16_t>(HeadList->Count());
        end.CentralSize = static_cast<std::uint32_t>(dir.size());
        // The directory will start at the present position of temp, so this must be read before
        // WriteRaw moves it.
        end.CentralOffset = static_cast<std::uint32_t>(duvGetFilePos(temp));
        Bytes raw(TEnd::Size);
        end.Write(raw.data(), raw.size());
        dir.insert(dir.end(), raw.begin(), raw.end());
        WriteRaw(temp, dir.data(), static_cast<std::uint32_t>(dir.size()), nullptr);
    }
};

TEST(CompBaseZip, CopiedEntriesKeepExtraFieldsAndPointAtTheirNewPlace) {
    using namespace unziptest;
    Layout l;
    Bytes zip = BuildZip({Entry("a.txt", "first"), Entry("b.txt", "second"), Entry("c.txt", "third")}, &l);
    // A 4-byte extra field in b.txt's local header; everything after it moves by 4.
    const std::size_t at = l.local[1] + TLocal::Size + 5;
    // An extra field with the id 0x9999 and no data of its own, placed right behind the name
    // b.txt. The offsets in l are still those from before this insertion.
    zip.insert(zip.begin() + static_cast<std::ptrdiff_t>(at), {0x99, 0x99, 0, 0});
    // The length field lies in front of the inserted bytes, so its own offset needs no correction.
    Put16(zip, l.local[1] + 28, 4);
    // Offset 42 of a central record holds the local offset. The record itself has moved by 4 as
    // well, hence the + 4 on both sides. a.txt and b.txt start in front of the insertion, so their
    // offsets remain right.
    Put32(zip, l.central[2] + 4 + 42, static_cast<std::uint32_t>(l.local[2] + 4));
    // Offset 16 of the end record holds the start of the central directory, which has also moved
    // by 4.
    Put32(zip, l.end + 4 + 16, static_cast<std::uint32_t>(l.central[0] + 4));
    TempDir d;
    WriteBytes(d.file("a.zip"), zip);

    TZipDirWriter w;
    w.SetArchiveFile(d.inside("a.zip"));
    w.Switch = swDelete;
    w.FileSpec.Add("a.txt");
    ASSERT_EQ(w.Compress(), 1);

    TUnZip unzip;
    unzip.SetArchiveFile(d.inside("a.zip"));
    ASSERT_EQ(unzip.ArcType(), atZip);
    ASSERT_NE(unzip.HeaderStatus & HS_CENTRAL_FOUND, 0);   // read through the new central directory
    unzip.SetExtractDir(d.inside("out"));
    unzip.FileSpec.Add("*.*");
    Recorder rec(unzip);
    // b.txt tests the extra field: if the copy dropped the four bytes but kept their length, the
    // data would be read from "nd" on. c.txt tests the offsets, as it is found only if its central
    // record gives its new place.
    EXPECT_EQ(unzip.Extract(), 2);
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(rec.passes, (std::vector<bool>{true, true}));
    const auto text = [&](const char *n) {
        const Bytes b = ReadBytes(d.file(std::string("out/") + n));
        return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(text("b.txt"), "second");
    EXPECT_EQ(text("c.txt"), "third");
    EXPECT_FALSE(fs::exists(d.file("out/a.txt")));
}

} // namespace
