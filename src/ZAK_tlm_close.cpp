// ZAK_tlm_close - the orderly close of the telemetry session, logged.
#include "ZAK_all.h"
#include "internal/tlm_session.h"

int ZAK_tlm_close()
{
    return zak_tlm::tlm_close<true>();
}
