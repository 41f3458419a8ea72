// Hostile archives: names that try to leave the destination (absolute,
// drives, "..", symbolic links inside the destination), truncated and
// damaged archives. Nothing may land outside the destination, nothing may
// crash or hang, and one bad entry must not stop the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "engine/zip/duvUnZIP.h"
#include "engine/core/test_UnBase_Util.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

// root/ holds the archive, root/dest is the destination, root/outside a
// folder a name must never reach.
struct Sandbox {
    TempDir root;
    Sandbox() {
        fs::create_directory(root.file("dest"));
        fs::create_directory(root.file("outside"));
    }
    std::string Archive(const std::vector<std::uint8_t> &bytes) {
        WriteBytes(root.file("a.zip"), bytes);
        return root.inside("a.zip");
    }
    void Setup(TUnZip &comp, const std::string &archive) {
        comp.SetArchiveFile(archive);
        comp.SetExtractDir(root.inside("dest"));
        comp.FileSpec.Add("*.*");
        comp.ConfirmOverwrites = false;
    }
    // Everything in root except the archive and dest's contents.
    std::set<std::string> OutsideDest() {
        std::set<std::string> all = Tree(root.path()), out;
        for (const std::string &p : all)
            if (p != "a.zip" && p != "dest" && p != "outside" && p.rfind("dest/", 0) != 0) out.insert(p);
        return out;
    }
};

TEST(UnZipSafety, UnsafeNames) {
    struct Case {
        const char *stored;
        const char *landsAt;   // below dest; "" : refused with 25243
    };
    const Case cases[] = {
        {"../x", ""},
        {"a/../../x", ""},
        {"a\\..\\..\\x", ""},
        {"..", ""},
        {"/etc/x", "etc/x"},
        {"\\etc\\x", "etc/x"},
        {"C:\\x", "x"},
        {"C:/x", "x"},
        {"\\\\server\\share\\x", "server/share/x"},
        {"//server/share/x", "server/share/x"},
        {"C:\\\\\\x", "x"},
        {"a/./b", "a/b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        Sandbox box;
        TUnZip comp;
        Recorder rec(comp);
        box.Setup(comp, box.Archive(BuildZip({Entry(c.stored, "evil"), Entry("good.txt", "ok")})));
        comp.Extract();
        std::set<std::string> expected = {"good.txt"};
        const std::string at = c.landsAt;
        if (at.empty()) {
            EXPECT_EQ(rec.errors, std::vector<int>{E_INVALIDNAME});
            std::string named = c.stored;   // the entry, as the engine names it
            std::replace(named.begin(), named.end(), '/', '\\');
            EXPECT_EQ(rec.errorFiles, std::vector<std::string>{named});
        } else {
            EXPECT_TRUE(rec.errors.empty());
            expected.insert(at);
            for (auto slash = at.find('/'); slash != std::string::npos; slash = at.find('/', slash + 1))
                expected.insert(at.substr(0, slash));
        }
        EXPECT_EQ(Tree(box.root.file("dest")), expected);
        EXPECT_TRUE(box.OutsideDest().empty());
        EXPECT_TRUE(Tree(box.root.file("outside")).empty());
    }
}

// A symbolic link already inside the destination is never followed: not
// for a folder of the path, not for the file itself (also a dangling one).
TEST(UnZipSafety, LinksInsideTheDestinationAreNotFollowed) {
    Sandbox box;
    fs::create_directory_symlink("../outside", box.root.file("dest/linkdir"));
    WriteText(box.root.file("outside/target"), "precious");
    fs::permissions(box.root.file("outside/target"), fs::perms::owner_read);
    fs::create_symlink("../outside/target", box.root.file("dest/linkfile"));
    fs::create_symlink("../outside/new", box.root.file("dest/dangling"));
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        TUnZip comp;
        Recorder rec(comp);
        box.Setup(comp, box.Archive(BuildZip({Entry("linkdir/x", "evil"), Entry("linkfile", "evil"),
                                              Entry("dangling", "evil"), Entry("good.txt", "ok")})));
        comp.ConfirmOverwrites = confirm;
        comp.OnFileExists = [](TObject *, const std::string &, std::string &, TOverwriteMode &) {};
        comp.Extract();
        EXPECT_EQ(rec.errors, std::vector<int>(3, E_INVALIDNAME));
        EXPECT_EQ(Tree(box.root.file("outside")), std::set<std::string>{"target"});
        const auto b = ReadBytes(box.root.file("outside/target"));
        EXPECT_EQ(std::string(b.begin(), b.end()), "precious");
        // The target kept its read-only mode: nothing made it writable.
        EXPECT_EQ(fs::status(box.root.file("outside/target")).permissions() & fs::perms::owner_write,
                  fs::perms::none);
        EXPECT_TRUE(fs::exists(box.root.file("dest/good.txt")));
    }
}

