// passfold.cpp - main of passfold: fetches a telemetry pass like merge, lists
// every record in the pass listing table, and files, logs and forwards only
// the status and housekeeping packets that pass the acceptance rules; memory
// dumps go to dump files. Mission data is listed, not filed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZAK_all.h"
#include "dialogue.h"
#include "gathered_output.h"
#include "listing_row.h"
#include "monitor_link.h"
#include "pass_acceptance.h"
#include "pass_records.h"
#include "receive_loop.h"
#include "run_log.h"

int main()
{
    prog::gather_standard_output();
    prog::MonitorLink monitor = prog::start_up(prog::dialogue_current);
    const prog::Request req = prog::run_dialogue(prog::dialogue_current, monitor);
    std::fputs(prog::request_summary(req).c_str(), stderr);

    // The run log is recreated by each run and does not hold the summary.
    prog::RunLog log = prog::RunLog::open(req.start_tim, "w");

    prog::open_telemetry(req, prog::session_current, log);

    std::printf("\n\nStarting at %s,  ending at %s\n", req.start_tim.c_str(), req.end_tim.c_str());
    passfold::Filing filing{log, monitor, prog::time_window(req.start_tim, req.end_tim)};
    const prog::TimeWindow &w = filing.window;
    log.printf("\n\nStart %s\nEnd %s\nend_hour %u\nend_minute %u\nstart_seconds %u\n",
               req.start_tim.c_str(), req.end_tim.c_str(), static_cast<unsigned>(w.end_hour),
               static_cast<unsigned>(w.end_minute), static_cast<unsigned>(w.start_seconds));
    log.flush();

    prog::Listing listing;
    prog::receive_until_close(
        prog::session_current, log, [&](int pdu_kind) { listing.delivery(pdu_kind); },
        [&](const rec::Record &r, int index) {
            passfold::handle_record(filing, r, index, req.cpn_type, listing.fetch());
        });
    prog::finish_listing_run(monitor);
}
