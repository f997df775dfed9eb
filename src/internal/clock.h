// clock.h - the clock seam: the clock the session timers read, the pauses
// the library makes, and the timer lengths.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <climits>
#include <ctime>
#include <thread>

namespace zak::internal {

// Tests may install their own clock; nullptr means the system clock.
using ClockFn = std::uint32_t (*)();
inline ClockFn clock_hook = nullptr;

// Now, in whole seconds since the epoch, modulo 2^32.
inline std::uint32_t clock_now()
{
    if (clock_hook != nullptr)
        return clock_hook();
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// Tests may also take over the library's pauses (the open's wait between the
// connection and its request); nullptr means really sleeping.
using PauseFn = void (*)(unsigned seconds);
inline PauseFn pause_hook = nullptr;

inline void pause_seconds(unsigned seconds)
{
    if (pause_hook != nullptr) {
        pause_hook(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// Has a timer with this expiry run out at `now`? Strictly after the expiry
// second, compared as serial numbers so that a timer running across the
// 32-bit wrap of the clock neither fires early nor hangs.
constexpr bool timer_expired(std::uint32_t expiry, std::uint32_t now)
{
    const std::uint32_t ahead = now - expiry;
    return ahead != 0 && ahead < 0x80000000u;
}

// Timer length from an environment variable: absent gives 120 seconds; present,
// its leading decimal number like atoi (none gives 0), clamped to the int range
// instead of overflowing.
inline std::uint32_t timer_length_from_env(const char *name)
{
    const char *v = std::getenv(name);
    if (v == nullptr)
        return 120;
    errno = 0;
    long n = std::strtol(v, nullptr, 10);
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return static_cast<std::uint32_t>(static_cast<int>(n));
}

} // namespace zak::internal
