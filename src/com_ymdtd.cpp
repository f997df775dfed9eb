// com_ymdtd_ - a BCD date yyMMDD to the day of the year.
#include "ZAK_all.h"

#include <array>
#include <cstddef>

namespace {

// Month lengths, January first. The February entry is rewritten by every
// call from that call's two-digit year, so no call depends on the last one.
std::array<int, 12> m_day = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

} // namespace

int com_ymdtd_(const unsigned char *bcd, int *doy)
{
    const int ndig = 6;
    const int pos = 1;
    int v = 0;
    // A nibble that is not a decimal digit gives no date at all.
    if (com_bcdbin_(bcd, &v, &ndig, &pos) != 0)
        return -1;

    const int d10000 = 10000;
    const int d100 = 100;
    int yy = 0;
    int mmdd = 0;
    int mm = 0;
    int dd = 0;
    com_devid_(&v, &d10000, &yy, &mmdd);
    com_devid_(&mmdd, &d100, &mm, &dd);

    // Only the two-digit year is known: every year whose last two digits
    // divide by 4 is a leap year, 2000 and 2100 alike.
    m_day[1] = (yy % 4 == 0) ? 29 : 28;

    // A month outside 1..12 has no length to check the day against.
    if (mm < 1 || mm > 12)
        return -1;
    const auto month = static_cast<std::size_t>(mm);
    if (dd > m_day[month - 1])
        return -1;

    // Day 00 is let through: it counts as the last day of the month before.
    int days = dd;
    for (std::size_t i = 0; i + 1 < month; ++i)
        days += m_day[i];
    *doy = days;
    return 0;
}
