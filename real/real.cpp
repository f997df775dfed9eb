// real.cpp - main of real, the lean variant of merge on the older library
// generation: fetches a telemetry pass from the tovane server, files status
// and housekeeping packets in one S-band file, mission data in X-band files
// and memory dumps in dump files, all named with the operator's month and
// day, forwards status, housekeeping and dump packets to the status monitor
// and keeps a run log.
#include <csignal>
#include <cstdio>

#include "archive_file.h"
#include "dialogue.h"
#include "monitor_link.h"
#include "process_start.h"
#include "request_options.h"
#include "receive_loop.h"
#include "router.h"
#include "run_end.h"
#include "run_log.h"
#include "run_outputs.h"
#include "settings.h"

namespace {

prog::Ending run(const std::optional<prog::Request> &given)
{
    prog::RunOutputs out;  // everything the run writes to; settled before each wait
    const prog::DialogueSettings &dialogue = prog::dialogue_older;
    const prog::SessionSettings &session = prog::session_older;

    prog::start_up(dialogue, out);
    prog::Request req;
    if (const auto status = prog::take_request(dialogue, out, given, req))
        return {*status};

    const std::string summary = prog::request_summary(req);
    std::fputs(summary.c_str(), stderr);
    prog::RunLog &log = out.log = prog::RunLog::open(req.start_tim, "a");
    log.printf("%s", summary.c_str());
    log.flush();

    // The older library's own open: one antenna and one band as plain
    // arguments. Its failures are reported on standard error only.
    if (prog::open_telemetry(req, session, out) != 0)
        return {prog::EXIT_OPEN_FAILED};

    prog::ArchiveSet &archives = out.open_archives(&log);
    prog::Router router(real::routing, req.cpn_type, req.start_tim, archives, log, out.monitor);
    const prog::LoopEnd how = prog::receive_until_close(
        out, [](int) {}, [&](const rec::Record &r, int index) { router.handle(r, index); });
    return prog::end_run(how, session, out, &router.end_date());
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process();  // before anything is opened, the request file included
    const prog::Invocation call = prog::read_command_line(argc, argv, ZAK_PROGRAM_NAME, prog::dialogue_older);
    if (call.exit)
        return *call.exit;
    const prog::Ending end = run(call.request);
    if (end.signal != 0) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.status;
}
