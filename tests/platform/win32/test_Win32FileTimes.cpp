// File times: FILETIME <-> Unix, the DOS packed form, times of open files and
// local <-> UTC by the zone rule.
#include "platform/win32/Win32Files.h"

#include <gtest/gtest.h>

#include "platform/win32/Win32Internal.h"
#include "support/TestSupport.h"
#include "test_Win32Env.h"

using namespace win32;
using testsupport::TempDir;

namespace {

constexpr TFileTime kUnixEpoch = 116444736000000000ull; // 1 January 1970 as FILETIME
constexpr TFileTime kSecond = 10'000'000;

TFileTime At(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    return UnixToFileTime(detail::DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                          minute * 60 + second);
}

std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    return (std::uint32_t(year - 1980) << 25) | (std::uint32_t(month) << 21) |
           (std::uint32_t(day) << 16) | (std::uint32_t(hour) << 11) | (std::uint32_t(minute) << 5) |
           std::uint32_t(second / 2);
}

} // namespace

TEST(Win32FileTimes, UnixConversionRoundTrips) {
    EXPECT_EQ(UnixToFileTime(0), kUnixEpoch);
    EXPECT_EQ(UnixToFileTime(-11644473600), 0u); // 1 January 1601
    EXPECT_EQ(UnixToFileTime(-11644473601), 0u); // before: clamped
    EXPECT_EQ(UnixToFileTime(1, 999'999'999), kUnixEpoch + kSecond + 9'999'999);
    for (std::int64_t s : {std::int64_t(0), std::int64_t(-86400), std::int64_t(1'700'000'000),
                           std::int64_t(4'102'444'800)})
        EXPECT_EQ(FileTimeToUnix(UnixToFileTime(s, 123'456'700)), s) << s;
    const TFileTime now = FileTimeNow();
    EXPECT_NEAR(double(FileTimeToUnix(now)), double(time(nullptr)), 2.0);
}

TEST(Win32FileTimes, DosDateTimeConversion) {
    const struct {
        TFileTime ft;
        std::uint32_t dos;
        TFileTime back; // what the DOS value converts back to
    } cases[] = {
        {At(2024, 2, 29, 13, 45, 58), Dos(2024, 2, 29, 13, 45, 58), At(2024, 2, 29, 13, 45, 58)},
        // Two-second resolution: odd seconds go down.
        {At(2024, 2, 29, 13, 45, 59), Dos(2024, 2, 29, 13, 45, 58), At(2024, 2, 29, 13, 45, 58)},
        {At(1980, 1, 1, 0, 0, 0), Dos(1980, 1, 1, 0, 0, 0), At(1980, 1, 1, 0, 0, 0)},
        {At(2107, 12, 31, 23, 59, 58), Dos(2107, 12, 31, 23, 59, 58), At(2107, 12, 31, 23, 59, 58)},
        // Out of the DOS range: clamped to the nearest end.
        {At(1979, 12, 31, 23, 59, 59), Dos(1980, 1, 1, 0, 0, 0), At(1980, 1, 1, 0, 0, 0)},
        {At(2200, 6, 1, 12, 0, 0), Dos(2107, 12, 31, 23, 59, 58), At(2107, 12, 31, 23, 59, 58)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileTimeToDosDateTime(c.ft), c.dos) << std::hex << c.dos;
        EXPECT_EQ(DosDateTimeToFileTime(c.dos), c.back) << std::hex << c.dos;
    }
    // Impossible fields are read as the nearest valid ones.
    EXPECT_EQ(DosDateTimeToFileTime(Dos(2000, 0, 0, 0, 0, 0)), At(2000, 1, 1, 0, 0, 0));
    EXPECT_EQ(DosDateTimeToFileTime(Dos(2000, 13, 5, 0, 0, 0)), At(2000, 12, 5, 0, 0, 0));
}

TEST(Win32FileTimes, SetAndGetThroughHandleAndName) {
    TempDir dir;
    const THandle h = CreateFile(dir.inside("f"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const TFileTime write = At(2001, 9, 9, 1, 46, 40) + 1234567; // 100 ns precision kept
    const TFileTime access = At(2010, 1, 2, 3, 4, 5);
    ASSERT_TRUE(SetFileTimes(h, nullptr, &access, &write));
    TFileTime c = 0, a = 0, w = 0;
    ASSERT_TRUE(GetFileTimes(h, &c, &a, &w));
    EXPECT_EQ(w, write);
    EXPECT_EQ(a, access);
    EXPECT_GT(c, At(2020, 1, 1, 0, 0, 0)); // birth (or change) time: just now
    EXPECT_LE(c, FileTimeNow() + kSecond);

    const TFileTime later = At(2030, 5, 5, 5, 5, 5);
    ASSERT_TRUE(SetFileTimes(h, nullptr, nullptr, &later)); // access left alone
    ASSERT_TRUE(GetFileTimes(h, nullptr, &a, &w));
    EXPECT_EQ(w, later);
    EXPECT_EQ(a, access);
    CloseHandle(h);

    ASSERT_TRUE(SetFileTimesByName(dir.inside("f"), &later, &write));
    const THandle r = CreateFile(dir.inside("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_TRUE(GetFileTimes(r, nullptr, &a, &w));
    EXPECT_EQ(a, later);
    EXPECT_EQ(w, write);
    CloseHandle(r);

    EXPECT_FALSE(SetFileTimesByName(dir.inside("missing"), nullptr, &write));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GetFileTimes(INVALID_HANDLE_VALUE, &c, &a, &w));
}

TEST(Win32FileTimes, LocalTimeFollowsTheZoneRule) {
    TEnvGuard tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        TFileTime utc, local;
    } cases[] = {
        {At(2024, 1, 15, 12, 0, 0), At(2024, 1, 15, 13, 0, 0)},
        {At(2024, 7, 15, 12, 0, 0), At(2024, 7, 15, 14, 0, 0)},
        // Daylight time begins at 01:00 UTC on the last Sunday of March ...
        {At(2024, 3, 31, 0, 59, 59), At(2024, 3, 31, 1, 59, 59)},
        {At(2024, 3, 31, 1, 0, 0), At(2024, 3, 31, 3, 0, 0)},
        // ... and ends at 01:00 UTC on the last Sunday of October.
        {At(2024, 10, 27, 0, 59, 59), At(2024, 10, 27, 2, 59, 59)},
        {At(2024, 10, 27, 1, 0, 0), At(2024, 10, 27, 2, 0, 0)},
        {At(1975, 12, 31, 23, 30, 0), At(1976, 1, 1, 0, 30, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileTimeToLocalFileTime(c.utc), c.local) << FileTimeToUnix(c.utc);
        // Outside the repeated hour every local time has one reading.
        if (c.utc != At(2024, 10, 27, 1, 0, 0)) {
            EXPECT_EQ(LocalFileTimeToFileTime(c.local), c.utc) << FileTimeToUnix(c.utc);
        }
    }
    // The repeated hour reads as daylight time, the first of its two readings.
    EXPECT_EQ(LocalFileTimeToFileTime(At(2024, 10, 27, 2, 30, 0)), At(2024, 10, 27, 0, 30, 0));
}

TEST(Win32FileTimes, LocalTimeInTheSouthernHemisphere) {
    TEnvGuard tz("TZ", "AEST-10AEDT,M10.1.0,M4.1.0/3");
    EXPECT_EQ(FileTimeToLocalFileTime(At(2024, 1, 10, 0, 0, 0)), At(2024, 1, 10, 11, 0, 0));
    EXPECT_EQ(FileTimeToLocalFileTime(At(2024, 7, 10, 0, 0, 0)), At(2024, 7, 10, 10, 0, 0));
    // Ends 03:00 AEDT on 7 April 2024 (16:00 UTC the day before).
    EXPECT_EQ(FileTimeToLocalFileTime(At(2024, 4, 6, 15, 59, 0)), At(2024, 4, 7, 2, 59, 0));
    EXPECT_EQ(FileTimeToLocalFileTime(At(2024, 4, 6, 16, 0, 0)), At(2024, 4, 7, 2, 0, 0));
    // Begins 02:00 AEST on 6 October 2024 (16:00 UTC the day before).
    EXPECT_EQ(FileTimeToLocalFileTime(At(2024, 10, 5, 15, 59, 0)), At(2024, 10, 6, 1, 59, 0));
    EXPECT_EQ(FileTimeToLocalFileTime(At(2024, 10, 5, 16, 0, 0)), At(2024, 10, 6, 3, 0, 0));
}
