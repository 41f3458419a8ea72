// TZipCommon: file patterns, the attribute filter and progress.
#include <gtest/gtest.h>

#include "platform/win32/Win32Hooks.h"
#include "test_duvBase_Util.h"

namespace {

// The tests set file patterns, attribute flags and byte counters on a small test component and
// check which names pass, which attribute value results and which percentages are reported. This
// helper builds the pattern lists they use. The attribute tests also use TduvFileAttr on its own,
// where the separate flags and the combined value must stay in step after every change. The
// progress test swaps a global message hook and has to put it back.
TStringList List(std::initializer_list<const char *> items) {
    TStringList l;
    for (const char *s : items) l.Add(s);
    return l;
}

TEST(TZipCommonSpec, CheckWildcardAppliesFileSpecThenExclusions) {
    TTestComponent c;
    EXPECT_FALSE(c.CheckWildcard("readme")) << "an empty FileSpec passes nothing";

    c.SetFileSpec(List({"*.*"}));
    c.SetExcludeSpec(List({"*.bak"}));
    // The pattern *.* also takes a name without a dot, though not the empty name tested below.
    EXPECT_TRUE(c.CheckWildcard("readme"));
    EXPECT_FALSE(c.CheckWildcard("x.bak"));
    EXPECT_FALSE(c.CheckWildcard(""));

    c.SetFileSpec(List({"*.txt", "docs\\*.doc"}));
    c.SetExcludeSpec(TStringList());
    EXPECT_TRUE(c.CheckWildcard("A.TXT"));
    EXPECT_TRUE(c.CheckWildcard("docs\\b.doc"));
    // A pattern with a folder does not match the bare file name: docs\*.doc takes docs\b.doc but
    // not b.doc.
    EXPECT_FALSE(c.CheckWildcard("b.doc"));

    c.SetExcludeSpec(List({"*.*"}));
    EXPECT_FALSE(c.CheckWildcard("A.TXT")) << "an exclusion of *.* excludes everything";
}

TEST(TZipCommonSpec, IsWildCardNeedsExactlyOneEntryWithAStar) {
    EXPECT_TRUE(TZipCommon::IsWildCard(List({"*.txt"})));
    EXPECT_FALSE(TZipCommon::IsWildCard(List({"a.txt"})));
    // Two entries fail even though both have a star; the answer is about a list that consists of
    // one single pattern.
    EXPECT_FALSE(TZipCommon::IsWildCard(List({"*.txt", "*.doc"})));
    EXPECT_FALSE(TZipCommon::IsWildCard(TStringList()));
}

TEST(TZipCommonSpec, FileInExcludeListFormatsTheExclusionLikeAStoredName) {
    TTestComponent c;
    EXPECT_FALSE(c.FileInExcludeList("a.bak", ""));
    c.StoredDirNames = sdRelative;
    // With relative names the base folder is cut from the exclusion before comparing:
    // \data\sub\*.bak becomes sub\*.bak. It then matches the stored name sub\a.bak but not
    // other\a.bak.
    c.BaseDir = "\\data\\";
    c.SetExcludeSpec(List({"\\data\\sub\\*.bak"}));
    EXPECT_TRUE(c.FileInExcludeList("sub\\a.bak", ""));
    EXPECT_FALSE(c.FileInExcludeList("other\\a.bak", ""));
}

// ---------------------------------------------------------------------------

TEST(TduvFileAttr, ComponentFilterLeavesOutDirectoriesOnly) {
    TTestComponent c;
    const TduvFileAttr &a = c.FileAttribute;
    EXPECT_FALSE(a.ftAnyFile());
    EXPECT_FALSE(a.ftDirectory());
    // 63 is the six attribute bits together and 16 is the directory bit, so the component starts
    // with 47. One missing bit is enough to make ftAnyFile false.
    EXPECT_EQ(a.ftFileAttr(), 63 - 16);
    EXPECT_TRUE(a.ftCompressed());
    EXPECT_FALSE(a.ftTemporary());
}

TEST(TduvFileAttr, FlagsRecalculateTheAttributeValue) {
    TduvFileAttr a;
    EXPECT_TRUE(a.ftAnyFile());
    EXPECT_EQ(a.ftFileAttr(), 63);

    a.SetHidden(false);   // clearing a flag leaves "any file"
    EXPECT_FALSE(a.ftAnyFile());
    EXPECT_EQ(a.ftFileAttr(), 63 - 2);
    a.SetSysFile(false);
    a.SetVolumeID(false);
    // Hidden (2), system (4) and volume (8) are now off: 63 - 14 = 49.
    EXPECT_EQ(a.ftFileAttr(), 32 + 1 + 16);

    a.SetHidden(true);    // setting one that does not complete the set changes only it
    EXPECT_FALSE(a.ftAnyFile());
    EXPECT_EQ(a.ftFileAttr(), 32 + 2 + 1 + 16);

    // Clearing every flag means no filter at all: any file again.
    for (auto clear : {&TduvFileAttr::SetArchive, &TduvFileAttr::SetHidden,
                       &TduvFileAttr::SetReadOnly, &TduvFileAttr::SetDirectory,
                       &TduvFileAttr::SetZeroAttr})
        (a.*clear)(false);
    // System and volume were cleared further up, so the five setters in the loop take away the
    // last flags. The object then returns to its full state instead of holding a filter that
    // nothing could pass.
    EXPECT_TRUE(a.ftAnyFile());
    EXPECT_EQ(a.ftFileAttr(), 63);
    EXPECT_TRUE(a.ftHidden() && a.ftDirectory() && a.ftZeroAttr());
}

TEST(TduvFileAttr, SetAttributeTakesBitsOrMeansAnyFile) {
    // Both 0 and 63 mean any file, and so does a value with a bit outside the six: 0x80 | 1 is not
    // reduced to 1 but gives 63. Ordinary combinations such as 0x21 are kept as they are.
    struct Case {
        std::int32_t value;
        bool any;
        std::int32_t attr;
    } cases[] = {{0, true, 63}, {63, true, 63}, {0x80 | 1, true, 63}, {0x21, false, 0x21},
                 {0x12, false, 0x12}};
    for (const Case &k : cases) {
        TduvFileAttr a;
        a.SetAttribute(k.value);
        EXPECT_EQ(a.ftAnyFile(), k.any) << k.value;
        EXPECT_EQ(a.ftFileAttr(), k.attr) << k.value;
    }
    TduvFileAttr a, b;
    a.SetAttribute(0x21);
    b.Assign(a);
    EXPECT_EQ(b.ftFileAttr(), 0x21);
    EXPECT_TRUE(b.ftReadOnly());
    EXPECT_FALSE(b.ftHidden());
}

// ---------------------------------------------------------------------------

TEST(TZipCommonProgress, BranchProgressPumpsMessagesAndReportsBothPercentages) {
    TTestComponent c;
    int pumped = 0;
    // The hook is global and captures a local counter, so the previous one is restored before the
    // test ends, and before the ASSERT below, which may leave early.
    auto previous = win32::SetProcessMessagesHook([&] { ++pumped; });
    std::vector<std::pair<int, int>> seen;
    c.OnProgress = [&](TObject *sender, std::uint8_t f, std::uint8_t a) {
        EXPECT_EQ(sender, &c);
        EXPECT_EQ(pumped, static_cast<int>(seen.size()) + 1) << "messages before the event";
        seen.emplace_back(f, a);
    };
    // BytesToProcess is what remains: of 1000 bytes 750 are left, so 25 percent of the archive is
    // done. The file's share is 50 of 200, also 25.
    c.BytesToProcess = 750;
    c.doBranchProgress(50, 200, 1000);
    c.BytesToProcess = 2000;   // more than the archive: nothing done yet, never a wrap
    c.doBranchProgress(200, 200, 1000);
    c.ProgressRoutine = nullptr;   // the listing switches progress off
    c.doBranchProgress(1, 2, 3);
    win32::SetProcessMessagesHook(previous);
    // Still two events after three calls, because the last one ran without a progress routine. The
    // size is asserted first so that the indexing below stays in range.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(25, 25));
    EXPECT_EQ(seen[1], std::make_pair(100, 0));
}

} // namespace
