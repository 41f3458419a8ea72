// POSIX TZ rules, the zone in force, and the daylight-saving test.
#include "platform/win32/Win32TimeZone.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "platform/win32/Win32Internal.h"
#include "support/TestSupport.h"
#include "test_Win32Env.h"

using namespace win32;
using testsupport::TempDir;

namespace {

// A change date in the terms of a POSIX M rule: week runs from 1 to 5, where 5 means the last one
// in the month, and weekday counts from Sunday as 0.
struct TDate {
    int month, week, weekday, hour, minute;
};

// A year of 0 marks a rule that recurs yearly, and then wDay holds the week number, not a day of
// the month. M3.5.0 thus gives wMonth 3, wDay 5 and wDayOfWeek 0, with wHour 2 when no time is
// written.
void ExpectDate(const TSystemTime &t, const TDate &d, const char *what) {
    EXPECT_EQ(t.wYear, 0) << what;
    EXPECT_EQ(t.wMonth, d.month) << what;
    EXPECT_EQ(t.wDay, d.week) << what;
    EXPECT_EQ(t.wDayOfWeek, d.weekday) << what;
    EXPECT_EQ(t.wHour, d.hour) << what;
    EXPECT_EQ(t.wMinute, d.minute) << what;
}

// A minimal TZif version 2 file: one UTC type in both data blocks, then the rule.
std::vector<std::uint8_t> TzifFile(const std::string &rule) {
    std::vector<std::uint8_t> block;
    // Appends one 44-byte header (5 bytes of magic and version, 15 reserved, six 4-byte counts)
    // and its data. The counts must agree with the data: one type takes 6 bytes and its name 4,
    // which makes the 10 bytes below.
    const auto header = [&] {
        const char magic[] = "TZif2";
        block.insert(block.end(), magic, magic + 5);
        block.resize(block.size() + 15, 0);
        // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt (big-endian)
        for (std::uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u})
            for (int shift = 24; shift >= 0; shift -= 8)
                block.push_back(std::uint8_t(count >> shift));
        const std::uint8_t data[] = {0, 0,   0,   0,   0,
                                     0, 'U', 'T', 'C', 0}; // utoff, isdst, idx, "UTC"
        block.insert(block.end(), data, data + sizeof data);
    };
    // Version 2 repeats the header and data, with 32-bit times first and 64-bit times second. As
    // there are no transitions or leap seconds, both blocks have the same bytes and one lambda
    // serves for both. The rule then stands between two newlines.
    header();
    header();
    block.push_back('\n');
    block.insert(block.end(), rule.begin(), rule.end());
    block.push_back('\n');
    return block;
}

int ThisYear() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

} // namespace

TEST(Win32TimeZone, ParsesRules) {
    // Biases are minutes to add to local time to reach UTC, so they keep the sign of the POSIX
    // offset: EST5 gives 300 and CET-1 gives -60. The daylight bias is relative to the standard
    // one: ABC+3DEF2:30 gives 150 - 180 = -30, and IST-1GMT0 gives 0 - (-60) = 60, a "daylight"
    // time that is behind standard time.
    const struct {
        const char *rule;
        int bias;
        const char *standardName, *daylightName;
        int daylightBias;
        TDate daylight, standard; // month 0: no daylight time
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, "CET", "CEST", -60, {3, 5, 0, 2, 0}, {10, 5, 0, 3, 0}},
        {"EST5EDT", 300, "EST", "EDT", -60, {3, 2, 0, 2, 0}, {11, 1, 0, 2, 0}}, // the default rule
        {"AEST-10AEDT,M10.1.0,M4.1.0/3",
         -600,
         "AEST",
         "AEDT",
         -60,
         {10, 1, 0, 2, 0},
         {4, 1, 0, 3, 0}},
        {"UTC0", 0, "UTC", "", 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"<+0330>-3:30", -210, "+0330", "", 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
         180,
         "-03",
         "-02",
         -60,
         {3, 5, 0, 0, 0},
         {10, 5, 0, 0, 0}},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", -60, "IST", "GMT", 60, {10, 5, 0, 2, 0}, {3, 5, 0, 1, 0}},
        {"ABC+3DEF2:30,M4.1.6/1:30:15,M9.3.2/25",
         180,
         "ABC",
         "DEF",
         -30,
         {4, 1, 6, 1, 30},
         {9, 3, 2, 23, 59}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        const auto tzi = ParsePosixTZ(c.rule);
        ASSERT_TRUE(tzi);
        EXPECT_EQ(tzi->Bias, c.bias);
        EXPECT_EQ(tzi->StandardName, c.standardName);
        EXPECT_EQ(tzi->DaylightName, c.daylightName);
        EXPECT_EQ(tzi->StandardBias, 0);
        EXPECT_EQ(tzi->DaylightBias, c.daylightBias);
        // Change times outside the day are expected at its edge: /-2 and /-1 become 00:00, and /25
        // becomes 23:59. The date itself does not move.
        ExpectDate(tzi->DaylightDate, c.daylight, "daylight");
        ExpectDate(tzi->StandardDate, c.standard, "standard");
    }
    // ExpectDate does not compare seconds, so the 15 in /1:30:15 is checked here.
    EXPECT_EQ(ParsePosixTZ("ABC+3DEF2:30,M4.1.6/1:30:15,M10.1.0")->DaylightDate.wSecond, 15);
}

