// bounded_connect.h - a TCP connect that gives up after a given time.
#pragma once

#include <netinet/in.h>

namespace zak::internal {

// Connects the blocking socket `fd` to `addr`, waiting at most `seconds`
// seconds for the peer to answer. A bound of 0 or less leaves the attempt to
// the system's own limit (its SYN retries, about two minutes). Returns 0, or
// the system error number of the failure: ETIMEDOUT when the time ran out,
// ECONNREFUSED, EHOSTUNREACH, ... The socket is blocking again on return.
int connect_within(int fd, const sockaddr_in &addr, int seconds);

} // namespace zak::internal
