// program.h - what makes a program of the family the program it is, in one
// record: its dialogue, its session messages and end of run, how it keeps
// its run log, and what it does with each record (its filing). The one run
// that every program runs over its record, and the one main, are in run.h.
//
// The library generation a program is linked with is not in the record: the
// build names it once per program (zak_program(... GENERATION current|older)),
// since the older generation brings its own telemetry open.
#pragma once

#include <concepts>

#include "archive_file.h"
#include "dialogue.h"
#include "monitor_link.h"
#include "receive_loop.h"
#include "run_end.h"
#include "run_log.h"
#include "tlm_record.h"

namespace prog {

// How a program keeps its run log, <ZAKN_LOG>YYYYMMDD_hhmm.log.
enum class RunLogKeeping {
    appended_with_summary,      // appended to, the request summary first (merge, real)
    recreated_without_summary,  // recreated by each run, no summary (passfold)
    none,                       // no run log (bandfold)
};

// What a program does with the records of its run. Made from the program's
// filing settings once the telemetry session is open, it is told of each
// delivery (after its receive lines) and given each data record (index 0 to
// 15 in its delivery); end_date() is the time the run log's "Last packet"
// line gives at the end, or nullptr for a program that writes none.
template <class F>
concept ProgramFiling = requires(F filing, const F &kept, const typename F::Settings &settings, const Request &req,
                          RunLog &log, ArchiveSet &archives, MonitorLink &monitor, const rec::Record &r) {
    F(settings, req, log, archives, monitor);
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
};

} // namespace prog
