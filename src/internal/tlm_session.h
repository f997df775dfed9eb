// tlm_session.h - the telemetry receive and close, shared by both library
// generations. They differ only in logging: the current generation writes
// its failures (and the close's outcome) to the event log, the older one has
// no event log at all. With Log false no call of the event log is compiled.
#pragma once

#include "ZAK_all.h"

#include <cstdio>

namespace zak_tlm {

template <bool Log>
void log_line(char level, const char *text)
{
    if constexpr (Log) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s", text);
        ZAK_put_log("ZAKN", level, msgbuf);
    }
}

template <bool Log>
void log_line(char level, const char *text, int number)
{
    if constexpr (Log) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s %d", text, number);
        ZAK_put_log("ZAKN", level, msgbuf);
    }
}

// One step of the receive: the data request while a time-range or
// pass-number request is open (tlm.mode 2), then one short wait for a PDU.
// 0 a PDU, 1 nothing arrived, 2 the server asks to close, negative a failure.
template <bool Log>
int tlm_recv(int *pdu_kind, std::span<unsigned char> buf, int *len)
{
    if (pdu_kind == nullptr || len == nullptr) {
        log_line<Log>('E', "Input Parameter Error");
        return ZAK_ERR_PARAM;
    }

    // A caller that loops on "nothing arrived" repeats the request each time.
    if (tlm.mode == 2) {
        const unsigned char records =
            static_cast<unsigned char>(static_cast<unsigned>(tlm.max_records) & 0xFFu);
        const int rc = ZAK_send(ZAK_PDU_DATA_REQ, 0, &records, 1);
        if (rc != 0) {
            log_line<Log>('E', "PDU Send Error", rc);
            return rc;
        }
    }

    int recnum = 0;
    const int rc = ZAK_recv(pdu_kind, &recnum, buf, len);
    if (rc < 0) {
        if (rc == ZAK_ERR_TIMEOUT)
            log_line<Log>('E', "Time-Out Error");
        else
            log_line<Log>('E', "PDU Recv Error", rc);
        return rc;
    }
    if (rc == 1)
        return 1;
    // The server may ask to close at any time; the caller then closes.
    return *pdu_kind == ZAK_PDU_CONN_CLOSE ? 2 : 0;
}

// The orderly close: cause 0 and no text, so the close request carries the
// one byte 0x00, or 0x32 when the server had asked to close.
template <bool Log>
int tlm_close()
{
    const int rc = ZAK_close_client(0, 0, "");
    if (rc != 0) {
        log_line<Log>('E', "Teleme-session-close( NG )", rc);
        return rc;
    }
    log_line<Log>('I', "Teleme-session-close( OK )");
    return 0;
}

} // namespace zak_tlm
