// monitor_link.cpp - connect, send and close of the status-monitor feed.
//
// How a monitor that stops reading is handled. The socket is non-blocking.
// A packet is handed to the socket with one write call; when the socket
// takes it whole (the normal case) that is all. When the socket has no room,
// the link waits for room, but all such waits of the run draw on one stall
// budget (MONITOR_STALL_BUDGET, about a second): the receive loop is never
// held up longer than that in all. Once the budget is spent, a packet the
// socket cannot take at once is lost for the monitor, like a packet whose
// write failed, and archiving goes on. A monitor that reads again later gets
// the packets from then on.
//
// The monitor finds packet boundaries from the CCSDS headers, so a packet is
// never cut short: when the socket took only the first part of a packet and
// the budget runs out before the rest goes, the rest is kept and sent ahead
// of anything else as soon as the socket takes it; packets that come while
// it waits are lost for the monitor, whole.
//
// Gathering: send() only keeps the packet; deliver(), which the run's
// settle calls before each wait (run_outputs.h), hands all the kept
// packets to the socket in one call. When the socket takes them all, that
// is all; when it takes a part, the packets it took whole are sent, the one
// it cut continues as above (waits within the budget, a kept rest), and the
// packets after it go one by one exactly as they would have gone without
// gathering. Once the budget is spent (a monitor that does not keep up),
// packets are sent one by one as they are routed, as without gathering. A
// monitor that has gone away loses them all.
#include "output/monitor_link.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZAK_all.h"

