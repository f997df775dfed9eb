// conv_chars.h - character helpers of the code conversion routines
// (com_ascbcd_, com_aschex_, com_bcdbin_, com_ymdtd_, com_devid_).
//
// Private to that family; every definition is inline so each routine's file
// gets its own copy without a link-time symbol.
#pragma once

#include <cstddef>
#include <span>

namespace zak::internal {

// Decimal value of a digit character, or -1. Only '0'..'9' are digits (the
// classification of the standard "C" locale; bytes with the high bit set are
// never digits).
inline int loc_atoi(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    return -1;
}

// Hexadecimal value of a hex-digit character (either case), or -1.
inline int htoi(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Packs `digits` two per byte into `out` (ceil(n/2) bytes), the earlier digit
// in the high nibble; an odd last digit fills the high nibble of the last byte.
// Works from the right: the odd trailing byte first, then the full pairs from
// the right-most down to the first. The first character `value_of` rejects
// ends the conversion with -1; bytes already stored (to the right of the bad
// pair) stay written, bytes to its left are untouched. Returns 0 or -1.
template <int (*value_of)(char)>
int pack_nibbles(std::span<const char> digits, std::span<unsigned char> out)
{
    const std::size_t n = digits.size();
    const std::size_t pairs = n / 2;
    if (n % 2 != 0) {
        const int d = value_of(digits[n - 1]);
        if (d < 0)
            return -1;
        out[pairs] = static_cast<unsigned char>(d * 16);
    }
    for (std::size_t i = pairs; i-- > 0;) {
        const int lo = value_of(digits[2 * i + 1]);
        const int hi = value_of(digits[2 * i]);
        if (lo < 0 || hi < 0)
            return -1;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return 0;
}

// Shared front of com_ascbcd_ and com_aschex_: checks the count and the two
// positions (all must be 1 or more), converts, and reports through rc.
template <int (*value_of)(char)>
int text_to_nibbles(const char *str, unsigned char *out, const int *ndig, int *rc,
                    const int *spos, const int *dpos)
{
    if (*ndig <= 0 || *spos <= 0 || *dpos <= 0) {
        *rc = -1;
        return -1;
    }
    const auto n = static_cast<std::size_t>(*ndig);
    const auto s = static_cast<std::size_t>(*spos - 1);
    const auto d = static_cast<std::size_t>(*dpos - 1);
    // Only the ndig characters are read: the text need not be terminated.
    std::span<const char> digits(str + s, n);
    std::span<unsigned char> bytes(out + d, (n + 1) / 2);
    const int r = pack_nibbles<value_of>(digits, bytes);
    *rc = r;
    return r;
}

} // namespace zak::internal
