// pass_records.h - what passfold does with each data record of a delivery:
// the trace lines, the listing row, the acceptance decision, the row tail,
// and the filing of an accepted packet.
#pragma once

#include <string>

#include "archive_file.h"
#include "monitor_link.h"
#include "pass_acceptance.h"
#include "prog_env.h"
#include "run_log.h"
#include "tlm_record.h"

namespace passfold {

// The run's filing: one S-band file for the whole run, dump files by the
// dump rules, the run log and the monitor link.
struct Filing {
    prog::RunLog &log;
    prog::MonitorLink &monitor;
    prog::TimeWindow window;
    std::string sband_prefix = prog::env_or_empty("SBAND_ARCHIVE");
    std::string dump_prefix = prog::env_or_empty("DUMP_ARCHIVE");
    prog::ArchiveFile sts_file{};
    prog::ArchiveFile dmp_file{};
    prog::SeqMemory seq_memory{};
};

// One data record of a delivery (index 0 to 15), listed with the fetch
// count of its delivery, classified and, when accepted, filed.
void handle_record(Filing &f, const rec::Record &r, int index, int cpn_type, unsigned long fetch);

} // namespace passfold
