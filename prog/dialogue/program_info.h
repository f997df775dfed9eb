// program_info.h - what the help of the dialogue programs (merge and its
// editions, passfold, bandfold, bandfold_mid, real) says about each program,
// and which files each one writes. The command line itself is read in
// request_options.
#pragma once

#include <string>
#include <string_view>

namespace prog {

// The files a program writes: the run log (opened with log_mode, none when
// null) and the kinds of archive file.
struct ProgramFiles {
    const char *log_mode = nullptr;
    bool sband = false;
    bool xband = false;
    bool dump = false;
};

// What the program does (the first lines of its help), empty for a name
// this module does not know. `program` is the deliverable's name
// (ZAK_PROGRAM_NAME, set by the build).
std::string program_description(std::string_view program);

// The end of its help: the dialogue, the environment, the files, the exit
// statuses.
std::string program_footer(std::string_view program);

ProgramFiles program_files(std::string_view program);

} // namespace prog
