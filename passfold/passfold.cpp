// passfold.cpp - main of passfold: fetches a telemetry pass like merge, lists
// every record in the pass listing table, and files, logs and forwards only
// the status and housekeeping packets that pass the acceptance rules; memory
// dumps go to dump files. Mission data is listed, not filed.
#include <csignal>
#include <cstdio>
#include <string>

#include "archive_file.h"
#include "dialogue.h"
#include "listing_row.h"
#include "monitor_link.h"
#include "process_start.h"
#include "request_options.h"
#include "pass_acceptance.h"
#include "pass_records.h"
#include "receive_loop.h"
#include "run_end.h"
#include "run_log.h"
#include "run_outputs.h"

namespace {

prog::Ending run(const std::optional<prog::Request> &given)
{
    prog::RunOutputs out;  // everything the run writes to; settled before each wait
    prog::start_up(prog::dialogue_current, out);
    prog::Request req;
    if (const auto status = prog::take_request(prog::dialogue_current, out, given, req))
        return {*status};
    std::fputs(prog::request_summary(req).c_str(), stderr);

    // The run log is recreated by each run and does not hold the summary.
    prog::RunLog &log = out.log = prog::RunLog::open(req.start_tim, "w");

    if (prog::open_telemetry(req, prog::session_current, out) != 0)
        return {prog::EXIT_OPEN_FAILED};

    std::printf("\n\nStarting at %s,  ending at %s\n", req.start_tim.c_str(), req.end_tim.c_str());
    prog::ArchiveSet &archives = out.open_archives(&log);
    passfold::Filing filing{log, out.monitor, archives, prog::time_window(req.start_tim, req.end_tim)};
    const prog::TimeWindow &w = filing.window;
    log.printf("\n\nStart %s\nEnd %s\nend_hour %u\nend_minute %u\nstart_seconds %u\n",
               req.start_tim.c_str(), req.end_tim.c_str(), static_cast<unsigned>(w.end_hour),
               static_cast<unsigned>(w.end_minute), static_cast<unsigned>(w.start_seconds));
    log.flush();

    prog::Listing listing;
    const prog::LoopEnd how = prog::receive_until_close(
        out, [&](int pdu_kind) { listing.delivery(pdu_kind); },
        [&](const rec::Record &r, int index) {
            passfold::handle_record(filing, r, index, req.cpn_type, listing.fetch());
        });
    return prog::end_run(how, prog::session_current, out);
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process();  // before anything is opened, the request file included
    const prog::Invocation call = prog::read_command_line(argc, argv, ZAK_PROGRAM_NAME, prog::dialogue_current);
    if (call.exit)
        return *call.exit;
    const prog::Ending end = run(call.request);
    if (end.signal != 0) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.status;
}
