// ZAK_open_client - connect to the server, send the open request with the
// caller's control data and wait for the open response.
#include "ZAK_all.h"
#include "internal/bounded_connect.h"
#include "internal/clock.h"
#include "internal/generation.h"
#include "internal/session_log.h"
#include "internal/session_socket.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

struct SocketOption {
    int level;
    int name;
    int value;
    const char *log_tail; // after "%s %d"
};

constexpr std::array<SocketOption, 4> SOCKET_OPTIONS{{
    {SOL_SOCKET, SO_KEEPALIVE, 1, ""},
    {SOL_SOCKET, SO_RCVBUF, 64000, " 2"},
    {SOL_SOCKET, SO_SNDBUF, 64000, " 3"},
    {IPPROTO_TCP, TCP_NODELAY, 1, " 4"},
}};

// The server is given this long after the connection before the request.
constexpr unsigned OPEN_PAUSE_SECONDS = 2;

std::array<unsigned char, ZAK_OPENRSP_BUF_LEN> rsp_buf;

// The control block of a new client session, closed and without a socket.
void start_control_block(const unsigned char *send_id1, const unsigned char *send_id2, int data_type,
                         int t_mode)
{
    using zak::internal::timer_length_from_env;

    com = ZAK_COM{};
    com.Sock_id = ZAK_NO_SOCKET;
    std::copy_n(send_id1, 6, com.Moto_id);
    std::copy_n(send_id2, 6, com.Saki_id);
    com.T_mode = static_cast<std::uint32_t>(t_mode);
    com.Data_type = static_cast<std::uint32_t>(data_type);
    com.Actflag = ZAK_ROLE_CLIENT;
    com.status = ZAK_ST_CLOSED;
    com.Data_sts = ZAK_DS_IDLE;
    com.Tm0_val = timer_length_from_env("TIME0");
    com.Tm1_val = timer_length_from_env("TIME1");
}

// The session socket: a TCP socket with the session's options, connected to
// the server. 0, or the negated system error number (line written, socket
// closed).
int connect_to_server(int port, int ip_addr)
{
    using namespace zak::internal;

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        const int err = errno;
        return fail_session(-err, "Socket Create Error", err);
    }
    com.Sock_id = static_cast<std::uint32_t>(fd);

    for (const SocketOption &o : SOCKET_OPTIONS) {
        if (::setsockopt(fd, o.level, o.name, &o.value, sizeof o.value) != 0) {
            const int err = errno;
            return fail_session(-err, "Set Socket Option Error", err, o.log_tail);
        }
    }

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = static_cast<in_addr_t>(ip_addr);
    // The connection gets the response timer's length (TIME0): an unreachable
    // server fails the open then, like any other connect failure.
    if (const int err = connect_within(fd, addr, static_cast<int>(com.Tm0_val)); err != 0) {
        fail_session(-err, "Connect Error", err);
        if (generation.stderr_messages) {
            std::fprintf(stderr, "ZAK_open_client() connect() Error = [%d]\n", -err);
            std::fflush(stderr);
        }
        return -err;
    }
    return 0;
}

// Writes the open request, which starts the response timer.
int send_open_request(const unsigned char *cntl_data, int data_len)
{
    using zak::internal::fail_session;

    if (const int rc = ZAK_send_data(ZAK_PDU_OPEN_REQ, 0, cntl_data, data_len); rc != 0)
        return fail_session(rc, "PDU Send Error", rc);
    if (ZAK_send_set_client(ZAK_PDU_OPEN_REQ) != 0)
        return fail_session(ZAK_ERR_SEQ, "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
    return 0;
}

// Waits for the open response: 0 accepted (the session number taken), the
// server's refusal code (socket closed), or a failure. Anything else that
// arrives first is dropped unanswered.
int await_open_response()
{
    using namespace zak::internal;

    for (;;) {
        if (const int w = wait_for_answer(); w < 0)
            return fail_session(w, "PDU Recv-Wait Error", w);

        int kind = 0;
        int recnum = 0;
        rsp_buf.fill(0);
        errno = 0;
        if (const int rc = ZAK_recv_data(&kind, &recnum, rsp_buf); rc != 0) {
            const int err = errno; // this line carries the system error number
            ZAK_timer_cntl(2, 0);
            return fail_session(rc, "PDU Recv Error", err);
        }
        // The result byte, read as a signed byte (an empty data field reads 0).
        if (kind == ZAK_PDU_OPEN_RSP)
            glb_openrsp = static_cast<signed char>(rsp_buf[0]);
        ZAK_recv_set_client(kind);
        if (kind == ZAK_PDU_OPEN_RSP)
            break;
    }

    if (glb_openrsp != 0) {
        close_session_socket();
        log_event('I', "Received Open Responce PDU( NG ) And Reject Open Session");
        return glb_openrsp;
    }
    com.Session_id = head.Session_id;
    log_event('I', "Received Open Responce PDU( OK ) And Open Session");
    return 0;
}

} // namespace

int ZAK_open_client(int port, int ip_addr, const unsigned char *send_id1,
                    const unsigned char *send_id2, int data_type, int t_mode,
                    const unsigned char *cntl_data, int data_len)
{
    using namespace zak::internal;

    if (generation.checks_t_mode && t_mode != ZAK_TMODE_ACK && t_mode != ZAK_TMODE_UNACK)
        return ZAK_ERR_PARAM;

    start_control_block(send_id1, send_id2, data_type, t_mode);
    if (const int rc = connect_to_server(port, ip_addr); rc != 0)
        return rc;
    pause_seconds(OPEN_PAUSE_SECONDS);
    if (const int rc = send_open_request(cntl_data, data_len); rc != 0)
        return rc;
    return await_open_response();
}
