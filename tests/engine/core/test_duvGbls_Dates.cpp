// Date forms and conversions: DOS packed date-time, date-time values, Unix
// seconds, and the local-time shift across daylight-saving changes in zones of
// both hemispheres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/duvGbls.h"
#include "platform/win32/Win32TimeZone.h"

namespace {

constexpr double kMinute = 1.0 / 1440.0;
constexpr double kSecond = 1.0 / 86400.0;

// DOS packed date-time from its parts (no checks: invalid parts on purpose).
std::uint32_t Dos(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s2) {
    return (y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s2;
}

struct Civil {
    int y, mo, d, h, mi, s;
    bool operator==(const Civil &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Civil &c) {
    return os << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}
Civil Decode(TDateTime dt) {
    Civil c{};
    DecodeDateTime(dt, c.y, c.mo, c.d, c.h, c.mi, c.s);
    return c;
}

// Runs a test under a given TZ rule and restores the previous one.
class ZoneTest : public ::testing::Test {
protected:
    void SetZone(const char *rule) {
        setenv("TZ", rule, 1);
        win32::ResetTimeZoneInformation();
    }
    void SetUp() override {
        const char *old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        if (old) oldTz_ = old;
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
        else unsetenv("TZ");
        win32::ResetTimeZoneInformation();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

// ---------------------------------------------------------------------------

TEST(DateTime, EncodeAnchors) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1980, 1, 1, 0, 0, 0), 29221.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0), 36526.5);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 2, 29, 6, 0, 0), 45351.25);
    // A day before day 0 keeps its time counting forward: -1.25 is 29 Dec 06:00.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(Decode(-1.25), (Civil{1899, 12, 29, 6, 0, 0}));
    // Invalid parts give the fallback date.
    EXPECT_DOUBLE_EQ(EncodeDateTime(2023, 2, 29, 0, 0, 0), FALLBACK_DATE);
    TDateTime out = 7;
    EXPECT_FALSE(TryEncodeDateTime(2024, 1, 1, 24, 0, 0, out));
    EXPECT_FALSE(TryEncodeDateTime(2024, 13, 1, 0, 0, 0, out));
    EXPECT_DOUBLE_EQ(out, 7.0);
}

TEST(DateTime, DecodeRoundsToTheNearestSecond) {
    EXPECT_EQ(Decode(EncodeDateTime(2107, 12, 31, 23, 59, 59)), (Civil{2107, 12, 31, 23, 59, 59}));
    // Just under a whole second, as sums of fractions produce.
    EXPECT_EQ(Decode(29221.0 + 30 * kSecond - 1e-10), (Civil{1980, 1, 1, 0, 0, 30}));
    EXPECT_EQ(Decode(29222.0 - 1e-10), (Civil{1980, 1, 2, 0, 0, 0}));
    // Values no calendar date stands for decode as the fallback date.
    EXPECT_EQ(Decode(EncodeDateTime(1, 1, 1, 0, 0, 0)), (Civil{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(Decode(EncodeDateTime(9999, 12, 31, 23, 59, 59)), (Civil{9999, 12, 31, 23, 59, 59}));
    for (double bad : {1e300, -1e300, 2958466.0, -693594.0, std::nan("")})
        EXPECT_EQ(Decode(bad), (Civil{1980, 1, 1, 0, 0, 0})) << bad;
}

TEST(DosDate, ConvertDate) {
    struct Case {
        std::uint32_t dos;
        double expected;
    };
    const Case cases[] = {
        {0, 29221.0},
        {Dos(1980, 1, 1, 0, 0, 0), 29221.0},
        {Dos(2024, 2, 29, 6, 0, 0), 45351.25},
        {Dos(2024, 2, 29, 13, 45, 29), 45351.0 + (13 * 3600 + 45 * 60 + 58) * kSecond},
        {Dos(2000, 1, 1, 0, 0, 31), 36526.0 + kSecond},   // 62 seconds: 62 mod 61 = 1
        {Dos(2000, 1, 1, 0, 0, 30), 29221.0},             // 60 seconds: no such time
        {Dos(2000, 13, 1, 0, 0, 0), 29221.0},
        {Dos(2000, 14, 1, 0, 0, 0), 36526.0},             // 14 mod 13 = 1: January
        {Dos(2000, 0, 1, 0, 0, 0), 29221.0},
        {Dos(2000, 1, 0, 0, 0, 0), 29221.0},
        {Dos(2000, 1, 1, 24, 0, 0), 29221.0},
        {Dos(2000, 1, 1, 0, 60, 0), 29221.0},
        {Dos(2023, 2, 29, 0, 0, 0), 29221.0},
        {Dos(2023, 4, 31, 0, 0, 0), 29221.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(duvConvertDate(c.dos), c.expected) << std::hex << c.dos;
}

TEST(DosDate, PackAndConvertRoundTrip) {
    for (std::uint32_t v : {Dos(1980, 1, 1, 0, 0, 0), Dos(1999, 12, 31, 23, 59, 29),
                            Dos(2024, 2, 29, 12, 30, 15), Dos(2107, 12, 31, 23, 59, 29)})
        EXPECT_EQ(DateTimeToDosDateTime(duvConvertDate(v)), v) << std::hex << v;
    // Odd seconds are halved down; years outside the DOS range are clamped.
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(2001, 5, 6, 7, 8, 9)), Dos(2001, 5, 6, 7, 8, 4));
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(1975, 5, 6, 7, 8, 9)), Dos(1980, 1, 1, 0, 0, 0));
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(2200, 1, 1, 0, 0, 0)),
              Dos(2107, 12, 31, 23, 59, 29));
}

