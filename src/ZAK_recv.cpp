// ZAK_recv - wait one slice for the next PDU, deliver it and send the
// automatic reply the state rules call for.
#include "ZAK_all.h"
#include "internal/generation.h"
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
    if (rc != 0 && rc != ZAK_ERR_OUTOFSEQ) {
        close_session_socket();
        log_event('E', "PDU Recv Error", rc);
        return rc;
    }
    const bool out_of_sequence = rc == ZAK_ERR_OUTOFSEQ;
    *type = kind;
    *recnum = rn;
    const std::size_t field_len = Pdulen - ZAK_HEAD_LEN;
    const auto field = buf.first(field_len);

    if (kind == ZAK_PDU_CLOSE_REQ || kind == ZAK_PDU_CONN_CLOSE)
        com.Free_flag = 1;
    if (com.status == ZAK_ST_OPEN && kind == ZAK_PDU_DATA) {
        // The first data byte is the record kind; 4 marks the last data.
        if (!field.empty() && field[0] == 4)
            com.Data_sts = ZAK_DS_IDLE;
        else
            com.Data_sts = com.T_mode == static_cast<std::uint32_t>(ZAK_TMODE_ACK) ? ZAK_DS_TRANSFERRING
                                                                                  : ZAK_DS_RECEIVING;
    }
    if (recv_set(kind) < 0) {
        log_event('E', "Recv-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    if (kind == ZAK_PDU_RESET)
        close_session_socket();

    if (com.Send_flag == 1) {
        const int reply = static_cast<int>(com.Send_pdu_kind);
        if (send_check(reply) < 0) {
            com.Send_flag = 0;
            log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
            return ZAK_ERR_SEQ;
        }
        const std::size_t n = build_reply(reply, field);
        if (const int wr = ZAK_send_data(reply, 0, reply_buf.data(), static_cast<int>(n)); wr != 0) {
            com.Send_flag = 0;
            close_session_socket();
            log_event('E', "PDU Send Error", wr);
            return wr;
        }
        com.Send_flag = 0;
        if (send_set(reply) < 0) {
            log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
            return ZAK_ERR_SEQ;
        }
    }

    *len = static_cast<int>(field_len);
    if (out_of_sequence)
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
    return 0;
}
