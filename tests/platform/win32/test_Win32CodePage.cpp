// OEM <-> ANSI conversion and UTF-8 validation.
#include "platform/win32/Win32CodePage.h"

#include <gtest/gtest.h>

#include "test_Win32Env.h"

using namespace win32;

TEST(Win32CodePage, Cp437ByDefaultBothWays) {
    TEnvGuard env("KVARN_OEMCP", std::nullopt);
    EXPECT_EQ(OemCodePageName(), "CP437");
    const struct {
        const char *oem, *ansi;
    } cases[] = {
        {"\x81", "\xC3\xBC"},                 // ü
        {"gr\x81\xE1", "gr\xC3\xBC\xC3\x9F"}, // grüß
        {"\x9B", "\xC2\xA2"},                 // ¢
        {"\xB0", "\xE2\x96\x91"},             // ░
        {"plain ascii", "plain ascii"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OemToAnsi(c.oem), c.ansi) << c.oem;
        EXPECT_EQ(AnsiToOem(c.ansi), c.oem) << c.ansi;
    }
}

TEST(Win32CodePage, UnconvertibleUnitsBecomeOneQuestionMarkEach) {
    TEnvGuard env("KVARN_OEMCP", std::nullopt);
    EXPECT_EQ(AnsiToOem("a\xE2\x82\xAC"
                        "b"),
              "a?b");                                  // € is not in code page 437
    EXPECT_EQ(AnsiToOem("x\xF0\x9F\x98\x80y"), "x?y"); // nor is an emoji
    EXPECT_EQ(AnsiToOem("a\xFF"
                        "b\x81"
                        "c"),
              "a?b?c");                                 // not UTF-8 at all
    EXPECT_EQ(AnsiToOem("\xC3\xBC\xE2\x82"), "\x81??"); // a cut sequence at the end
}

TEST(Win32CodePage, EnvironmentChoosesTheOemCodePage) {
    {
        TEnvGuard env("KVARN_OEMCP", "850");
        EXPECT_EQ(OemCodePageName(), "CP850");
        EXPECT_EQ(OemToAnsi("\x81"), "\xC3\xBC"); // ü, as in 437
        EXPECT_EQ(OemToAnsi("\x9B"), "\xC3\xB8"); // ø where 437 has ¢
        EXPECT_EQ(AnsiToOem("\xC3\xB8"), "\x9B");
    }
    {
        TEnvGuard env("KVARN_OEMCP", "CP866"); // a name is passed through
        EXPECT_EQ(OemCodePageName(), "CP866");
        EXPECT_EQ(OemToAnsi("\x80"), "\xD0\x90"); // Cyrillic A
    }
    TEnvGuard env("KVARN_OEMCP", "no-such-code-page");
    EXPECT_EQ(OemCodePageName(), "CP437");
    EXPECT_EQ(OemToAnsi("\x9B"), "\xC2\xA2");
}

TEST(Win32CodePage, Utf8Validation) {
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xBC", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\x81", false},             // a lone continuation byte (OEM ü)
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut
        {"a\xFF", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}
