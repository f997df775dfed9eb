// ZAK_timer_cntl - start, stop and check the two session timers.
#include "ZAK_all.h"
#include "internal/clock.h"

namespace {

enum : int { OP_START = 1, OP_STOP = 2, OP_CHECK = 3 };
enum : int { RESPONSE = 0, INQUIRY = 1, BOTH = 2 };

} // namespace

// op 1 start, 2 stop, 3 check; which 0 the response timer, 1 the inquiry timer,
// 2 both. Returns 0, -10004 (check: expired) or -1 (unknown op or which).
int ZAK_timer_cntl(int op, int which)
{
    using zak::internal::clock_now;
    using zak::internal::timer_expired;

    if (which < RESPONSE || which > BOTH)
        return -1;
    const bool tm0 = which != INQUIRY;
    const bool tm1 = which != RESPONSE;

    switch (op) {
    case OP_START: {
        const std::uint32_t now = clock_now();
        if (tm0) {
            com.Tm0_time = now + com.Tm0_val;
            com.Tm0_sts = 1;
        }
        if (tm1) {
            com.Tm1_time = now + com.Tm1_val;
            com.Tm1_sts = 1;
        }
        return 0;
    }
    case OP_STOP:
        if (tm0)
            com.Tm0_sts = 0;
        if (tm1)
            com.Tm1_sts = 0;
        return 0;
    case OP_CHECK: {
        const bool run0 = tm0 && com.Tm0_sts == 1;
        const bool run1 = tm1 && com.Tm1_sts == 1;
        if (!run0 && !run1)
            return 0; // the clock is read only when a timer runs
        const std::uint32_t now = clock_now();
        if (run0 && timer_expired(com.Tm0_time, now))
            return ZAK_ERR_TIMEOUT;
        if (run1 && timer_expired(com.Tm1_time, now))
            return ZAK_ERR_TIMEOUT;
        return 0;
    }
    default:
        return -1;
    }
}
