// merge.cpp - main of merge and its editions: fetches a telemetry pass from
// the tovane server, files status and housekeeping packets (S-band files),
// mission data (X-band files) and memory dumps (dump files), forwards the
// status packets to the status monitor and keeps a run log.
#include <csignal>
#include <cstdio>

#include "archive_file.h"
#include "dialogue.h"
#include "edition.h"
#include "monitor_link.h"
#include "process_start.h"
#include "request_options.h"
#include "receive_loop.h"
#include "router.h"
#include "run_end.h"
#include "run_log.h"
#include "run_outputs.h"

#ifndef MERGE_EDITION
#define MERGE_EDITION principal
#endif

namespace {

constexpr const prog::RouterSettings &edition = merge::editions::MERGE_EDITION;

prog::Ending run(const std::optional<prog::Request> &given)
{
    prog::RunOutputs out;  // everything the run writes to; settled before each wait
    prog::start_up(prog::dialogue_current, out);
    prog::Request req;
    if (const auto status = prog::take_request(prog::dialogue_current, out, given, req))
        return {*status};

    const std::string summary = prog::request_summary(req);
    std::fputs(summary.c_str(), stderr);
    prog::RunLog &log = out.log = prog::RunLog::open(req.start_tim, "a");
    log.printf("%s", summary.c_str());
    log.flush();

    if (prog::open_telemetry(req, prog::session_current, out) != 0)
        return {prog::EXIT_OPEN_FAILED};

    prog::ArchiveSet &archives = out.open_archives(&log);
    prog::Router router(edition, req.cpn_type, req.start_tim, archives, log, out.monitor);
    const prog::LoopEnd how = prog::receive_until_close(
        out, [](int) {}, [&](const rec::Record &r, int index) { router.handle(r, index); });
    return prog::end_run(how, prog::session_current, out, &router.end_date());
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
