// ZAK_tlm_recv - one step of the telemetry receive: the data request while a
// time-range or pass-number request is open (tlm.mode 2; not after the older
// generation's type-1 open), then one short wait for a PDU. Every failure is
// logged where the generation has an event log.
#include "ZAK_all.h"
#include "internal/session_log.h"

// 0 a PDU, 1 nothing arrived, 2 the server asks to close, negative a failure.
int ZAK_tlm_recv(int *pdu_kind, std::span<unsigned char> buf, int *len)
{
    using zak::internal::log_event;

    if (pdu_kind == nullptr || len == nullptr) {
        log_event('E', "Input Parameter Error");
        return ZAK_ERR_PARAM;
    }

    // A caller that loops on "nothing arrived" repeats the request each time.
    if (tlm.mode == 2) {
        const unsigned char records =
            static_cast<unsigned char>(static_cast<unsigned>(tlm.max_records) & 0xFFu);
        const int rc = ZAK_send(ZAK_PDU_DATA_REQ, 0, &records, 1);
        if (rc != 0) {
            log_event('E', "PDU Send Error", rc);
            return rc;
        }
    }

    int recnum = 0;
    const int rc = ZAK_recv(pdu_kind, &recnum, buf, len);
    if (rc < 0) {
        if (rc == ZAK_ERR_TIMEOUT)
            log_event('E', "Time-Out Error");
        else
            log_event('E', "PDU Recv Error", rc);
        return rc;
    }
    if (rc == 1)
        return 1;
    // The server may ask to close at any time; the caller then closes.
    return *pdu_kind == ZAK_PDU_CONN_CLOSE ? 2 : 0;
}
