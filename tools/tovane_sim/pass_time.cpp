/*
 * Turns a 14-digit start time into a PassTime, steps it forward, and encodes it as packed BCD or
 * as binary seconds and fraction. parse_start fills the struct and advance carries overflow upward
 * from fraction to second, day and year. The encoders do no range checks, so they rely on those
 * two keeping each field within its range.
 */
#include "pass_time.h"

#include <optional>

#include "rec_time.h"

namespace sim {

namespace {

// The tens digit is taken modulo 10, so 56 gives 0x56 but 123 gives 0x23.
unsigned char bcd2(int v) { return static_cast<unsigned char>(((v / 10) % 10) << 4 | (v % 10)); }

int digits(std::string_view s, std::size_t pos, std::size_t n)
{
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

} // namespace

using station::days_in_year;

bool parse_start(std::string_view text, PassTime &t)
{
    // The length and digit checks come first because digits() indexes fixed positions unchecked; t
    // stays untouched on failure.
    if (text.size() != 14)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    int year = digits(text, 0, 4), month = digits(text, 4, 2), day = digits(text, 6, 2);
    int hh = digits(text, 8, 2), mm = digits(text, 10, 2), ss = digits(text, 12, 2);
    const std::optional<station::YearDay> y = station::from_calendar(year, month, day, hh, mm, ss, 0);
    if (!y)
        return false;
    t = PassTime{y->year, y->doy, y->sec, 0};
    return true;
}

void advance(PassTime &t, std::uint32_t step)
{
    // With frac 9500 and step 625 the sum is 10125: frac becomes 125 and one second is carried.
    std::uint32_t frac = static_cast<std::uint32_t>(t.frac) + step;
    t.frac = static_cast<int>(frac % 10000);
    std::uint32_t secs = static_cast<std::uint32_t>(t.sec) + frac / 10000;
    t.sec = static_cast<int>(secs % 86400);
    for (std::uint32_t days = secs / 86400; days > 0; --days) {
        // Day 365 of 2006 becomes 366, exceeds the year's length and turns into day 1 of 2007.
        if (++t.doy > days_in_year(t.year)) {
            t.doy = 1;
            ++t.year;
        }
    }
}

std::array<unsigned char, 9> bcd9(const PassTime &t)
{
    return {bcd2(t.year / 100), bcd2(t.year % 100), bcd2(t.doy / 100), bcd2(t.doy % 100),
            bcd2(t.sec / 3600), bcd2(t.sec / 60 % 60), bcd2(t.sec % 60),
            bcd2(t.frac / 100), bcd2(t.frac % 100)};
}

std::array<unsigned char, 8> bcd8(const PassTime &t)
{
    return {bcd2(t.year / 100), bcd2(t.year % 100), bcd2(t.doy / 100), bcd2(t.doy % 100),
            bcd2(t.sec / 3600), bcd2(t.sec / 60 % 60), bcd2(t.sec % 60), bcd2(t.frac / 100)};
}

std::uint32_t obt_seconds(const PassTime &t)
{
    std::uint32_t days = 0;
    for (int y = 2000; y < t.year; ++y)
        days += static_cast<std::uint32_t>(days_in_year(y));
    days += static_cast<std::uint32_t>(t.doy - 1);
    return days * 86400u + static_cast<std::uint32_t>(t.sec);
}

std::uint16_t obt_fraction(const PassTime &t)
{
    // The product stays below 2^32 for frac up to 9999; 625 gives 4096.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(t.frac) * 65536u / 10000u);
}

bool bcd_valid(const unsigned char *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if ((p[i] >> 4) > 9 || (p[i] & 0x0F) > 9)
            return false;
    return true;
}

} // namespace sim
