// ZAK_tlm_recv - one step of the telemetry receive: the data request (for a
// time-range or pass-number request), then one short wait for a PDU; every
// failure is logged.
#include "ZAK_all.h"
#include "internal/tlm_session.h"

int ZAK_tlm_recv(int *pdu_kind, std::span<unsigned char> buf, int *len)
{
    return zak_tlm::tlm_recv<true>(pdu_kind, buf, len);
}
