// ZAK_recv - wait one slice for the next PDU, deliver it and send the
// automatic reply the state rules call for.
#include "ZAK_all.h"
#include "internal/data_transfer.h"
#include "internal/pdu_header.h"
#include "internal/role_rules.h"
#include "internal/session_log.h"
#include "internal/session_socket.h"

#include <algorithm>
#include <array>

namespace {

// Reply data; a reset copying an offending PDU longer than this is cut short.
std::array<unsigned char, ZAK_RESET_BUF_LEN> reply_buf;

// Builds the data of the queued reply of kind `kind` in reply_buf; returns its length.
std::size_t build_reply(int kind, std::span<const unsigned char> field)
{
    using namespace zak::internal;
    switch (kind) {
    case ZAK_PDU_STS_RPT:
        reply_buf[0] = cause_byte();
        std::fill_n(reply_buf.begin() + 1, 3, 0);
        return 4;
    case ZAK_PDU_RESET: {
        // Cause byte, the header just read, then as much of its data field as fits.
        reply_buf[0] = cause_byte();
        const auto hb = head_bytes();
        std::copy(hb.begin(), hb.end(), reply_buf.begin() + 1);
        const std::size_t room = reply_buf.size() - 1 - ZAK_HEAD_LEN;
        const std::size_t n = std::min(field.size(), room);
        std::copy_n(field.begin(), n, reply_buf.begin() + 1 + ZAK_HEAD_LEN);
        return 1 + ZAK_HEAD_LEN + n;
    }
    case ZAK_PDU_DATA_ACK:
        std::fill_n(reply_buf.begin(), 4, 0);
        return 4;
    case ZAK_PDU_OPEN_RSP:
        // The server application fixes the result through glb_openrsp.
        reply_buf[0] = static_cast<unsigned char>(glb_openrsp);
        return 1;
    default: // close response: no data
        return 0;
    }
}

// What a received PDU of `kind` does to the session: the close wish, the data
// state, the receive rules; a reset ends the session. 0, or -10002 when the
// receive rules refuse.
int take_in(int kind, std::span<const unsigned char> field)
{
    using namespace zak::internal;

    if (kind == ZAK_PDU_CLOSE_REQ || kind == ZAK_PDU_CONN_CLOSE)
        com.Free_flag = 1;
    if (kind == ZAK_PDU_DATA)
        note_data_pdu(field, Direction::received);
    if (recv_set(kind) < 0) {
        log_event('E', "Recv-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    if (kind == ZAK_PDU_RESET)
        close_session_socket();
    return 0;
}

// Sends the reply the receive rules queued, if any, for the PDU whose data
// field is `field`. 0, -10002 when the rules refuse it, or the failed write.
int send_queued_reply(std::span<const unsigned char> field)
{
    using namespace zak::internal;

    if (com.Send_flag != 1)
        return 0;
    const int reply = static_cast<int>(com.Send_pdu_kind);
    if (send_check(reply) < 0) {
        com.Send_flag = 0;
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    const std::size_t n = build_reply(reply, field);
    const int wr = ZAK_send_data(reply, 0, reply_buf.data(), static_cast<int>(n));
    com.Send_flag = 0;
    if (wr != 0)
        return fail_session(wr, "PDU Send Error", wr);
    if (send_set(reply) < 0) {
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    return 0;
}

} // namespace

int ZAK_recv(int *type, int *recnum, std::span<unsigned char> buf, int *len)
{
    using namespace zak::internal;

    const int w = ZAK_recv_wait(1);
    if (w < 0) {
        log_event('E', "PDU Recv-Wait Error", w);
        return w;
    }
    if (w == 0)
        return 1;

    int kind = 0;
    int rn = 0;
    const int rc = ZAK_recv_data(&kind, &rn, buf);
    if (rc != 0 && rc != ZAK_ERR_OUTOFSEQ)
        return fail_session(rc, "PDU Recv Error", rc);
    *type = kind;
    *recnum = rn;
    const std::size_t field_len = Pdulen - ZAK_HEAD_LEN;
    const auto field = buf.first(field_len);

    if (const int in = take_in(kind, field); in != 0)
        return in;
    if (const int out = send_queued_reply(field); out != 0)
        return out;

    *len = static_cast<int>(field_len);
    // An out-of-sequence data PDU is delivered all the same, and logged.
    if (rc == ZAK_ERR_OUTOFSEQ)
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
    return 0;
}
