// schedule_file.h - a station's schedule of passes, as pass-prediction tools
// export it: one pass a line, "antenna band start end [program]", the fields
// separated by blanks or commas, "#" starting a comment. Times are UTC:
// "YYYY-MM-DD hh:mm:ss", "YYYY-MM-DDThh:mm:ssZ" or "YYYYMMDDhhmmss". Every
// line is checked, and the passes of one antenna against each other (an
// antenna serves one pass at a time); each refusal is one line
// "FILE:LINE: what: expected ...".
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "zak_programs.h"

namespace schedule {

using Seconds = std::chrono::sys_seconds;

// The programs a pass may name: those zakn-pass runs (ZAKN_PROGRAM), the
// telemetry programs (station::telemetry_programs).

struct Pass {
    int line = 0;
    int antenna = 0;
    std::string band;     // "S", "X" or "all"
    Seconds start, end;   // end after start
    std::string program;  // empty: zakn-pass's default
    // "YYYYMMDD-hhmm-aN-B": the pass's name (its request, unit and folders).
    std::string name() const;
};

struct Schedule {
    std::vector<Pass> passes;         // in the file's order
    std::vector<std::string> errors;  // one line each, in the file's order
};

// Reads the schedule's text; `file` names it in the error lines.
Schedule read_schedule(const std::string &file, std::string_view text);

// "YYYY-MM-DD hh:mm:ss" and "hh:mm:ss" of a time.
std::string date_time_text(Seconds t);
std::string time_text(Seconds t);
// "YYYYMMDDhhmmss".
std::string digits_text(Seconds t);
// "S-band", "X-band", "all bands".
std::string band_words(const std::string &band);

} // namespace schedule
