// ZAK_recv_wait - wait, slice by slice, until the session socket is readable.
#include "ZAK_all.h"
#include "internal/generation.h"

#include <cerrno>

#include <poll.h>

// Returns 1 readable, 0 when `slices` slices passed without data, -10004 when
// a running session timer expired (tested before each slice), or the negated
// system error number of a failed wait (-4 when interrupted, no retry).
int ZAK_recv_wait(int slices)
{
    // A slice is 0.5 seconds, 0.2 seconds in the unsequenced role.
    const int slice_ms = zak::internal::session_role() == ZAK_ROLE_UNSEQUENCED ? 200 : 500;
    for (int i = 0; i < slices; ++i) {
        const int t = ZAK_timer_cntl(3, 2);
        if (t == ZAK_ERR_TIMEOUT)
            return t;
        if (com.Sock_id == ZAK_NO_SOCKET)
            return -EBADF;
        pollfd p{static_cast<int>(com.Sock_id), POLLIN, 0};
        const int n = ::poll(&p, 1, slice_ms);
        if (n < 0)
            return -errno;
        if (n > 0) {
            if ((p.revents & POLLNVAL) != 0)
                return -EBADF;
            return 1; // data, end of stream or an error: the read tells which
        }
    }
    return 0;
}
