// Archives made by the real tools (Info-ZIP zip, 7-Zip) extract byte for
// byte with their dates; passwords, data descriptors, self-extracting stubs,
// the recovery scan and JAR directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/test_UnBase_Util.h"
#include "engine/zip/duvUnZIP.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

// A source tree with text, binary, an empty file and folders, with dates
// on even seconds (the DOS resolution).
class UnZipToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("zip"));
        ASSERT_TRUE(HaveTool("7zz"));
        fs::create_directories(src_.file("f/sub"));
        std::string text;
        // Repetitive lines compress well, while the random bytes below hardly compress, so a
        // deflating tool meets both kinds of data.
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of the text\n";
        WriteText(src_.file("f/text.txt"), text);
        std::vector<std::uint8_t> bin(70000);
        std::uint32_t x = 12345;
        for (auto &b : bin) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        WriteBytes(src_.file("f/sub/random.bin"), bin);
        WriteText(src_.file("f/sub/empty"), "");
        // The dates are set after the last write, since writing a file would move its modification
        // time again.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) +
                      " && touch -d '2021-03-04 05:06:08' f/text.txt f/sub/random.bin f/sub/empty"),
                  0);
    }

    // Extracts the archive into a fresh folder and compares every file.
    void ExtractAndCompare(const std::string &archive, const std::string &password = "") {
        // A fresh destination means no file exists yet, so no overwrite question can arise and no
        // result of an earlier call can pass for this one.
        TempDir out;
        TUnZip comp;
        Recorder rec(comp);
        comp.SetArchiveFile(win32::ToInsidePath(archive));
        // ASSERT returns from this helper only; the calling test carries on with its next step.
        ASSERT_TRUE(InArcSet(Zip_ArcType, comp.ArcType())) << int(comp.ArcType());
        comp.SetExtractDir(out.inside());
        comp.FileSpec.Add("*.*");
        if (!password.empty()) comp.Passwords.Add(password);
        // Three files are counted; the entries for the folders f/ and f/sub/, which most of the
        // commands store, do not add to the result.
        EXPECT_EQ(comp.Extract(), 3);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(rec.errors.empty()) << rec.errors.front();
        for (const char *name : {"f/text.txt", "f/sub/random.bin", "f/sub/empty"}) {
            EXPECT_EQ(ReadBytes(out.file(name)), ReadBytes(src_.file(name))) << name;
            EXPECT_EQ(MTime(out.file(name)), MTime(src_.file(name))) << name;
        }
    }

    // The archives go to a folder of their own, so a command packing f cannot pick up its own
    // output.
    TempDir src_, work_;
};

// Each command is run by the shell in the source folder and its archive goes through the same
// comparison. The stub cases build t.zip beside f, append it to the stub and remove it, so the
// next case starts from the same tree.
TEST_F(UnZipToolsTest, ArchivesOfTheTools) {
    struct Case {
        const char *what;
        const char *command;   // run in the source folder; writes $A
        const char *password;
    };
    const Case cases[] = {
        {"zip -0", "zip -q -r -0 $A f", ""},
        {"zip -1", "zip -q -r -1 $A f", ""},
        {"zip -6", "zip -q -r -6 $A f", ""},
        {"zip -9", "zip -q -r -9 $A f", ""},
        {"zip -e", "zip -q -r -P s3cret $A f", "s3cret"},
        {"zip -0 -e", "zip -q -r -0 -P s3cret $A f", "s3cret"},
        {"zip -z", "echo 'the comment' | zip -q -r -z $A f", ""},
        {"zip -D (no folder entries)", "zip -q -r -D $A f", ""},
        {"stub + zip -A", "head -c 5000 /dev/urandom > $A && zip -q -r t.zip f && cat t.zip >> $A "
                          "&& rm t.zip && zip -q -A $A", ""},
        {"stub, offsets not moved", "printf 'stub text ahead' > $A && zip -q -r t.zip f && "
                                    "cat t.zip >> $A && rm t.zip", ""},
        {"7zz copy", "7zz a -tzip -mm=Copy $A f >/dev/null", ""},
        {"7zz deflate", "7zz a -tzip -mm=Deflate $A f >/dev/null", ""},
        {"7zz deflate password", "7zz a -tzip -mm=Deflate -mem=ZipCrypto -ps3cret $A f >/dev/null",
         "s3cret"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The position in the table numbers the files: x0.zip, x1.zip and so on. Separate names
        // matter because zip updates an archive that already exists instead of making a new one.
        const std::string archive = work_.file(std::string("x") + std::to_string(&c - cases) + ".zip");
        std::string cmd = c.command;
        // Replaces each $A until none is left; the first stub command has three. The quoted path
        // must not contain $A itself, or the loop would not end.
        for (std::size_t at; (at = cmd.find("$A")) != std::string::npos;)
            cmd.replace(at, 2, ShellQuote(archive));
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) + " && " + cmd), 0);
        ExtractAndCompare(archive, c.password);
    }
}

