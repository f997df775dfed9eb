// session_log.h - the event-log lines of the session operations.
//
// The message is composed in msgbuf ("%s" or "%s %d" with an optional tail)
// and handed to ZAK_put_log under the identity "ZAKN". The older generation
// has no event log: there these calls do nothing.
#pragma once

#include "internal/generation.h"

#include <cstdio>

namespace zak::internal {
namespace {

inline void log_event(char level, const char *text)
{
    if constexpr (!kOlderGeneration) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s", text);
        ZAK_put_log("ZAKN", level, msgbuf);
    }
}

// "%s %d" and, for the socket options, "%s %d 2" ... "%s %d 4".
inline void log_event(char level, const char *text, int number, const char *tail = "")
{
    if constexpr (!kOlderGeneration) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s %d%s", text, number, tail);
        ZAK_put_log("ZAKN", level, msgbuf);
    }
}

} // namespace
} // namespace zak::internal
