// write_all.h - writing a whole buffer to a descriptor, for the library and
// for everything beside it that writes whole buffers (the programs' output,
// the simulator's socket, the sink's capture file, dumpview's listing).
#pragma once

#include <cerrno>
#include <cstddef>
#include <span>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace zak::internal {

// How the bytes go out: write(2), or send(2) on a socket with
// MSG_NOSIGNAL (a peer that has gone away gives EPIPE, never SIGPIPE).
enum class WriteCall { write, send };

// Writes all of `bytes` to fd, going on after short writes and after calls
// interrupted by a signal. False when a call fails (errno set).
inline bool write_all(int fd, std::span<const std::byte> bytes, WriteCall call = WriteCall::write)
{
    while (!bytes.empty()) {
        const ssize_t n = call == WriteCall::send ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                                  : ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace zak::internal
