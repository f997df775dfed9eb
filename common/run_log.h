// run_log.h - the run log: a text file per start time in the ZAKN_LOG
// directory, holding the request, the archive files opened and the time of
// the last status packet. Every write is skipped while the log is not open.
#pragma once

#include <string>
#include <string_view>

#include "archive_file.h"

namespace prog {

class RunLog {
public:
    RunLog() = default;
    RunLog(RunLog &&o) noexcept = default;
    RunLog &operator=(RunLog &&o) noexcept;
    ~RunLog() { close(); }

    bool is_open() const { return file_ != nullptr; }
    const std::string &name() const { return name_; }

    // Writes a formatted line (no flush).
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void flush();
    void close();

    // Builds the name prefix + YYYYMMDD_hhmm.log from the start time and
    // opens the file with mode "a" (merge, real) or "w" (passfold). Reports
    // "Bad log file fopen" when it cannot be opened and then, in any case,
    // "ZAKN_LOG = <name>" on standard error. While open, the log also
    // receives the archive write errors of the run.
    static RunLog open(std::string_view start_tim, const char *mode);

    // The name as built from ZAKN_LOG and the start time (no check).
    static std::string file_name(const std::string &prefix, std::string_view start_tim);

private:
    FilePtr file_;
    std::string name_;
};

} // namespace prog
