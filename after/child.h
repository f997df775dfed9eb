// child.h - the station's tools and the pass's program, run by passafter as
// child processes: an argument vector (never a shell), standard input
// /dev/null, and their output kept in the pass's after-log, never on
// passafter's own standard output (which carries the verdict line alone).
#pragma once

#include <string>
#include <vector>

#include "fd.h"

namespace after {

// The folder passafter's own executable is in: the tools and the programs
// are installed beside it (build/bin, /usr/bin).
std::string own_folder();

struct ChildResult {
    int status = -1;       // the exit status, 128 + N for signal N, -1 not started
    std::string out;       // standard output, when asked to keep it
    std::string error;     // why it could not be started
};

// Where a child's standard output goes: the log with its standard error,
// kept in the result, or nowhere (a program's record listing, a line per
// record, as the pass's unit does with it).
enum class Output { log, keep, discard };

// Runs path with args (args[0] is the name shown). Standard error goes to
// `log` (appended; /dev/null when not open), standard output as `output`
// says.
ChildResult run_child(const std::string &path, const std::vector<std::string> &args, const Fd &log,
                      Output output = Output::log);

} // namespace after
