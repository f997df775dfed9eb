// ZAK_tlm_recv - the telemetry receive of the older library generation: the
// same steps and results as the current one, without any log line. After a
// type-1 open (tlm.mode 1) no data request is sent.
#include "ZAK_all.h"
#include "internal/tlm_session.h"

int ZAK_tlm_recv(int *pdu_kind, std::span<unsigned char> buf, int *len)
{
    return zak_tlm::tlm_recv<false>(pdu_kind, buf, len);
}
