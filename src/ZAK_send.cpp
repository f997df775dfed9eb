// ZAK_send - write one PDU of the caller's kind; in acknowledged mode wait for
// the acknowledgement of a data PDU.
#include "ZAK_all.h"
#include "internal/generation.h"
#include "internal/role_rules.h"
#include "internal/session_log.h"
#include "internal/session_socket.h"

#include <array>

namespace {

// Data, one header and a spare byte fill the PDU buffer.
inline constexpr int MAX_SEND_DATA = static_cast<int>(ZAK_PDU_BUF_LEN - ZAK_HEAD_LEN - 1);

std::array<unsigned char, ZAK_PDU_BUF_LEN> ack_buf;

// Close requests and resets go through ZAK_close_client.
bool caller_may_send(std::uint32_t role, int type)
{
    switch (role) {
    case ZAK_ROLE_CLIENT:
        return type != ZAK_PDU_OPEN_RSP && type != ZAK_PDU_CLOSE_REQ && type != ZAK_PDU_CLOSE_RSP &&
               type != ZAK_PDU_CONN_CLOSE && type != ZAK_PDU_RESET;
    case ZAK_ROLE_SERVER:
        return type != ZAK_PDU_OPEN_REQ && type != ZAK_PDU_CLOSE_REQ && type != ZAK_PDU_RESET;
    default:
        return true;
    }
}

// Gives up the acknowledgement wait: timer stopped, socket closed, line written.
int fail_wait(int rc, const char *text)
{
    ZAK_timer_cntl(2, 0);
    zak::internal::close_session_socket();
    zak::internal::log_event('E', text, rc);
    return rc;
}

} // namespace

int ZAK_send(int type, int recnum, const unsigned char *data, int len)
{
    using namespace zak::internal;

    if (!caller_may_send(session_role(), type)) {
        log_event('E', "Input Parameter Error", kRefusedKindCode);
        return kRefusedKindCode;
    }
    // A data length the PDU buffer cannot hold is refused before anything is written.
    if (len < 0 || len > MAX_SEND_DATA || (len > 0 && data == nullptr)) {
        log_event('E', "Input Parameter Error", ZAK_ERR_PARAM);
        return ZAK_ERR_PARAM;
    }
    if (send_check(type) != 0) {
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    if (const int rc = ZAK_send_data(type, recnum, data, len); rc != 0) {
        close_session_socket();
        log_event('E', "PDU Send Error", rc);
        return rc;
    }
    if (send_set(type) < 0) {
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    if (com.T_mode != static_cast<std::uint32_t>(ZAK_TMODE_ACK) || type != ZAK_PDU_DATA)
        return 0;

    for (;;) {
        if (const int w = zak::internal::wait_for_answer(); w < 0)
            return fail_wait(w, "PDU Recv-Wait Error");
        int kind = 0;
        int rn = 0;
        if (const int rc = ZAK_recv_data(&kind, &rn, ack_buf); rc != 0)
            return fail_wait(rc, "PDU Recv Error");
        if (recv_set(kind) < 0) {
            com.Send_flag = 0;
            log_event('E', "Recv-Seq-Cnt Error", ZAK_ERR_SEQ);
            return ZAK_ERR_SEQ;
        }
        com.Send_flag = 0; // a reply queued for anything but the acknowledgement is dropped
        if (kind == ZAK_PDU_DATA_ACK)
            return 0;
    }
}
