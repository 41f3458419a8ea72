// Time-zone information in the shape of Windows TIME_ZONE_INFORMATION, built
// once from the POSIX rule of the local zone: the TZ variable, or the rule line
// at the end of the local tzfile (/etc/localtime) when TZ is unset or names a
// zone file ("Europe/Berlin" or ":Europe/Berlin" under /usr/share/zoneinfo).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace win32 {

// Calendar arithmetic in the proleptic Gregorian calendar, days counted from
// 1 January 1970 (negative before it).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t &year, unsigned &month, unsigned &day);

struct TSystemTime {
    std::uint16_t wYear = 0;      // 0: a recurring rule (see wDay)
    std::uint16_t wMonth = 0;     // 1..12; 0 in DaylightDate means no daylight time
    std::uint16_t wDayOfWeek = 0; // 0 = Sunday
    std::uint16_t wDay = 0;       // recurring rule: week 1..4, 5 = last; else day of month
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

struct TTimeZoneInformation {
    std::int32_t Bias = 0; // minutes, UTC = local + Bias
    std::string StandardName;
    TSystemTime StandardDate; // when standard time begins (local daylight clock)
    std::int32_t StandardBias = 0;
    std::string DaylightName;
    TSystemTime DaylightDate;      // when daylight time begins (local standard clock)
    std::int32_t DaylightBias = 0; // usually -60
};

// Parses a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT", "UTC0",
// "<+0330>-3:30"); nullopt when the text is not a rule. Quoted names are kept
// without their brackets. A daylight name without dates gets the rule
// M3.2.0,M11.1.0. The Julian forms Jn and n are taken as the month and day they
// fall on in a non-leap year and stored as the week and weekday that day has in
// the current year (the structure has no yearly fixed-date form): exact this
// year, a few days off in others. Transition times outside 0:00..24:00 (POSIX
// allows -167..167 hours) are clamped to the day.
std::optional<TTimeZoneInformation> ParsePosixTZ(const std::string &rule);

// The process-wide information, built on first use and kept (as the engine
// reads it once at start). TZ unset: the rule of /etc/localtime; empty: UTC;
// ":name" or a text that is not a rule: the zone file of that name under $TZDIR
// (default /usr/share/zoneinfo), or that path when absolute. Without a readable
// rule the zone is UTC. ResetTimeZoneInformation rebuilds it in place from the
// current environment, for tests that change TZ (not while others read it).
const TTimeZoneInformation &GetTimeZoneInformation();
void ResetTimeZoneInformation();

// Whether the local date (as a Windows SYSTEMTIME-like broken-down time) lies in
// daylight time by the rule in tzi (the engine's test, Sunday = first weekday):
// no daylight month means never; a rule with a year uses its absolute dates,
// else the n-th (1-4) or last (5) weekday of the month in the date's year, at
// the rule's hour and minute. Daylight time is [start, end), or, when the start
// month is not before the end month, before the end or from the start on.
bool IsDaylightTime(const TTimeZoneInformation &tzi, int year, int month, int day, int hour,
                    int minute, int second);

} // namespace win32
