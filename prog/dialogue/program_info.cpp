// program_info.cpp - what the help of each dialogue program says about it,
// and the files each one writes.
#include "program_info.h"

#include <array>
#include <cstdio>

namespace prog {

namespace {

// What one program does, reads and files; the dialogue part is shared.
struct ProgramText {
    std::string_view name;
    std::string_view what;         // the help's first lines, before "Usage:"
    std::string_view environment;  // the lines under "Environment:"
    std::string_view files;        // the lines under "Files:"
    std::string_view exit_status;  // the line after "Exit status: "
    ProgramFiles used;
};

constexpr std::string_view kDialogueHead =
    "Without request options it asks the dialogue (standard input, one answer per\n"
    "line; x at a time prompt quits):\n";
// The band question: real takes S-band or X-band only, Enter meaning S-band.
constexpr std::string_view kBandAll = "  Telemetry band   1 S-band, 2 X-band, 3 or Enter all bands\n";
constexpr std::string_view kBandReal = "  Telemetry band   1 or Enter S-band, 2 X-band (3 is refused)\n";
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
constexpr std::string_view kOlderEnv =
    "  TLMPATH          environment definition file (./SOCKFILE when unset)\n";
constexpr std::string_view kTimersEnv =
    "  TIME0, TIME1     session timers in seconds (default 120); TIME0 also\n"
    "                   bounds the connection to the server\n";

constexpr std::string_view kMergeEnv =
    "  ZAKN_LOG         run log directory: <dir>YYYYMMDD_hhmm.log (appended)\n"
    "  SBAND_ARCHIVE    directory of the S-band archive files\n"
    "  XBAND_ARCHIVE    directory of the X-band archive files\n"
    "  DUMP_ARCHIVE     directory of the memory-dump files\n";

constexpr std::string_view kDirsNote =
    "Directories are name prefixes: end them with /; unset means the current\n"
    "directory. A new run empties an earlier run's archive file of the same name.\n"
    "The path options override these variables; a directory given as an option\n"
    "gets its trailing / and must exist.\n";

constexpr std::string_view kMergeFiles =
    "  archive files    <dir>YYYYMMDD_hhmmssffff, named after the time of the\n"
    "                   packet that starts the file\n"
    "  monitor          status, housekeeping and dump packets go to the status\n"
    "                   monitor on localhost port 10006 when it is there\n";

constexpr std::string_view kMergeExit =
    "0 end of the pass, 255 open failed, 2 receive failed,\n"
    "             253 close failed, 252 input error, 3 end of the pass but\n"
    "             packets could not be filed or an output failed (archive\n"
    "             file, run log, standard output)\n";

constexpr std::string_view kMergeWhat =
    "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
    "files its packets by APID: status and housekeeping packets in S-band\n"
    "archive files, mission data in X-band archive files, memory dumps one per\n"
    "dump file. Keeps a run log.\n";

constexpr ProgramFiles kMergeUsed{"a", true, true, true};

constexpr std::array<ProgramText, 9> kPrograms{{
    {"merge", kMergeWhat, kMergeEnv, kMergeFiles, kMergeExit, kMergeUsed},
    {"merge_brief",
     "merge with record lines that leave out the sequence count.\n"
     "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
     "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n",
     kMergeEnv, kMergeFiles, kMergeExit, kMergeUsed},
    {"merge_seg",
     "merge that starts mission-data files by the segment start flags only.\n"
     "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
     "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n",
     kMergeEnv, kMergeFiles, kMergeExit, kMergeUsed},
    {"merge_hk",
     "merge that routes nine APIDs only (no instrument packets).\n"
     "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
     "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n",
     kMergeEnv, kMergeFiles, kMergeExit, kMergeUsed},
    {"merge_old",
     "merge on the older library generation (no system-log lines).\n"
     "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
     "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n",
     kMergeEnv, kMergeFiles, kMergeExit, kMergeUsed},
    {"passfold",
     "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
     "lists every record in a table on standard output. Files, logs and\n"
     "forwards the status and housekeeping packets it accepts (virtual-channel\n"
     "gates, repeats, end minute) and files memory dumps; mission data is\n"
     "listed only.\n",
     "  ZAKN_LOG         run log directory: <dir>YYYYMMDD_hhmm.log (recreated)\n"
     "  SBAND_ARCHIVE    directory of the S-band archive file\n"
     "  DUMP_ARCHIVE     directory of the memory-dump files\n",
     "  archive files    <dir>YYYYMMDD_hhmmssffff, one S-band file for the run,\n"
     "                   one dump file per dump\n"
     "  monitor          accepted status and housekeeping packets go to the\n"
     "                   status monitor on localhost port 10006 when it is there\n",
     kMergeExit, {"w", true, false, true}},
    {"bandfold",
     "Fetches a telemetry pass from the tovane server over a ZAKN session,\n"
     "lists every record in a table on standard output and files mission data\n"
     "in X-band files, a new file for each mission-data group (split on mid\n"
     "and rid). Keeps no run log.\n",
     "  XBAND_ARCHIVE    directory of the X-band archive files\n",
     "  archive files    <dir>YYYYMMDD_hhmmssffff, one per mission-data group\n",
     kMergeExit, {nullptr, false, true, false}},
    {"bandfold_mid",
     "Fetches a telemetry pass from the tovane server over a ZAKN session,\n"
     "lists every record in a table on standard output and files mission data\n"
     "in X-band files, a new file for each mission-data group (split on mid\n"
     "only). Keeps no run log.\n",
     "  XBAND_ARCHIVE    directory of the X-band archive files\n",
     "  archive files    <dir>YYYYMMDD_hhmmssffff, one per mission-data group\n",
     kMergeExit, {nullptr, false, true, false}},
    {"real",
     "The lean merge on the older library generation: fetches a telemetry pass\n"
     "from the tovane server over a ZAKN session and files status and\n"
     "housekeeping packets in one S-band file, mission data in X-band files and\n"
     "memory dumps in dump files. Keeps a run log.\n",
     kMergeEnv,
     "  archive files    <dir>YYYYMMDD_hhmmssffff, month and day from the\n"
     "                   operator's start time\n"
     "  monitor          status, housekeeping and dump packets go to the status\n"
     "                   monitor on localhost port 10006 when it is there\n",
     "0 end of the pass, 255 open failed, 254 receive failed,\n"
     "             253 close failed, 252 input error, 3 end of the pass but\n"
     "             packets could not be filed or an output failed (archive\n"
     "             file, run log, standard output)\n",
     kMergeUsed},
}};

const ProgramText *find(std::string_view program)
{
    for (const ProgramText &p : kPrograms)
        if (p.name == program)
            return &p;
    return nullptr;
}

bool older_generation(std::string_view program) { return program == "merge_old" || program == "real"; }

} // namespace

std::string program_description(std::string_view program)
{
    const ProgramText *p = find(program);
    return p == nullptr ? std::string() : std::string(p->what);
}

std::string program_footer(std::string_view program)
{
    const ProgramText *p = find(program);
    if (p == nullptr)
        return {};
    std::string t;
    t.append(kDialogueHead).append(program == "real" ? kBandReal : kBandAll);
    t.append(kDialogue).append("\n");
    t.append("Environment:\n");
    t.append(older_generation(program) ? kOlderEnv : kCurrentEnv);
    t.append(p->environment);
    t.append(kTimersEnv);
    t.append(kDirsNote).append("\n");
    t.append("Files:\n").append(p->files);
    t.append("  standard error   file names, the request summary and errors\n\n");
    t.append("Exit status: ").append(p->exit_status);
    return t;
}

ProgramFiles program_files(std::string_view program)
{
    const ProgramText *p = find(program);
    return p == nullptr ? ProgramFiles{} : p->used;
}

} // namespace prog
