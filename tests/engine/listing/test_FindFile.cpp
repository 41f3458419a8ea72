// The archive finder on trees of archives made here by zip, tar and gzip:
// hits equal what the listing says, nested chains are named from the
// outermost archive, the limits end a search cleanly, and nothing is left in
// the temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvFindFile.h"
#include "engine/listing/duvVovOR.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

struct Hit {
    std::string chain, archive, entry;
    auto operator<=>(const Hit &) const = default;
};

struct Search {
    TduvFindFile finder;
    std::vector<Hit> hits;
    std::vector<std::int32_t> errors;

    Search() {
        finder.OnFoundFile = [this](TObject *sender) {
            auto *listing = dynamic_cast<TVovOR *>(sender);
            ASSERT_NE(listing, nullptr);
            hits.push_back({finder.ParentArchive(), ExtractFileName(listing->ArchiveFile()),
                            listing->FileName()});
        };
        finder.OnError = [this](TObject *, const std::string &, const std::string &,
                                const std::string &, std::int32_t code) { errors.push_back(code); };
    }
    void Run(const std::string &root, std::vector<std::string> specs) {
        TStringList list;
        for (auto &s : specs) list.Add(s);
        finder.SetFileSpec(list);
        finder.SetRootDir(win32::ToInsidePath(root));
        finder.Find("*.*");
    }
};

void Sh(const std::string &cmd) { ASSERT_EQ(testsupport::Run(cmd), 0) << cmd; }

// work/deep.txt in inner.tar, in mid.zip, in outer.tar, in outer.tar.gz;
// top.zip beside it with a.txt and sub/readme.txt.
void MakeTree(const TempDir &t) {
    const std::string q = ShellQuote(t.path());
    Sh("cd " + q + " && mkdir -p w/sub tree && echo deep > w/deep.txt && echo a > w/a.txt"
       " && echo r > w/sub/readme.txt"
       " && (cd w && tar cf ../inner.tar deep.txt && zip -q ../mid.zip ../inner.tar -j"
       " && zip -q ../tree/top.zip a.txt sub/readme.txt)"
       " && tar cf outer.tar mid.zip && gzip -c outer.tar > tree/outer.tar.gz"
       " && cp tree/top.zip tree/renamed.dat");
}

} // namespace

TEST(FindFile, SpecificationsAreNormalised) {
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"a.txt", "*.doc", "b.txt", "*.*"}, {"*.*"}},
        {{"x\\a.txt", "*.doc"}, {"*.doc", "a.txt"}},
        {{"dir/", "b.txt", "*.c", "*.h"}, {"*.h", "*.c", "b.txt"}},
    };
    for (const Case &c : cases) {
        TduvFindFile finder;
        TStringList list;
        for (auto &s : c.in) list.Add(s);
        finder.SetFileSpec(list);
        EXPECT_EQ(finder.FileSpec.ToVector(), c.out);
    }
}

TEST(FindFile, FindsByContentsAndMatchesTheListing) {
    TempDir t;
    MakeTree(t);
    Search s;
    s.finder.RecurseDirs = true;
    s.Run(t.file("tree"), {"readme.txt", "a.txt"});
    std::set<Hit> got(s.hits.begin(), s.hits.end());
    // renamed.dat is a ZIP archive by its contents; names match by their file-name part.
    const std::set<Hit> want = {{"", "renamed.dat", "a.txt"},
                                {"", "renamed.dat", "sub\\readme.txt"},
                                {"", "top.zip", "a.txt"},
                                {"", "top.zip", "sub\\readme.txt"}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(s.errors.empty());
}

TEST(FindFile, NestedArchivesAreSearchedThreeDeepOnceEach) {
    TempDir t;
    MakeTree(t);
    Search s;
    s.finder.RecurseNestedArchives = true;
    // mid.zip matches the second specification too: its contents are still searched once.
    s.Run(t.file("tree"), {"deep.txt", "mid*"});
    std::vector<Hit> deep;
    std::copy_if(s.hits.begin(), s.hits.end(), std::back_inserter(deep),
                 [](const Hit &h) { return h.entry == "deep.txt"; });
    ASSERT_EQ(deep.size(), 1u);
    // The gzipped TAR is listed as its TAR: mid.zip is one of its entries.
    EXPECT_EQ(deep[0].chain, "outer.tar.gz\\mid.zip\\");
    EXPECT_EQ(deep[0].archive, "inner.tar");
    EXPECT_EQ(s.finder.ParentArchive(), "");   // back to empty after the search
    EXPECT_TRUE(s.errors.empty());
}

TEST(FindFile, LimitsEndTheNestedSearchWithAMessageAndLeaveNothingBehind) {
    TempDir t, tmp;
    MakeTree(t);
    struct Case {
        int depth;
        std::uint64_t bytes;
        std::int32_t error;
    } cases[] = {{1, std::uint64_t{1} << 30, E_NESTTOODEEP}, {8, 100, E_NESTTOOLARGE}};
    for (const Case &c : cases) {
        Search s;
        s.finder.RecurseNestedArchives = true;
        s.finder.MaxNestingDepth = c.depth;
        s.finder.MaxNestedBytes = c.bytes;
        s.finder.SetTempDir(win32::ToInsidePath(tmp.path()));
        s.Run(t.file("tree"), {"deep.txt"});
        EXPECT_TRUE(s.hits.empty());
        EXPECT_NE(std::find(s.errors.begin(), s.errors.end(), c.error), s.errors.end());
        std::string listing;
        testsupport::Run("ls -A " + ShellQuote(tmp.path()), &listing);
        EXPECT_EQ(listing, "") << "left in the temporary folder";
    }
}

TEST(FindFile, AMissingFolderFindsNothingAndSaysSo) {
    TempDir t;
    const std::string before = win32::GetCurrentDir();
    Search s;
    s.Run(t.file("no-such-folder"), {"*.*"});
    EXPECT_TRUE(s.hits.empty());
    EXPECT_EQ(s.errors, std::vector<std::int32_t>{E_FOLDERNOTFOUND});
    EXPECT_EQ(win32::GetCurrentDir(), before);

    TduvFindFile noHandler;   // OnFoundFile is required
    std::vector<std::int32_t> errors;
    noHandler.OnError = [&](TObject *, const std::string &, const std::string &,
                            const std::string &, std::int32_t code) { errors.push_back(code); };
    noHandler.Find(win32::ToInsidePath(t.path()) + "\\*.*");
    EXPECT_EQ(errors, std::vector<std::int32_t>{E_REQUIREDEVENT});
}
