// role_rules.h - the rule set of the session's role: client or server rules,
// none in the unsequenced role. The older generation has only client rules.
#pragma once

#include "internal/generation.h"

namespace zak::internal {
namespace {

constexpr int NO_RULE = 0; // the unsequenced role applies no rules

inline int send_check(int kind)
{
    switch (session_role()) {
    case ZAK_ROLE_CLIENT:
        return ZAK_send_check_client(kind);
    case ZAK_ROLE_SERVER:
        if constexpr (!kOlderGeneration)
            return ZAK_send_check_server(kind);
        return NO_RULE;
    default:
        return NO_RULE;
    }
}

inline int send_set(int kind)
{
    switch (session_role()) {
    case ZAK_ROLE_CLIENT:
        return ZAK_send_set_client(kind);
    case ZAK_ROLE_SERVER:
        if constexpr (!kOlderGeneration)
            return ZAK_send_set_server(kind);
        return NO_RULE;
    default:
        return NO_RULE;
    }
}

inline int recv_set(int kind)
{
    switch (session_role()) {
    case ZAK_ROLE_CLIENT:
        return ZAK_recv_set_client(kind);
    case ZAK_ROLE_SERVER:
        if constexpr (!kOlderGeneration)
            return ZAK_recv_set_server(kind);
        return NO_RULE;
    default:
        return NO_RULE;
    }
}

} // namespace
} // namespace zak::internal
