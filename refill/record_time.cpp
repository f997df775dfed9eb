/*
 * Turns record times to and from the texts a refill meets and rounds or shifts them by whole
 * seconds; sec counts within the day, doy counts from 1, and the calendar rules come from station.
 */
#include "record_time.h"

#include <array>
#include <cstdio>

namespace refill {

using station::days_in_year;
using station::digits;
using station::from_calendar;

std::optional<RecordTime> parse_request_time(std::string_view s)
{
    if (s.size() != 14)
        return std::nullopt;
    return from_calendar(digits(s, 0, 4), digits(s, 4, 2), digits(s, 6, 2), digits(s, 8, 2), digits(s, 10, 2),
                         digits(s, 12, 2), 0);
}

std::optional<RecordTime> parse_archive_name(std::string_view s)
{
    // The fraction is the four digits straight after the seconds: 20240131_1234565000 is 12:34:56
    // with a fraction of 5000.
    if (s.size() < 19 || s[8] != '_' || (s.size() > 19 && s[19] != '.'))
        return std::nullopt;
    return from_calendar(digits(s, 0, 4), digits(s, 4, 2), digits(s, 6, 2), digits(s, 9, 2), digits(s, 11, 2),
                         digits(s, 13, 2), digits(s, 15, 4));
}

std::string record_text(const RecordTime &t) { return station::doy_text(t); }

std::string request_text(const RecordTime &t)
{
    int month = 1, day = 1;
    station::month_day(t, month, day);
    std::array<char, 40> b{};
    std::snprintf(b.data(), b.size(), "%04d%02d%02d%02d%02d%02d", t.year, month, day, t.sec / 3600, t.sec / 60 % 60,
                  t.sec % 60);
    return b.data();
}

RecordTime floor_second(RecordTime t)
{
    t.frac = 0;
    return t;
}

RecordTime ceil_second(RecordTime t)
{
    if (t.frac == 0)
        return t;
    t.frac = 0;
    return add_seconds(t, 1);
}

RecordTime add_seconds(RecordTime t, int n)
{
    t.sec += n;
    while (t.sec >= 86400) {
        t.sec -= 86400;
        // Second 86399 of day 365 of 2023 plus 1 gives second 0 of day 1 of 2024.
        if (++t.doy > days_in_year(t.year)) {
            t.doy = 1;
            ++t.year;
        }
    }
    while (t.sec < 0) {
        t.sec += 86400;
        if (--t.doy < 1) {
            // The year steps back first, so that the day becomes the last one of the earlier year,
            // 366 if that was a leap year.
            --t.year;
            t.doy = days_in_year(t.year);
        }
    }
    return t;
}

} // namespace refill
