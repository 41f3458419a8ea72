// File times: Windows FILETIME values (100 ns since 1601 UTC) over the
// POSIX times, the DOS packed form, and local <-> UTC by the time-zone rule.
//
// Local conversion uses the rule of Win32TimeZone (the POSIX TZ rule), not
// localtime_r: the engine reads one rule at start and every conversion must
// agree with it, also in tests that set TZ. The creation time is the birth
// time from statx where the file system keeps one.
#include "platform/win32/Win32Files.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32TimeZone.h"

namespace win32 {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t kSecondsPerDay = 86'400;
static_assert(kSecondsFrom1601To1970 == (369LL * 365 + 89) * kSecondsPerDay,
              "369 years with 89 leap days lie between 1601 and 1970");

struct timespec ToTimespec(TFileTime ft) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(FileTimeToUnix(ft));
    ts.tv_nsec = static_cast<long>((ft % kTicksPerSecond) * 100);
    return ts;
}

TFileTime FromTimestamp(const struct statx_timestamp &t) {
    return UnixToFileTime(t.tv_sec, t.tv_nsec);
}

// Adds seconds to a file time, staying within the representable range.
TFileTime AddSeconds(TFileTime ft, std::int64_t seconds) {
    const std::int64_t delta = seconds * kTicksPerSecond;
    if (delta < 0 && static_cast<TFileTime>(-delta) > ft)
        return 0;
    return ft + static_cast<TFileTime>(delta);
}

} // namespace

TFileTime UnixToFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < -kSecondsFrom1601To1970)
        return 0;
    constexpr std::int64_t kMaxSeconds = INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970 - 1;
    if (seconds > kMaxSeconds)
        seconds = kMaxSeconds;
    return static_cast<TFileTime>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond) +
           nanoseconds % 1'000'000'000u / 100;
}

std::int64_t FileTimeToUnix(TFileTime ft) {
    return static_cast<std::int64_t>(ft / kTicksPerSecond) - kSecondsFrom1601To1970;
}

TFileTime FileTimeNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToFileTime(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

TFileTime FileTimeToLocalFileTime(TFileTime utc) {
    return AddSeconds(utc, detail::LocalOffsetAtUtc(GetTimeZoneInformation(), FileTimeToUnix(utc)));
}

TFileTime LocalFileTimeToFileTime(TFileTime local) {
    // A local time has up to two readings (the hour repeated when daylight
    // time ends) or none (the hour skipped when it begins). Take the one whose
    // offset is in force at the UTC moment it gives, daylight time first.
    const TTimeZoneInformation &tzi = GetTimeZoneInformation();
    const std::int64_t localSeconds = FileTimeToUnix(local);
    const std::int64_t daylight = -std::int64_t(tzi.Bias + tzi.DaylightBias) * 60;
    const std::int64_t standard = -std::int64_t(tzi.Bias + tzi.StandardBias) * 60;
    for (const std::int64_t offset : {daylight, standard})
        if (detail::LocalOffsetAtUtc(tzi, localSeconds - offset) == offset)
            return AddSeconds(local, -offset);
    return AddSeconds(local, -standard); // the skipped hour: read on the standard clock
}

std::uint32_t FileTimeToDosDateTime(TFileTime ft) {
    const std::int64_t seconds = FileTimeToUnix(ft);
    std::int64_t days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    detail::CivilFromDays(days, year, month, day);
    if (year < 1980)
        return (1u << 21) | (1u << 16); // 1 January 1980, 00:00:00
    if (year > 2107)                    // 31 December 2107, 23:59:58
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    const auto hour = static_cast<std::uint32_t>(rest / 3600);
    const auto minute = static_cast<std::uint32_t>(rest % 3600 / 60);
    const auto second = static_cast<std::uint32_t>(rest % 60);
    const auto date = (static_cast<std::uint32_t>(year - 1980) << 9) | (month << 5) | day;
    return (date << 16) | (hour << 11) | (minute << 5) | (second / 2);
}

TFileTime DosDateTimeToFileTime(std::uint32_t dos) {
    // Fields out of range (month 0 or 13, day 0) are taken as the nearest
    // valid value; a day past the month's end runs on into the next month.
    const std::uint32_t date = dos >> 16, time = dos & 0xFFFF;
    unsigned month = (date >> 5) & 15;
    month = month < 1 ? 1 : month > 12 ? 12 : month;
    const unsigned day = date & 31;
    const std::int64_t days =
        detail::DaysFromCivil(1980 + (date >> 9), month, 1) + (day ? day - 1 : 0);
    const std::int64_t seconds =
        days * kSecondsPerDay + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
    return UnixToFileTime(seconds);
}

bool GetFileTimes(THandle h, TFileTime *creation, TFileTime *lastAccess, TFileTime *lastWrite) {
    if (h < 0 || h > INT_MAX) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    struct statx stx;
    if (statx(static_cast<int>(h), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        detail::SetLastErrno(errno);
        return false;
    }
    if (creation)
        *creation = FromTimestamp((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime);
    if (lastAccess)
        *lastAccess = FromTimestamp(stx.stx_atime);
    if (lastWrite)
        *lastWrite = FromTimestamp(stx.stx_mtime);
    return true;
}

namespace {

void FillTimes(struct timespec times[2], const TFileTime *lastAccess, const TFileTime *lastWrite) {
    times[0].tv_sec = times[1].tv_sec = 0;
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess)
        times[0] = ToTimespec(*lastAccess);
    if (lastWrite)
        times[1] = ToTimespec(*lastWrite);
}

} // namespace

bool SetFileTimes(THandle h, const TFileTime *creation, const TFileTime *lastAccess,
                  const TFileTime *lastWrite) {
    (void)creation; // POSIX has no call that sets the birth time
    if (h < 0 || h > INT_MAX) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    struct timespec times[2];
    FillTimes(times, lastAccess, lastWrite);
    if (futimens(static_cast<int>(h), times) != 0) {
        detail::SetLastErrno(errno);
        return false;
    }
    return true;
}

bool SetFileTimesByName(const std::string &name, const TFileTime *lastAccess,
                        const TFileTime *lastWrite) {
    const std::string path = ToOutsidePath(name);
    struct timespec times[2];
    FillTimes(times, lastAccess, lastWrite);
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        detail::SetLastErrnoForPath(errno, path);
        return false;
    }
    return true;
}

} // namespace win32
