// assert.h - the library's assertions: invariants of its own, never faults of
// the peer or the system (those are status codes).
//
// ZAK_ASSERT is active in every build, whatever NDEBUG says: the test build
// (RelWithDebInfo, whose flags carry -DNDEBUG) and the sanitizer build check
// exactly what the programs run with. A failed assertion means the library's
// own tables or state are broken; it names the condition and aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zak::internal {

[[noreturn]] inline void assertion_failed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: ZAKN library invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace zak::internal

#define ZAK_ASSERT(condition)                                                                    \
    ((condition) ? static_cast<void>(0)                                                          \
                 : ::zak::internal::assertion_failed(#condition, __FILE__, __LINE__))

// A path the library's own tables or switches make impossible.
#define ZAK_NOT_REACHED(what) ::zak::internal::assertion_failed("not reached: " what, __FILE__, __LINE__)
