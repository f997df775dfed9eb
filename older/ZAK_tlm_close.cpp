// ZAK_tlm_close - the orderly close of the older library generation, without
// any log line.
#include "ZAK_all.h"
#include "internal/tlm_session.h"

int ZAK_tlm_close()
{
    return zak_tlm::tlm_close<false>();
}
