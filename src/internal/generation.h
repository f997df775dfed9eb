// generation.h - the library generation being built, as one settings record.
//
// The same session and telemetry-layer sources build both generations; the
// older one is compiled with ZAK_OLDER_GENERATION=1 and differs from the
// current one only in the fields below, which the operations read by name.
// Everything here has internal linkage, so the two builds never share a
// definition that differs between them.
#pragma once

#include "ZAK_all.h"

#ifndef ZAK_OLDER_GENERATION
#define ZAK_OLDER_GENERATION 0
#endif

namespace zak::internal {

struct Generation {
    // The operations read the role in Actflag (client, server, unsequenced);
    // false: they always act as a client and the server rules are not part of
    // the library.
    bool reads_role;
    // Code for a PDU kind the sending role may not send.
    int refused_kind_code;
    // Protocol events go to the system log through ZAK_put_log.
    bool event_log;
    // The two messages on standard error: a failed connect in the open, a
    // failed write of a PDU.
    bool stderr_messages;
    // The open refuses a transfer mode other than 1 and 3.
    bool checks_t_mode;
    // The close knows close by reset and the local close; false: every close
    // is the orderly one.
    bool close_types;
};

inline constexpr Generation CURRENT_GENERATION{
    .reads_role = true,
    .refused_kind_code = ZAK_ERR_PARAM,
    .event_log = true,
    .stderr_messages = true,
    .checks_t_mode = true,
    .close_types = true,
};

inline constexpr Generation OLDER_GENERATION{
    .reads_role = false,
    .refused_kind_code = ZAK_ERR_ENVFILE,
    .event_log = false,
    .stderr_messages = false,
    .checks_t_mode = false,
    .close_types = false,
};

namespace {

// The generation this source file is compiled for.
constexpr Generation generation = ZAK_OLDER_GENERATION != 0 ? OLDER_GENERATION : CURRENT_GENERATION;

// The role the operations act in.
inline std::uint32_t session_role()
{
    return generation.reads_role ? com.Actflag : ZAK_ROLE_CLIENT;
}

} // namespace
} // namespace zak::internal
