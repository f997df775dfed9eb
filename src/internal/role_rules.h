// role_rules.h - the state rules of the session's role: the client or the
// server rule set, none in the unsequenced role. A generation that does not
// read the role has the client rules only.
#pragma once

#include "internal/assert.h"
#include "internal/generation.h"

namespace zak::internal {
namespace {

enum class RuleStep { send_check, send_set, recv_set };

// Applies `step` of the role's rule set to `kind`; 0 in the unsequenced role,
// which applies no rules. Actflag holds one of the three roles: the open and
// the accept set it.
inline int role_rule(RuleStep step, int kind)
{
    const std::uint32_t role = session_role();
    if (role == ZAK_ROLE_UNSEQUENCED)
        return 0;
    if constexpr (generation.reads_role) {
        if (role == ZAK_ROLE_SERVER) {
            switch (step) {
            case RuleStep::send_check: return ZAK_send_check_server(kind);
            case RuleStep::send_set: return ZAK_send_set_server(kind);
            case RuleStep::recv_set: return ZAK_recv_set_server(kind);
            }
        }
    }
    ZAK_ASSERT(role == ZAK_ROLE_CLIENT);
    switch (step) {
    case RuleStep::send_check: return ZAK_send_check_client(kind);
    case RuleStep::send_set: return ZAK_send_set_client(kind);
    case RuleStep::recv_set: return ZAK_recv_set_client(kind);
    }
    ZAK_NOT_REACHED("a rule step without its case");
}

inline int send_check(int kind) { return role_rule(RuleStep::send_check, kind); }
inline int send_set(int kind) { return role_rule(RuleStep::send_set, kind); }
inline int recv_set(int kind) { return role_rule(RuleStep::recv_set, kind); }

} // namespace
} // namespace zak::internal
