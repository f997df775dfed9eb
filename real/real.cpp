// real.cpp - main of real, the lean variant of merge on the older library
// generation: fetches a telemetry pass from the tovane server, files status
// and housekeeping packets in one S-band file, mission data in X-band files
// and memory dumps in dump files, all named with the operator's month and
// day, forwards status, housekeeping and dump packets to the status monitor
// and keeps a run log.
#include <cstdio>
#include <cstdlib>

#include "ZAK_all.h"
#include "dialogue.h"
#include "gathered_output.h"
#include "monitor_link.h"
#include "receive_loop.h"
#include "record_key.h"
#include "record_lines.h"
#include "routing.h"
#include "run_log.h"

namespace {

// The run log's last-packet line: the time of the last status or spacecraft
// packet, zero when there was none.
void log_last_packet(prog::RunLog &log, const real::Router &router, const char *end)
{
    const auto &e = router.end_date();
    log.printf("Last packet %.2x%.2x/%.2x%.2x-%.2x:%.2x:%.2x:%.2x:%.2x%s", e[0], e[1], e[2], e[3],
               e[4], e[5], e[6], e[7], e[8], end);
}

} // namespace

int main()
{
    prog::gather_standard_output();
    const prog::DialogueSettings &dialogue = prog::dialogue_older;
    const prog::SessionSettings &session = prog::session_older;

    prog::MonitorLink monitor = prog::start_up(dialogue);
    const prog::Request req = prog::run_dialogue(dialogue, monitor);

    const std::string summary = prog::request_summary(req);
    std::fputs(summary.c_str(), stderr);
    prog::RunLog log = prog::RunLog::open(req.start_tim, "a");
    log.printf("%s", summary.c_str());
    log.flush();

    // The older library's own open: one antenna and one band as plain
    // arguments. Its failures are reported on standard error only.
    prog::open_telemetry(req, session, log);

    real::Router router(req.start_tim, log, monitor);
    prog::receive_until_close(session, log, [](int) {}, [&](const rec::Record &r, int index) {
        const prog::Vcwk vcwk = prog::vcwk_of(r, req.cpn_type);
        prog::print_record_header(r, index, req.cpn_type, vcwk);
        router.route(r, vcwk.key());
    });

    prog::announce_close_request();
    log_last_packet(log, router, "\n\n");
    log.flush();
    std::fputs("Closing connection\n", stderr);
    prog::settle_before_wait();
    const int close_rc = ZAK_tlm_close();
    if (close_rc != 0) {
        std::fprintf(stderr, "ZAK_tlm_close() Error [%d]\n", close_rc);
        std::fflush(stderr);
        log.printf("ZAK_tlm_close() Error [%d]\n", close_rc);
        log_last_packet(log, router, "\n");
        log.flush();
        std::exit(prog::EXIT_CLOSE_FAILED);
    }
    monitor.close();
    std::fputs("Exiting\n", stderr);
    std::exit(0);
}
