// session_peer.h - a scripted ZAKN peer for the session tests: raw PDUs over
// real loopback TCP connections, every read bounded by a time-out.
#pragma once

#include "ZAK_all.h"
#include "internal/pdu_header.h"
#include "peer_io.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace peer {

using peerio::Bytes;
using peerio::Pdu;
using peerio::PduHeader;
using peerio::TIMEOUT_MS;

// A descriptor closed at scope end.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept
    {
        reset(std::exchange(o.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct Listener {
    Fd fd;
    std::uint16_t port = 0;

    Listener()
    {
        fd.reset(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd.get(), 4) != 0)
            ADD_FAILURE() << "listener: " << std::strerror(errno);
        socklen_t len = sizeof a;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }

    // The next connection, or an invalid Fd after the time-out.
    Fd accept(int timeout_ms = TIMEOUT_MS) const
    {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1)
            return Fd{};
        return Fd{::accept(fd.get(), nullptr, nullptr)};
    }
};

inline int loopback_addr() { return static_cast<int>(htonl(INADDR_LOOPBACK)); }

// Both ends of a loopback TCP connection: {library side, peer side}.
inline std::pair<Fd, Fd> tcp_pair()
{
    Listener l;
    Fd c{::socket(AF_INET, SOCK_STREAM, 0)};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.port);
    if (::connect(c.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        ADD_FAILURE() << "connect: " << std::strerror(errno);
    return {std::move(c), l.accept()};
}

using peerio::read_bytes;
using peerio::read_pdu;
using peerio::sees_eof;

// True when nothing is waiting to be read within `ms`.
inline bool quiet(int fd, int ms = 300) { return peerio::quiet(fd, ms); }

// The wire bytes of a PDU; pdu_len is filled in unless given.
inline Bytes pdu(PduHeader h, const Bytes &data = {}, bool keep_len = false)
{
    return peerio::pdu_bytes(h, data, keep_len);
}

inline PduHeader hdr(int kind, std::uint32_t send_seq = 0, std::uint16_t rec_num = 0, std::uint8_t session = 0)
{
    PduHeader h;
    h.pdu_kind = static_cast<std::uint8_t>(kind);
    h.send_seq_cnt = send_seq;
    h.rec_num = rec_num;
    h.session_id = session;
    return h;
}

inline void write_bytes(int fd, const Bytes &b)
{
    ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
}

inline const unsigned char ID1[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
inline const unsigned char ID2[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// The control block of an open client session on `lib`, as an accepted open
// leaves it (used where the open itself is not under test). The
// library owns the descriptor from here on.
inline void open_client_session(Fd lib, int t_mode, std::uint32_t session = 7)
{
    const int fd = lib.release();
    ZAK_reset_globals();
    std::copy_n(ID1, 6, com.Moto_id);
    std::copy_n(ID2, 6, com.Saki_id);
    com.Sock_id = static_cast<std::uint32_t>(fd);
    com.Actflag = ZAK_ROLE_CLIENT;
    com.status = ZAK_ST_OPEN;
    com.Data_sts = ZAK_DS_IDLE;
    com.T_mode = static_cast<std::uint32_t>(t_mode);
    com.Data_type = 2;
    com.Session_id = session;
    com.Tm0_val = 10;
    com.Tm1_val = 10;
}

// Is `fd` still an open descriptor of this process?
inline bool fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

inline std::string last_message() { return std::string(msgbuf); }

} // namespace peer