namespace prog {

namespace {

using Clock = std::chrono::steady_clock;

// One write call without waiting: the bytes the socket took (0 when it has
// no room now), or -1 when the write failed outright (the monitor is gone).
ssize_t write_once(int fd, std::span<const unsigned char> bytes)
{
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

} // namespace

MonitorLink::~MonitorLink()
{
    close();
}

MonitorLink::MonitorLink(MonitorLink &&o) noexcept
    : fd_(o.fd_), budget_(o.budget_), tail_(o.tail_), tail_off_(o.tail_off_), tail_len_(o.tail_len_),
      batch_(o.batch_), batch_ends_(o.batch_ends_), batch_len_(o.batch_len_), batch_count_(o.batch_count_)
{
    o.fd_ = -1;
    o.tail_off_ = o.tail_len_ = 0;
    o.batch_len_ = o.batch_count_ = 0;
}

MonitorLink &MonitorLink::operator=(MonitorLink &&o) noexcept
{
    if (this != &o) {
        close();
        fd_ = o.fd_;
        budget_ = o.budget_;
        tail_ = o.tail_;
        tail_off_ = o.tail_off_;
        tail_len_ = o.tail_len_;
        batch_ = o.batch_;
        batch_ends_ = o.batch_ends_;
        batch_len_ = o.batch_len_;
        batch_count_ = o.batch_count_;
        o.fd_ = -1;
        o.tail_off_ = o.tail_len_ = 0;
        o.batch_len_ = o.batch_count_ = 0;
    }
    return *this;
}

void MonitorLink::open()
{
    close();
    budget_ = MONITOR_STALL_BUDGET;
    // A peer that has gone away (the monitor, or the server under the
    // library's sends) must show as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    fd_ = tcp_open("localhost", nullptr, MONITOR_PORT);
    if (fd_ < 0) {
        std::fprintf(stderr, "Gaugeview connect error (%d)\n", fd_);
        return;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    std::fputs("Connected OK\n", stdout);
}

void MonitorLink::open(int fd)
{
    close();
    budget_ = MONITOR_STALL_BUDGET;
    fd_ = fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

MonitorLink MonitorLink::connect()
{
    MonitorLink link;
    link.open();
    return link;
}

MonitorLink MonitorLink::adopt(int fd)
{
    MonitorLink link;
    link.open(fd);
    return link;
}

// Waits for room on the link, at most for what is left of the budget.
bool MonitorLink::wait_writable()
{
    if (budget_ <= Clock::duration::zero())
        return false;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(budget_).count();
    pollfd p{fd_, POLLOUT, 0};
    const auto start = Clock::now();
    const int n = ::poll(&p, 1, static_cast<int>(ms));
    budget_ -= Clock::now() - start;
    return n != 0;  // room, an error the next write reports, or a signal
}

// Writes bytes from off on, waiting for room within the budget. Returns
// the offset reached: bytes.size() when all went, beyond it when a write
// failed outright.
std::size_t MonitorLink::push(std::span<const unsigned char> bytes, std::size_t off)
{
    while (off < bytes.size()) {
        const ssize_t n = write_once(fd_, bytes.subspan(off));
        if (n < 0)
            return bytes.size() + 1;
        if (n > 0)
            off += static_cast<std::size_t>(n);
        else if (!wait_writable())
            break;
    }
    return off;
}

// Sends the kept rest of a packet; true when none is left (sent, or given
// up because the monitor is gone).
bool MonitorLink::finish_tail()
{
    const auto rest = std::span<const unsigned char>(tail_).first(tail_len_);
    const std::size_t off = push(rest, tail_off_);
    if (off < tail_len_) {
        tail_off_ = off;
        return false;
    }
    tail_off_ = tail_len_ = 0;
    return true;
}

void MonitorLink::send(std::span<const unsigned char> packet)
{
    if (fd_ < 0 || packet.empty() || packet.size() > tail_.size())
        return;
    // Once the stall budget is spent, a monitor that does not keep up gets
    // each packet as it is routed, as before: one that finds no room is
    // dropped whole, and the packets spread over the delivery's handling
    // give the monitor time to read between them.
    if (budget_ <= Clock::duration::zero()) {
        deliver();
        send_now(packet);
        return;
    }
    if (batch_count_ == batch_ends_.size() || packet.size() > batch_.size() - batch_len_)
        deliver();
    std::copy(packet.begin(), packet.end(), batch_.begin() + static_cast<std::ptrdiff_t>(batch_len_));
    batch_len_ += packet.size();
    batch_ends_[batch_count_++] = batch_len_;
}

void MonitorLink::deliver()
{
    const auto kept = std::span<const unsigned char>(batch_).first(batch_len_);
    const auto ends = std::span<const std::size_t>(batch_ends_).first(batch_count_);
    batch_len_ = batch_count_ = 0;
    if (fd_ >= 0 && kept.empty() && tail_len_ > 0)
        finish_tail();  // the rest of a cut packet gets a try at every wait
    if (fd_ < 0 || kept.empty())
        return;
    std::size_t took = 0;
    // With the stall budget spent (while the kept packets waited), they go
    // one by one: a packet the socket has no room for is dropped whole
    // instead of being cut where a send of them all ends.
    if (tail_len_ == 0 && budget_ > Clock::duration::zero()) {
        const ssize_t n = write_once(fd_, kept);
        if (n < 0)
            return;  // the monitor is gone: every packet lost, as each write would fail
        took = static_cast<std::size_t>(n);
    }
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        const auto packet = kept.subspan(start, end - start);
        if (end <= took) {
            // went whole
        } else if (start < took) {
            // cut by the socket: the rest goes as the rest of a packet sent alone
            const std::size_t off = push(packet, took - start);
            if (off < packet.size()) {
                const auto rest = packet.subspan(off);
                std::copy(rest.begin(), rest.end(), tail_.begin());
                tail_off_ = 0;
                tail_len_ = rest.size();
            }
        } else {
            send_now(packet);
        }
        start = end;
    }
}

void MonitorLink::send_now(std::span<const unsigned char> packet)
{
    if (tail_len_ > 0 && !finish_tail())
        return;  // the previous packet is still going: this one is lost for the monitor
    const std::size_t off = push(packet, 0);
    if (off == 0 || off >= packet.size())
        return;  // sent whole, not at all, or the monitor is gone
    const auto rest = packet.subspan(off);
    std::copy(rest.begin(), rest.end(), tail_.begin());
    tail_off_ = 0;
    tail_len_ = rest.size();
}

void MonitorLink::close()
{
    deliver();
    if (fd_ >= 0) {
        if (tail_len_ > 0) {
            budget_ = std::max<std::chrono::steady_clock::duration>(budget_, MONITOR_CLOSE_GRACE);
            finish_tail();
        }
        ::close(fd_);
    }
    fd_ = -1;
    tail_off_ = tail_len_ = 0;
}

} // namespace prog
