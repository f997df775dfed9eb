// program_info.cpp - the help's end, from a program's own texts and the
// lines every dialogue program shares.
#include "dialogue/program_info.h"

#include <string>

#include "dialogue/exit_status.h"

namespace prog {

namespace {

// Builds the closing part of a program's help: fixed text blocks shared by the dialogue programs,
// joined with the lines the program's own record supplies. program_footer picks the band line and
// the TLMPATH line from that record, and status() turns exit codes into the numbers a shell
// reports. CLI11 gets the result as its footer while parse_command_line sets up the options.
constexpr std::string_view kDialogueHead =
    "Without request options it asks the dialogue (standard input, one answer per\n"
    "line; x at a time prompt quits):\n";
// The band question: the older dialogue takes S-band or X-band only, Enter
// meaning S-band.
constexpr std::string_view kBandAll = "  Telemetry band   1 S-band, 2 X-band, 3 or Enter all bands\n";
constexpr std::string_view kBandReal = "  Telemetry band   1 or Enter S-band, 2 X-band (3 is refused)\n";
// The month-day and time-of-day limits quoted at the end are the bounds PassTime::parse compares
// against, so the two must change together.
constexpr std::string_view kDialogue =
    "  Antenna number   decimal\n"
    "  Start Time       YYYYMMDDhhmmss, Enter for 20010827100900; the line after\n"
    "                   it is read and ignored (a full 14-digit answer: the rest\n"
    "                   of its own line; Enter: the next line)\n"
    "  End Time         YYYYMMDDhhmmss, Enter for 20010827113200, a blank for the\n"
    "                   rest of the pass; after a full 14-digit answer the rest\n"
    "                   of that line answers the service question\n"
    "  CPN service      0 two packet selectors, 1 or Enter packets, 2 virtual\n"
    "                   channel, 3 transfer frame; then the APID, APID mask, VCID\n"
    "                   and VCID mask questions of that service\n"
    "Times are checked here only for month-day <= 1231 and time of day <= 235959;\n"
    "a time that is not exactly 14 digits is refused by the telemetry open.\n";

constexpr std::string_view kCurrentEnv =
    "  TLMPATH          environment definition file: the server's port, the\n"
    "                   identifiers and its host, one line per request type\n";
// check_tlmpath makes the same choice by generation when it looks for the fallback file.
constexpr std::string_view kOlderEnv =
    "  TLMPATH          environment definition file (./SOCKFILE when unset)\n";
constexpr std::string_view kTimersEnv =
    "  TIME0, TIME1     session timers in seconds (default 120); TIME0 also\n"
    "                   bounds the connection to the server\n";

// The trailing slash matters because a file name is appended straight to the value: /data/sband
// would give /data/sbandYYYYMMDD_hhmmssffff, beside the directory and not in it. take_paths adds
// the slash for options only.
constexpr std::string_view kDirsNote =
    "Directories are name prefixes: end them with /; unset means the current\n"
    "directory. A new run empties an earlier run's archive file of the same name.\n"
    "The path options override these variables; a directory given as an option\n"
    "gets its trailing / and must exist.\n";

// An exit status as the shell sees it.
std::string status(int code) { return std::to_string(static_cast<unsigned char>(code)); }

} // namespace

// Runs on every parse, not just for --help, because the CommandLine constructor sets the footer
// before the arguments are read.
std::string program_footer(const ProgramInfo &program)
{
    std::string t;
    t.append(kDialogueHead).append(program.dialogue.band_s_default ? kBandReal : kBandAll);
    t.append(kDialogue).append("\n");
    t.append("Environment:\n");
    t.append(program.generation == Generation::older ? kOlderEnv : kCurrentEnv);
    // Appended with no separator, so a non-empty text must end with its own newline or the TIME0
    // line would run on from it.
    t.append(program.help.environment);
    t.append(kTimersEnv);
    t.append(kDirsNote).append("\n");
    t.append("Files:\n").append(program.help.files);
    t.append("  standard error   file names, the request summary and errors\n\n");
    // The negative codes print as their low byte: -1 as 255 here, then -3 as 253 and -4 as 252
    // below.
    t.append("Exit status: 0 end of the pass, " + status(EXIT_OPEN_FAILED) + " open failed, " +
             status(program.recv_error_status) + " receive failed,\n");
    t.append("             " + status(EXIT_CLOSE_FAILED) + " close failed, " + status(EXIT_INPUT_ERROR) +
             " input error, " + status(EXIT_OUTPUT_FAILED) + " end of the pass but\n");
    t.append("             packets could not be filed or an output failed (archive\n"
             "             file, run log, standard output)\n");
    return t;
}

} // namespace prog
