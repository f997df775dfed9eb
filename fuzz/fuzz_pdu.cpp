// fuzz_pdu - the session reading whatever a peer sends.
//
// Input: two set-up bytes, then the bytes the peer sends. The bytes are
// written into one end of a socketpair whose writing side is then shut down;
// the library reads PDUs from the other end, as its session socket, until it
// reports the end of the stream or a failure.
//
// First set-up byte:
//   bits 0-2  operation: 0 ZAK_recv (state rules and automatic replies),
//             1 ZAK_recv_data alone, 2 ZAK_tlm_recv as the programs loop on
//             it, then ZAK_tlm_close after the server's close request,
//             3 ZAK_close_client (the wait for the close response),
//             4 ZAK_send of a data PDU (the wait for its acknowledgement in
//             acknowledged mode); 5 to 7 as 0
//   bit 3     client or server role
//   bit 4     unacknowledged or acknowledged mode
//   bits 5-7  session state: 1 closed .. 5 closing; 0, 6 and 7 give open
// Second set-up byte:
//   bits 0-1  receive buffer: 164600 bytes (the programs'), 65600 (close and
//             acknowledgement waits), 256 (open response), 16
//   bit 2     the peer has already asked to close (Free_flag)
// Each buffer is allocated at exactly its size, so a write past its end is
// caught.
//
// The event-log lines are composed as usual but handed to stand-ins for
// openlog and syslog defined here, which drop them: the fuzzer would
// otherwise send a line per input to the machine's system log.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "ZAK_all.h"
#include "fuzz_support.h"

extern "C" void openlog(const char *, int, int) {}
extern "C" void syslog(int, const char *, ...) {}

namespace {

constexpr std::array<std::size_t, 4> buffer_sizes{164600, ZAK_PDU_BUF_LEN, ZAK_OPENRSP_BUF_LEN, 16};

// The receive buffers, made once: each is a heap block of exactly its size.
std::vector<unsigned char> &buffer(unsigned which)
{
    static std::array<std::vector<unsigned char>, 4> buffers;
    std::vector<unsigned char> &b = buffers[which];
    if (b.empty())
        b.resize(buffer_sizes[which]);
    return b;
}

// Whatever the library wrote back to the peer is read and dropped, so its
// replies never fill the socket.
void drain(int fd)
{
    std::array<unsigned char, 4096> sink{};
    while (::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
    }
}

// Writes as much of bytes as the socket takes without blocking.
void feed(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

enum Operation : unsigned { RECV = 0, RECV_DATA = 1, TLM_RECV = 2, CLOSE = 3, SEND = 4 };

// Reads with the chosen operation until the library reports the end of the
// stream or a failure. Every PDU takes at least its 32-byte header, so the
// stream ends within max_reads reads; the bound only guards the harness.
void run(unsigned op, std::span<unsigned char> buf, int peer, std::size_t max_reads)
{
    if (op == CLOSE) {
        ZAK_close_client(0, 0, "");
        return;
    }
    if (op == SEND) {
        const std::array<unsigned char, 12> record{2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        ZAK_send(ZAK_PDU_DATA, 1, record.data(), static_cast<int>(record.size()));
        return;
    }
    for (std::size_t i = 0; i < max_reads; ++i) {
        int type = -1;
        int recnum = -1;
        int len = -1;
        int rc = 0;
        if (op == TLM_RECV) {
            rc = ZAK_tlm_recv(&type, buf, &len);
            drain(peer);
            if (rc == 2)
                ZAK_tlm_close();
            if (rc != 0)
                return;
        } else {
            rc = op == RECV_DATA ? ZAK_recv_data(&type, &recnum, buf) : ZAK_recv(&type, &recnum, buf, &len);
            drain(peer);
            if (rc == 1 || (rc < 0 && rc != ZAK_ERR_OUTOFSEQ))
                return;
        }
        if (com.Sock_id == ZAK_NO_SOCKET)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Reader in(std::span<const std::uint8_t>(data, size));
    const unsigned setup = in.byte();
    const unsigned setup2 = in.byte();
    const unsigned op = (setup & 7u) <= SEND ? setup & 7u : RECV;
    const std::uint32_t role = (setup & 8u) == 0 ? ZAK_ROLE_CLIENT : ZAK_ROLE_SERVER;
    const int t_mode = (setup & 16u) == 0 ? ZAK_TMODE_UNACK : ZAK_TMODE_ACK;
    std::uint32_t state = setup >> 5;
    if (state < ZAK_ST_CLOSED || state > ZAK_ST_CLOSING)
        state = ZAK_ST_OPEN;
    std::vector<unsigned char> &buf = buffer(setup2 & 3u);

    const int fd_before = fuzz::lowest_free_fd();
    std::array<int, 2> sv{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv.data()) != 0)
        return 0;
    const int peer = sv[1];
    feed(peer, in.rest());
    ::shutdown(peer, SHUT_WR);

    ZAK_reset_globals();
    com.Sock_id = static_cast<std::uint32_t>(sv[0]);
    com.Actflag = role;
    com.status = state;
    com.T_mode = static_cast<std::uint32_t>(t_mode);
    com.Data_type = 2;
    com.Session_id = 1;
    com.Tm0_val = 120;
    com.Tm1_val = 120;
    com.Free_flag = (setup2 & 4u) != 0 ? 1 : 0;
    tlm.mode = 2;
    tlm.max_records = 16;

    run(op, buf, peer, size / ZAK_HEAD_LEN + 2);

    // A socket the library still holds must be open: it never closes a
    // descriptor without forgetting it.
    if (com.Sock_id != ZAK_NO_SOCKET) {
        fuzz::check(::fcntl(static_cast<int>(com.Sock_id), F_GETFD) != -1);
        ::close(static_cast<int>(com.Sock_id));
    }
    ::close(peer);
    ZAK_reset_globals();
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    return 0;
}
