// Calls an operation of each kind from the installed header and library:
// conversion routines, status texts, and the telemetry open (with TLMPATH
// unset, so it fails before any connection). Exit status 0 when every
// result is the one expected.
#include <ZAK_all.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    int failures = 0;
    auto expect = [&failures](const char *what, long got, long want) {
        if (got != want) {
            std::printf("%s: %ld, expected %ld\n", what, got, want);
            ++failures;
        }
    };

    const unsigned char date[3] = {0x08, 0x03, 0x01}; // yyMMDD 080301
    int doy = 0;
    expect("com_ymdtd_", com_ymdtd_(date, &doy), 0);
    expect("day of year", doy, 61);

    unsigned char bcd[2] = {};
    const int ndig = 4, one = 1;
    int rc = -5;
    expect("com_ascbcd_", com_ascbcd_("2007", bcd, &ndig, &rc, &one, &one), 0);
    expect("BCD", bcd[0] * 256 + bcd[1], 0x2007);

    const std::span<const unsigned char> bytes(bcd);
    expect("span from the header", static_cast<long>(bytes.size()), 2);
    expect("error_str", error_str(-10004)[0], 'T');

    ::unsetenv("TLMPATH");
    const CPN_DATA sel{};
    const int open_rc = ZAK_tlm_open(2, 2, 33, 1, 241, 1, 1, &sel, 16, "20060902120000", "", "");
#ifdef CONSUMER_OLD
    // The older generation reads ./SOCKFILE when TLMPATH is unset: not there.
    if (open_rc == 0) {
        std::printf("ZAK_tlm_open (older generation): 0, expected a failure\n");
        ++failures;
    }
#else
    expect("ZAK_tlm_open", open_rc, ZAK_ERR_ENVFILE);
#endif
    std::printf("%s\n", failures == 0 ? "consumer: ok" : "consumer: FAILED");
    return failures == 0 ? 0 : 1;
}
