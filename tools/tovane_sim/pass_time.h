// pass_time.h - the clock of a simulated pass: record times that step through
// the pass in ten-thousandths of a second, written as the 9-byte BCD record
// time and the 8-byte BCD ground reception time. Its calendar is the station
// tools' one (station/rec_time.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sim {

struct PassTime {
    int year = 2006;
    int doy = 245;       // 1 .. 365/366
    int sec = 0;         // second of the day
    int frac = 0;        // ten-thousandths of a second
};

// "YYYYMMDDhhmmss" -> PassTime; false for a malformed or impossible date.
bool parse_start(std::string_view text, PassTime &t);

// Moves the time on by `step` ten-thousandths of a second, across days and years.
void advance(PassTime &t, std::uint32_t step);

// yyyy (4 BCD digits), 0ddd, hh, mm, ss, ffff
std::array<unsigned char, 9> bcd9(const PassTime &t);
// yyyy, 0ddd, hh, mm, ss, ff (hundredths)
std::array<unsigned char, 8> bcd8(const PassTime &t);

// The on-board clock: seconds since 2000-01-01 00:00:00 and a 16-bit fraction.
std::uint32_t obt_seconds(const PassTime &t);
std::uint16_t obt_fraction(const PassTime &t);

// Is every nibble of a BCD field a decimal digit?
bool bcd_valid(const unsigned char *p, std::size_t n);

} // namespace sim
