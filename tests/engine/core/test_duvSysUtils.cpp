// Path and string helpers of duvSysUtils, in the inside path form.
#include <gtest/gtest.h>

#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

namespace {

// Runs the helpers against tables of literal inputs and results, plus single checks where a table
// would not pay. Each row of the path table carries a function pointer together with its name,
// since the pointer alone could not tell which helper failed. Most checks are pure string work;
// only the ExpandFileName test depends on outside state, the current folder of the process, which
// it replaces and puts back.
struct Case {
    std::string (*fn)(const std::string &);
    const char *fnName;
    const char *in;
    const char *out;
};

TEST(SysUtils, PathParts) {
    // Both '\' and ':' end the path part: "C:a.zip" splits into "C:" and "a.zip". Trimming takes
    // off control characters as well as blanks, as the \x01 row shows.
    const Case cases[] = {
        {ExtractFilePath, "ExtractFilePath", "\\home\\ann\\a.zip", "\\home\\ann\\"},
        {ExtractFilePath, "ExtractFilePath", "C:a.zip", "C:"},
        {ExtractFilePath, "ExtractFilePath", "a.zip", ""},
        {ExtractFileName, "ExtractFileName", "\\home\\ann\\a.zip", "a.zip"},
        {ExtractFileName, "ExtractFileName", "C:a.zip", "a.zip"},
        {ExtractFileName, "ExtractFileName", "\\home\\", ""},
        {ExtractFileExt, "ExtractFileExt", "\\d\\a.tar.gz", ".gz"},
        {ExtractFileExt, "ExtractFileExt", "\\d.x\\readme", ""},   // the dot is in a folder
        {ExtractFileExt, "ExtractFileExt", "name.", "."},
        {ExtractFileDir, "ExtractFileDir", "\\home\\ann\\a.zip", "\\home\\ann"},
        {ExtractFileDir, "ExtractFileDir", "\\a.zip", "\\"},       // the root keeps its '\'
        {ExtractFileDir, "ExtractFileDir", "C:\\a.zip", "C:\\"},
        {ExtractFileDir, "ExtractFileDir", "a.zip", ""},
        {ExtractFileDrive, "ExtractFileDrive", "C:\\x\\y", "C:"},
        {ExtractFileDrive, "ExtractFileDrive", "\\\\srv\\share\\x\\y", "\\\\srv\\share"},
        {ExtractFileDrive, "ExtractFileDrive", "\\\\srv\\share", "\\\\srv\\share"},
        {ExtractFileDrive, "ExtractFileDrive", "\\home\\x", ""},
        {ExtractFileDrive, "ExtractFileDrive", "x", ""},
        {IncludeTrailingBackslash, "IncludeTrailingBackslash", "\\a", "\\a\\"},
        {IncludeTrailingBackslash, "IncludeTrailingBackslash", "\\a\\", "\\a\\"},
        {IncludeTrailingBackslash, "IncludeTrailingBackslash", "", "\\"},
        {ExcludeTrailingBackslash, "ExcludeTrailingBackslash", "\\a\\", "\\a"},
        {ExcludeTrailingBackslash, "ExcludeTrailingBackslash", "\\a", "\\a"},
        {ExcludeTrailingBackslash, "ExcludeTrailingBackslash", "\\", ""},
        {UpperCase, "UpperCase", "abc\xC3\xA4z.Txt", "ABC\xC3\xA4Z.TXT"},   // ASCII only
        {LowerCase, "LowerCase", "ABC\xC3\x84Z", "abc\xC3\x84z"},
        {Trim, "Trim", " \t a b \r\n", "a b"},
        {TrimLeft, "TrimLeft", "  a ", "a "},
        {TrimRight, "TrimRight", "  a \x01", "  a"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.fnName << "(" << c.in << ")";
}

TEST(SysUtils, ChangeFileExt) {
    EXPECT_EQ(ChangeFileExt("\\d\\a.zip", ".exe"), "\\d\\a.exe");
    // The dot of the folder "d.x" does not count as an extension, so ".exe" is appended and
    // nothing is replaced.
    EXPECT_EQ(ChangeFileExt("\\d.x\\a", ".exe"), "\\d.x\\a.exe");
    EXPECT_EQ(ChangeFileExt("a.tar.gz", ""), "a.tar");
}

TEST(SysUtils, Numbers) {
    struct IntCase {
        const char *text;
        std::int32_t expected;
    };
    // The default -99 marks refusal, so no valid row may expect it. Hex may fill all 32 bits and
    // wraps to a negative number ("$FFFFFFFF" gives -1), while decimal 2147483648 is already out
    // of range. Blanks are accepted before the number but not after it.
    const IntCase cases[] = {
        {"42", 42},           {"-17", -17},         {"+5", 5},          {"  12", 12},
        {"$FF", 255},         {"0x10", 16},         {"$FFFFFFFF", -1},  {"-$10", -16},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"2147483648", -99},  {"12 ", -99},         {"", -99},          {"-", -99},
        {"1a", -99},          {"$", -99},           {"$1FFFFFFFF", -99}, {"99999999999", -99},
    };
    for (const IntCase &c : cases) EXPECT_EQ(StrToIntDef(c.text, -99), c.expected) << c.text;

    EXPECT_EQ(IntToStr(-1234567890123LL), "-1234567890123");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The second argument is a minimum width: five digits stay five although two were asked for.
    EXPECT_EQ(IntToHex(0x12345, 2), "12345");
    EXPECT_EQ(IntToHex(0, 0), "0");
}

TEST(SysUtils, ExpandFileName) {
    testsupport::TempDir dir;
    // The current folder belongs to the whole process, so later tests would inherit the change if
    // it were not restored.
    const std::string saved = win32::GetCurrentDir();
    ASSERT_TRUE(win32::SetCurrentDir(dir.inside()));
    // Read back after the change, so that the expectations use the spelling GetCurrentDir itself
    // returns.
    const std::string cur = win32::GetCurrentDir();
    EXPECT_EQ(ExpandFileName("a.txt"), cur + "\\a.txt");
    // "." is dropped, ".." cancels "x", and the trailing '\' after "b" survives.
    EXPECT_EQ(ExpandFileName(".\\x\\..\\b\\"), cur + "\\b\\");
    EXPECT_EQ(ExpandFileName("\\home\\.\\ann\\..\\bob"), "\\home\\bob");
    EXPECT_EQ(ExpandFileName("\\a\\\\b"), "\\a\\b");
    // ".." cannot climb above the root.
    EXPECT_EQ(ExpandFileName("\\..\\.."), "\\");
    EXPECT_EQ(ExpandFileName("\\\\srv\\share\\x\\..\\y"), "\\\\srv\\share\\y");
    EXPECT_EQ(ExpandFileName(""), "");
    // Restored before dir goes out of scope, so the process no longer stands in the scratch folder
    // by then.
    ASSERT_TRUE(win32::SetCurrentDir(saved));
}

} // namespace
