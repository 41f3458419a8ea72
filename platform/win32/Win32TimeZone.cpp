// Time-zone information from the POSIX rule of the local zone, and the
// calendar arithmetic the time units share.
//
// The rule comes from TZ, or from the footer line of a TZif file (which
// holds the POSIX rule for times after its table) when TZ is unset or names a
// zone. Only that rule is used: the engine works with one bias and one pair
// of yearly transitions, as the Windows structure it was written for holds.
// Parsing is our own because the C library does not hand out the parsed
// rule, and localtime_r would read zone tables that the engine's own date
// routines cannot follow.
#include "platform/win32/Win32TimeZone.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/win32/Win32Internal.h"

namespace win32 {

// --- calendar ----------------------------------------------------------------------

// Days from 1 January 1970 in the proleptic Gregorian calendar, counted in
// 400-year eras of 146097 days (a year taken to begin on 1 March, so that the
// leap day is the era's last).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t &year, unsigned &month, unsigned &day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

namespace detail {


unsigned DayOfWeek(std::int64_t days) {
    return static_cast<unsigned>((days % 7 + 7 + 4) % 7); // 1 January 1970 was a Thursday
}

bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static_assert(sizeof kDays / sizeof kDays[0] == 12);
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace detail


using detail::DaysInMonth;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// --- the POSIX rule --------------------------------------------------------------

struct TRuleDate {
    enum { kJulian1, kJulian0, kMonthWeekDay } kind = kMonthWeekDay;
    int n = 0, month = 0, week = 0, weekday = 0;
    long time = 7200; // seconds after local midnight, 02:00 unless given
};

class TRuleParser {
  public:
    explicit TRuleParser(const std::string &s) : s_(s) {}
    bool AtEnd() const { return i_ == s_.size(); }
    bool Take(char c) {
        if (i_ < s_.size() && s_[i_] == c)
            return ++i_, true;
        return false;
    }
    bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

