// ZAK_tlm_recv_ahead - the telemetry receive of a caller that files a
// delivery while the server prepares the next one. The wire carries what
// ZAK_tlm_recv's loop gives it, PDU for PDU; only the data request that
// follows a data PDU leaves earlier: before the call returns the delivery
// rather than at the start of the next call.
//
// tlm.ahead holds the state between calls: 1 while a data request is on its
// way unanswered (the next call sends none and only waits), 0 when none is,
// negative when the request sent ahead failed: the next call returns that
// failure, as ZAK_tlm_recv would have returned it from its own send.
#include "ZAK_all.h"
#include "internal/session_log.h"
#include "internal/tlm_receive.h"

// 0 a PDU, 1 nothing arrived, 2 the server asks to close, negative a failure.
int ZAK_tlm_recv_ahead(int *pdu_kind, std::span<unsigned char> buf, int *len, int ask)
{
    using namespace zak::internal;

    if (pdu_kind == nullptr || len == nullptr) {
        log_event('E', "Input Parameter Error");
        return ZAK_ERR_PARAM;
    }
    if (tlm.ahead < 0) {
        const int failed = tlm.ahead;
        tlm.ahead = 0;
        return send_failed(failed);
    }
    const bool asking = ask == ZAK_TLM_ASK_AHEAD && tlm.mode == 2;
    if (asking && tlm.ahead == 0) {
        if (const int rc = send_data_request(); rc != 0)
            return send_failed(rc);
        tlm.ahead = 1;
    }

    const int rc = wait_for_pdu(pdu_kind, buf, len);
    if (rc < 0)
        return rc;  // a request on its way stays so: its answer may still come
    if (rc == 1) {
        // An asking caller repeats the request after an empty wait, as
        // ZAK_tlm_recv's callers do; one that only waits keeps waiting.
        if (asking)
            tlm.ahead = 0;
        return 1;
    }
    tlm.ahead = 0;
    if (rc == 0 && asking && *pdu_kind == ZAK_PDU_DATA) {
        // The request the next call would have begun with. Its failure is
        // that call's: the delivery in hand is returned whole first.
        const int sent = send_data_request();
        tlm.ahead = sent == 0 ? 1 : sent;
    }
    return rc;
}
