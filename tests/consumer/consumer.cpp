// Calls an operation of each kind from the installed header and library:
// conversion routines, status texts, and the telemetry open (with TLMPATH
// unset, so it fails before any connection). Exit status 0 when every
// result is the one expected.
#include <ZAK_all.h>

#include <cstdio>
#include <cstdlib>

// Every operation the header declares must link: their addresses are taken.
// The older generation has no server role, system log or ZAK_tlm_open_tovane.
const void *volatile operations[] = {
    reinterpret_cast<const void *>(&ZAK_reset_globals),
    reinterpret_cast<const void *>(&ZAK_timer_cntl),
    reinterpret_cast<const void *>(&ZAK_recv_wait),
    reinterpret_cast<const void *>(&ZAK_send_data),
    reinterpret_cast<const void *>(&ZAK_recv_data),
    reinterpret_cast<const void *>(&ZAK_send_check_client),
    reinterpret_cast<const void *>(&ZAK_send_set_client),
    reinterpret_cast<const void *>(&ZAK_recv_set_client),
    reinterpret_cast<const void *>(&ZAK_open_client),
    reinterpret_cast<const void *>(&ZAK_close_client),
    reinterpret_cast<const void *>(&ZAK_send),
    reinterpret_cast<const void *>(&ZAK_recv),
    reinterpret_cast<const void *>(&ZAK_tlm_recv),
    reinterpret_cast<const void *>(&ZAK_tlm_close),
    reinterpret_cast<const void *>(&ZAK_tlm_open),
    reinterpret_cast<const void *>(&com_ascbcd_),
    reinterpret_cast<const void *>(&com_aschex_),
    reinterpret_cast<const void *>(&com_bcdbin_),
    reinterpret_cast<const void *>(&com_ymdtd_),
    reinterpret_cast<const void *>(&com_devid_),
    reinterpret_cast<const void *>(&tcp_open),
    reinterpret_cast<const void *>(&error_str),
#ifndef CONSUMER_OLD
    reinterpret_cast<const void *>(&ZAK_send_check_server),
    reinterpret_cast<const void *>(&ZAK_send_set_server),
    reinterpret_cast<const void *>(&ZAK_recv_set_server),
    reinterpret_cast<const void *>(&ZAK_accept_server),
    reinterpret_cast<const void *>(&ZAK_put_log),
    reinterpret_cast<const void *>(&ZAK_tlm_open_tovane),
#endif
};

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
    for (const void *volatile const &op : operations)
        if (op == nullptr)
            ++failures;
    std::printf("%s\n", failures == 0 ? "consumer: ok" : "consumer: FAILED");
    return failures == 0 ? 0 : 1;
}
