// monitor_link.h - the feed to the local status monitor (Gaugeview): raw
// CCSDS packets, one write per packet, over TCP to localhost port 10006.
// Send only; nothing is read from the link.
#pragma once

#include <span>

namespace prog {

inline constexpr int MONITOR_PORT = 10006;

class MonitorLink {
public:
    MonitorLink() = default;
    MonitorLink(const MonitorLink &) = delete;
    MonitorLink &operator=(const MonitorLink &) = delete;
    MonitorLink(MonitorLink &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    MonitorLink &operator=(MonitorLink &&o) noexcept;
    ~MonitorLink() { close(); }

    // Connects to the monitor once, at start-up. "Connected OK" on standard
    // output, or "Gaugeview connect error (<code>)" on standard error with
    // tcp_open's negative code; the run goes on either way.
    static MonitorLink connect();

    bool made() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // One write of the whole packet; its result is not examined. A monitor
    // that has gone away costs the packet, never the run.
    void send(std::span<const unsigned char> packet) const;
    void close();

private:
    explicit MonitorLink(int fd) : fd_(fd) {}
    int fd_ = -1;  // descriptor, or tcp_open's negative code
};

} // namespace prog
