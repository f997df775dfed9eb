// edition.h - merge and its editions, one program record each (program.h).
// Every edition asks the current dialogue, reports its session as merge
// does, appends to its run log with the request summary first and routes
// each record through the router (routing_run.h); the editions differ in a
// few named places of the routing only, which the router consults, in the
// library generation they are built on, and in the first lines of their
// help.
#pragma once

#include <string_view>

#include "dialogue/dialogue.h"
#include "run/program.h"
#include "dialogue/program_info.h"
#include "run/receive_loop.h"
#include "merge_md_rules.h"
#include "routing/router.h"
#include "routing/routing_run.h"

namespace merge::editions {

using Program = prog::Program<prog::RoutingRun>;

// What every edition's help says of its environment and its files.
inline constexpr std::string_view environment =
    "  ZAKN_LOG         run log directory: <dir>YYYYMMDD_hhmm.log (appended)\n"
    "  SBAND_ARCHIVE    directory of the S-band archive files\n"
    "  XBAND_ARCHIVE    directory of the X-band archive files\n"
    "  DUMP_ARCHIVE     directory of the memory-dump files\n";
inline constexpr std::string_view files =
    "  archive files    <dir>YYYYMMDD_hhmmssffff, named after the time of the\n"
    "                   packet that starts the file\n"
    "  monitor          status, housekeeping and dump packets go to the status\n"
    "                   monitor on localhost port 10006 when it is there\n";

// An edition of merge: its routing, the library generation it is built on
// and what its help says it does.
constexpr Program edition(const prog::RouterSettings &routing, prog::Generation generation, std::string_view what)
{
    return {prog::dialogue_current, prog::session_current, prog::RunLogKeeping::appended_with_summary, routing,
            generation,             {what, environment, files}};
}

// The editions' routing:
//                                                           seq count  dup   prev  instr  every  5400  oper.  md rule      md
//                                                           in lines   test  sts   APIDs  sts    roll  names               counter
inline constexpr prog::RouterSettings routing_principal{true,      true, -1,   true,  false, true, false, md_rule,     true};   // merge, merge_old
inline constexpr prog::RouterSettings routing_brief    {false,     true, -1,   true,  false, true, false, md_rule,     true};   // merge_brief
inline constexpr prog::RouterSettings routing_seg      {false,     true, -1,   true,  false, true, false, md_rule_seg, false};  // merge_seg
inline constexpr prog::RouterSettings routing_hk       {false,     true, 0,    false, false, true, false, md_rule_seg, false};  // merge_hk

// merge
inline constexpr Program principal = edition(
    routing_principal, prog::Generation::current,
    "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
    "files its packets by APID: status and housekeeping packets in S-band\n"
    "archive files, mission data in X-band archive files, memory dumps one per\n"
    "dump file. Keeps a run log.\n");

// merge_brief
inline constexpr Program brief = edition(
    routing_brief, prog::Generation::current,
    "merge with record lines that leave out the sequence count.\n"
    "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
    "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n");

// merge_seg
inline constexpr Program seg = edition(
    routing_seg, prog::Generation::current,
    "merge that starts mission-data files by the segment start flags only.\n"
    "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
    "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n");

// merge_hk
inline constexpr Program hk = edition(
    routing_hk, prog::Generation::current,
    "merge that routes nine APIDs only (no instrument packets).\n"
    "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
    "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n");

// merge_old: merge's routing on the older library generation.
inline constexpr Program old = edition(
    routing_principal, prog::Generation::older,
    "merge on the older library generation (no system-log lines).\n"
    "Fetches a telemetry pass from the tovane server over a ZAKN session and\n"
    "files its packets by APID in S-band, X-band and dump files. Keeps a run log.\n");

} // namespace merge::editions
