// TZipCommon: attribute texts, method texts, ratios.
#include <gtest/gtest.h>

#include "test_duvBase_Util.h"

namespace {

// Tables of inputs and expected texts pin down how attributes, Unix modes and compression methods
// are shown for the different archive types. The later tests cover deflate level flags, the saved
// percentage and the conversion of DOS dates. Several results depend on state set on the component
// beforehand, such as its type, host system, directory mark or current name. That state stays in
// force from one check to the next, so the order of lines within a test matters.
TEST(TZipCommonAttr, WindowsAttributeText) {
    // The first position is shared by a, d and v, while r, s and h have their own. 0x27 is 32 + 4
    // + 2 + 1 and fills all four, and the fill character stands wherever a mark is absent.
    struct Case {
        std::uint32_t attr;
        char fill;
        const char *text;
    } cases[] = {
        {0x31, '-', "dr--"},   // the directory mark overrides the archive mark
        {0x20, '-', "a---"}, {0x27, '.', "arsh"}, {0x28, '-', "v---"},
        {0x18, '-', "v---"},   // the volume mark comes last
        {0x00, ' ', "    "},
    };
    for (const Case &k : cases) EXPECT_EQ(TZipCommon::WinAttrToString(k.attr, k.fill), k.text) << k.attr;
}

TEST(TZipCommonAttr, UnixModeText) {
    // 0x41ED is octal 040755, a directory with rwxr-xr-x. Set-user-ID (0x800) and set-group-ID
    // (0x400) replace the x of their group: a small s if execute is also set, a capital S if it is
    // not, as 0x89ED and 0x89A4 show.
    struct Case {
        std::uint32_t mode;
        const char *text;
    } cases[] = {
        {0x41ED, "drwxr-xr-x"}, {0x81A4, "-rw-r--r--"}, {0x89ED, "-rwsr-xr-x"},
        {0x89A4, "-rwSr--r--"}, {0x85ED, "-rwxr-sr-x"}, {0x85A4, "-rw-r-Sr--"},
        {0x0000, "----------"}, {0x01FF, "-rwxrwxrwx"},
    };
    for (const Case &k : cases) EXPECT_EQ(TZipCommon::UnixAttrToString(k.mode, '-'), k.text) << k.mode;
}

TEST(TZipCommonAttr, FileAttrTextFollowsTheHost) {
    TTestComponent c;
    c.SetType(atNA);
    EXPECT_EQ(c.FileAttrToString(0x20, '-'), "");
    c.SetType(atRar);
    EXPECT_EQ(c.FileAttrToString(0x41ED, '-'), c.WinAttrToString(0x41ED, '-'));
    // The host value stays 3 for the checks that follow. Rar and Ace then use the Unix form, while
    // ZIP ignores it, so the archive type has a say as well.
    c.hostOS = 3;
    EXPECT_EQ(c.FileAttrToString(0x41ED, '-'), "drwxr-xr-x");
    c.SetType(atAceExe);
    EXPECT_EQ(c.FileAttrToString(0x41ED, '-'), "drwxr-xr-x");
    c.SetType(atZip);   // Unix-made ZIP entries keep the Windows form here
    EXPECT_EQ(c.FileAttrToString(0x20, '-'), "a---");
}

struct MethodCase {
    TArcType type;
    // Lha and Rar number their methods with characters: '0' is stored, whereas a plain 0 is
    // unsupported for Rar.
    std::uint32_t method;
    // For ZIP method 8 the bits 2 and 4 choose the last letter: neither gives N, 2 gives X, 4
    // gives F and both give S. Bit 1 plays no part, so 7 reads the same as 6.
    std::uint16_t flags;
    const char *text;
};

TEST(TZipCommonAttr, MethodTextsPerType) {
    // Cabinet numbers keep the method in their low bits, so 0x1503 is read as 3, Lzx. An unknown
    // number mostly gives "Unsupported", but HA and the types without a method table give an empty
    // text.
    const MethodCase cases[] = {
        {atAce, 0, 0, "Fastest"}, {atAceExe, 5, 0, "Lzw"}, {atAce, 6, 0, "Unsupported"},
        {atArc, 1, 0, "Stored"}, {atArc, 2, 0, "Stored"}, {atArc, 6, 0, "crunched"},
        {atArc, 8, 0, "Crunched"}, {atArcExe, 12, 0, "Pack12"}, {atArc, 13, 0, "Unsupported"},
        {atArc, 0, 0, "Unsupported"},
        {atArj, 0, 0, "Stored"}, {atArj, 3, 0, "2nd Fast"}, {atArjExe, 4, 0, "Fastest"},
        {atArj, 9, 0, "Unsupported"},
        {atBh, 1, 0, "Fused"}, {atBh, 8, 6, "DeflateS"}, {atBhExe, 3, 0, "Unsupported"},
        {atCab, 0x1503, 0, "Lzx"}, {atCab, 0x0001, 0, "MsZIP"}, {atCab, 4, 0, "Unsupported"},
        {atGZip, 0, 0, "Stored"}, {atGZip, 8, 0, "Deflate"}, {atGZip, 144, 0, "LzwMAGIC"},
        {atGZip, 7, 0, "Unsupported"},
        {atHA, 2, 0, "HSC"}, {atHA, 14, 0, "Dir"}, {atHA, 15, 0, "Special"}, {atHA, 3, 0, ""},
        {atZip, 0, 0, "Stored"}, {atZip, 1, 0, "Shrunk"}, {atJar, 5, 0, "Reduce-4"},
        {atZipExe, 6, 0, "Imploded"}, {atZipMV, 7, 0, "Tokened"}, {atZip, 8, 0, "DeflateN"},
        {atZip, 8, 2, "DeflateX"}, {atJarExe, 8, 4, "DeflateF"}, {atZip, 8, 7, "DeflateS"},
        {atZip, 12, 0, "Unsupported"},
        {atLha, '0', 0, "Stored"}, {atLzh, '5', 0, "Frozen-5"}, {atLhaExe, '6', 0, "Frozen-6"},
        {atLzhExe, 'd', 0, "<DIR>"}, {atLha, '7', 0, "Unsupported"},
        {atPak, 3, 0, "RLE"}, {atPak, 7, 0, "FIXEDLEN"}, {atPakExe, 9, 0, "VARIBLE"},
        {atPak, 11, 0, "Distill"}, {atPak, 12, 0, "Unsupported"},
        {atRar, '0', 0, "Stored"}, {atRarExe, '5', 0, "Best"}, {atRar, '6', 0, "Unsupported"},
        {atRar, 0, 0, "Unsupported"},
        {atZoo, 2, 0, "Greatest"}, {atZoo, 3, 0, "Unsupported"},
        {atMSGZ, 0, 0, ""}, {atUue, 0, 0, ""}, {atNA, 0, 0, ""}, {atUnknown, 8, 0, ""},
    };
    TTestComponent c;
    for (const MethodCase &k : cases) {
        c.SetType(k.type);
        EXPECT_EQ(c.GetCompressionMethodStr(k.method, k.flags), k.text)
            << ArcTypeTrimmedName(k.type) << " " << k.method;
    }
}

TEST(TZipCommonAttr, MethodTextsThatAskTheCurrentHeader) {
    TTestComponent c;
    // This stays set to the end of the test. It turns a number the type does not know into "Dir",
    // as with ZIP method 10.
    c.isDirectory = true;
    const MethodCase dirCases[] = {
        {atArc, 30, 0, "Dir"}, {atArj, 7, 0, "Dir"}, {atZip, 10, 0, "Dir"},
        {atRar, '3', 0, "<Dir>"},   // the attribute wins over the method
        {atZip, 0, 0, "Stored"},    // a known method keeps its text
    };
    for (const MethodCase &k : dirCases) {
        c.SetType(k.type);
        EXPECT_EQ(c.GetCompressionMethodStr(k.method, k.flags), k.text) << ArcTypeTrimmedName(k.type);
    }

    c.SetType(atGZip);
    // For GZip method 2 the text depends on the magic number of the current header. Method 8
    // ignores it, as the check after the second magic shows.
    c.gzipMagic = 0x1E1F;
    EXPECT_EQ(c.GetCompressionMethodStr(2, 0), "PackMAGIC");
    c.gzipMagic = 0xA01F;
    EXPECT_EQ(c.GetCompressionMethodStr(2, 0), "LzhMAGIC");
    EXPECT_EQ(c.GetCompressionMethodStr(8, 0), "Deflate");

    c.SetType(atTar);
    // isDirectory is still true here, yet method 5 is "Unsupported" for this name. For Tar it is
    // the trailing backslash of the current name that makes an entry a directory.
    c.SetCurrentName("dir\\file.txt");
    EXPECT_EQ(c.GetCompressionMethodStr(0, 0), "Tarred");
    EXPECT_EQ(c.GetCompressionMethodStr(5, 0), "Unsupported");
    c.SetCurrentName("dir\\");
    EXPECT_EQ(c.GetCompressionMethodStr(5, 0), "Dir");
}

TEST(TZipCommonAttr, DeflateLevelFlags) {
    TTestComponent c;
    const struct {
        int level;
        std::uint16_t flags;
    } cases[] = {{1, 6}, {2, 4}, {9, 2}, {6, 0}, {3, 0}};
    for (const auto &k : cases) {
        c.PackLevel = k.level;
        // The incoming bit 0 must survive: level 1 adds 6 and returns 7, while level 6 adds
        // nothing and returns 1.
        EXPECT_EQ(c.SetDeflateBitFlag(0x0001), 0x0001 | k.flags) << k.level;
    }
}

TEST(TZipCommonAttr, CalcRatio) {
    // The ratio is the share saved, so 250 of 1000 gives 75. Growth gives 0 rather than a negative
    // number, and a zero on either side also gives 0, which avoids a division by zero. In the row
    // with 4294967295 the saving is 6.87 percent and shows as 6.
    const struct {
        std::uint32_t packed, unpacked;
        std::int32_t ratio;
    } cases[] = {
        {999, 1000, 1},   // 0.1% shows as 1
        {1000, 1000, 0}, {2000, 1000, 0}, {0, 5, 0}, {5, 0, 0}, {250, 1000, 75},
        {1, 4000000000u, 100},            // large values divide by 100 first, no overflow
        {4000000000u, 4294967295u, 6},
        {100000, 200050, 50},             // difference above 100000: scaled, still right
    };
    for (const auto &k : cases)
        EXPECT_EQ(TZipCommon::CalcRatio(k.packed, k.unpacked), k.ratio) << k.packed << "/" << k.unpacked;
}

TEST(TZipCommonAttr, ConvertDateFallsBackOnBadDates) {
    // 29221 is 1 January 1980, the first day a DOS date can express. Zero has month 0 and day 0,
    // and all ones has month 15, so neither is a real date.
    EXPECT_EQ(TZipCommon::ConvertDate(0), 29221.0);
    EXPECT_EQ(TZipCommon::ConvertDate(0xFFFFFFFFu), 29221.0);
    // 2 January 1980, 12:00:00
    EXPECT_DOUBLE_EQ(TZipCommon::ConvertDate((0u + (1u << 5) + 2u) << 16 | (12u << 11)), 29222.5);
}

} // namespace