    // "CET" (three letters or more) or "<+0330>" (returned without brackets).
    bool Name(std::string &name) {
        const std::size_t start = i_;
        if (Take('<')) {
            while (i_ < s_.size() && (std::isalnum(Byte()) || s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            name = s_.substr(start + 1, i_ - start - 1);
            return name.size() >= 3 && Take('>');
        }
        while (i_ < s_.size() && std::isalpha(Byte()))
            ++i_;
        name = s_.substr(start, i_ - start);
        return name.size() >= 3;
    }

    // [+|-]hh[:mm[:ss]] in seconds.
    bool Offset(long &seconds, long maxHours) {
        const bool negative = Peek('-');
        if (negative || Peek('+'))
            ++i_;
        long hours, minutes = 0, secs = 0;
        if (!Number(hours, 0, maxHours))
            return false;
        if (Take(':')) {
            if (!Number(minutes, 0, 59))
                return false;
            if (Take(':') && !Number(secs, 0, 59))
                return false;
        }
        seconds = (hours * 3600 + minutes * 60 + secs) * (negative ? -1 : 1);
        return true;
    }

    // Jn, n or Mm.w.d, with an optional /time.
    bool Date(TRuleDate &date) {
        long a, b, c;
        if (Take('M')) {
            if (!Number(a, 1, 12) || !Take('.') || !Number(b, 1, 5) || !Take('.') ||
                !Number(c, 0, 6))
                return false;
            date.kind = TRuleDate::kMonthWeekDay;
            date.month = int(a), date.week = int(b), date.weekday = int(c);
        } else if (Take('J')) {
            if (!Number(a, 1, 365))
                return false;
            date.kind = TRuleDate::kJulian1, date.n = int(a);
        } else {
            if (!Number(a, 0, 365))
                return false;
            date.kind = TRuleDate::kJulian0, date.n = int(a);
        }
        // POSIX.1-2017 lets the time run from -167 to 167 hours.
        return !Take('/') || Offset(date.time, 167);
    }

  private:
    int Byte() const { return static_cast<unsigned char>(s_[i_]); }
    bool Number(long &value, long min, long max) {
        const std::size_t start = i_;
        value = 0;
        while (i_ < s_.size() && std::isdigit(Byte()) && i_ - start < 4)
            value = value * 10 + (s_[i_++] - '0');
        return i_ > start && value >= min && value <= max;
    }

    const std::string &s_;
    std::size_t i_ = 0;
};

std::uint16_t U16(long v) {
    return static_cast<std::uint16_t>(v);
}

// The Windows form of a transition. Julian days become the week and weekday
// that the day has in the current year: exact this year, within a few days in
// others (the Windows structure has no fixed-date yearly form).
TSystemTime ToSystemTime(const TRuleDate &date) {
    TSystemTime t;
    long time = date.time;
    // Transitions before midnight or after the day's end have no Windows form.
    if (time < 0)
        time = 0;
    if (time >= kSecondsPerDay)
        time = kSecondsPerDay - 1;
    t.wHour = U16(time / 3600), t.wMinute = U16(time % 3600 / 60), t.wSecond = U16(time % 60);
    if (date.kind == TRuleDate::kMonthWeekDay) {
        t.wMonth = U16(date.month), t.wDay = U16(date.week), t.wDayOfWeek = U16(date.weekday);
        return t;
    }
    // Day of a non-leap year (1..365) to month and day.
    int doy = date.kind == TRuleDate::kJulian1 ? date.n : date.n + 1;
    if (doy > 365)
        doy = 365;
    unsigned month = 1;
    while (doy > static_cast<int>(DaysInMonth(1970, month)))
        doy -= static_cast<int>(DaysInMonth(1970, month++));
    const auto day = static_cast<unsigned>(doy);
    std::int64_t thisYear;
    unsigned m, d;
    detail::CivilFromDays(static_cast<std::int64_t>(std::time(nullptr)) / kSecondsPerDay, thisYear,
                          m, d);
    t.wMonth = U16(month);
    t.wDay = U16(day + 7 > DaysInMonth(thisYear, month) ? 5 : (day - 1) / 7 + 1);
    t.wDayOfWeek = U16(detail::DayOfWeek(DaysFromCivil(thisYear, month, day)));
    return t;
}

// The local clock time (seconds since 1970 on that clock) at which the
// transition t happens in the given year; hour and minute as the engine's
// test takes them.
std::int64_t TransitionTime(const TSystemTime &t, std::int64_t year) {
    std::int64_t days;
    if (t.wYear != 0) {
        days = DaysFromCivil(t.wYear, t.wMonth, 1) + (t.wDay ? t.wDay - 1 : 0);
    } else {
        const std::int64_t first = DaysFromCivil(year, t.wMonth, 1);
        const unsigned delta = (t.wDayOfWeek % 7 + 7 - detail::DayOfWeek(first)) % 7;
        const unsigned week = t.wDay < 1 ? 1 : t.wDay > 5 ? 5 : t.wDay;
        unsigned day = 1 + delta + 7 * (week - 1);
        while (day > DaysInMonth(year, t.wMonth))
            day -= 7; // week 5: the last one
        days = first + day - 1;
    }
    return days * kSecondsPerDay + t.wHour * 3600 + t.wMinute * 60;
}

bool HasDaylightRule(const TTimeZoneInformation &tzi) {
    const auto valid = [](const TSystemTime &t) { return t.wMonth >= 1 && t.wMonth <= 12; };
    return valid(tzi.DaylightDate) && valid(tzi.StandardDate);
}

TTimeZoneInformation Utc() {
    TTimeZoneInformation tzi;
    tzi.StandardName = "UTC";
    return tzi;
}

// --- the zone in force --------------------------------------------------------------

TTimeZoneInformation FromZoneFile(const std::string &path) {
    const std::string rule = detail::ReadTzifRule(path);
    if (auto tzi = ParsePosixTZ(rule))
        return *tzi;
    return Utc();
}

TTimeZoneInformation FromZoneName(const std::string &name) {
    if (name.empty())
        return Utc();
    if (name[0] == '/')
        return FromZoneFile(name);
    // A zone name never climbs out of the zone folder.
    if (name.find("..") != std::string::npos)
        return Utc();
    const char *dir = std::getenv("TZDIR");
    return FromZoneFile(std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name);
}

TTimeZoneInformation FromEnvironment() {
    const char *tz = std::getenv("TZ");
    if (!tz)
        return FromZoneFile("/etc/localtime");
    const std::string value = tz;
    if (value.empty())
        return Utc(); // as the C library reads an empty TZ
    if (value[0] == ':')
        return FromZoneName(value.substr(1));
    if (auto tzi = ParsePosixTZ(value))
        return *tzi;
    return FromZoneName(value);
}

std::mutex zoneMutex;
TTimeZoneInformation zone;
bool zoneBuilt = false;

} // namespace

std::optional<TTimeZoneInformation> ParsePosixTZ(const std::string &rule) {
    TRuleParser p(rule);
    TTimeZoneInformation tzi;
    long stdOffset, dstOffset;
    if (!p.Name(tzi.StandardName) || !p.Offset(stdOffset, 24))
        return std::nullopt;
    tzi.Bias = static_cast<std::int32_t>(stdOffset / 60); // POSIX offsets count west, as Bias does
    if (p.AtEnd())
        return tzi;
    if (!p.Name(tzi.DaylightName))
        return std::nullopt;
    dstOffset = stdOffset - 3600;
    if (!p.AtEnd() && !p.Peek(',') && !p.Offset(dstOffset, 24))
        return std::nullopt;
    tzi.DaylightBias = static_cast<std::int32_t>((dstOffset - stdOffset) / 60);
    TRuleDate start, end;
    if (p.AtEnd()) {
        // No rule: the one the C library assumes (second Sunday in March to
        // the first Sunday in November).
        start.month = 3, start.week = 2;
        end.month = 11, end.week = 1;
    } else if (!p.Take(',') || !p.Date(start) || !p.Take(',') || !p.Date(end) || !p.AtEnd()) {
        return std::nullopt;
    }
    tzi.DaylightDate = ToSystemTime(start);
    tzi.StandardDate = ToSystemTime(end);
    return tzi;
}

const TTimeZoneInformation &GetTimeZoneInformation() {
    std::lock_guard<std::mutex> lock(zoneMutex);
    if (!zoneBuilt) {
        zone = FromEnvironment();
        zoneBuilt = true;
    }
    return zone;
}

void ResetTimeZoneInformation() {
    std::lock_guard<std::mutex> lock(zoneMutex);
    zone = FromEnvironment();
    zoneBuilt = true;
}

bool IsDaylightTime(const TTimeZoneInformation &tzi, int year, int month, int day, int hour,
                    int minute, int second) {
    if (tzi.DaylightDate.wMonth == 0 || !HasDaylightRule(tzi) || month < 1 || month > 12)
        return false;
    const std::int64_t start = TransitionTime(tzi.DaylightDate, year);
    const std::int64_t end = TransitionTime(tzi.StandardDate, year);
    const std::int64_t now = DaysFromCivil(year, static_cast<unsigned>(month), 1) * kSecondsPerDay +
                             std::int64_t(day - 1) * kSecondsPerDay + hour * 3600 + minute * 60 +
                             second;
    if (tzi.DaylightDate.wMonth < tzi.StandardDate.wMonth)
        return now >= start && now < end;
    return now < end || now >= start; // southern hemisphere: daylight time spans the new year
}

namespace detail {

std::int64_t LocalOffsetAtUtc(const TTimeZoneInformation &tzi, std::int64_t utc) {
    const std::int64_t standard = -std::int64_t(tzi.Bias + tzi.StandardBias) * 60;
    if (!HasDaylightRule(tzi))
        return standard;
    const std::int64_t daylight = -std::int64_t(tzi.Bias + tzi.DaylightBias) * 60;
    std::int64_t year;
    unsigned month, day;
    const std::int64_t localStandard = utc + standard;
    CivilFromDays(localStandard >= 0 ? localStandard / kSecondsPerDay
                                     : (localStandard - kSecondsPerDay + 1) / kSecondsPerDay,
                  year, month, day);
    // Daylight time begins on the standard clock and ends on the daylight clock.
    const std::int64_t start = TransitionTime(tzi.DaylightDate, year) - standard;
    const std::int64_t end = TransitionTime(tzi.StandardDate, year) - daylight;
    const bool inDaylight = tzi.DaylightDate.wMonth < tzi.StandardDate.wMonth
                                ? utc >= start && utc < end
                                : utc < end || utc >= start;
    return inDaylight ? daylight : standard;
}

std::string ReadTzifRule(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    // Zone files are a few kilobytes; anything far larger is not one.
    std::string data;
    data.resize(1 << 20);
    f.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(f.gcount()));
    // Version 2 and later end with "\n<rule>\n"; version 1 has no rule.
    if (data.size() < 46 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' || data.back() != '\n')
        return {};
    const std::size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos)
        return {};
    std::string rule = data.substr(start + 1, data.size() - start - 2);
    for (unsigned char c : rule)
        if (c < 0x20 || c > 0x7E)
            return {};
    return rule;
}

} // namespace detail

} // namespace win32
