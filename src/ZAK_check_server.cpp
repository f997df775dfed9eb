// ZAK_check_server - the server role's state rules: may it send, after
// sending, after receiving. The tables are in internal/rules.h.
#include "ZAK_all.h"
#include "internal/rules.h"

// 0 allowed; -1 not allowed in this state; -10002 a status inquiry is outstanding.
int ZAK_send_check_server(int kind)
{
    return zak::internal::apply_rule(zak::internal::SERVER_SEND_CHECK, kind);
}

// 0 done; -1 the kind does not fit the state.
int ZAK_send_set_server(int kind)
{
    return zak::internal::apply_rule(zak::internal::SERVER_SEND_SET, kind);
}

// 1 an automatic reply was queued; 0 otherwise.
int ZAK_recv_set_server(int kind)
{
    return zak::internal::apply_rule(zak::internal::SERVER_RECV_SET, kind);
}
