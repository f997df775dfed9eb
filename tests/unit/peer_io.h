// peer_io.h - what the scripted peers of the library tests (session_peer.h,
// tlm_peer.h) share: reading whole PDUs off a loopback connection, every read
// bounded by a time-out, and writing a header and data as wire bytes.
#pragma once

#include "ZAK_all.h"
#include "internal/pdu_header.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace peerio {

using Bytes = std::vector<unsigned char>;
using zak::internal::PduHeader;

inline constexpr int TIMEOUT_MS = 10000;

struct Pdu {
    PduHeader h;
    Bytes data;
    Bytes wire; // header and data as read
};

// Reads exactly n bytes; false on end of stream, an error or the time-out.
inline bool read_bytes(int fd, unsigned char *p, std::size_t n, int timeout_ms = TIMEOUT_MS)
{
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, timeout_ms) != 1)
            return false;
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The next whole PDU, or nullopt (end of stream, time-out, a length below 32).
inline std::optional<Pdu> read_pdu(int fd, int timeout_ms = TIMEOUT_MS)
{
    Pdu p;
    p.wire.resize(ZAK_HEAD_LEN);
    if (!read_bytes(fd, p.wire.data(), ZAK_HEAD_LEN, timeout_ms))
        return std::nullopt;
    p.h = zak::internal::decode_header(std::span<const unsigned char, ZAK_HEAD_LEN>(p.wire.data(), ZAK_HEAD_LEN));
    if (p.h.pdu_len < ZAK_HEAD_LEN)
        return std::nullopt;
    p.data.resize(p.h.pdu_len - ZAK_HEAD_LEN);
    if (!read_bytes(fd, p.data.data(), p.data.size(), timeout_ms))
        return std::nullopt;
    p.wire.insert(p.wire.end(), p.data.begin(), p.data.end());
    return p;
}

// True when the other side closed the connection (end of stream) in time.
inline bool sees_eof(int fd, int timeout_ms = TIMEOUT_MS)
{
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, timeout_ms) != 1)
        return false;
    unsigned char b = 0;
    return ::recv(fd, &b, 1, 0) == 0;
}

// True when nothing is waiting to be read within `ms`.
inline bool quiet(int fd, int ms)
{
    pollfd pf{fd, POLLIN, 0};
    return ::poll(&pf, 1, ms) == 0;
}

// The wire bytes of a PDU; pdu_len is filled in unless `keep_len`.
inline Bytes pdu_bytes(PduHeader h, const Bytes &data = {}, bool keep_len = false)
{
    if (!keep_len)
        h.pdu_len = static_cast<std::uint32_t>(ZAK_HEAD_LEN + data.size());
    // Sized once: growing the vector by insert() trips a false array-bounds
    // warning of g++ 12 at -O2.
    Bytes out(ZAK_HEAD_LEN + data.size());
    zak::internal::encode_header(h, std::span<unsigned char, ZAK_HEAD_LEN>(out.data(), ZAK_HEAD_LEN));
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(ZAK_HEAD_LEN));
    return out;
}

} // namespace peerio