TEST(Win32TimeZone, RejectsWhatIsNotARule) {
    // Nearly every string is a valid rule but for one fault: a two-letter name, no offset, a
    // missing second date, month 13, week 6, weekday 7, trailing text, an unclosed bracket, hour
    // 25 or minute 60. J days start at 1, so J0 is out of range, and days without the J end at
    // 365.
    for (const char *bad :
         {"", "CE-1", "CET", "Europe/Berlin", "CET-1CEST,M3.5.0", "CET-1CEST,M13.1.0,M10.5.0",
          "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0x",
          "<+03-3", "EST25", "EST5EDT,J0,J100", "EST5EDT,366,10", "CET-1:60"})
        EXPECT_FALSE(ParsePosixTZ(bad)) << bad;
}

TEST(Win32TimeZone, JulianDaysFallOnTheirDateThisYear) {
    // J60 and 59 are 1 March, J300 and 299 are 27 October (days of a non-leap year).
    const int year = ThisYear();
    for (const char *rule : {"ABC-1DEF,J60,J300", "ABC-1DEF,59,299"}) {
        SCOPED_TRACE(rule);
        const auto tzi = ParsePosixTZ(rule);
        ASSERT_TRUE(tzi);
        // Neither rule gives a time, so both changes fall at 02:00 by the clock then in force.
        // Each is tested one second before and at the very moment.
        EXPECT_FALSE(IsDaylightTime(*tzi, year, 3, 1, 1, 59, 59));
        EXPECT_TRUE(IsDaylightTime(*tzi, year, 3, 1, 2, 0, 0));
        EXPECT_TRUE(IsDaylightTime(*tzi, year, 10, 27, 1, 59, 59));
        EXPECT_FALSE(IsDaylightTime(*tzi, year, 10, 27, 2, 0, 0));
    }
}

