// fuzz_conv - the code conversion routines.
//
// Input: one byte choosing the routine, its numeric arguments (counts and
// positions from signed 16-bit big-endian values, kept between -1023 and
// 1023; 32-bit for com_devid_), then the text or BCD bytes. Every buffer handed to a routine is allocated at exactly the
// size its arguments allow it to touch, so any read or write outside that
// range is caught. A few properties of the results are checked as well.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "ZAK_all.h"
#include "fuzz_support.h"

namespace {

using fuzz::check;

// n bytes taken from src, repeated as needed (zeros when src is empty).
template <class T>
std::vector<T> fill(std::span<const std::uint8_t> src, std::size_t n)
{
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n && !src.empty(); ++i)
        v[i] = static_cast<T>(src[i % src.size()]);
    return v;
}

// Span of a buffer of n bytes, or a pointer just past a one-byte buffer when
// the arguments allow no access at all (any access is then caught).
template <class T>
T *start_of(std::vector<T> &v)
{
    return v.data() + (v.size() == 1 ? 1 : 0);
}

// A count or position: zero and negative values stay, large ones are cut
// down so that the buffers stay small.
int small(fuzz::Reader &in)
{
    return in.i16() % 1024;
}

std::size_t bytes_for(int ndig) { return (static_cast<std::size_t>(ndig) + 1) / 2; }

void text_routine(fuzz::Reader &in, bool hex)
{
    const int ndig = small(in);
    const int spos = small(in);
    const int dpos = small(in);
    const bool valid = ndig > 0 && spos > 0 && dpos > 0;
    std::vector<char> str = fill<char>(in.rest(), valid ? static_cast<std::size_t>(spos - 1 + ndig) : 0);
    std::vector<unsigned char> out(valid ? static_cast<std::size_t>(dpos - 1) + bytes_for(ndig) : 0);
    if (str.empty())
        str.resize(1);
    if (out.empty())
        out.resize(1);
    const char *s = valid ? str.data() : start_of(str);
    unsigned char *o = valid ? out.data() : start_of(out);
    int rc = 7;
    const int r = hex ? com_aschex_(s, o, &ndig, &rc, &spos, &dpos) : com_ascbcd_(s, o, &ndig, &rc, &spos, &dpos);
    check(r == rc && (r == 0 || r == -1));
    check(valid || r == -1);

    // Decimal digits that convert read back as the same number.
    if (!hex && r == 0 && ndig <= 9) {
        long long expect = 0;
        for (int i = 0; i < ndig; ++i)
            expect = expect * 10 + (str[static_cast<std::size_t>(spos - 1 + i)] - '0');
        int value = -1;
        check(com_bcdbin_(out.data(), &value, &ndig, &dpos) == 0 && value == expect);
    }
}

void bcdbin(fuzz::Reader &in)
{
    const int ndig = small(in);
    const int pos = small(in);
    const bool valid = ndig > 0 && pos > 0;
    std::vector<unsigned char> bcd =
        fill<unsigned char>(in.rest(), valid ? static_cast<std::size_t>(pos - 1) + bytes_for(ndig) : 1);
    int value = -7;
    const int r = com_bcdbin_(valid ? bcd.data() : start_of(bcd), &value, &ndig, &pos);
    check(r == 0 || r == -1);
    check(r == -1 ? value == -7 : value >= 0);
}

void ymdtd(fuzz::Reader &in)
{
    std::vector<unsigned char> bcd = fill<unsigned char>(in.rest(), 3);
    int doy = -7;
    const int r = com_ymdtd_(bcd.data(), &doy);
    check(r == -1 ? doy == -7 : (r == 0 && doy >= 0 && doy <= 366));
}

void devid(fuzz::Reader &in)
{
    const int a = in.i32();
    const int b = in.i32();
    if (b == 0)
        return;
    int quot = 0;
    int rem = 0;
    com_devid_(&a, &b, &quot, &rem);
    const long long la = a;
    const long long lb = b;
    if (!(a == INT_MIN && b == -1))
        check(static_cast<long long>(quot) * lb + rem == la);
    check(std::llabs(rem) < std::llabs(lb) && (rem == 0 || (rem < 0) == (a < 0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Reader in(std::span<const std::uint8_t>(data, size));
    switch (in.byte() % 5) {
    case 0: text_routine(in, false); break;
    case 1: text_routine(in, true); break;
    case 2: bcdbin(in); break;
    case 3: ymdtd(in); break;
    default: devid(in); break;
    }
    return 0;
}