// zip -s: x.z01 ... x.zip on a fixed disk, opened at its last file.
TEST_F(UnZipToolsTest, SplitSet) {
    // random.bin alone has 70000 bytes that deflate cannot shrink below the 65536 of one part, so
    // the set has at least two files.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) + " && zip -q -r -s 64k " +
                  ShellQuote(work_.file("s.zip")) + " f"),
              0);
    // Without this check a zip that made one plain file would let the test pass without a split
    // set.
    ASSERT_TRUE(fs::exists(work_.file("s.z01")));
    ExtractAndCompare(work_.file("s.zip"));
}

// Written to a pipe, zip streams every entry: flag bit 3, zeros in the
// local header, the CRC and sizes after the data.
TEST_F(UnZipToolsTest, DataDescriptors) {
    const std::string archive = work_.file("dd.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) + " && zip -q -r - f | cat > " + ShellQuote(archive)), 0);
    const auto bytes = ReadBytes(archive);
    int streamed = 0;
    // Looks for local header signatures and reads the low flag byte, 6 bytes in. The bound of 8
    // keeps that read inside the buffer.
    for (std::size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 3 && bytes[i + 3] == 4)
            streamed += (bytes[i + 6] & 0x08) != 0;
    // Only the three files are streamed; the folder entries have no data and do not carry the bit.
    ASSERT_EQ(streamed, 3) << "zip did not stream the files";
    ExtractAndCompare(archive);
    // Without its central directory the local headers and descriptors do.
    auto damaged = bytes;
    // Changing the fourth signature byte from 2 to 9 makes each central record unrecognisable but
    // moves no byte, so the local headers, the data and the end record stay where they were.
    for (std::size_t i = 0; i + 4 <= damaged.size(); ++i)
        if (damaged[i] == 'P' && damaged[i + 1] == 'K' && damaged[i + 2] == 1 && damaged[i + 3] == 2)
            damaged[i + 3] = 9;
    WriteBytes(archive, damaged);
    // The second pass expects the same three files and dates, now found without the central
    // records.
    ExtractAndCompare(archive);
}

TEST_F(UnZipToolsTest, RecoveryScanAsksOnCorruptZipHeader) {
    const std::string archive = work_.file("r.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) + " && zip -q -r " + ShellQuote(archive) + " f"), 0);
    auto bytes = ReadBytes(archive);
    // Spoils the central records only, so the directory cannot be read while the local entries are
    // still whole.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) bytes[i + 3] = 9;
    WriteBytes(archive, bytes);
    // The same damaged archive is opened twice, by a new component and into a new folder, so the
    // answer to the question is the only difference between the rounds.
    for (bool cancel : {true, false}) {
        TempDir out;
        TUnZip comp;
        comp.SetArchiveFile(win32::ToInsidePath(archive));
        comp.SetExtractDir(out.inside());
        comp.FileSpec.Add("*.*");
        int asked = 0;
        comp.OnCorruptZipHeader = [&](TObject *, std::uint8_t, bool &c) {
            ++asked;
            c = cancel;
        };
        // Cancelling yields nothing; going on recovers all three files. In both cases the question
        // comes once for the archive, not once per entry.
        EXPECT_EQ(comp.Extract(), cancel ? 0 : 3);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(fs::exists(out.file("f/text.txt")), !cancel);
    }
}

// An entry whose stored unpacked size is smaller than its data: the
// caller's memory, sized by that size, is never written past it.
TEST_F(UnZipToolsTest, PointerNeverWritesPastTheDeclaredSize) {
    const std::string archive = work_.file("p.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) + " && zip -q -6 " + ShellQuote(archive) +
                               " f/text.txt"),
              0);
    auto bytes = ReadBytes(archive);
    constexpr std::uint32_t kDeclared = 100;
    // The unpacked size is at offset 22 of a local header and at 24 of a central record, which has
    // one more version field in front. Both get the same value, so the two records agree with each
    // other and only the data contradict them.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K') continue;
        if (bytes[i + 2] == 3 && bytes[i + 3] == 4) Put32(bytes, i + 22, kDeclared);
        if (bytes[i + 2] == 1 && bytes[i + 3] == 2) Put32(bytes, i + 24, kDeclared);
    }
    WriteBytes(archive, bytes);
    TUnZip comp;
    Recorder rec(comp);
    comp.SetArchiveFile(win32::ToInsidePath(archive));
    // The 64 bytes behind the declared 100 are a guard zone. The text is plain ASCII, so any byte
    // of it written there would differ from 0xEE.
    std::vector<std::uint8_t> mem(kDeclared + 64, 0xEE);
    comp.ExtractToPointer("f\\text.txt", mem.data());
    const auto text = ReadBytes(src_.file("f/text.txt"));
    // The part that fits must still be right: the first 100 bytes are the start of the text.
    EXPECT_TRUE(std::equal(mem.begin(), mem.begin() + kDeclared, text.begin()));
    for (std::size_t i = kDeclared; i < mem.size(); ++i) ASSERT_EQ(mem[i], 0xEE) << i;
    // Cutting the data short must not pass as success: either an error is reported or the one
    // entry ends as failed.
    EXPECT_TRUE(!rec.errors.empty() || rec.passes == std::vector<bool>{false});
}

