// ZAK_send - write one PDU of the caller's kind; in acknowledged mode wait for
// the acknowledgement of a data PDU.
#include "ZAK_all.h"
#include "internal/data_transfer.h"
#include "internal/generation.h"
#include "internal/role_rules.h"
#include "internal/session_log.h"
#include "internal/session_socket.h"

#include <array>

namespace {

std::array<unsigned char, ZAK_PDU_BUF_LEN> ack_buf;

// Gives up the acknowledgement wait: timer stopped, socket closed, line written.
int fail_wait(int rc, const char *text)
{
    ZAK_timer_cntl(2, 0);
    return zak::internal::fail_session(rc, text, rc);
}

// Waits for the data acknowledgement; anything else that arrives meanwhile
// goes through the receive rules, and a reply they queue is dropped.
int await_ack()
{
    using namespace zak::internal;

    for (;;) {
        if (const int w = wait_for_answer(); w < 0)
            return fail_wait(w, "PDU Recv-Wait Error");
        int kind = 0;
        int rn = 0;
        if (const int rc = ZAK_recv_data(&kind, &rn, ack_buf); rc != 0)
            return fail_wait(rc, "PDU Recv Error");
        const int rule = recv_set(kind);
        com.Send_flag = 0;
        if (rule < 0) {
            log_event('E', "Recv-Seq-Cnt Error", ZAK_ERR_SEQ);
            return ZAK_ERR_SEQ;
        }
        if (kind == ZAK_PDU_DATA_ACK)
            return 0;
    }
}

} // namespace

int ZAK_send(int type, int recnum, const unsigned char *data, int len)
{
    using namespace zak::internal;

    if (!caller_may_send(session_role(), type)) {
        log_event('E', "Input Parameter Error", generation.refused_kind_code);
        return generation.refused_kind_code;
    }
    // A data length the PDU buffer cannot hold is refused before anything is written.
    if (!send_length_ok(data, len)) {
        log_event('E', "Input Parameter Error", ZAK_ERR_PARAM);
        return ZAK_ERR_PARAM;
    }
    if (send_check(type) != 0) {
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    if (const int rc = ZAK_send_data(type, recnum, data, len); rc != 0)
        return fail_session(rc, "PDU Send Error", rc);
    if (send_set(type) < 0) {
        log_event('E', "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
        return ZAK_ERR_SEQ;
    }
    if (com.T_mode != static_cast<std::uint32_t>(ZAK_TMODE_ACK) || type != ZAK_PDU_DATA)
        return 0;
    return await_ack();
}
