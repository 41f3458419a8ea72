// Archive types and their capability sets, extensions, the extraction list,
// octal text and the small helpers of duvGbls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/duvGbls.h"

namespace {

// The capability table: one row per type, one column per set, in
// the order Valid, Decompress, Compress, Password, Search, Verify, Comment,
// Wrapper, UnSFX, Encode ('x' = member).
struct TypeRow {
    // Has to equal the index of the row, which the table test checks, so the rows must stay in the
    // order of the enum values.
    TArcType type;
    // The name without its padding; blanks inside it stay, as the two in "BH  SFX".
    const char *name;
    // Needs ten characters, because the test reads m[0] to m[9] without checking the length.
    const char *marks;
};

// Reading example: "xxx.x..x.." for atCab means valid, can be decompressed, compressed and
// searched, and is a wrapper, but has no password, verify, comment, UnSFX or encode mark.
const TypeRow kTypes[] = {
    {atNA, "Not avail.", ".........."},
    {atUnsupported, "Unsupport.", ".........."},
    {atFileOpenErr, "File Error", ".........."},
    {atUnknown, "Unknown", ".........."},
    {atAce, "ACE", "xx..xx.x.."},
    {atAceExe, "ACE SFX", "xx..xx.x.."},
    {atArc, "ARC", "xx..xx...."},
    {atArcExe, "ARC SFX", "xx..xx..x."},
    {atArj, "ARJ", "xx..xx...."},
    {atArjExe, "ARJ SFX", "xx..xx..x."},
    {atBh, "BH", "xxxxxx...."},
    {atBhExe, "BH  SFX", "xx..xx..x."},
    {atCab, "CAB", "xxx.x..x.."},
    {atGZip, "GZip", "xxx.xx...."},
    {atHA, "HA", "x........."},
    {atJar, "Java JAR", "xxxxxx...."},
    {atJarExe, "JJAR SFX", "x...xx...."},
    {atLha, "LHA", "xxx.xx...."},
    {atLhaExe, "LHA SFX", "xx..xx..x."},
    {atLzh, "LZH", "xxx.xx...."},
    {atLzhExe, "LZH SFX", "xx..xx..x."},
    {atMSGZ, "MsGZ", "x........."},
    {atPak, "PAK", "xx..xx...."},
    {atPakExe, "PAK SFX", "xx..xx..x."},
    {atRar, "RAR", "xx..xx.x.."},
    {atRarExe, "RAR SFX", "xx..xx.xx."},
    {atTar, "TAR", "xxx.xx...."},
    {atUue, "UUE", "xx..xx...x"},
    {atZip, "ZIP", "xxxxxxx..."},
    {atZipExe, "ZIP SFX", "xx..xxx.x."},
    {atZipMV, "Zip MVol", "xx..xx...."},
    {atZoo, "ZOO", "xx..xx...."},
};

TEST(ArcTypes, TableMatchesEveryTypeAndSet) {
    // Stops the test when a type has been added without its row, before rows are compared with the
    // wrong types.
    ASSERT_EQ(std::size(kTypes), static_cast<std::size_t>(ArcTypeCount));
    for (unsigned i = 0; i < std::size(kTypes); ++i) {
        const TypeRow &row = kTypes[i];
        // Adds the type name to the failure messages of this pass, since the line number alone
        // would not tell which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<unsigned>(row.type), i);
        EXPECT_EQ(ArcTypeTrimmedName(i), row.name);
        const char *m = row.marks;
        EXPECT_EQ(IsArcValid(i), m[0] == 'x');
        EXPECT_EQ(IsArcDecompressable(i), m[1] == 'x');
        EXPECT_EQ(IsArcCompressable(i), m[2] == 'x');
        EXPECT_EQ(IsPasswordSupportedType(i), m[3] == 'x');
        EXPECT_EQ(IsArcSearchable(i), m[4] == 'x');
        EXPECT_EQ(IsArcVerifyable(i), m[5] == 'x');
        EXPECT_EQ(IsCommentEditable(i), m[6] == 'x');
        EXPECT_EQ(InArcSet(Wrapper_ArcType, i), m[7] == 'x');
        EXPECT_EQ(InArcSet(UnSFX_ArcType, i), m[8] == 'x');
        EXPECT_EQ(InArcSet(Encode_ArcType, i), m[9] == 'x');
    }
}

TEST(ArcTypes, NamesArePaddedToTenCharacters) {
    // This entry has eleven characters, a full ten and a blank, while the three below have ten, so
    // code must not rely on one fixed width.
    EXPECT_STREQ(ArcTypeNames[atNA], "Not avail. ");
    EXPECT_STREQ(ArcTypeNames[atUnknown], "Unknown   ");
    EXPECT_STREQ(ArcTypeNames[atBhExe], "BH  SFX   ");
    EXPECT_STREQ(ArcTypeNames[atZipMV], "Zip MVol  ");
}

TEST(ArcTypes, OrdinalsAbove31AreInNoSet) {
    // Membership is one bit per type. An ordinal beyond the last bit needs an answer without a
    // shift, because shifting by the width of the type or more is undefined in C++.
    for (unsigned ord : {32u, 40u, 255u, 1000u}) {
        // IsArcValid is no range check: it accepts these ordinals, although it refuses the first
        // four types of the table. The other queries answer false, so they are the ones that stop
        // an unknown ordinal.
        EXPECT_TRUE(IsArcValid(ord)) << ord;
        EXPECT_FALSE(IsArcDecompressable(ord));
        EXPECT_FALSE(IsArcCompressable(ord));
        EXPECT_FALSE(IsArcSearchable(ord));
        EXPECT_FALSE(IsArcVerifyable(ord));
        EXPECT_FALSE(IsCommentEditable(ord));
        EXPECT_FALSE(IsPasswordSupportedType(ord));
        EXPECT_EQ(ArcTypeTrimmedName(ord), "");
    }
}

TEST(ArcTypes, FamilySets) {
    struct Family {
        TArcTypeSet set;
        std::initializer_list<TArcType> members;
    };
    const Family families[] = {
        {Arj_ArcType, {atArj, atArjExe}},
        {Arc_ArcType, {atArc, atArcExe}},
        {Bh_ArcType, {atBh, atBhExe}},
        {Cab_ArcType, {atCab}},
        {GZip_ArcType, {atGZip}},
        {Ha_ArcType, {atHA}},
        {Lha_ArcType, {atLha, atLhaExe, atLzh, atLzhExe}},
        {Pak_ArcType, {atPak, atPakExe}},
        {Rar_ArcType, {atRar, atRarExe}},
        {Tar_ArcType, {atTar}},
        {Zip_ArcType, {atJar, atJarExe, atZip, atZipExe, atZipMV}},
        {Zoo_ArcType, {atZoo}},
    };
    // Gathers the sets visited so far, so two families that share a type are caught when the
    // second one is reached.
    TArcTypeSet seen = 0;
    for (const Family &f : families) {
        TArcTypeSet expected = 0;
        // Rebuilds the mask from the enum values: atArj is 8 and atArjExe is 9, so their family is
        // the bits 0x100 and 0x200, together 0x300.
        for (TArcType t : f.members) expected |= TArcTypeSet{1} << t;
        EXPECT_EQ(f.set, expected);
        EXPECT_EQ(seen & f.set, 0u) << "families do not overlap";
        seen |= f.set;
    }
}

TEST(ArcTypes, ArchiveExtensions) {
    // The order matters as much as the texts, because IsArchiveExt returns the position in
    // ExtArray: ".ZIP" is 6.
    const char *expected[] = {".UUE", ".XXE", ".ENC", ".TAR", ".Z",   ".GZ",  ".ZIP",
                              ".ZOO", ".LHA", ".LZH", ".ARC", ".ARJ", ".BH",  ".PAK",
                              ".CAB", ".RAR", ".EXE", ".JAR", ".ACE", ".TGZ"};
    for (int i = 0; i < 20; ++i) {
        EXPECT_STREQ(ExtArray[static_cast<std::size_t>(i)], expected[i]);
        EXPECT_EQ(IsArchiveExt(expected[i]), i);
    }
    // Case is ignored, but the whole text has to match, including the dot; hence "zip" and ".zipx"
    // are refused below.
    EXPECT_EQ(IsArchiveExt(".zip"), 6);
    EXPECT_EQ(IsArchiveExt(".Jar"), EXT_JAR);
    EXPECT_EQ(IsArchiveExt(".7z"), -1);
    EXPECT_EQ(IsArchiveExt("zip"), -1);
    EXPECT_EQ(IsArchiveExt(""), -1);
    EXPECT_EQ(IsArchiveExt(".zipx"), -1);
}

// ---------------------------------------------------------------------------

TEST(UnBaseHeaderObj, KeepsLocationsAndHeaderCopiesTogether) {
    TUnBaseHeaderObj list;
    list.INIT();
    std::uint8_t header[4] = {1, 2, 3, 4};
    // The second value comes back as the disk number and the third as the header offset.
    ASSERT_TRUE(list.ADDITEM({0x20, 1, 100}, header, 4));
    ASSERT_TRUE(list.ADDITEM({0x10, 2, 200}, nullptr, 30));   // no header: location only
    ASSERT_TRUE(list.ADDITEM({0x01, 3, 300}, header, 0));      // length 0: location only
    header[0] = 9;                                             // the list holds a copy
    // This item stores {9, 2}: the changed first byte, cut to a length of 2. Item 0 keeps the 1 it
    // was given earlier.
    ASSERT_TRUE(list.ADDITEM({0x02, 4, 400}, header, 2));
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.FileLocationData(1).HeaderOffset, 200u);
    EXPECT_EQ(list.FileLocationData(3).DiskNumber, 4u);
    EXPECT_EQ(list.HeaderData(0), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // An item without a header still takes its index, so locations and headers stay aligned and
    // the header of item 3 does not move forward.
    EXPECT_TRUE(list.HeaderData(1).empty());
    EXPECT_TRUE(list.HeaderData(2).empty());
    EXPECT_EQ(list.HeaderData(3), (std::vector<std::uint8_t>{9, 2}));
    // Four items make 0 to 3 the valid indexes; one past the end throws instead of returning an
    // empty location.
    EXPECT_THROW(list.FileLocationData(4), std::out_of_range);
    list.CLEAR_LIST();
    EXPECT_EQ(list.Count(), 0u);
    list.DONE();
    EXPECT_EQ(list.Count(), 0u);
}

// ---------------------------------------------------------------------------

TEST(OctalText, IntToOctStr) {
    struct Case {
        std::uint64_t value;
        // The size of the whole field including the terminator, so a width of 4 has room for three
        // digits.
        std::size_t width;
        // Chooses the terminator: NUL when true, a blank when false.
        bool nul;
        std::string expected;
    };
    // The digits are padded with zeros to width - 1, then the terminator follows. The value 8 is
    // octal 10, so width 4 gives "010" and a terminator. Expected texts that contain a NUL are
    // built with an explicit length, since the string would otherwise end before it.
    const Case cases[] = {
        {8, 4, false, std::string("010 ")},
        {8, 4, true, std::string("010\0", 4)},
        {0, 3, false, std::string("00 ")},
        {420, 8, true, std::string("0000644\0", 8)},
        {8589934591ull, 12, false, std::string("77777777777 ")},
        {0777, 3, false, std::string("77 ")},   // the high digit does not fit
        {5, 1, false, std::string(" ")},        // only the terminator fits
    };
    for (const Case &c : cases) {
        std::string buf(c.width + 2, 'X');
        IntToOctStr(c.value, c.width, c.nul, buf.data());
        EXPECT_EQ(buf.substr(0, c.width), c.expected) << c.value;
        EXPECT_EQ(buf.substr(c.width), "XX") << "nothing written past the width";
    }
}

TEST(OctalText, OctStrToIntSkipsEverythingButDigits) {
    // The blank is skipped and octal 644 is 6 * 64 + 4 * 8 + 4 = 420.
    EXPECT_EQ(OctStrToInt("0000644 "), 420u);
    EXPECT_EQ(OctStrToInt("7a7"), 63u);
    EXPECT_EQ(OctStrToInt(""), 0u);
    // The digits 9 and 8 are not octal and drop out like the blanks, which leaves 12, or 10 in
    // decimal.
    EXPECT_EQ(OctStrToInt("  12 9 8"), 10u);
    EXPECT_EQ(OctStrToInt(std::string("\0 17\0 ", 6)), 15u);
    const char field[4] = {'1', '\0', '2', '3'};   // NULs in the middle are ignored too
    EXPECT_EQ(OctStrToInt(field, 4), 0123u);
    // Since a NUL does not end the field, the length given is what limits the reading: here just
    // the first character.
    EXPECT_EQ(OctStrToInt(field, 1), 1u);
}

TEST(OctalText, RoundTripOfTarFields) {
    // The last value is eleven octal sevens, the largest that fits a 12-byte field beside its
    // terminator.
    for (std::uint64_t v : {0ull, 1ull, 0644ull, 1700000000ull, 8589934591ull}) {
        char buf[12];
        IntToOctStr(v, sizeof buf, true, buf);
        EXPECT_EQ(OctStrToInt(buf, sizeof buf), v);
    }
}

// ---------------------------------------------------------------------------

TEST(Helpers, GetToken) {
    // GetToken cuts the text in place: it returns the part before the separator and leaves what
    // follows it in the variable.
    std::string text = "a;b;c";
    EXPECT_EQ(GetToken(text, ";"), "a");
    EXPECT_EQ(text, "b;c");
    EXPECT_EQ(GetToken(text, ";"), "b");
    // With no separator left, the whole rest is the token and the text becomes empty.
    EXPECT_EQ(GetToken(text, ";"), "c");
    EXPECT_EQ(text, "");
    // A leading separator yields an empty token, so an empty result does not mean the text is used
    // up; the remaining text has to be checked for that.
    text = ";x";
    EXPECT_EQ(GetToken(text, ";"), "");
    EXPECT_EQ(text, "x");
    text = "one<>two";
    EXPECT_EQ(GetToken(text, "<>"), "one");
    EXPECT_EQ(text, "two");
}

TEST(Helpers, CalcProgress) {
    struct Case {
        std::uint64_t done, total;
        int expected;
    };
    // Percentages are rounded to the nearest whole number: 1 of 200 is 0.5 and gives 1, while 1 of
    // 201 falls just below and gives 0. A total of 0 gives 0 instead of a division by zero, and
    // 300 of 100 is held at 100. In the last two cases, multiplying by 100 first would overflow 64
    // bits.
    const Case cases[] = {{5, 0, 0},     {0, 10, 0},    {300, 100, 100}, {1, 3, 33},  {2, 3, 67},
                          {1, 200, 1},   {1, 201, 0},   {50, 100, 50},   {99, 100, 99},
                          {1ull << 62, 1ull << 63, 50}, {~0ull - 1, ~0ull, 100}};
    for (const Case &c : cases)
        EXPECT_EQ(CalcProgress(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

TEST(Helpers, SmallTextAndMemoryRoutines) {
    // Empty text passes, so a caller that goes on to convert the text has to check for emptiness
    // itself.
    EXPECT_TRUE(IsNumeric(""));
    EXPECT_TRUE(IsNumeric("0123456789"));
    EXPECT_FALSE(IsNumeric("12a"));
    EXPECT_FALSE(IsNumeric("-1"));
    EXPECT_FALSE(IsNumeric(" 1"));

    // The result is a length, not a name: the number of characters before the first dot, or the
    // full length when there is none.
    EXPECT_EQ(ExtractFilenameOnly("readme.txt"), 6u);
    EXPECT_EQ(ExtractFilenameOnly("a.b.c"), 1u);
    EXPECT_EQ(ExtractFilenameOnly("noext"), 5u);
    EXPECT_EQ(ExtractFilenameOnly(".hidden"), 0u);

    EXPECT_EQ(SwapWords(0x12345678u), 0x56781234u);

    char buf[] = "abcdef";
    // Moves "abcd" one place to the right within the same buffer. A plain forward byte copy would
    // overwrite its own source and give "aaaaaf".
    MoveMem(buf + 1, buf, 4);   // overlapping
    EXPECT_STREQ(buf, "aabcdf");
    // True means equal, and only the given number of bytes counts: the texts first differ at the
    // third.
    EXPECT_TRUE(CompareMem("abc", "abd", 2));
    EXPECT_FALSE(CompareMem("abc", "abd", 3));
}

TEST(Helpers, CPasswordShiftsEveryByteModulo256) {
    const std::string plain("Az\x01\xFF", 4);
    const std::string coded = CPassword(false, plain, 3);
    // Each byte grows by 3, and 0xFF + 3 = 0x102 keeps just its low byte, 0x02. Passing true as
    // the first argument shifts back.
    EXPECT_EQ(coded, std::string("D}\x04\x02", 4));
    EXPECT_EQ(CPassword(true, coded, 3), plain);
}

TEST(Helpers, GZipSignatures) {
    // The accepted values share 0x1F as their low byte, the first byte when the word is read
    // little-endian. That is why 0x1F8B, with its halves swapped, is refused below.
    for (std::uint16_t sign : {0x8B1F, 0x9D1F, 0x1E1F, 0x9E1F, 0xA01F})
        EXPECT_TRUE(IsGZipSignAttr(sign)) << std::hex << sign;
    for (std::uint16_t sign : {0x1F8B, 0x0000, 0x8B1E, 0x4B50, 0xFFFF})
        EXPECT_FALSE(IsGZipSignAttr(sign)) << std::hex << sign;
}

} // namespace
