// settings.h - real's program record (program.h): the older dialogue (S-band
// by default, the full packet selector, "** input error" on standard error)
// and session messages (error texts apart, receive failure -2, no errors in
// the run log, "Closing connection"), the run log appended with the request
// summary first, and merge's routing (routing_run.h) with its own settings:
// no duplicate test, every status packet counted, one S-band file for the
// whole run, archive names with the operator's month and day, the
// instrument APIDs not routed, and its own mission-data rule. Built on the
// older library generation.
#pragma once

#include "dialogue/dialogue.h"
#include "run/program.h"
#include "dialogue/program_info.h"
#include "run/receive_loop.h"
#include "real_md_rule.h"
#include "routing/router.h"
#include "routing/routing_run.h"

namespace real {

inline constexpr prog::Program<prog::RoutingRun> program{
    .dialogue = prog::dialogue_older,
    .session = prog::session_older,
    .run_log = prog::RunLogKeeping::appended_with_summary,
    .filing =
        {
            .seq_count_in_lines = false,
            .duplicate_test = false,
            .previous_sts_start = -1,
            .instrument_apids = false,
            .count_every_status = true,
            .sband_rollover = false,
            .operator_names = true,
            .md_rule = real::md_rule,
            .md_packet_counter = false,
        },
    .generation = prog::Generation::older,
    .help =
        {
            .what = "The lean merge on the older library generation: fetches a telemetry pass\n"
                    "from the tovane server over a ZAKN session and files status and\n"
                    "housekeeping packets in one S-band file, mission data in X-band files and\n"
                    "memory dumps in dump files. Keeps a run log.\n",
            .environment = "  ZAKN_LOG         run log directory: <dir>YYYYMMDD_hhmm.log (appended)\n"
                           "  SBAND_ARCHIVE    directory of the S-band archive files\n"
                           "  XBAND_ARCHIVE    directory of the X-band archive files\n"
                           "  DUMP_ARCHIVE     directory of the memory-dump files\n",
            .files = "  archive files    <dir>YYYYMMDD_hhmmssffff, month and day from the\n"
                     "                   operator's start time\n"
                     "  monitor          status, housekeeping and dump packets go to the status\n"
                     "                   monitor on localhost port 10006 when it is there\n",
        },
};

} // namespace real
