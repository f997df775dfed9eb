/*
 * Opens a socket for each status line, sends one datagram and closes it again, returning silently
 * when no usable address is given.
 */
#include "notify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

#include "fd.h"

namespace after {

void notify_status(const std::string &text)
{
    const char *where = std::getenv("NOTIFY_SOCKET");
    if (where == nullptr || where[0] == '\0')
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(where);
    // The strict bound leaves at least one zero byte after a path.
    if (len >= sizeof addr.sun_path || (where[0] != '/' && where[0] != '@'))
        return;
    std::memcpy(addr.sun_path, where, len);
    if (where[0] == '@')
        addr.sun_path[0] = '\0';
    Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.open())
        return;
    const std::string msg = "STATUS=" + text + "\n";
    // The length covers just the name, because in an abstract address trailing zeros would count
    // as part of it.
    const auto addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
    ::sendto(fd.get(), msg.data(), msg.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&addr), addr_len);
}

} // namespace after
