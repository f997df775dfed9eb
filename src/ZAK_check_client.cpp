// ZAK_check_client - the client role's state rules: may it send, after
// sending, after receiving. The tables are in internal/rules.h.
#include "ZAK_all.h"
#include "internal/rules.h"

// 0 allowed; -1 not allowed in this state; -10002 a status inquiry is outstanding.
int ZAK_send_check_client(int kind)
{
    return zak::internal::apply_rule(zak::internal::CLIENT_SEND_CHECK, kind);
}

// 0 done; -1 the kind does not fit the state.
int ZAK_send_set_client(int kind)
{
    return zak::internal::apply_rule(zak::internal::CLIENT_SEND_SET, kind);
}

// 1 an automatic reply was queued; 0 otherwise; -1 the state lies outside 1..5.
int ZAK_recv_set_client(int kind)
{
    return zak::internal::apply_rule(zak::internal::CLIENT_RECV_SET, kind);
}
