// server_session.h - one client of the simulator, from the accepted
// connection to its close, on the session library's server role.
#pragma once

#include "options.h"
#include "pdu_log.h"
#include "source.h"

namespace sim {

struct Trails {
    TextFile log;   // --log
    TextFile list;  // --packet-list
};

// Serves the accepted connection `fd` to its end and closes it. `client`
// counts the clients from 1: --drop-after, --drop-mid, --record-overrun-at,
// --bad-packet-length-every and --silent-after spoil the first client's
// session only, so a later client of the same pass (a refill of
// what the cut lost) is served its whole time range.
void serve_client(int fd, const Options &opt, Source &src, Trails &trails, long client = 1);

} // namespace sim
