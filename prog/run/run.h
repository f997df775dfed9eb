// run.h - the one run of every program that receives telemetry, and the one
// main. A program is its record (program.h); its own source holds main and
// hands the record to run_program:
//
//   int main(int argc, char **argv)
//   {
//       return prog::run_program<merge::editions::hk>(argc, argv, ZAK_PROGRAM_NAME);
//   }
//
// The run, step by step: its outputs made (standard output gathered); start-up with the
// monitor link; the request (command line or dialogue); the request summary
// and the run log; the telemetry open; the program's filing; receive until
// the server's close, a failed receive or an interruption; the end of the
// run. main then ends the process with the run's status or by its signal.
#pragma once

#include <optional>
#include <string_view>

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "output/monitor_link.h"
#include "process_start.h"
#include "run/program.h"
#include "run/receive_loop.h"
#include "dialogue/request_options.h"
#include "run/run_end.h"
#include "output/run_log.h"
#include "run/run_outputs.h"
#include "record/tlm_record.h"

namespace prog {

// The request summary on standard error, then the run log as the program
// keeps it: opened for appending with the summary as its first lines,
// recreated without it, or none (a log that is not open).
RunLog open_run_log(RunLogKeeping keeping, const Request &req);

// The session of a run whose request is known: the telemetry open, the
// program's filing, receive until the server's close, a failed receive or
// an interruption, and the end of the run.
template <ProgramFiling F>
Ending run_session(const Program<F> &program, const Request &req, RunOutputs &out)
{
    if (open_telemetry(req, program.session, out) != 0)
        return {EXIT_OPEN_FAILED};

    RunLog &log = out.log;
    ArchiveSet &archives = out.open_archives(program.run_log == RunLogKeeping::none ? nullptr : &log);
    F filing(program.filing, req, log, archives, out.monitor);
    const LoopEnd how = receive_until_close(
        out, [&](int pdu_kind) { filing.delivery(pdu_kind); },
        [&](const rec::Record &r, int index) { filing.record(r, index); });
    return end_run(how, program.session, out, filing.end_date());
}

// One run of the program, from the start-up to the end of the run. The
// run's outputs (standard output and error, the monitor link, the run log,
// the archive files, the progress) are one object that this run owns and
// hands down; whoever is about to wait settles it first. They end, written
// out, when the run returns. `name` is the deliverable's name, as the
// progress reports it.
template <ProgramFiling F>
Ending run(const Program<F> &program, const std::optional<Request> &given, std::string_view name = {})
{
    RunOutputs out;
    start_up(program.dialogue, out.monitor);
    Request req;
    if (const auto status = take_request(program.dialogue, out.monitor, [&out] { out.settle(); }, given, req))
        return {*status};

    keep_earlier_files(req.earlier != EarlierRuns::replaced);
    out.log = open_run_log(program.run_log, req);
    out.progress.begin(name, req, out.log.is_open() ? out.log.name() : std::string());
    const Ending ending = run_session(program, req, out);
    out.progress.end(ending.status, ending.signal);
    return ending;
}

// What main returns: the run's status; or, when a signal interrupted the
// run, the process ends itself by that signal so that its parent sees it.
int end_process(const Ending &end);

// The one main: the process prepared, the command line read (help, version,
// a refusal, or the request it gives), the run, the end. `name` is the
// deliverable's name (ZAK_PROGRAM_NAME, set by the build). The build tells
// a program the generation it links (ZAK_PROGRAM_GENERATION, current or
// older); the program's record must name the same.
template <const auto &program>
int run_program(int argc, const char *const *argv, std::string_view name)
{
#ifdef ZAK_PROGRAM_GENERATION
    static_assert(program.generation == Generation::ZAK_PROGRAM_GENERATION,
                  "the program's record names another library generation than the build links");
#else
    static_assert(sizeof(program) == 0, "a program's build names the library generation it links "
                                        "(zak_program(... GENERATION current|older))");
#endif
    prepare_process();  // before anything is opened, the request file included
    const Invocation call = read_command_line(argc, argv, program_info(name, program));
    if (call.exit)
        return *call.exit;
    return end_process(run(program, call.request, name));
}

} // namespace prog
