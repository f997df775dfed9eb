// The process-wide state of the session library and the telemetry layer.
#include "ZAK_all.h"

#include <cstring>

ZAK_COM       com{};
ZAK_HEAD      head{};
std::uint32_t Pdulen = 0;
std::int32_t  glb_openrsp = 0;
char          msgbuf[ZAK_MSGBUF_LEN]{};
int           STR_Log_flg = 0;
int           ROT_Log_flg = 0;
ZAK_TLM       tlm{};

void ZAK_reset_globals()
{
    com = ZAK_COM{};
    head = ZAK_HEAD{};
    Pdulen = 0;
    glb_openrsp = 0;
    std::memset(msgbuf, 0, sizeof msgbuf);
    STR_Log_flg = 0;
    ROT_Log_flg = 0;
    tlm = ZAK_TLM{};
}
