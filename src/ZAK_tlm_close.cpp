// ZAK_tlm_close - the orderly close of the telemetry session: cause 0 and no
// text, so the close request carries the one byte 0x00, or 0x32 when the
// server had asked to close. Logged where the generation has an event log.
#include "ZAK_all.h"
#include "internal/session_log.h"

int ZAK_tlm_close()
{
    using zak::internal::log_event;

    const int rc = ZAK_close_client(0, 0, "");
    if (rc != 0) {
        log_event('E', "Teleme-session-close( NG )", rc);
        return rc;
    }
    log_event('I', "Teleme-session-close( OK )");
    return 0;
}
