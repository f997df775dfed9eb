// tlm_receive.h - the two halves of a telemetry receive that both receive
// calls share: the data request, and the outcome of one wait for a PDU.
#pragma once

#include "ZAK_all.h"
#include "internal/session_log.h"

namespace zak::internal {
namespace {

// The data request for tlm.max_records records (its low byte). 0, or the
// send's failure, which the caller logs (send_failed) when it reports it.
inline int send_data_request()
{
    const unsigned char records = static_cast<unsigned char>(static_cast<unsigned>(tlm.max_records) & 0xFFu);
    return ZAK_send(ZAK_PDU_DATA_REQ, 0, &records, 1);
}

// Reports a failed data request: logged, returned.
inline int send_failed(int rc)
{
    log_event('E', "PDU Send Error", rc);
    return rc;
}

// One wait for a PDU: 0 a PDU, 1 nothing arrived, 2 the server asks to close
// (it may at any time; the caller then closes), or the failure, logged.
inline int wait_for_pdu(int *pdu_kind, std::span<unsigned char> buf, int *len)
{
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
    return *pdu_kind == ZAK_PDU_CONN_CLOSE ? 2 : 0;
}

} // namespace
} // namespace zak::internal