// Info-ZIP stores a link as an entry holding its target; an entry below it
// must not go through it. Here the link comes back as a plain file, so the
// entry below it cannot be written at all.
TEST(UnZipSafety, StoredSymlinkThenFileBelowIt) {
    ASSERT_TRUE(HaveTool("zip"));
    Sandbox box;
    TempDir src;
    fs::create_symlink("../outside", src.file("lnk"));
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src.path()) + " && zip -q --symlinks " +
                  ShellQuote(box.root.file("a.zip")) + " lnk"),
              0);
    // zip cannot store a file below a link, so the pair is built by hand
    // (link first, Unix mode 120777 in the high attribute word).
    const std::vector<std::uint8_t> pair =
        BuildZip({Entry("lnk", "../outside").Attr(0xA1FF0000), Entry("lnk/evil", "evil")});
    for (const std::string &archive : {box.root.inside("a.zip"), box.Archive(pair)}) {
        TUnZip comp;
        Recorder rec(comp);
        box.Setup(comp, archive);
        comp.Extract();
        EXPECT_TRUE(Tree(box.root.file("outside")).empty());
        EXPECT_TRUE(box.OutsideDest().empty());
        EXPECT_FALSE(fs::is_symlink(box.root.file("dest/lnk")));
    }
}

TEST(UnZipSafety, TruncatedAndDamagedArchivesNeverEscapeOrCrash) {
    Layout layout;
    const auto good = BuildZip({Entry("a.txt", std::string(300, 'a')), Entry("d/b.txt", "bbbb"),
                                Entry("c.txt", std::string(70, 'c'))},
                               &layout);
    Sandbox box;
    std::vector<std::vector<std::uint8_t>> variants;
    for (std::size_t n = 0; n < good.size(); n += 7) variants.emplace_back(good.begin(), good.begin() + n);
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        auto v = good;
        for (int k = 0; k < 4; ++k) v[rng() % v.size()] = static_cast<std::uint8_t>(rng());
        variants.push_back(v);
    }
    // Sizes and offsets that point far outside the file.
    auto hugeSize = good;
    Put32(hugeSize, layout.central[1] + 20, 0x7FFFFFF0);
    Put32(hugeSize, layout.local[1] + 18, 0x7FFFFFF0);
    variants.push_back(hugeSize);
    auto hugeOffset = good;
    Put32(hugeOffset, layout.central[0] + 42, 0xFFFFFF00);
    variants.push_back(hugeOffset);
    auto longName = good;
    Put16(longName, layout.central[2] + 28, 0xFFFF);
    variants.push_back(longName);

    for (const auto &v : variants) {
        TUnZip comp;
        Recorder rec(comp);
        WriteBytes(box.root.file("a.zip"), v);
        comp.SetArchiveFile(box.root.inside("a.zip"));
        comp.SetExtractDir(box.root.inside("dest"));
        comp.FileSpec.Add("*.*");
        comp.ConfirmOverwrites = false;
        try {
            comp.Extract();
        } catch (const E_RAISE &) {
            // not an archive any more
        }
        ASSERT_TRUE(box.OutsideDest().empty());
    }
}

TEST(UnZipSafety, OneBadEntryDoesNotStopTheOthers) {
    Sandbox box;
    Layout layout;
    auto bytes = BuildZip({Entry("a.txt", "first"), Entry("b.txt", "second"), Entry("c.txt", "third")},
                          &layout);
    // The middle entry's central record points at garbage.
    Put32(bytes, layout.central[1] + 42, static_cast<std::uint32_t>(layout.local[0] + 5));
    TUnZip comp;
    Recorder rec(comp);
    box.Setup(comp, box.Archive(bytes));
    EXPECT_EQ(comp.Extract(), 2);
    EXPECT_EQ(Tree(box.root.file("dest")), (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(rec.errors, std::vector<int>{E_BADFILEHEADER});
    EXPECT_EQ(rec.errorFiles, std::vector<std::string>{"b.txt"});
}

// A stored entry whose data run past the end of the file is reported, and
// leaves nothing behind.
TEST(UnZipSafety, DataPastTheEndIsAnError) {
    Sandbox box;
    Layout layout;
    auto bytes = BuildZip({Entry("a.txt", "first"), Entry("b.txt", "second")}, &layout);
    Put32(bytes, layout.central[1] + 20, 5000);
    Put32(bytes, layout.central[1] + 24, 5000);
    TUnZip comp;
    Recorder rec(comp);
    box.Setup(comp, box.Archive(bytes));
    comp.Extract();
    EXPECT_EQ(Tree(box.root.file("dest")), std::set<std::string>{"a.txt"});
    EXPECT_EQ(rec.errors, std::vector<int>{E_FREAD});
}

} // namespace
