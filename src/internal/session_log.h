// session_log.h - the event-log lines of the operations and the telemetry
// layer, and the failure path that ends a session.
//
// The message is composed in msgbuf ("%s", or "%s %d" with an optional tail)
// and handed to ZAK_put_log under the identity "ZAKN". A generation without
// an event log compiles no call at all.
#pragma once

#include "internal/generation.h"
#include "internal/session_socket.h"

#include <cstdio>

namespace zak::internal {
namespace {

inline void log_event(char level, const char *text)
{
    if constexpr (generation.event_log) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s", text);
        ZAK_put_log("ZAKN", level, msgbuf);
    }
}

// "%s %d" and, for the socket options, "%s %d 2" ... "%s %d 4".
inline void log_event(char level, const char *text, int number, const char *tail = "")
{
    if constexpr (generation.event_log) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s %d%s", text, number, tail);
        ZAK_put_log("ZAKN", level, msgbuf);
    }
}

// Gives the session up on a failure: closes the socket, writes the E line
// "text number" and returns `rc`.
inline int fail_session(int rc, const char *text, int number, const char *tail = "")
{
    close_session_socket();
    log_event('E', text, number, tail);
    return rc;
}

} // namespace
} // namespace zak::internal
