// pass_program.h - passfold's program record (program.h): the current
// dialogue and session messages, the run log recreated by each run without
// the request summary, the pass listing with passfold's rows
// (pass_records.h). Built on the current library generation.
#pragma once

#include "dialogue/dialogue.h"
#include "listing/listing_run.h"
#include "pass_records.h"
#include "run/program.h"
#include "dialogue/program_info.h"
#include "run/receive_loop.h"

namespace passfold {

inline constexpr prog::Program<prog::ListingRun<PassRows>> program{
    .dialogue = prog::dialogue_current,
    .session = prog::session_current,
    .run_log = prog::RunLogKeeping::recreated_without_summary,
    .filing = {},
    .generation = prog::Generation::current,
    .help =
        {
            .what = "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
                    "lists every record in a table on standard output. Files, logs and\n"
                    "forwards the status and housekeeping packets it accepts (virtual-channel\n"
                    "gates, repeats, end minute) and files memory dumps; mission data is\n"
                    "listed only.\n",
            .environment = "  ZAKN_LOG         run log directory: <dir>YYYYMMDD_hhmm.log (recreated)\n"
                           "  SBAND_ARCHIVE    directory of the S-band archive file\n"
                           "  DUMP_ARCHIVE     directory of the memory-dump files\n",
            .files = "  archive files    <dir>YYYYMMDD_hhmmssffff, one S-band file for the run,\n"
                     "                   one dump file per dump\n"
                     "  monitor          accepted status and housekeeping packets go to the\n"
                     "                   status monitor on localhost port 10006 when it is there\n",
        },
};

} // namespace passfold
