// interruption.h - an operator's Ctrl-C (SIGINT), a supervisor's SIGTERM or
// a lost terminal (SIGHUP) once the receive loop has started.
//
// The handler only notes the signal: the receive loop finishes the record in
// hand, takes nothing after it, and the end of run closes every file whole
// before the process ends by the same signal (so a shell sees 128 + signal).
// Until the loop starts the default action stands: nothing has been filed.
//
// Reads and writes in the middle of a PDU are restarted after the handler
// (SA_RESTART), so a PDU is never torn by a signal; a wait for the next PDU
// is cut short (the library's poll returns EINTR), and the receive loop then
// sees the noted signal before it looks at the receive's result.
//
// While the end of run tells the server that the session ends, the wait for
// its answer is bounded: after INTERRUPTED_CLOSE_WAIT, or at once on a second
// signal, the read side of the session socket is shut, which ends the wait.
#pragma once

#include <chrono>

namespace prog {

inline constexpr std::chrono::seconds INTERRUPTED_CLOSE_WAIT{2};

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. session_fd: the
// socket of the open telemetry session, which a second signal stops waiting
// for.
void catch_interruptions(int session_fd);

// The first of those signals caught since catch_interruptions, or 0.
int interruption();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
const char *signal_name(int sig);

// Bounds the wait for the server while it lives: when the time is up (or on
// a second signal) the session socket stops taking input, so the library's
// wait for the close response ends with an error at once.
class BoundedServerWait {
public:
    explicit BoundedServerWait(std::chrono::seconds limit = INTERRUPTED_CLOSE_WAIT);
    ~BoundedServerWait();
    BoundedServerWait(const BoundedServerWait &) = delete;
    BoundedServerWait &operator=(const BoundedServerWait &) = delete;
};

// Bounds the wait for the server from the moment a signal comes, while it
// lives: the end after the server's close request, whose close is sent and
// waited for as ever until a signal comes; from then on (or at once, when
// one came already) the wait lasts at most INTERRUPTED_CLOSE_WAIT. A signal
// in the middle of the wait ends it at once (the library's wait is cut
// short); one during the sending of the close request leaves the request
// whole and bounds the wait that follows.
class SignalBoundsServerWait {
public:
    SignalBoundsServerWait();
    ~SignalBoundsServerWait();
    SignalBoundsServerWait(const SignalBoundsServerWait &) = delete;
    SignalBoundsServerWait &operator=(const SignalBoundsServerWait &) = delete;
};

// For tests: forget the signal caught and restore the default actions.
void reset_interruptions();

} // namespace prog
