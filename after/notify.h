// notify.h - systemd's STATUS= line for `systemctl status`: a datagram on
// the AF_UNIX socket named by NOTIFY_SOCKET (a path, or an abstract name
// written with a leading '@'). Without NOTIFY_SOCKET nothing is sent.
#pragma once

#include <string>

namespace after {

// Sends "STATUS=<text>\n"; a failure is ignored (the journal has the line
// anyway).
void notify_status(const std::string &text);

} // namespace after
