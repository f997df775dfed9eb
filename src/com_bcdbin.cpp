// com_bcdbin_ - packed BCD to an integer.
#include "ZAK_all.h"

#include <climits>
#include <cstddef>
#include <span>

int com_bcdbin_(const unsigned char *bcd, int *value, const int *ndig, const int *pos)
{
    if (*ndig <= 0 || *pos <= 0)
        return -1;
    const auto n = static_cast<std::size_t>(*ndig);
    const std::span<const unsigned char> bytes(bcd + (*pos - 1), (n + 1) / 2);

    // Digit k (0 = first) sits in byte k/2, high nibble for even k. Every
    // nibble read, the odd trailing one included, must be 0 to 9. A number
    // too large for an int is a failure too, rather than a wrapped value.
    long long v = 0;
    bool too_big = false;
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned b = bytes[k / 2];
        const unsigned d = (k % 2 == 0) ? (b >> 4) : (b & 0x0Fu);
        if (d > 9)
            return -1;
        if (!too_big) {
            v = v * 10 + d;
            too_big = v > INT_MAX;
        }
    }
    if (too_big)
        return -1;
    *value = static_cast<int>(v);
    return 0;
}
