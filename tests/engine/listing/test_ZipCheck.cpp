// The integrity tester: it runs the format's extractor in test mode and
// turns each entry's CRC verdict into OnStatus; nothing is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/test_UnBase_Util.h"
#include "engine/listing/duvZipCheck.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

struct Status {
    std::vector<std::string> names;
    std::vector<bool> pass;
    std::vector<int> errors;
    std::vector<std::string> errorExt;
    void Wire(TZipCheck &t) {
        t.OnStatus = [this](TObject *, const std::string &fn, bool ok) {
            names.push_back(fn);
            pass.push_back(ok);
        };
        t.OnError = [this](TObject *, const std::string &, const std::string &ext,
                           const std::string &, std::int32_t code) {
            errors.push_back(code);
            errorExt.push_back(ext);
        };
    }
};

TEST(ZipCheck, DamagedEntryFailsAlone) {
    TempDir dir;
    Layout layout;
    auto bytes = BuildZip({Entry("a.txt", "alpha"), Entry("b.txt", "bravo"), Entry("c.txt", "charlie")},
                          &layout);
    bytes[layout.local[1] + 30 + 5] ^= 0x55;   // one byte of b.txt's data
    WriteBytes(dir.file("a.zip"), bytes);
    TZipCheck t;
    Status s;
    s.Wire(t);
    std::vector<std::string> ended;
    t.OnEnd = [&](TObject *, const std::string &fn) { ended.push_back(fn); };
    t.SetArchiveFile(dir.inside("a.zip"));
    t.FileSpec.Add("*.*");
    t.Activate();
    EXPECT_EQ(s.names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(s.pass, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ended, s.names);
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(Tree(dir.path()), std::set<std::string>{"a.zip"});
}

TEST(ZipCheck, NoStatusHandlerTestsNothing) {
    TempDir dir;
    WriteBytes(dir.file("a.zip"), BuildZip({Entry("a.txt", "alpha")}));
    TZipCheck t;
    std::vector<int> errors;
    std::vector<std::string> ext;
    t.OnError = [&](TObject *, const std::string &, const std::string &e, const std::string &,
                    std::int32_t code) {
        errors.push_back(code);
        ext.push_back(e);
    };
    int begun = 0;
    t.OnBegin = [&](TObject *, const std::string &, std::int32_t, bool &) { ++begun; };
    t.SetArchiveFile(dir.inside("a.zip"));
    t.FileSpec.Add("*.*");
    t.Activate();
    EXPECT_EQ(errors, std::vector<int>{E_REQUIREDEVENT});
    EXPECT_EQ(ext, std::vector<std::string>{"OnStatus"});
    EXPECT_EQ(begun, 0);
}

TEST(ZipCheck, PasswordTypedDuringTheTestIsKept) {
    ASSERT_TRUE(HaveTool("zip"));
    TempDir dir;
    WriteText(dir.file("s.txt"), "secret text");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir.path()) + " && zip -q -P pw p.zip s.txt"), 0);
    TZipCheck t;
    Status s;
    s.Wire(t);
    t.Passwords.Add("old");
    int asked = 0;
    t.OnGetPassword = [&](TObject *, const std::string &, std::string &pw, bool &) {
        ++asked;
        pw = "pw";
    };
    t.SetArchiveFile(dir.inside("p.zip"));
    t.FileSpec.Add("*.*");
    t.Activate();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.pass, std::vector<bool>{true});
    EXPECT_EQ(t.Passwords.ToVector(), (std::vector<std::string>{"pw", "old"}));
}

// Types without an extractor in the table are refused: the self-extracting
// JAR type although the tester accepts it, and every type whose extractor is
// still to come. A file that is no ACE archive fails the same way in TUnAce.
TEST(ZipCheck, TypesWithoutExtractor) {
    EXPECT_EQ(TZipCheck::CreateExtractor(atJarExe), nullptr);
    EXPECT_NE(TZipCheck::CreateExtractor(atAceExe), nullptr);
    EXPECT_NE(TZipCheck::CreateExtractor(atZipExe), nullptr);
    EXPECT_NE(TZipCheck::CreateExtractor(atJar), nullptr);

    // Both are detected from executables the corpus does not hold; the
    // tester is given the type directly, on an archive its extractor reads.
    TempDir dir;
    WriteBytes(dir.file("x.jar"), BuildZip({Entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")}));
    for (TArcType type : {atAceExe, atJarExe}) {
        SCOPED_TRACE(int(type));
        TZipCheck t;
        Status s;
        s.Wire(t);
        t.SetArchiveFile(dir.inside("x.jar"));
        t.ForceArcType(type, 0);
        t.FileSpec.Add("*.*");
        t.Activate();
        EXPECT_EQ(s.errors, std::vector<int>{E_INVALIDARC});
        EXPECT_TRUE(s.names.empty());
    }
}

// Every ZIP and JAR of the corpus tests as its MANIFEST says: every entry
// of a valid archive passes, except those of methods this system does not
// read, which fail loudly.
TEST(ZipCheck, Corpus) {
    int passed = 0;
    for (const std::string format : {"zip", "jar"}) {
        for (const CorpusFile &f : CorpusFilesOf(format)) {
            if (f.expected != "valid" || f.entries.empty()) continue;
            SCOPED_TRACE(f.path);
            TZipCheck t;
            Status s;
            s.Wire(t);
            t.SetArchiveFile(win32::ToInsidePath(f.AbsolutePath()));
            t.FileSpec.Add("*.*");
            if (!f.password.empty()) t.Passwords.Add(f.password);
            t.Activate();
            const auto failed = std::count(s.pass.begin(), s.pass.end(), false);
            EXPECT_EQ(failed, std::count(s.errors.begin(), s.errors.end(), E_UNKNMETH));
            EXPECT_EQ(s.errors.size(), static_cast<std::size_t>(failed));
            passed += static_cast<int>(s.pass.size() - failed);
        }
    }
    EXPECT_GT(passed, 50);
}

} // namespace
