// run_outputs.h - everything a run writes to, in one object the run owns and
// hands down: the listing and reports (standard output and standard error,
// gathered), the status-monitor link, the run log and the archive files.
//
// Nothing of it reaches its file or socket while the run works through a
// delivery: the packets for the monitor, the dump file's flush and the
// gathered streams are kept, and settle() writes them before the program
// waits (each receive, the telemetry open and close, each read of an
// operator's answer, the end). Whoever is about to wait calls settle().
#pragma once

#include <optional>

#include "filing/archive_file.h"
#include "output/gathered_output.h"
#include "output/monitor_link.h"
#include "run/progress.h"
#include "output/run_log.h"

namespace prog {

class RunOutputs {
public:
    // gather_standard_streams: the program's own run gathers standard
    // output and standard error (StandardStreams); tests and fuzz targets
    // that hold several runs in one process leave them as they are.
    explicit RunOutputs(bool gather_standard_streams = true) : streams(gather_standard_streams) {}
    RunOutputs(const RunOutputs &) = delete;
    RunOutputs &operator=(const RunOutputs &) = delete;

    // Declared in the order they are made; they end in the reverse order:
    // the archive files (whole), the run log, the monitor link, and
    // standard output and error last, with every report of the others.
    StandardStreams streams;
    MonitorLink monitor;  // not made until start-up connects it
    RunLog log;           // not open until the request is known (bandfold keeps none)
    Progress progress;    // reports nothing until the run begins it (progress.h)

    // The archive files, made once the telemetry session is open; their
    // write errors go to `errors` (the run log, or nullptr for none).
    ArchiveSet &open_archives(RunLog *errors) { return archives_.emplace(errors, &streams); }
    ArchiveSet *archives() { return archives_ ? &*archives_ : nullptr; }

    // Before each wait: the monitor's kept packets sent first (it reads
    // while the files are written), then the dump file's put-off flush (its
    // report placed where it was asked for), then what standard output
    // keeps, the run log's, and standard error's own last. The run's
    // progress is reported here too, at most about once a second.
    void settle();

    // The line is idle: everything the run has taken is handed on (the
    // archive files written out, the run log and standard output flushed);
    // the settle before the next wait writes what that leaves gathered.
    void write_out();

private:
    std::optional<ArchiveSet> archives_;
};

} // namespace prog