TEST(Win32TimeZone, DaylightTestAcrossBothChanges) {
    // Three of these zones start daylight time before they end it within a year. In aest the start
    // (October) comes after the end (April), so a plain test for "between start and end" would
    // give the wrong answer there.
    const auto cet = *ParsePosixTZ("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto aest = *ParsePosixTZ("AEST-10AEDT,M10.1.0,M4.1.0/3");
    const auto us = *ParsePosixTZ("EST5EDT");
    const auto utc = *ParsePosixTZ("UTC0");
    // A rule on the first Saturday shows that weekdays count from Sunday = 0.
    const auto saturday = *ParsePosixTZ("ABC-1DEF,M3.1.6,M11.1.6");
    // The moments are wall-clock times. The end of daylight time is read on the daylight clock, so
    // 02:59:59 on 27 October 2024, which happens twice in cet, counts as daylight, and 03:00:00 is
    // the first standard time.
    const struct {
        const TTimeZoneInformation *tzi;
        int y, mo, d, h, mi, s;
        bool daylight;
    } cases[] = {
        {&cet, 2024, 1, 15, 12, 0, 0, false},
        {&cet, 2024, 3, 31, 1, 59, 59, false}, // last Sunday of March 2024
        {&cet, 2024, 3, 31, 2, 0, 0, true},
        {&cet, 2024, 7, 1, 0, 0, 0, true},
        {&cet, 2024, 10, 27, 2, 59, 59, true}, // last Sunday of October 2024
        {&cet, 2024, 10, 27, 3, 0, 0, false},
        {&cet, 2025, 3, 30, 2, 0, 0, true}, // the rule follows the date's year
        {&cet, 2025, 3, 29, 23, 0, 0, false},
        {&aest, 2024, 1, 1, 0, 0, 0, true}, // southern summer spans the new year
        {&aest, 2024, 4, 7, 2, 59, 59, true},
        {&aest, 2024, 4, 7, 3, 0, 0, false},
        {&aest, 2024, 7, 1, 0, 0, 0, false},
        {&aest, 2024, 10, 6, 1, 59, 59, false},
        {&aest, 2024, 10, 6, 2, 0, 0, true},
        {&aest, 2024, 12, 31, 23, 59, 59, true},
        {&us, 2024, 3, 10, 1, 59, 0, false}, // second Sunday of March
        {&us, 2024, 3, 10, 2, 0, 0, true},
        {&us, 2024, 11, 3, 1, 59, 0, true}, // first Sunday of November
        {&us, 2024, 11, 3, 2, 0, 0, false},
        {&utc, 2024, 7, 1, 0, 0, 0, false}, // no daylight rule: never
        {&saturday, 2024, 3, 1, 23, 59, 59, false},
        {&saturday, 2024, 3, 2, 2, 0, 0, true}, // 2 March 2024 is a Saturday
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDaylightTime(*c.tzi, c.y, c.mo, c.d, c.h, c.mi, c.s), c.daylight)
            << c.tzi->StandardName << " " << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":"
            << c.mi;
}

TEST(Win32TimeZone, RuleWithAYearUsesItsAbsoluteDates) {
    TTimeZoneInformation tzi;
    tzi.Bias = -60;
    tzi.DaylightBias = -60;
    // The fields run year, month, weekday, day, hour, minute, second, millisecond. The weekday
    // stays 0 although 10 April 2024 is a Wednesday, so the result must not depend on it when a
    // year is given.
    tzi.DaylightDate = {2024, 4, 0, 10, 12, 30, 0, 0}; // 10 April 2024, 12:30
    tzi.StandardDate = {2024, 9, 0, 20, 6, 0, 0, 0};   // 20 September 2024, 06:00
    EXPECT_FALSE(IsDaylightTime(tzi, 2024, 4, 10, 12, 29, 59));
    EXPECT_TRUE(IsDaylightTime(tzi, 2024, 4, 10, 12, 30, 0));
    EXPECT_TRUE(IsDaylightTime(tzi, 2024, 9, 20, 5, 59, 59));
    EXPECT_FALSE(IsDaylightTime(tzi, 2024, 9, 20, 6, 0, 0));
    // A year in the rule confines it to that year, so even midsummer of 2025 is standard time.
    EXPECT_FALSE(IsDaylightTime(tzi, 2025, 6, 1, 0, 0, 0)); // another year
}

TEST(Win32TimeZone, ZoneInForceComesFromTzOrAZoneFile) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("My"));
    testsupport::WriteBytes(dir.file("My/Zone"), TzifFile("<+05>-5"));
    testsupport::WriteBytes(dir.file("Dst"), TzifFile("CET-1CEST,M3.5.0,M10.5.0/3"));
    // Sixty zero bytes are long enough for a header but lack the magic, so the file must be turned
    // down for its content and the zone fall back to UTC.
    testsupport::WriteBytes(dir.file("v1"), std::vector<std::uint8_t>(60, 0));
    TEnvGuard tzdir("TZDIR", dir.path());
    const struct {
        std::string tz;
        int bias;
        const char *name;
        int daylightMonth;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, "CET", 3},
        {"", 0, "UTC", 0}, // empty TZ is UTC
        {":" + dir.file("My/Zone"), -300, "+05", 0},
        {dir.file("Dst"), -60, "CET", 3}, // a path that is not a rule
        {"My/Zone", -300, "+05", 0},      // a zone name under TZDIR
        {":My/Zone", -300, "+05", 0},
        {"No/Such/Zone", 0, "UTC", 0},
        {":" + dir.file("v1"), 0, "UTC", 0}, // not a zone file with a rule
        {"../" + dir.file("My/Zone"), 0, "UTC", 0},
    };
    for (const auto &c : cases) {
        // The guard lives for one round, so TZ changes before each call. GetTimeZoneInformation
        // therefore has to notice the new value and may not keep the answer from the first round.
        TEnvGuard tz("TZ", c.tz);
        const TTimeZoneInformation &tzi = GetTimeZoneInformation();
        EXPECT_EQ(tzi.Bias, c.bias) << c.tz;
        EXPECT_EQ(tzi.StandardName, c.name) << c.tz;
        EXPECT_EQ(tzi.DaylightDate.wMonth, c.daylightMonth) << c.tz;
    }
}

TEST(Win32TimeZone, ReadsTheRuleOfAnInstalledZone) {
    // The test reads the system's own zone database, which small installations may lack, so its
    // absence is a skip and not a failure.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"))
        GTEST_SKIP() << "the zone database is not installed";
    TEnvGuard tzdir("TZDIR", std::nullopt);
    TEnvGuard tz("TZ", "Europe/Berlin");
    const TTimeZoneInformation &tzi = GetTimeZoneInformation();
    EXPECT_EQ(tzi.Bias, -60);
    EXPECT_EQ(tzi.DaylightBias, -60);
    // These are the same dates that CET-1CEST,M3.5.0,M10.5.0/3 gives in ParsesRules, here taken
    // from the installed file.
    ExpectDate(tzi.DaylightDate, {3, 5, 0, 2, 0}, "daylight");
    ExpectDate(tzi.StandardDate, {10, 5, 0, 3, 0}, "standard");
}