// The tests share one archive with two encrypted entries followed by a plain one. The plain entry
// shows in each test that trouble with a password does not stop the extraction.
class UnZipPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("zip"));
        WriteText(src_.file("one.txt"), "first secret");
        WriteText(src_.file("two.txt"), "second secret");
        WriteText(src_.file("plain.txt"), "nothing to hide");
        // The second zip call has no password and appends to the same archive, which leaves
        // plain.txt unencrypted and last.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src_.path()) + " && zip -q -P right " +
                      ShellQuote(src_.file("p.zip")) + " one.txt two.txt && zip -q " +
                      ShellQuote(src_.file("p.zip")) + " plain.txt"),
                  0);
        // ZIP encryption checks a password against very few header bytes, so an arbitrary wrong
        // one is accepted now and then. The tests count refusals exactly and need one that both
        // encrypted entries turn down.
        wrong_ = testsupport::PasswordUnzipRefuses(src_.file("p.zip"), "one.txt two.txt");
        ASSERT_FALSE(wrong_.empty());
        comp_.SetArchiveFile(src_.inside("p.zip"));
        comp_.SetExtractDir(out_.inside());
        comp_.FileSpec.Add("*.*");
    }
    std::set<std::string> Written() const { return Tree(out_.path()); }

    std::string wrong_;
    TempDir src_, out_;
    TUnZip comp_;
    // Must stay below comp_: members are built in order of declaration, and the recorder is given
    // a component that already exists.
    Recorder rec_{comp_};
    int asked_ = 0;
};

// The wrong candidate comes first, so the extractor has to go on to the second one instead of
// giving up or asking.
TEST_F(UnZipPasswordTest, CandidatesAreTriedBeforeAsking) {
    comp_.Passwords.Add(wrong_);
    comp_.Passwords.Add("right");
    comp_.OnGetPassword = [&](TObject *, const std::string &, std::string &, bool &) { ++asked_; };
    EXPECT_EQ(comp_.Extract(), 3);
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(Written(), (std::set<std::string>{"one.txt", "two.txt", "plain.txt"}));
    const auto b = ReadBytes(out_.file("two.txt"));
    EXPECT_EQ(std::string(b.begin(), b.end()), "second secret");
}

