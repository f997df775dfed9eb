/*
 * Converts one time between text, YearDay and a tick count, with YearDay in the middle: the
 * parsers produce it, and the text writers and to_ticks start from it. Both text layouts are read
 * at fixed positions through digits(), whose -1 for a bad field is caught by the later range
 * checks. The tick conversions count whole days with std::chrono and add the time within the day.
 */
#include "rec_time.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace station {

// n decimal digits at pos; -1 when one is not a digit.
int digits(std::string_view s, std::size_t pos, std::size_t n)
{
    if (s.size() < pos + n)
        return -1;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

namespace {

constexpr Ticks kPerSecond = 10000;
constexpr Ticks kPerDay = kPerSecond * 86400;


// The lower bounds also catch the -1 that digits() returns for a bad field. A leap second, 60, is
// refused.
bool clock_ok(int hh, int mm, int ss, int frac)
{
    return hh >= 0 && hh <= 23 && mm >= 0 && mm <= 59 && ss >= 0 && ss <= 59 && frac >= 0 && frac < kPerSecond;
}

// "YYYY-MM-DD hh:mm:ss[.ffff]"
std::optional<YearDay> parse_calendar_time(std::string_view s)
{
    // The two lengths are without and with the fraction, which must have exactly four digits.
    // Checking them first makes the fixed indexes below valid.
    if (s.size() != 19 && s.size() != 24)
        return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':' || (s.size() == 24 && s[19] != '.'))
        return std::nullopt;
    return from_calendar(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2), digits(s, 11, 2), digits(s, 14, 2),
                         digits(s, 17, 2), s.size() == 24 ? digits(s, 20, 4) : 0);
}

} // namespace

bool leap_year(int year) { return std::chrono::year{year}.is_leap(); }

int days_in_year(int year) { return leap_year(year) ? 366 : 365; }

// The month is not checked here and indexes the table directly, so callers must pass 1..12.
int month_days(int year, int month)
{
    constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kMonthDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap_year(year) ? 1 : 0);
}

std::optional<YearDay> from_calendar(int year, int month, int day, int hh, int mm, int ss, int frac)
{
    // The month test must come before month_days(), which would otherwise read outside its table.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > month_days(year, month) || !clock_ok(hh, mm, ss, frac))
        return std::nullopt;
    // 1 March 2008 gives 1 + 31 + 29 = 61.
    int doy = day;
    for (int m = 1; m < month; ++m)
        doy += month_days(year, m);
    return YearDay{year, doy, hh * 3600 + mm * 60 + ss, frac};
}

void month_day(const YearDay &t, int &month, int &day)
{
    day = t.doy;
    // Takes whole months off again: day 61 of 2008 loses 31, then 29, and stops at month 3, day 1.
    // The bound of 12 keeps a day past the year's end in December instead of running off the
    // table.
    for (month = 1; month < 12 && day > month_days(t.year, month); ++month)
        day -= month_days(t.year, month);
}

std::optional<YearDay> parse_record_time(std::string_view s)
{
    // The fifth character picks the layout; shorter text falls through to the length test and
    // fails there.
    if (s.size() > 4 && s[4] == '-')
        return parse_calendar_time(s);
    // YYYY/DDD hh:mm:ss[.ffff]
    if (s.size() != 17 && s.size() != 22)
        return std::nullopt;
    if (s[4] != '/' || s[8] != ' ' || s[11] != ':' || s[14] != ':' || (s.size() == 22 && s[17] != '.'))
        return std::nullopt;
    const int year = digits(s, 0, 4), doy = digits(s, 5, 3), hh = digits(s, 9, 2), mm = digits(s, 12, 2),
              ss = digits(s, 15, 2), frac = s.size() == 22 ? digits(s, 18, 4) : 0;
    // Day 366 passes for 2008 but not for 2007.
    if (year < 0 || doy < 1 || doy > days_in_year(year) || !clock_ok(hh, mm, ss, frac))
        return std::nullopt;
    return YearDay{year, doy, hh * 3600 + mm * 60 + ss, frac};
}

std::string doy_text(const YearDay &t)
{
    std::array<char, 40> b{};
    // The second of the day is split by division: 45296 is written as 12:34:56.
    std::snprintf(b.data(), b.size(), "%04d/%03d %02d:%02d:%02d.%04d", t.year, t.doy, t.sec / 3600, t.sec / 60 % 60,
                  t.sec % 60, t.frac);
    return b.data();
}

std::string calendar_text(const YearDay &t)
{
    int month = 1, day = 1;
    month_day(t, month, day);
    std::array<char, 48> b{};
    std::snprintf(b.data(), b.size(), "%04d-%02d-%02d %02d:%02d:%02d.%04d", t.year, month, day, t.sec / 3600,
                  t.sec / 60 % 60, t.sec % 60, t.frac);
    return b.data();
}

std::optional<Ticks> to_ticks(const YearDay &t)
{
    using namespace std::chrono;
    if (t.doy < 1 || t.doy > days_in_year(t.year))
        return std::nullopt;
    const Ticks jan1 = sys_days{std::chrono::year{t.year} / January / 1}.time_since_epoch().count();
    // Day 1 is 1 January itself, hence the - 1: 1970/002 00:00:01.0005 gives 864000000 + 10000 + 5
    // ticks. The second and fraction are added without a range check.
    return (jan1 + t.doy - 1) * kPerDay + Ticks{t.sec} * kPerSecond + t.frac;
}

YearDay from_ticks(Ticks t)
{
    using namespace std::chrono;
    // Division truncates toward zero, so negative ticks are shifted first to round down to the
    // day's start. For t = -1 the day is -1 and in_day 863999999, which is 1969/365 23:59:59.9999.
    const Ticks day = (t >= 0 ? t : t - kPerDay + 1) / kPerDay;
    const Ticks in_day = t - day * kPerDay;
    const year_month_day ymd{sys_days{days{day}}};
    const Ticks jan1 = sys_days{ymd.year() / January / 1}.time_since_epoch().count();
    return YearDay{static_cast<int>(ymd.year()), static_cast<int>(day - jan1 + 1),
                   static_cast<int>(in_day / kPerSecond), static_cast<int>(in_day % kPerSecond)};
}

} // namespace station
