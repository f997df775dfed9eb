// ZAK_close_client - end the session: in order (close request and response),
// by reset, or locally. The socket is closed on every return.
#include "ZAK_all.h"
#include "internal/generation.h"
#include "internal/pdu_header.h"
#include "internal/session_log.h"
#include "internal/session_socket.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

enum : int { CLOSE_ORDERLY = 0, CLOSE_RESET = 1, CLOSE_LOCAL = 2 };

// Cause byte plus text: the close request's data is built here.
std::array<unsigned char, ZAK_PDU_BUF_LEN> req_buf;
std::array<unsigned char, ZAK_PDU_BUF_LEN> rsp_buf;

int close_orderly(unsigned char cause, const char *text)
{
    using namespace zak::internal;

    if (ZAK_send_check_client(ZAK_PDU_CLOSE_REQ) != 0)
        return fail_session(ZAK_ERR_SEQ, "Send-Seq-Cnt Error", ZAK_ERR_SEQ);

    // After the peer asked to close, the request carries the single cause 0x32.
    std::size_t len = 1;
    if (com.Free_flag == 1) {
        req_buf[0] = 0x32;
    } else {
        req_buf[0] = cause;
        const std::size_t room = req_buf.size() - ZAK_HEAD_LEN - 2; // what one PDU carries
        const std::size_t tlen = text != nullptr ? std::min(std::strlen(text), room) : 0;
        std::copy_n(text, tlen, req_buf.begin() + 1);
        len += tlen;
    }
    if (const int rc = ZAK_send_data(ZAK_PDU_CLOSE_REQ, 0, req_buf.data(), static_cast<int>(len)); rc != 0)
        return fail_session(rc, "PDU Send Error", rc);
    if (ZAK_send_set_client(ZAK_PDU_CLOSE_REQ) != 0)
        return fail_session(ZAK_ERR_SEQ, "Send-Seq-Cnt Error", ZAK_ERR_SEQ);

    for (;;) {
        if (const int w = wait_for_answer(); w < 0)
            return fail_session(w, "PDU Recv-Wait Error", w);
        int kind = 0;
        int recnum = 0;
        if (const int rc = ZAK_recv_data(&kind, &recnum, rsp_buf); rc != 0) {
            ZAK_timer_cntl(2, 0);
            return fail_session(rc, "PDU Recv Error", rc);
        }
        ZAK_recv_set_client(kind); // a reply it queues is not sent while closing
        if (kind == ZAK_PDU_CLOSE_RSP) {
            close_session_socket();
            log_event('I', "Received Close Responce PDU( OK ) And Close Session");
            return 0;
        }
    }
}

int close_by_reset()
{
    using namespace zak::internal;

    const unsigned char data = cause_byte();
    if (const int rc = ZAK_send_data(ZAK_PDU_RESET, 0, &data, 1); rc != 0)
        return fail_session(rc, "PDU Send Error", rc);
    if (ZAK_send_set_client(ZAK_PDU_RESET) != 0)
        return fail_session(ZAK_ERR_SEQ, "Send-Seq-Cnt Error", ZAK_ERR_SEQ);
    close_session_socket();
    log_event('I', "Close Session By Reset");
    return 0;
}

} // namespace

// close_type 0 orderly (cause and text form the close request), 1 by reset,
// 2 local only. A generation without these close types always closes in order.
int ZAK_close_client(int close_type, unsigned char cause, const char *text)
{
    using namespace zak::internal;

    if (!generation.close_types)
        return close_orderly(cause, text);

    switch (close_type) {
    case CLOSE_ORDERLY:
        return close_orderly(cause, text);
    case CLOSE_RESET:
        return close_by_reset();
    case CLOSE_LOCAL:
        close_session_socket();
        log_event('I', "Received Close Responce PDU( OK ) And Close Session");
        return 0;
    default:
        close_session_socket();
        log_event('E', "Input Parameter Error");
        return ZAK_ERR_PARAM;
    }
}
