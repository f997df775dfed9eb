// interruption.cpp - the signal handlers of the receive loop and the bounded
// wait for the server at an interrupted end.
#include "run/interruption.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace prog {

namespace {

constexpr std::array<int, 3> caught_signals{SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t first_signal = 0;
volatile std::sig_atomic_t session_socket = -1;
volatile std::sig_atomic_t bound_from_signal = 0;  // a first signal starts the bound

void start_bound()
{
    // alarm() is safe in a handler; it sets the same timer as set_timer().
    ::alarm(static_cast<unsigned>(INTERRUPTED_CLOSE_WAIT.count()));
}

// Stops the session socket from taking input: a wait on it ends at once and
// the next read finds the end of the stream. shutdown() is safe in a handler.
void stop_session_input()
{
    const int fd = session_socket;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RD);
}

void on_interruption(int sig)
{
    const int saved = errno;
    if (first_signal == 0) {
        first_signal = sig;
        if (bound_from_signal != 0)
            start_bound();
    } else
        stop_session_input();  // a second signal: stop waiting for the server
    errno = saved;
}

void on_wait_over(int)
{
    const int saved = errno;
    stop_session_input();
    errno = saved;
}

void install(int sig, void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

void set_timer(std::chrono::seconds s)
{
    itimerval t{};
    t.it_value.tv_sec = static_cast<time_t>(s.count());
    ::setitimer(ITIMER_REAL, &t, nullptr);
}

} // namespace

void catch_interruptions(int session_fd)
{
    session_socket = session_fd;
    for (int sig : caught_signals)
        install(sig, on_interruption);
}

int interruption()
{
    return first_signal;
}

const char *signal_name(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: break;
    }
    static std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "signal %d", sig);
    return text.data();
}

BoundedServerWait::BoundedServerWait(std::chrono::seconds limit)
{
    install(SIGALRM, on_wait_over);
    set_timer(limit);
}

BoundedServerWait::~BoundedServerWait()
{
    set_timer(std::chrono::seconds{0});
    std::signal(SIGALRM, SIG_DFL);
    session_socket = -1;  // the session is over: its number may be reused
}

SignalBoundsServerWait::SignalBoundsServerWait()
{
    install(SIGALRM, on_wait_over);
    bound_from_signal = 1;
    if (first_signal != 0)  // a signal came before: the bound starts now
        start_bound();
}

SignalBoundsServerWait::~SignalBoundsServerWait()
{
    bound_from_signal = 0;
    set_timer(std::chrono::seconds{0});
    std::signal(SIGALRM, SIG_DFL);
    session_socket = -1;  // the session is over: its number may be reused
}

void reset_interruptions()
{
    bound_from_signal = 0;
    for (int sig : caught_signals)
        std::signal(sig, SIG_DFL);
    first_signal = 0;
    session_socket = -1;
}

} // namespace prog
