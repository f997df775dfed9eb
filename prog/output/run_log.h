// run_log.h - the run log: a text file per start time in the ZAKN_LOG
// directory, holding the request, the archive files opened and the time of
// the last status packet. Every write is skipped while the log is not open.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/gathered_output.h"
#include "record/pass_time.h"

namespace prog {

// How a program keeps its run log, <ZAKN_LOG>YYYYMMDD_hhmm.log.
enum class RunLogKeeping {
    appended_with_summary,      // appended to, the request summary first (merge, real)
    recreated_without_summary,  // recreated by each run, no summary (passfold)
    none,                       // no run log (bandfold)
};

// What a run does with what earlier runs of the same pass left. A run from
// the dialogue replaces it as ever (the archive files it starts are emptied,
// a log recreated by passfold). A run from options or a request file keeps
// it: it never empties an archive file or a run log it did not create, and
// it refuses to start over a run log that holds a run which received data
// unless it is asked to run again, when it logs beside that log.
enum class EarlierRuns {
    replaced,  // the dialogue
    kept,      // options or a request file
    again,     // options or a request file with --again (again = true)
};

class RunLog {
public:
    RunLog() = default;
    RunLog(RunLog &&o) noexcept = default;
    RunLog &operator=(RunLog &&o) noexcept;
    ~RunLog() { close(); }

    bool is_open() const { return file() != nullptr; }
    // The log could not be opened (a name of digits that could not be
    // opened, created or written) or a write to it failed.
    bool failed() const { return failed_; }
    const std::string &name() const { return name_; }

    // Writes a formatted line (no flush).
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Hands what was written to the file. A write that fails is reported
    // once, on standard error: "Run log write error: <file>: <system's error
    // text>"; the log takes nothing more.
    void flush();
    // Flushes and closes the log, reporting a failure as flush() does.
    void close();
    // Writes what the log was flushed at and keeps (at a wait): the log's
    // part of the run's settle.
    void settle();

    // Builds the name prefix + YYYYMMDD_hhmm.log from the start time and
    // opens the file with mode "a" (merge, real) or "w" (passfold), never
    // through a symbolic link in the last component of the name nor as a
    // file with more than one link. The log is locked while it is open: a
    // log another running program holds is left to it, and this run writes
    // <name>.<process id> instead and says so on standard error ("Run log in
    // use by another program: <name>; writing into <own name>"). A line is
    // written whole or not at all. Reports "Bad log file fopen" when it
    // cannot be opened and then, in any case, "ZAKN_LOG = <name>" on
    // standard error.
    static RunLog open(const PassTime &start_tim, const char *mode);
    // As above, for a run that keeps what earlier runs left (EarlierRuns::
    // kept or again): a log that exists is never emptied (passfold's log is
    // then appended to), and with `again` a log that holds a run which
    // received data is left as it is: this run writes <name>.<process id>
    // and says so on standard error ("Run log of an earlier run kept:
    // <name>; writing into <own name>").
    static RunLog open(const PassTime &start_tim, const char *mode, EarlierRuns earlier);

    // Does the log `name` hold a run that received data? Any line but a
    // request summary ("ZAK_tlm_open: ...") and a failed telemetry open
    // ("ZAK_tlm_open() Error [...]") tells of a run whose open succeeded:
    // its archive files, its packets, its end. A log that does not exist, or
    // holds nothing else (a retry after failed opens), holds none.
    static bool holds_received_run(const std::string &name);

    // For a run that keeps what earlier runs left, without --again: the one
    // line that refuses to start over the run log of a run that received
    // data (naming the log and what to do), or nothing when the run may go
    // on. Looked at before the run connects to anything.
    static std::optional<std::string> refusal(const PassTime &start_tim, EarlierRuns earlier);

    // The name as built from ZAKN_LOG and the start time (no check).
    static std::string file_name(const std::string &prefix, const PassTime &start_tim);

private:
    struct Closer {
        void operator()(std::FILE *f) const noexcept { std::fclose(f); }
    };
    std::FILE *file() const { return gathered_ != nullptr ? gathered_->file() : plain_.get(); }
    // Opens name as the log (see open_log_file) into this object.
    bool open_file(const std::string &name, const char *mode);
    // Opens the log under name_, or under a name of its own beside it.
    void open_named(const char *mode, EarlierRuns earlier);
    void failed(int err);

    // The log's stream: gathered, or plain where the C library refuses
    // that.
    std::unique_ptr<GatheredStream> gathered_;
    std::unique_ptr<std::FILE, Closer> plain_;
    std::string name_;
    bool failed_ = false;
};

} // namespace prog
