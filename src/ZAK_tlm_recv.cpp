// ZAK_tlm_recv - one step of the telemetry receive: the data request (for a
// time-range or pass-number request), then one short wait for a PDU.
#include "ZAK_all.h"

#include <cstdio>

int ZAK_tlm_recv(int *pdu_kind, std::span<unsigned char> buf, int *len)
{
    if (pdu_kind == nullptr || len == nullptr) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s", "Input Parameter Error");
        ZAK_put_log("ZAKN", 'E', msgbuf);
        return ZAK_ERR_PARAM;
    }

    // A caller that loops on "nothing arrived" repeats the request each time.
    if (tlm.mode == 2) {
        const unsigned char records =
            static_cast<unsigned char>(static_cast<unsigned>(tlm.max_records) & 0xFFu);
        const int rc = ZAK_send(ZAK_PDU_DATA_REQ, 0, &records, 1);
        if (rc != 0) {
            std::snprintf(msgbuf, sizeof msgbuf, "%s %d", "PDU Send Error", rc);
            ZAK_put_log("ZAKN", 'E', msgbuf);
            return rc;
        }
    }

    int recnum = 0;
    const int rc = ZAK_recv(pdu_kind, &recnum, buf, len);
    if (rc < 0) {
        if (rc == ZAK_ERR_TIMEOUT)
            std::snprintf(msgbuf, sizeof msgbuf, "%s", "Time-Out Error");
        else
            std::snprintf(msgbuf, sizeof msgbuf, "%s %d", "PDU Recv Error", rc);
        ZAK_put_log("ZAKN", 'E', msgbuf);
        return rc;
    }
    if (rc == 1)
        return 1;
    // The server may ask to close at any time; the caller then closes.
    return *pdu_kind == ZAK_PDU_CONN_CLOSE ? 2 : 0;
}
