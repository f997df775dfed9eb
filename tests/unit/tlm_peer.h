// tlm_peer.h - a scripted telemetry server for the telemetry-layer tests: it
// listens on a loopback port, accepts one connection and runs a script over
// raw PDUs in a thread of its own, every read bounded by a time-out. The
// definition file that points the telemetry open at it comes with it.
#pragma once

#include "ZAK_all.h"
#include "internal/pdu_header.h"
#include "peer_io.h"
#include "process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tlmpeer {

using peerio::Bytes;
using peerio::Pdu;
using peerio::PduHeader;

inline constexpr int kTimeoutMs = peerio::TIMEOUT_MS;
inline constexpr std::uint8_t kSession = 7;

// The identifiers of the definition file, as text and as the bytes they give.
inline const char *const kId1Text = "0a1b2c3d4e5f";
inline const char *const kId2Text = "0F0E0D0C0B0A";
inline const std::array<unsigned char, 6> kId1{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
inline const std::array<unsigned char, 6> kId2{0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A};

// The peer's end of the connection.
class Conn {
public:
    explicit Conn(int fd) : fd_(fd) {}
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    ~Conn() { close(); }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The next whole PDU, or nullopt on end of stream or time-out.
    std::optional<Pdu> read_pdu(int timeout_ms = kTimeoutMs) { return peerio::read_pdu(fd_, timeout_ms); }

    // Writes one PDU of `kind` with `data`.
    void send(int kind, const Bytes &data = {}, std::uint32_t send_seq = 0, std::uint16_t rec_num = 0)
    {
        PduHeader h;
        h.pdu_kind = static_cast<std::uint8_t>(kind);
        h.send_seq_cnt = send_seq;
        h.rec_num = rec_num;
        h.data_kind = 2;
        h.session_id = kSession;
        h.t_mode = ZAK_TMODE_UNACK;
        const Bytes wire = peerio::pdu_bytes(h, data);
        const ssize_t n = ::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
        EXPECT_EQ(n, static_cast<ssize_t>(wire.size())) << "peer send: " << std::strerror(errno);
    }

    // True when nothing arrives within `ms`.
    bool quiet(int ms = 700) { return peerio::quiet(fd_, ms); }

    // True when the client closes the connection within the time-out.
    bool sees_eof(int timeout_ms = kTimeoutMs) { return peerio::sees_eof(fd_, timeout_ms); }

    // Reads the open request and answers it with an open response carrying
    // `result`. Returns the open request.
    std::optional<Pdu> answer_open(signed char result = 0)
    {
        auto req = read_pdu();
        if (req)
            send(ZAK_PDU_OPEN_RSP, {static_cast<unsigned char>(result)});
        return req;
    }

    // Reads the close request and answers it with a close response. Returns
    // the close request's data, or nullopt when none came.
    std::optional<Bytes> answer_close()
    {
        auto req = read_pdu();
        if (!req || req->h.pdu_kind != ZAK_PDU_CLOSE_REQ)
            return std::nullopt;
        send(ZAK_PDU_CLOSE_RSP);
        return req->data;
    }

private:
    int fd_;
};

// Listens on 127.0.0.1, accepts one connection (within the time-out) and runs
// `script` on it in a thread; the destructor waits for the script.
class Peer {
public:
    explicit Peer(std::function<void(Conn &)> script)
    {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(listen_fd_, 1) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            ADD_FAILURE() << "peer listen: " << std::strerror(errno);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd pf{listen_fd_, POLLIN, 0};
            if (::poll(&pf, 1, kTimeoutMs) != 1)
                return;
            Conn c(::accept(listen_fd_, nullptr, nullptr));
            script(c);
        });
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer()
    {
        join();
        ::close(listen_fd_);
    }

    int port() const { return port_; }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A definition file with lines for request types 1, 2 and 3 that all point at
// `port` on 127.0.0.1; TLMPATH names it while the object lives.
class EnvFile {
public:
    explicit EnvFile(int port)
    {
        std::string text = "# test server\n";
        for (const char *type : {"1", "2", "3"})
            text += std::string(type) + " " + std::to_string(port) + " " + kId1Text + " " + kId2Text +
                    " 127.0.0.1\n";
        zt::write_file(dir_.file("tlmenv"), text);
        setenv("TLMPATH", dir_.file("tlmenv").c_str(), 1);
    }
    ~EnvFile() { unsetenv("TLMPATH"); }

private:
    zt::TempDir dir_;
};

// Byte strings written the way the layouts are described: runs of bytes and
// runs of zeros.
class Wire {
public:
    Wire &operator()(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            v_.push_back(static_cast<unsigned char>(b));
        return *this;
    }
    Wire &zeros(std::size_t n)
    {
        v_.insert(v_.end(), n, 0);
        return *this;
    }
    Bytes bytes() const { return v_; }

private:
    Bytes v_;
};

} // namespace tlmpeer
