// pass_files.h - what one scheduled pass puts on the station: its request
// PASSES/NAME.conf (the template's keys, then band, antenna, start, end and
// its four directories under STATE/passes/NAME/), PASSES/NAME.env when the
// schedule names its program, the timer UNITS/zakn-pass@NAME.timer, and the
// four directories themselves.
//
// A file already there with the same text is left alone; one that differs
// is never overwritten (the caller refuses the whole schedule). New files
// are written beside their place and linked in, so a reader never sees half
// a file and a file that appeared meanwhile is not replaced.
#pragma once

#include <string>
#include <vector>

#include "request_file.h"
#include "schedule_file.h"

namespace schedule {

struct Places {
    std::string passes, state, units;  // no trailing "/"
    int lead = 120;                    // seconds from the timer to the start
};

struct PassFile {
    enum class Found { none, same, different };
    std::string path;
    std::string text;
    Found found = Found::none;
};

struct PassPlan {
    Pass pass;
    std::vector<PassFile> files;     // request, environment (when a program is named), timer
    std::vector<std::string> dirs;   // to create, parents first
    Seconds timer;
    std::string unit;                // "zakn-pass@NAME.timer"
    bool all_there() const;          // every file there with the same text
};

// The whole text of a regular file (opened without waiting, so a FIFO is
// refused rather than waited on); false when it is not one or cannot be read.
bool read_file(const std::string &path, std::string &text);

// The template's keys that each pass sets itself; a template holding one is
// refused.
bool check_template(const refill::RequestFile &tmpl, std::string &err);

// The files and directories of a pass, and what is there already; false
// with a message when the request's text cannot be made.
bool plan_pass(const Pass &pass, const Places &places, const refill::RequestFile &tmpl, PassPlan &plan,
               std::string &err);

// Creates the directories (owned as STATE is, when run as root) and writes
// the files not there yet; false with a message at the first failure.
bool write_pass(const PassPlan &plan, const Places &places, std::string &err);

} // namespace schedule
