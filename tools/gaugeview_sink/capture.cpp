/*
 * Copies one connection into a descriptor, polling with a time limit so that the stop flag is
 * looked at again even while the peer is silent. The byte count lives in the caller's state, so
 * the limit spans successive connections.
 */
#include "capture.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "internal/write_all.h"

namespace sink {

CaptureEnd capture(int conn, int out, Capture &state, const volatile std::sig_atomic_t &stop)
{
    std::array<unsigned char, 65536> buf{};
    while (!stop) {
        if (state.stop_after >= 0 && state.received >= state.stop_after)
            return CaptureEnd::Stalled;
        pollfd p{conn, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        std::size_t want = buf.size();
        // Asks for no more than the limit still allows: with a limit of 70000, a full first read
        // of 65536 leaves 4464.
        if (state.stop_after >= 0 && static_cast<unsigned long long>(state.stop_after - state.received) < want)
            want = static_cast<std::size_t>(state.stop_after - state.received);
        ssize_t got = recv(conn, buf.data(), want, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return CaptureEnd::Closed;
        if (!zak::internal::write_all(out, std::as_bytes(std::span(buf).first(static_cast<std::size_t>(got))))) {
            state.error = errno;
            return CaptureEnd::WriteFailed;
        }
        state.received += got;
    }
    return CaptureEnd::Stopped;
}

} // namespace sink
