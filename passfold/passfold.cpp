// passfold.cpp - passfold: fetches a telemetry pass like merge, lists every
// record in the pass listing table, and files, logs and forwards only the
// status and housekeeping packets that pass the acceptance rules; memory
// dumps go to dump files. Mission data is listed, not filed. Built on the
// current library generation.
#include "dialogue.h"
#include "listing_run.h"
#include "pass_records.h"
#include "program.h"
#include "program_info.h"
#include "receive_loop.h"
#include "run.h"

namespace {

// The current dialogue and session messages, the run log recreated by each
// run without the request summary, the pass listing with passfold's rows.
constexpr prog::Program<prog::ListingRun<passfold::PassRows>> program{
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

} // namespace

int main(int argc, char **argv)
{
    return prog::run_program<program>(argc, argv, ZAK_PROGRAM_NAME);
}
