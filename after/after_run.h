// after_run.h - what passafter does after a pass: check it and record it in
// the catalogue, and while it is incomplete and the server still keeps it,
// ask for what it lost again, bounded in tries; the state file at each step
// and one verdict line at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pass_info.h"
#include "state_file.h"

namespace after {

struct Settings {
    std::string passes = "/etc/zakn/passes";
    std::string state = "/var/lib/zakn";
    std::string catalog;                 // empty: STATE/catalog.db
    std::string logs = "/var/log/zakn";
    int tries = 3;
    int wait = 300;                      // seconds between tries
    std::int64_t window = 86400;         // seconds the server keeps a pass after its end
    std::string tools;                   // the folder of the tools and programs
};

// Exit statuses.
inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_INCOMPLETE = 1;
inline constexpr int EXIT_CANNOT_RUN = 2;

struct Outcome {
    int status = EXIT_CANNOT_RUN;
    std::string line;    // the verdict line
};

// The whole after-pass of one pass. `now` gives the clock (seconds since
// 1970 UTC), `sleep` waits between tries (a stop signal ends the wait),
// `stopped` names the stop signal received ("SIGTERM"), or is empty; all
// three are the system's in passafter.
struct Clock {
    std::function<std::int64_t()> now;
    std::function<void(int)> sleep;
    std::function<std::string()> stopped;
};
Outcome run_after(const Settings &settings, const PassInfo &pass, const Clock &clock);

} // namespace after
