// pass_records.h - what passfold does with each data record of a delivery:
// the trace lines, the listing row, the acceptance decision, the row tail,
// and the filing of an accepted packet.
#pragma once

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "output/monitor_link.h"
#include "pass_acceptance.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace passfold {

// The run's filing: one S-band file for the whole run and dump files by the
// dump rules (of the run's archive set), the run log and the monitor link.
struct Filing {
    prog::RunLog &log;
    prog::MonitorLink &monitor;
    prog::ArchiveSet &archives;
    TimeWindow window;
    SeqMemory seq_memory{};
};

// One data record of a delivery (index 0 to 15), listed with the fetch
// count of its delivery, classified and, when accepted, filed.
void handle_record(Filing &f, const prog::rec::Record &r, int index, int cpn_type, unsigned long fetch);

// passfold's rows in the pass listing run (listing_run.h). Made once the
// telemetry session is open: "Starting at <start>,  ending at <end>" on
// standard output and the time window in the run log, then each record as
// handle_record above.
class PassRows {
public:
    struct Settings {};  // passfold has one edition
    // The accepted status and housekeeping packets, one file for the run,
    // and the memory dumps; mission data is listed only.
    static constexpr prog::ArchiveKinds archive_kinds{.sband = true, .dump = true};

    PassRows(const Settings &settings, const prog::Request &req, prog::RunLog &log, prog::ArchiveSet &archives,
             prog::MonitorLink &monitor);
    void record(const prog::rec::Record &r, int index, int cpn_type, unsigned long fetch)
    {
        handle_record(filing_, r, index, cpn_type, fetch);
    }

private:
    Filing filing_;
};

} // namespace passfold