TEST_F(UnZipPasswordTest, AnAnswerServesTheFollowingEntries) {
    std::vector<std::string> forNames;
    comp_.OnGetPassword = [&](TObject *, const std::string &fn, std::string &pw, bool &) {
        ++asked_;
        forNames.push_back(fn);
        // The first question gets the wrong password, the second the right one.
        pw = asked_ == 1 ? wrong_ : "right";
    };
    EXPECT_EQ(comp_.Extract(), 3);
    EXPECT_EQ(asked_, 2);   // one wrong answer, then the right one for both entries
    // Both questions name the destination path of one.txt; two.txt is opened with the accepted
    // answer and raises none.
    EXPECT_EQ(forNames, (std::vector<std::string>(2, out_.inside("one.txt"))));
    EXPECT_EQ(rec_.errors, std::vector<int>{E_INVALIDPASSWORD});
    // Only the accepted answer joins the list; the refused one is not kept.
    EXPECT_EQ(comp_.Passwords.ToVector(), std::vector<std::string>{"right"});
    EXPECT_EQ(Written().size(), 3u);
}

// Wrong answers fail the entry with 26517 after the attempts; the entries
// encrypted after it are not asked for again; no empty file is left.
TEST_F(UnZipPasswordTest, WrongPasswordFailsWithoutLeavingFiles) {
    comp_.PasswordAttempts = 2;
    comp_.OnGetPassword = [&](TObject *, const std::string &, std::string &pw, bool &) {
        ++asked_;
        pw = wrong_;
    };
    EXPECT_EQ(comp_.Extract(), 1);
    // one.txt uses up both attempts. two.txt then fails without a question, which is why there are
    // two failed passes but still only two questions.
    EXPECT_EQ(asked_, 2);
    EXPECT_EQ(rec_.errors, (std::vector<int>{E_INVALIDPASSWORD, E_INVALIDPASSWORD}));
    EXPECT_EQ(rec_.passes, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Written(), std::set<std::string>{"plain.txt"});

    // The next extraction asks again: a failure does not stick to the component.
    asked_ = 0;
    // plain.txt is left from the first run, so it has to be overwritten without a confirmation for
    // the count to be 1 again.
    comp_.ConfirmOverwrites = false;
    EXPECT_EQ(comp_.Extract(), 1);
    EXPECT_EQ(asked_, 2);
}

TEST_F(UnZipPasswordTest, NoHandlerIsReported) {
    EXPECT_EQ(comp_.Extract(), 1);
    // Two entries need a password, but the absent handler is reported once, with the name of the
    // event as the extra text.
    EXPECT_EQ(rec_.errors, std::vector<int>{E_REQUIREDEVENT});
    EXPECT_EQ(rec_.errorExt, std::vector<std::string>{"OnGetPassword"});
    EXPECT_EQ(Written(), std::set<std::string>{"plain.txt"});
}

TEST_F(UnZipPasswordTest, CancelledQuestionSkipsTheEntry) {
    comp_.OnGetPassword = [&](TObject *, const std::string &, std::string &, bool &tryAgain) {
        ++asked_;
        // Cancelling is a choice and not a failure, so no error is recorded. It also holds for
        // two.txt, for which no second question comes.
        tryAgain = false;
    };
    EXPECT_EQ(comp_.Extract(), 1);
    EXPECT_EQ(asked_, 1);
    EXPECT_TRUE(rec_.errors.empty());
    EXPECT_EQ(Written(), std::set<std::string>{"plain.txt"});
}

// JAR tools give folder entries no attributes; a trailing separator makes
// them folders whatever is stored.
TEST(UnZipJar, TrailingSeparatorIsAFolder) {
    TempDir dir;
    // Neither attribute value has the directory bit 0x10 set, so only the trailing slash tells
    // that META-INF/ and empty/ are folders.
    WriteBytes(dir.file("a.jar"), BuildZip({Entry("META-INF/", "").Attr(0), Entry("META-INF/x.txt", "x"),
                                            Entry("empty/", "").Attr(0x20)}));
    TUnJar comp;
    Recorder rec(comp);
    comp.SetArchiveFile(dir.inside("a.jar"));
    comp.SetExtractDir(dir.inside("out"));
    comp.FileSpec.Add("*.*");
    // No file lies below empty/, so that folder can come only from its own entry, and this switch
    // asks for it.
    comp.CreateStoredDirs = true;
    // The one file is counted, the two folders are not.
    EXPECT_EQ(comp.Extract(), 1);
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_TRUE(fs::is_directory(dir.file("out/empty")));
    EXPECT_TRUE(fs::is_regular_file(dir.file("out/META-INF/x.txt")));
}

} // namespace
