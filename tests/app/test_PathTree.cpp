// The entry tree built while an archive is read, and the size texts.
#include <gtest/gtest.h>

#include "app/PathTree.h"
#include "app/SizeText.h"

namespace {

// Looks at direct children and compares names exactly, case included; gives nullptr when none
// matches, which the callers check before going deeper.
CPathTree *Child(CPathTree *parent, const QString &name) {
    for (CPathTree *n = parent->FirstChild; n; n = n->Next)
        if (n->Name == name) return n;
    return nullptr;
}

// Takes the first sibling, not the parent, and gives the names in list order. A null start gives
// an empty list.
QStringList Names(CPathTree *first) {
    QStringList out;
    for (CPathTree *n = first; n; n = n->Next) out << n->Name;
    return out;
}

TEST(PathTree, MissingFoldersAreCreatedWithTheEntrysValues) {
    TPathTree t("example.zip");
    std::vector<CPathTree *> folders;
    // One call has to make three nodes: the folders "a" and "b", which no entry has named yet, and
    // the file itself.
    t.AddEntryNode("a\\b\\c.txt", 45000.5, 1000, 400, 0x20, true, &folders);
    EXPECT_EQ(t.Root()->Path, "example.zip\\");
    CPathTree *a = Child(t.Root(), "a");
    ASSERT_NE(a, nullptr);
    CPathTree *b = Child(a, "b");
    ASSERT_NE(b, nullptr);
    CPathTree *c = Child(b, "c.txt");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->Path, "example.zip\\a\\");
    EXPECT_EQ(b->Path, "example.zip\\a\\b\\");
    EXPECT_EQ(c->Path, "example.zip\\a\\b\\c.txt");
    // InnerPath is Path without the root's "example.zip\" in front.
    EXPECT_EQ(c->InnerPath(), "a\\b\\c.txt");
    for (CPathTree *n : {a, b, c}) {
        EXPECT_DOUBLE_EQ(n->Date, 45000.5);
        EXPECT_EQ(n->UnpackedSize, 1000u);
        EXPECT_EQ(n->PackedSize, 400u);
        // 400 packed of 1000 unpacked bytes is 40 percent. The made folders carry the same figure
        // because they take over the entry's values.
        EXPECT_EQ(n->Ratio, 40);   // packed as a percentage of the original
        EXPECT_TRUE(n->Encrypted);
    }
    EXPECT_TRUE(a->IsFolder());
    EXPECT_TRUE(b->IsFolder());
    EXPECT_FALSE(c->IsFolder());
    EXPECT_EQ(folders, (std::vector<CPathTree *>{a, b}));   // parents before children
}

TEST(PathTree, ExistingFoldersAreFoundWithoutRegardToCase) {
    TPathTree t("x.zip");
    t.AddEntryNode("Docs\\one.txt", 1, 1, 1, 0, false);
    t.AddEntryNode("DOCS\\two.txt", 2, 1, 1, 0, false);
    t.AddEntryNode("docs\\Sub\\three.txt", 3, 1, 1, 0, false);
    t.AddEntryNode("docs\\one.txt", 4, 1, 1, 0, false);   // the same entry again
    // The first spelling stays: "DOCS" and "docs" find the folder that "Docs" made.
    EXPECT_EQ(Names(t.Root()->FirstChild), QStringList{"Docs"});
    CPathTree *docs = t.Root()->FirstChild;
    EXPECT_EQ(Names(docs->FirstChild), (QStringList{"one.txt", "two.txt", "Sub"}));
    EXPECT_DOUBLE_EQ(docs->Date, 1);   // the first entry below it
    // The first child's Last leads to the end of its sibling list.
    EXPECT_EQ(docs->FirstChild->Last->Name, "Sub");
    // Root, Docs, one.txt, two.txt, Sub and three.txt make 6; the repeated one.txt adds no node.
    EXPECT_EQ(t.NodeCount(), 6u);
}

TEST(PathTree, DirectoryAttributeMakesAFolderAndControlNamesAreSkipped) {
    TPathTree t("x.zip");
    // 16 is 0x10, the directory attribute of DOS and Windows. It makes a folder of a name that has
    // nothing below it.
    t.AddEntryNode("empty", 1, 0, 0, 16, false);
    // The "h" is no hex digit, so the escape ends after 01 and the name starts with a control
    // character.
    t.AddEntryNode("\x01hidden.txt", 1, 0, 0, 0, false);
    t.AddEntryNode("", 1, 0, 0, 0, false);
    t.AddEntryNode("file", 1, 0, 0, 0x20, false);
    ASSERT_EQ(Names(t.Root()->FirstChild), (QStringList{"empty", "file"}));
    EXPECT_TRUE(t.Root()->FirstChild->IsFolder());
    EXPECT_EQ(t.Root()->FirstChild->Path, "x.zip\\empty\\");
    EXPECT_FALSE(t.Root()->FirstChild->Next->IsFolder());
}

TEST(PathTree, RemoveUnlinksTheBranchAndKeepsTheListEnds) {
    TPathTree t("x.zip");
    for (const char *n : {"a\\1", "a\\2", "b", "c"}) t.AddEntryNode(n, 1, 0, 0, 0, false);
    CPathTree *a = t.Root()->FirstChild;
    // Taken before `a` is removed, because the way to the last sibling leads through the first
    // one.
    CPathTree *c = a->Last;
    t.Remove(a);
    EXPECT_EQ(Names(t.Root()->FirstChild), (QStringList{"b", "c"}));
    // With the head gone, "b" is first and must now hold the link to the end. Once "c" goes too,
    // "b" is its own last.
    EXPECT_EQ(t.Root()->FirstChild->Last, c);
    t.Remove(c);
    EXPECT_EQ(t.Root()->FirstChild->Last, t.Root()->FirstChild);
    // Six nodes at the start: removing "a" takes its two children along and leaves 3, removing "c"
    // leaves 2.
    EXPECT_EQ(t.NodeCount(), 2u);   // root and b
    // A name removed can come back.
    t.AddEntryNode("a\\1", 1, 0, 0, 0, false);
    EXPECT_EQ(Names(t.Root()->FirstChild), (QStringList{"b", "a"}));
}

TEST(SizeText, ShiftsAboveFiftyThousand) {
    const struct {
        std::uint64_t n;
        const char *text;
    } cases[] = {
        {0, "0"},           {999, "999"},          {1000, "1,000"},      {50000, "50,000"},
        {50001, "48 KB"},   {123456789, "117 MB"}, {4294967295u, "4,095 MB"},
        {60000ull << 20, "58 GB"},
    };
    // The number is divided by 1024, dropping the rest, until it is at most 50000. 50001 becomes
    // 48 KB. 123456789 becomes 120563, still too large, then 117 MB. 60000 MB is above the limit
    // as well and becomes 58 GB.
    for (const auto &c : cases) EXPECT_EQ(kvarn::SizeText(c.n), c.text) << c.n;
    EXPECT_EQ(kvarn::GroupDigits(1234567), "1,234,567");
    // The seconds are cut off, not rounded: 12:34:56 shows as 12:34.
    EXPECT_EQ(kvarn::ListDateText(EncodeDateTime(2024, 5, 17, 12, 34, 56)), "2024-05-17 12:34");
}

} // namespace
