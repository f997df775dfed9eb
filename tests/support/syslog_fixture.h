// syslog_fixture.h - a private system-log daemon for tests that check what
// reaches the system log.
//
// The test process moves into a mount namespace of its own, starts rsyslogd
// with a configuration that listens on a private socket and writes every line
// to a file, and bind-mounts that socket over /dev/log (for this process
// only). Where the machine has no /dev/log, the namespace gets a /dev of its
// own to hold one: the machine's /dev is never changed. Needs a private
// mount namespace (root, or the user namespace of test_main.cpp) and
// rsyslogd; otherwise available() is false and reason() says why.
#pragma once

#include "process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zt {

class SyslogCapture {
public:
    SyslogCapture();
    SyslogCapture(const SyslogCapture &) = delete;
    SyslogCapture &operator=(const SyslogCapture &) = delete;
    ~SyslogCapture(); // stops the daemon

    bool available() const { return available_; }
    const std::string &reason() const { return reason_; }

    // Each line as "facility.severity tag message", e.g.
    // "local1.info ZAKN[123]: <Close Session By Reset> ...".
    std::vector<std::string> lines() const;

    // Waits, at most `timeout`, for a line containing `needle`.
    bool wait_for(const std::string &needle,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) const;

    // Writes a marker line through the system log and waits for it: every line
    // logged before it by this process has then arrived too.
    bool sync(std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) const;

private:
    bool start();

    bool available_ = false;
    bool mounted_ = false;  // the socket is bound over /dev/log
    std::string reason_;
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<Background> daemon_;
};

} // namespace zt
