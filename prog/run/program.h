// program.h - what makes a program of the family the program it is, in one
// record: its dialogue, its session messages and end of run, how it keeps
// its run log, what it does with each record (its filing), the library
// generation it is built on and its own help texts. The one run that every
// program runs over its record, and the one main, are in run.h.
//
// The build links the generation the record names: zak_program(...
// GENERATION current|older) tells the program which one it linked, and the
// one main refuses to compile when the two differ (run.h).
#pragma once

#include <concepts>

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "output/monitor_link.h"
#include "dialogue/program_info.h"
#include "run/receive_loop.h"
#include "run/run_end.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace prog {

// What a program does with the records of its run. Made from the program's
// filing settings once the telemetry session is open, it is told of each
// delivery (after its receive lines) and given each data record (index 0 to
// 15 in its delivery); end_date() is the time the run log's "Last packet"
// line gives at the end, or nullptr for a program that writes none.
template <class F>
concept ProgramFiling = requires(F filing, const F &kept, const typename F::Settings &settings, const Request &req,
                          RunLog &log, ArchiveSet &archives, MonitorLink &monitor, const rec::Record &r) {
    F(settings, req, log, archives, monitor);
    { F::archive_kinds } -> std::convertible_to<ArchiveKinds>;  // the kinds of archive file it files into
    filing.delivery(0);
    filing.record(r, 0);
    { kept.end_date() } -> std::same_as<const EndDate *>;
};

// One program: everything the run and main read, by name.
template <ProgramFiling F>
struct Program {
    DialogueSettings dialogue;
    SessionSettings session;
    RunLogKeeping run_log;
    typename F::Settings filing;
    Generation generation;
    ProgramHelp help;
};

// Whether a filing names its archive files with the month and day of the
// operator's start time: the routing filing's choice (operator_names); the
// filings without that choice name them by the record's own day.
template <class Settings>
constexpr bool names_by_operator_day(const Settings &filing)
{
    if constexpr (requires { bool{filing.operator_names}; })
        return filing.operator_names;
    else
        return false;
}

// What the command line reads of a program (request_options.h); `name` is
// the deliverable's name (ZAK_PROGRAM_NAME, set by the build).
template <ProgramFiling F>
constexpr ProgramInfo program_info(std::string_view name, const Program<F> &program)
{
    return {name,
            program.generation,
            program.help,
            program.dialogue,
            program.run_log,
            F::archive_kinds,
            program.session.recv_error_status,
            names_by_operator_day(program.filing)};
}

} // namespace prog
