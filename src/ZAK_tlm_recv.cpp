// ZAK_tlm_recv - one step of the telemetry receive: the data request while a
// time-range or pass-number request is open (tlm.mode 2; not after the older
// generation's type-1 open), then one short wait for a PDU. Every failure is
// logged where the generation has an event log.
#include "ZAK_all.h"
#include "internal/session_log.h"
#include "internal/tlm_receive.h"

// 0 a PDU, 1 nothing arrived, 2 the server asks to close, negative a failure.
int ZAK_tlm_recv(int *pdu_kind, std::span<unsigned char> buf, int *len)
{
    using namespace zak::internal;

    if (pdu_kind == nullptr || len == nullptr) {
        log_event('E', "Input Parameter Error");
        return ZAK_ERR_PARAM;
    }

    // A caller that loops on "nothing arrived" repeats the request each time.
    if (tlm.mode == 2) {
        if (const int rc = send_data_request(); rc != 0)
            return send_failed(rc);
    }
    return wait_for_pdu(pdu_kind, buf, len);
}