// ---------------------------------------------------------------------------

class UnixDates : public ZoneTest {};

TEST_F(UnixDates, UtcZone) {
    SetZone("UTC0");
    EXPECT_DOUBLE_EQ(UnixDateToDos(0), 29221.0 + kMinute);   // 1 Jan 1980 00:01, not 1970
    EXPECT_EQ(Decode(UnixDateToDos(86400)), (Civil{1970, 1, 2, 0, 0, 0}));
    EXPECT_EQ(Decode(UnixDateToDos(-86400)), (Civil{1970, 1, 2, 0, 0, 0}));   // sign dropped
    EXPECT_EQ(Decode(UnixDateToDos(951782400)), (Civil{2000, 2, 29, 0, 0, 0}));
    EXPECT_EQ(Decode(UnixDateToDos(951868800)), (Civil{2000, 3, 1, 0, 0, 0}));
    EXPECT_EQ(Decode(UnixDateToDos(4102444799)), (Civil{2099, 12, 31, 23, 59, 59}));
    EXPECT_EQ(Decode(UnixDateToDos(4107542400)), (Civil{2100, 3, 1, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(UnixDateToDos(INT64_MAX), FALLBACK_DATE);

    EXPECT_EQ(DosDateToUnix(EncodeDateTime(2000, 3, 1, 0, 0, 0)), 951868800);
    EXPECT_EQ(DosDateToUnix(EncodeDateTime(1970, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(DosDateToUnix(EncodeDateTime(2021, 7, 15, 12, 0, 0)), 1626350400);
    EXPECT_FALSE(IsDaylightSaving(EncodeDateTime(2021, 7, 15, 12, 0, 0)));
}

struct ZoneCase {
    std::int64_t unix;
    Civil local;
};

TEST_F(UnixDates, CentralEuropeAcrossBothChanges) {
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const ZoneCase cases[] = {
        {1610712000, {2021, 1, 15, 13, 0, 0}},        // winter: +1
        {1626350400, {2021, 7, 15, 14, 0, 0}},        // summer: +2
        {1616893200 - 1, {2021, 3, 28, 1, 59, 59}},   // last second of standard time
        {1616893200, {2021, 3, 28, 3, 0, 0}},         // first second of daylight time
        {1635642000 - 1, {2021, 10, 31, 2, 59, 59}},  // last second of daylight time
        {1635642000, {2021, 10, 31, 2, 0, 0}},        // the clock goes back
    };
    for (const ZoneCase &c : cases) EXPECT_EQ(Decode(UnixDateToDos(c.unix)), c.local) << c.unix;

    EXPECT_EQ(DosDateToUnix(EncodeDateTime(2021, 1, 15, 13, 0, 0)), 1610712000);
    EXPECT_EQ(DosDateToUnix(EncodeDateTime(2021, 7, 15, 14, 0, 0)), 1626350400);
    EXPECT_TRUE(IsDaylightSaving(EncodeDateTime(2021, 7, 15, 14, 0, 0)));
    EXPECT_FALSE(IsDaylightSaving(EncodeDateTime(2021, 12, 15, 14, 0, 0)));
}

TEST_F(UnixDates, SouthernHemisphereAcrossBothChanges) {
    SetZone("AEST-10AEDT,M10.1.0,M4.1.0/3");
    const ZoneCase cases[] = {
        {1610668800, {2021, 1, 15, 11, 0, 0}},        // January is summer: +11
        {1626350400, {2021, 7, 15, 22, 0, 0}},        // July is winter: +10
        {1617465600 - 1, {2021, 4, 4, 2, 59, 59}},    // last second of daylight time
        {1617465600, {2021, 4, 4, 2, 0, 0}},          // the clock goes back
        {1633190400 - 1, {2021, 10, 3, 1, 59, 59}},   // last second of standard time
        {1633190400, {2021, 10, 3, 3, 0, 0}},         // first second of daylight time
    };
    for (const ZoneCase &c : cases) EXPECT_EQ(Decode(UnixDateToDos(c.unix)), c.local) << c.unix;
    EXPECT_EQ(DosDateToUnix(EncodeDateTime(2021, 1, 15, 11, 0, 0)), 1610668800);
}

// Local time and back gives the same second everywhere but in the hour that a
// clock going back shows twice, where the local time is read as the first one.
TEST_F(UnixDates, RoundTripThroughAYear) {
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::int64_t fallBack = 1635642000;
    for (std::int64_t t = 1609459200; t < 1640995200; t += 1800 + 7) {
        const std::int64_t back = DosDateToUnix(UnixDateToDos(t));
        if (t >= fallBack && t < fallBack + 3600) EXPECT_EQ(back, t - 3600) << t;
        else ASSERT_EQ(back, t) << t;
    }
}

TEST_F(UnixDates, FileTimeToLocalDos) {
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(TFileTimeToInt(win32::UnixToFileTime(1626350400)), Dos(2021, 7, 15, 14, 0, 0));
    EXPECT_EQ(TFileTimeToInt(win32::UnixToFileTime(1610712000)), Dos(2021, 1, 15, 13, 0, 0));
    SetZone("UTC0");
    EXPECT_EQ(TFileTimeToInt(win32::UnixToFileTime(1626350400)), Dos(2021, 7, 15, 12, 0, 0));
}

} // namespace
