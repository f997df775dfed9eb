// session_socket.h - whole-buffer reads and writes on the session socket.
#pragma once

#include "ZAK_all.h"
#include "internal/write_all.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace zak::internal {

inline int session_fd() { return static_cast<int>(com.Sock_id); }

// Waits, five slices at a time, until the answer to a request (open
// response, close response, data acknowledgement) can be read: 1. A failed
// wait, -10004 once the response timer has expired, stops the response
// timer and is returned.
inline int wait_for_answer()
{
    for (;;) {
        const int w = ZAK_recv_wait(5);
        if (w < 0) {
            ZAK_timer_cntl(2, 0);
            return w;
        }
        if (w > 0)
            return w;
    }
}

// Writes all of `bytes`. A write interrupted by a signal is repeated; a peer
// that has gone away gives an error result (EPIPE), never SIGPIPE.
// Returns 0, or -1 with errno set.
inline int write_all(int fd, std::span<const unsigned char> bytes)
{
    return write_all(fd, std::as_bytes(bytes), WriteCall::send) ? 0 : -1;
}

// Reads exactly `bytes.size()` bytes. Returns 0, -10009 at end of stream, or
// the negated system error number (an interrupted read included).
inline int read_exact(int fd, std::span<unsigned char> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::recv(fd, bytes.data() + done, bytes.size() - done, 0);
        if (n < 0)
            return -errno;
        if (n == 0)
            return ZAK_ERR_SVCLOSE;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Reads and drops `count` bytes, keeping the byte stream in step.
inline int read_discard(int fd, std::size_t count)
{
    std::array<unsigned char, 4096> sink{};
    while (count > 0) {
        const std::size_t part = count < sink.size() ? count : sink.size();
        const int rc = read_exact(fd, std::span(sink).first(part));
        if (rc != 0)
            return rc;
        count -= part;
    }
    return 0;
}

// Closes the session socket once; later closes find ZAK_NO_SOCKET and do
// nothing, so a descriptor number reused elsewhere in the process is never hit.
inline void close_session_socket()
{
    if (com.Sock_id != ZAK_NO_SOCKET) {
        ::close(session_fd());
        com.Sock_id = ZAK_NO_SOCKET;
    }
}

} // namespace zak::internal
