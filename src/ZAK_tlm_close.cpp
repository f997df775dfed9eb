// ZAK_tlm_close - the orderly close of the telemetry session.
#include "ZAK_all.h"

#include <cstdio>

int ZAK_tlm_close()
{
    // Cause 0 and no text: the close request carries the one byte 0x00, or
    // 0x32 when the server had asked to close.
    const int rc = ZAK_close_client(0, 0, "");
    if (rc != 0) {
        std::snprintf(msgbuf, sizeof msgbuf, "%s %d", "Teleme-session-close( NG )", rc);
        ZAK_put_log("ZAKN", 'E', msgbuf);
        return rc;
    }
    std::snprintf(msgbuf, sizeof msgbuf, "%s", "Teleme-session-close( OK )");
    ZAK_put_log("ZAKN", 'I', msgbuf);
    return 0;
}
