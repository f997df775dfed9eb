// run_log.h - the run log: a text file per start time in the ZAKN_LOG
// directory, holding the request, the archive files opened and the time of
// the last status packet. Every write is skipped while the log is not open.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "gathered_output.h"
#include "pass_time.h"

namespace prog {

// How a program keeps its run log, <ZAKN_LOG>YYYYMMDD_hhmm.log.
enum class RunLogKeeping {
    appended_with_summary,      // appended to, the request summary first (merge, real)
    recreated_without_summary,  // recreated by each run, no summary (passfold)
    none,                       // no run log (bandfold)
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

    // The name as built from ZAKN_LOG and the start time (no check).
    static std::string file_name(const std::string &prefix, const PassTime &start_tim);

private:
    struct Closer {
        void operator()(std::FILE *f) const noexcept { std::fclose(f); }
    };
    std::FILE *file() const { return gathered_ != nullptr ? gathered_->file() : plain_.get(); }
    // Opens name as the log (see open_log_file) into this object.
    bool open_file(const std::string &name, const char *mode);
    void failed(int err);

    // The log's stream: gathered, or plain where the C library refuses
    // that.
    std::unique_ptr<GatheredStream> gathered_;
    std::unique_ptr<std::FILE, Closer> plain_;
    std::string name_;
    bool failed_ = false;
};

} // namespace prog
