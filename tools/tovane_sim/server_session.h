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

// Serves the accepted connection `fd` to its end and closes it.
void serve_client(int fd, const Options &opt, Source &src, Trails &trails);

} // namespace sim
