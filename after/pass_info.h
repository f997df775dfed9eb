// pass_info.h - what passafter knows of one scheduled pass before it checks
// anything: its name, its request file (band, antenna, start, end, the
// archive and log directories), the program that filed it (NAME.env's
// ZAKN_PROGRAM) and the filing rules that follow from that program, and the
// key its page is filed under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record_time.h"
#include "request_file.h"

namespace after {

// A pass name is a file name in the requests' folder, never a path: letters,
// digits and . _ @ : + -, not starting with a dot (as zakn-pass takes them).
bool valid_pass_name(std::string_view name);

// The filing rules passcheck and passrefill take (--rules) for a program
// that takes a request, as the telemetry programs are declared with theirs
// (station::telemetry_programs: merge's editions but merge_hk file by
// merge's, bandfold_mid by bandfold's). Nothing for a program whose filing
// the station tools cannot check (passfold) or that is not one of them.
std::optional<std::string> rules_of_program(std::string_view program);

// The lines NAME=value of an environment file as systemd's EnvironmentFile=
// reads the simple ones: blank lines and lines starting with # or ; are
// skipped, a value in matching single or double quotes loses them. False
// with a message when the file is there but cannot be read or a line is not
// NAME=value; a missing file is no environment (true, nothing read).
bool read_env_file(const std::string &path, std::vector<std::pair<std::string, std::string>> &vars,
                   std::string &err);

// "S", "X" or "all" for a request's band (S, X, all in any case, or 1, 2, 3).
std::optional<std::string> band_letter(std::string_view band);

// Seconds since 1970 UTC of a request time.
std::int64_t epoch_seconds(const refill::RecordTime &t);
// "YYYY-MM-DD hh:mm:ss" (UTC) of seconds since 1970.
std::string clock_text(std::int64_t seconds);

struct PassInfo {
    std::string name;
    std::string request_path;
    refill::RequestFile request;
    std::string band;        // S, X or all
    int antenna = 0;
    refill::RecordTime start;
    std::optional<refill::RecordTime> end;   // nothing: the rest of the pass
    std::string key;         // YYYYMMDD-hhmm-aN-B from the request
    std::string program = "merge";   // station::default_program and its rules
    std::string rules = "merge";
    std::string sband, xband, dump, log_dir;   // each ending with '/'
    // NAME.env's variables, which the unit gives the pass's run: the
    // refills run with them too.
    std::vector<std::pair<std::string, std::string>> env;
    // The run log's name by the start time (YYYYMMDD_hhmm.log in log_dir).
    std::string run_log_name() const;
    // The request's start and end as "YYYY-MM-DD hh:mm:ss" ("rest" for an open end).
    std::string start_text() const;
    std::string end_text() const;
    // The time the server's window is reckoned from: the end, or the start
    // for the rest of the pass.
    std::int64_t window_base() const;
};

// Reads passes/NAME.conf and passes/NAME.env into `info`. The directories
// are the request's keys, else the environment's (SBAND_ARCHIVE ...,
// ZAKN_LOG), as the programs take them. ZAKN_PROGRAM comes from NAME.env,
// else from the environment, else merge. False with a message.
bool read_pass(const std::string &passes_dir, const std::string &name, PassInfo &info, std::string &err);

} // namespace after
