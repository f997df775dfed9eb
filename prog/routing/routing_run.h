// routing_run.h - the filing of merge, its editions and real (program.h):
// each data record goes through the router, and the run log's "Last packet"
// line at the end gives the time of the last status or spacecraft packet.
#pragma once

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "output/monitor_link.h"
#include "routing/router.h"
#include "run/run_end.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace prog {

class RoutingRun {
public:
    using Settings = RouterSettings;
    // The router files status and housekeeping packets, mission data and
    // memory dumps.
    static constexpr ArchiveKinds archive_kinds{.sband = true, .xband = true, .dump = true};

    RoutingRun(const RouterSettings &settings, const Request &req, RunLog &log, ArchiveSet &archives,
               MonitorLink &monitor)
        : router_(settings, req.cpn_type, req.start_tim, archives, log, monitor)
    {
    }

    void delivery(int /*pdu_kind*/) {}
    void record(const rec::Record &r, int index) { router_.handle(r, index); }
    const EndDate *end_date() const { return &router_.end_date(); }

private:
    Router router_;
};

} // namespace prog
