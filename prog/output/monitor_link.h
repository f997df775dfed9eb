// monitor_link.h - the feed to the local status monitor (Gaugeview): raw
// CCSDS packets over TCP to localhost port 10006. Send only; nothing is read
// from the link.
//
// The packets of one delivery are gathered and go in one send before the
// program next waits (deliver()): the same bytes in the same order as one
// write per packet, with far fewer system calls. A monitor that has used up
// the stall budget below gets one write per packet again.
//
// The monitor must never hold up the receive loop for long: the link is
// non-blocking, and all the waits for a monitor that does not read share one
// stall budget of about a second for the whole run. Once the budget is
// spent, a packet the link cannot take at once is lost for the monitor,
// as a failed write already is, and the run goes on. Only whole packets are
// ever dropped, so the monitor's framing by CCSDS headers stays intact.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>

namespace prog {

inline constexpr int MONITOR_PORT = 10006;

// All the waiting the link may ever do, over the whole run.
inline constexpr std::chrono::milliseconds MONITOR_STALL_BUDGET{1000};

// At the close, the rest of a packet the monitor has only part of may wait
// up to this long more, whatever is left of the budget: the receive loop is over,
// and a packet cut short at the end would leave the monitor's last read
// unframed.
inline constexpr std::chrono::milliseconds MONITOR_CLOSE_GRACE{3000};

// Longest CCSDS packet: data length field 0xFFFF + 7.
inline constexpr std::size_t MONITOR_MAX_PACKET = 65542;

class MonitorLink {
public:
    MonitorLink() = default;
    MonitorLink(const MonitorLink &) = delete;
    MonitorLink &operator=(const MonitorLink &) = delete;
    MonitorLink(MonitorLink &&o) noexcept;
    MonitorLink &operator=(MonitorLink &&o) noexcept;
    ~MonitorLink();

    // Connects to the monitor once, at start-up. "Connected OK" on standard
    // output, or "Gaugeview connect error (<code>)" on standard error with
    // tcp_open's negative code; the run goes on either way.
    static MonitorLink connect();
    // A link over a stream socket that is already connected (tests and fuzz
    // targets), made non-blocking like the monitor's.
    static MonitorLink adopt(int fd);
    // The same two in place, for a link that is part of a larger object
    // (the run's outputs): what the link had is closed first.
    void open();
    void open(int fd);

    bool made() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Forwards one packet: kept with the others of this delivery until
    // deliver(). A monitor that has gone away or does not read costs
    // packets, never the run (see above).
    void send(std::span<const unsigned char> packet);
    // Sends what send() kept: one send call when the monitor takes it all
    // (the normal case); otherwise packet by packet from where it stopped,
    // as if each had been sent on its own. The run's settle calls it before
    // every wait, first of all the outputs.
    void deliver();
    // Closes the link after deliver(); the rest of a partly sent packet gets
    // what is left of the stall budget first.
    void close();

    // Packets kept at most before deliver() sends them anyway.
    static constexpr std::size_t BATCH_PACKETS = 64;
    static constexpr std::size_t BATCH_BYTES = 164600;

private:
    std::size_t push(std::span<const unsigned char> bytes, std::size_t off);
    bool wait_writable();
    bool finish_tail();
    void send_now(std::span<const unsigned char> packet);

    int fd_ = -1;  // descriptor, or tcp_open's negative code
    std::chrono::steady_clock::duration budget_ = MONITOR_STALL_BUDGET;
    // The unsent rest of a packet the link took only in part. These two
    // buffers are read only up to what was put in them (tail_len_,
    // batch_len_), so they are not cleared when a link is made.
    std::array<unsigned char, MONITOR_MAX_PACKET> tail_;
    std::size_t tail_off_ = 0, tail_len_ = 0;
    // The packets kept for the next deliver(), back to back, and where each ends.
    std::array<unsigned char, BATCH_BYTES> batch_;
    std::array<std::size_t, BATCH_PACKETS> batch_ends_{};
    std::size_t batch_len_ = 0, batch_count_ = 0;
};

} // namespace prog
