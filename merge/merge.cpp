// merge.cpp - main of merge and its editions: fetches a telemetry pass from
// the tovane server, files status and housekeeping packets (S-band files),
// mission data (X-band files) and memory dumps (dump files), forwards the
// status packets to the status monitor and keeps a run log.
#include <cstdio>
#include <cstdlib>

#include "ZAK_all.h"
#include "delivery.h"
#include "dialogue.h"
#include "gathered_output.h"
#include "edition.h"
#include "monitor_link.h"
#include "receive_loop.h"
#include "routing.h"
#include "run_log.h"

#ifndef MERGE_EDITION
#define MERGE_EDITION principal
#endif

namespace {

constexpr const merge::Edition &edition = merge::editions::MERGE_EDITION;

void log_last_packet(prog::RunLog &log, const merge::Router &router)
{
    const auto &e = router.end_date();
    log.printf("Last packet %.2x%.2x/%.2x%.2x-%.2x:%.2x:%.2x:%.2x:%.2x\n", e[0], e[1], e[2], e[3],
               e[4], e[5], e[6], e[7], e[8]);
}

} // namespace

int main()
{
    prog::gather_standard_output();
    prog::MonitorLink monitor = prog::start_up(prog::dialogue_current);
    const prog::Request req = prog::run_dialogue(prog::dialogue_current, monitor);

    const std::string summary = prog::request_summary(req);
    std::fputs(summary.c_str(), stderr);
    prog::RunLog log = prog::RunLog::open(req.start_tim, "a");
    log.printf("%s", summary.c_str());
    log.flush();

    prog::open_telemetry(req, prog::session_current, log);

    merge::Router router(edition, log, monitor);
    prog::receive_until_close(
        prog::session_current, log, [](int) {},
        [&](const rec::Record &r, int index) { merge::handle_record(router, r, index, req.cpn_type); });

    prog::announce_close_request();
    log_last_packet(log, router);
    log.flush();
    prog::settle_before_wait();
    const int close_rc = ZAK_tlm_close();
    if (close_rc != 0) {
        std::fprintf(stderr, "ZAK_tlm_close() Error [%d]\n", close_rc);
        std::fflush(stderr);
        log.printf("ZAK_tlm_close() Error [%d]\n", close_rc);
        log_last_packet(log, router);
        log.flush();
        std::exit(prog::EXIT_CLOSE_FAILED);
    }
    monitor.close();
    std::fputs("Exiting\n", stderr);
    std::exit(0);
}
