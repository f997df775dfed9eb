// passfold.cpp - passfold: fetches a telemetry pass like merge, lists every
// record in the pass listing table, and files, logs and forwards only the
// status and housekeeping packets that pass the acceptance rules; memory
// dumps go to dump files. Mission data is listed, not filed. Built on the
// current library generation (CMakeLists.txt).
#include "dialogue.h"
#include "listing_run.h"
#include "pass_records.h"
#include "program.h"
#include "receive_loop.h"
#include "run.h"

namespace {

// The current dialogue and session messages, the run log recreated by each
// run without the request summary, the pass listing with passfold's rows.
constexpr prog::Program<prog::ListingRun<passfold::PassRows>> program{
    prog::dialogue_current, prog::session_current, prog::RunLogKeeping::recreated_without_summary, {}};

} // namespace

int main(int argc, char **argv)
{
    return prog::run_program(argc, argv, ZAK_PROGRAM_NAME, program);
}
