// duvGbls: the engine's two date forms and the conversions between them, DOS
// packed date-time, date-time (days since 30 December 1899) and Unix seconds.
//
// Calendar arithmetic is the proleptic Gregorian rule throughout. The Unix
// conversions count every fourth year as a leap year; that agrees with the
// Gregorian calendar for every date from 1901 up to 28 February 2100, and past
// it only the Gregorian rule gives dates that exist, so it is used everywhere.
//
// The zone shift follows TimeZoneInfo (win32::GetTimeZoneInformation): UTC =
// local + Bias + (DaylightBias in daylight time, else StandardBias) minutes.
#include <cmath>

#include "engine/core/duvGbls.h"
#include "platform/win32/Win32TimeZone.h"

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}


// Day 0 of the date-time form, 30 December 1899, counted from 1970.
const std::int64_t kDateTimeEpoch = win32::DaysFromCivil(1899, 12, 30);

bool InDaylight(const win32::TTimeZoneInformation &tzi, TDateTime dt) {
    if (tzi.DaylightDate.wMonth == 0) return false;
    int y, mo, d, h, mi, s;
    DecodeDateTime(dt, y, mo, d, h, mi, s);
    return win32::IsDaylightTime(tzi, y, mo, d, h, mi, s);
}

// Minutes to add to local time for UTC. For a UTC moment (fromUtc) daylight time
// is in force when it has begun on the standard clock and not yet ended on the
// daylight clock, which is when both clocks lie inside the rule's span; a local
// time is tested as it stands.
double BiasMinutes(const win32::TTimeZoneInformation &tzi, TDateTime t, bool fromUtc) {
    bool daylight;
    if (fromUtc) {
        daylight = InDaylight(tzi, t - (tzi.Bias + tzi.StandardBias) / 1440.0) &&
                   InDaylight(tzi, t - (tzi.Bias + tzi.DaylightBias) / 1440.0);
    } else {
        daylight = InDaylight(tzi, t);
    }
    return tzi.Bias + (daylight ? tzi.DaylightBias : tzi.StandardBias);
}

} // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       TDateTime &result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    const auto date = static_cast<double>(win32::DaysFromCivil(year, static_cast<unsigned>(month),
                                                        static_cast<unsigned>(day)) -
                                          kDateTimeEpoch);
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before day 0 the time still counts forward from midnight.
    result = date < 0 ? date - time : date + time;
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    TDateTime r;
    return TryEncodeDateTime(year, month, day, hour, minute, second, r) ? r : FALLBACK_DATE;
}

void DecodeDateTime(TDateTime dt, int &year, int &month, int &day, int &hour, int &minute,
                    int &second) {
    // Day -693593 is 1 January of year 1, day 2958466 1 January 10000.
    if (!std::isfinite(dt) || dt <= -693594.0 || dt >= 2958466.0) dt = FALLBACK_DATE;
    // Rounded to the millisecond, so that 0.9999999 of a second is the next one.
    const std::int64_t ms = std::llround(dt * static_cast<double>(kMsPerDay));
    const std::int64_t days = ms / kMsPerDay;   // toward 0: the time of a date before day 0
    const std::int64_t msOfDay = (ms < 0 ? -ms : ms) % kMsPerDay;   // counts forward too
    std::int64_t y;
    unsigned m, d;
    win32::CivilFromDays(days + kDateTimeEpoch, y, m, d);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    hour = static_cast<int>(msOfDay / 3600000);
    minute = static_cast<int>(msOfDay / 60000 % 60);
    second = static_cast<int>(msOfDay / 1000 % 60);
}

std::uint32_t DateTimeToDosDateTime(TDateTime dt) {
    int y, mo, d, h, mi, s;
    DecodeDateTime(dt, y, mo, d, h, mi, s);
    // The DOS form holds 1980..2107: clamp to its ends, as the file calls do.
    if (y < 1980) return (1u << 5 | 1u) << 16;
    if (y > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    const auto date = static_cast<std::uint32_t>((y - 1980) << 9 | mo << 5 | d);
    const auto time = static_cast<std::uint32_t>(h << 11 | mi << 5 | s / 2);
    return date << 16 | time;
}

TDateTime duvConvertDate(std::uint32_t v) {
    if (v == 0) return FALLBACK_DATE;
    const int year = static_cast<int>(v >> 25) + 1980;
    const int month = static_cast<int>((v >> 21) & 15) % 13;
    const int day = static_cast<int>((v >> 16) & 31);
    const int hour = static_cast<int>((v & 0xFFFF) >> 11) % 25;
    const int minute = static_cast<int>((v >> 5) & 63) % 61;
    const int second = static_cast<int>((v & 31) * 2) % 61;
    TDateTime r;
    return TryEncodeDateTime(year, month, day, hour, minute, second, r) ? r : FALLBACK_DATE;
}

std::uint32_t TFileTimeToInt(win32::TFileTime utc) {
    return win32::FileTimeToDosDateTime(win32::FileTimeToLocalFileTime(utc));
}

TDateTime UnixDateToDos(std::int64_t unixSeconds) {
    if (unixSeconds == 0) return EncodeDateTime(1980, 1, 1, 0, 1, 0);
    // The sign is dropped: stored times are taken as seconds after 1970.
    const std::uint64_t t = unixSeconds < 0 ? 0 - static_cast<std::uint64_t>(unixSeconds)
                                            : static_cast<std::uint64_t>(unixSeconds);
    // An exact integer split: seconds never exceed 59 nor hours 23, so the
    // corrections a rounding split would need do not arise.
    const std::uint64_t days = t / 86400, rem = t % 86400;
    if (days > 3000000) return FALLBACK_DATE;   // past the year 9999
    std::int64_t y;
    unsigned m, d;
    win32::CivilFromDays(static_cast<std::int64_t>(days), y, m, d);
    TDateTime utc;
    if (!TryEncodeDateTime(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(rem / 3600),
                           static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60), utc))
        return FALLBACK_DATE;
    const auto &tzi = win32::GetTimeZoneInformation();
    return utc - BiasMinutes(tzi, utc, true) / 1440.0;
}

std::int64_t DosDateToUnix(TDateTime localDateTime) {
    const auto &tzi = win32::GetTimeZoneInformation();
    const TDateTime utc = localDateTime + BiasMinutes(tzi, localDateTime, false) / 1440.0;
    int y, mo, d, h, mi, s;
    DecodeDateTime(utc, y, mo, d, h, mi, s);
    const std::int64_t days =
        win32::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    return days * 86400 + h * 3600 + mi * 60 + s;
}

bool IsDaylightSaving(TDateTime localDateTime) {
    return InDaylight(win32::GetTimeZoneInformation(), localDateTime);
}
