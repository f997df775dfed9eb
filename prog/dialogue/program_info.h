// program_info.h - what the command line of a dialogue program (merge and
// its editions, passfold, bandfold, bandfold_mid, real) knows of the
// program: its own help texts, as its record states them, and what the
// help and the dry run derive from the rest of its record (the dialogue's
// band question, the library generation's TLMPATH line, the receive
// failure's exit status, the run log and the archive files it writes). The
// shared part of the help (the dialogue, the timers, the directories) is
// here; the command line itself is read in request_options.
#pragma once

#include <string>
#include <string_view>

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "output/run_log.h"

namespace prog {

// The generation of the client library a program is linked with; the older
// one brings its own telemetry open (./SOCKFILE when TLMPATH is unset).
enum class Generation { current, older };

// A program's own lines in its help.
struct ProgramHelp {
    std::string_view what;         // the help's first lines, before "Usage:"
    std::string_view environment;  // its lines under "Environment:", between TLMPATH and the timers
    std::string_view files;        // its lines under "Files:", before standard error
};

// What the command line takes from a program's record (program.h).
struct ProgramInfo {
    std::string_view name;  // the deliverable's name (ZAK_PROGRAM_NAME, set by the build)
    Generation generation = Generation::current;
    ProgramHelp help;
    DialogueSettings dialogue;
    RunLogKeeping run_log = RunLogKeeping::none;
    ArchiveKinds archives;
    int recv_error_status = 2;  // the status after a failed receive
    // Its archive files are named with the month and day of the operator's
    // start time instead of the record's own (the filing's operator_names).
    bool operator_day_names = false;
};

// The end of the help: the dialogue, the environment, the files, the exit
// statuses.
std::string program_footer(const ProgramInfo &program);

} // namespace prog
