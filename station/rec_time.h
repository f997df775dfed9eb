// rec_time.h - a telemetry record's time as the station's tools read and
// write it: "YYYY/DDD hh:mm:ss.ffff" (day of the year) and "YYYY-MM-DD
// hh:mm:ss.ffff", in ten-thousandths of a second. The station's years are
// four-digit and Gregorian: one leap-year rule, std::chrono's (it agrees
// with the programs' every-fourth-year rule from 1901 to 2099).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station {

// Ticks of 1/10,000 second since 1970-01-01 00:00 UTC (as zakcat::Ticks).
using Ticks = std::int64_t;

struct YearDay {
    int year = 0;
    int doy = 1;    // day of the year, from 1
    int sec = 0;    // second of the day
    int frac = 0;   // ten-thousandths of a second

    auto operator<=>(const YearDay &) const = default;
};

bool leap_year(int year);
int days_in_year(int year);
// Days of month 1..12 of year.
int month_days(int year, int month);

// Calendar fields to a time; nothing when they are not a date and time
// (year 0..9999, seconds 0..59, fraction 0..9999).
std::optional<YearDay> from_calendar(int year, int month, int day, int hh, int mm, int ss, int frac);
// The month (1..12) and day of the month of t.
void month_day(const YearDay &t, int &month, int &day);

// "YYYY/DDD hh:mm:ss.ffff" or "YYYY-MM-DD hh:mm:ss.ffff" (the fraction may
// be left out in either); nothing for other text or an impossible time.
std::optional<YearDay> parse_record_time(std::string_view text);
std::string doy_text(const YearDay &t);       // "YYYY/DDD hh:mm:ss.ffff"
std::string calendar_text(const YearDay &t);  // "YYYY-MM-DD hh:mm:ss.ffff"

// To and from ticks; nothing for a day of the year past the year's end.
std::optional<Ticks> to_ticks(const YearDay &t);
YearDay from_ticks(Ticks t);

// The value of n decimal digits of s at pos; -1 when one is not a digit or
// s ends before them.
int digits(std::string_view s, std::size_t pos, std::size_t n);

} // namespace station
