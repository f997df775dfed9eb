// run_end.h - the one end of a run of every program that receives telemetry:
// after the server's close request, after a failed receive, and after an
// interruption by SIGINT, SIGTERM or SIGHUP. Each closes what the run owns
// (archive files whole, the run log, the monitor link) and gives main what
// the process ends with; no module but main ends the process.
#pragma once

#include <array>

#include "filing/archive_file.h"
#include "output/monitor_link.h"
#include "run/receive_loop.h"
#include "output/run_log.h"
#include "run/run_outputs.h"
#include "record/tlm_record.h"

namespace prog {

// What main ends the process with: an exit status, or (signal not 0) the
// signal that interrupted the run, by which the process then ends itself so
// that its parent sees it (a shell shows 128 + signal).
struct Ending {
    int status = 0;
    int signal = 0;
};

// rec_time of the last status or spacecraft packet; zero before one.
using EndDate = std::array<unsigned char, rec::TIME_LEN>;

// The run log's "Last packet yyyy/dddd-hh:mm:ss:ff:ff" line, then `end`.
void log_last_packet(RunLog &log, const EndDate &end_date, const char *end);

// The text that an interrupted run writes on standard error and as the last
// line of its run log: "Run interrupted by SIGINT\n".
void report_interruption(int sig, RunLog &log);

// When packets could not be filed or an output stream failed during the run,
// says so in one line on standard error and in the run log, and returns
// true:
//   "Run ended with output failures: 18596 packets could not be filed;
//    failed: S-band archive, standard output\n"   (one line)
// The streams are the archive kinds, the run log and standard output (the
// listing is passfold's and bandfold's product).
bool report_output_failures(RunOutputs &out);

// Ends the run as the receive loop ended:
//  - close request: "Received connection close request \n" (standard output,
//    flushed, and standard error), the "Last packet" line, the archives
//    written out and closed, the telemetry close, then "Exiting\n" and 0
//    (EXIT_OUTPUT_FAILED after the output failure line), or
//    "ZAK_tlm_close() Error [%d]\n" and EXIT_CLOSE_FAILED;
//  - failed receive: "ZAK_tlm_recv() Error [...]" and the settings' status;
//  - interruption: the "Last packet" line, the archives written out and
//    closed, the interruption line on standard error and in the run log, the
//    run log closed and standard output flushed; then the server is told that
//    the session ends (a close request), waiting for its answer at most
//    INTERRUPTED_CLOSE_WAIT or until a second signal; the monitor link
//    closed. The Ending carries the signal.
// A signal that comes while the run ends (during the telemetry close, or
// after a failed receive) ends it by that signal too: "Exiting" and a close
// failure are not reported then, the interruption line is, and the wait for
// the close response lasts at most INTERRUPTED_CLOSE_WAIT from the signal.
// Every ending reports output failures (above) once the archives are closed.
// The run's outputs are what it writes to and closes, settled before each
// wait of the end (the telemetry close). Programs that keep the time of
// their last status packet (merge, real) give end_date: they write the run
// log's "Last packet" line at the end, and the close failure into the run
// log too.
Ending end_run(const LoopEnd &how, const SessionSettings &settings, RunOutputs &out,
               const EndDate *end_date = nullptr);

} // namespace prog
