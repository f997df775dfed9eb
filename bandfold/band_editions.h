// band_editions.h - the two editions of bandfold, one program record each
// (program.h): the current dialogue and session messages, no run log, and
// the pass listing with mission data filed in groups (band_records.h); they
// differ in the grouping rule and the first lines of their help only. Both
// are built on the current library generation.
#pragma once

#include <string_view>

#include "band_records.h"
#include "dialogue/dialogue.h"
#include "listing/listing_run.h"
#include "run/program.h"
#include "dialogue/program_info.h"
#include "run/receive_loop.h"
#include "band_md_rules.h"

namespace bandfold::editions {

using Program = prog::Program<prog::ListingRun<BandRows>>;

// An edition of bandfold: its grouping rule and what its help says it does.
constexpr Program edition(const Edition &rows, std::string_view what)
{
    return {prog::dialogue_current, prog::session_current, prog::RunLogKeeping::none, rows, prog::Generation::current,
            {what, "  XBAND_ARCHIVE    directory of the X-band archive files\n",
             "  archive files    <dir>YYYYMMDD_hhmmssffff, one per mission-data group\n"}};
}

// bandfold
inline constexpr Program first = edition(
    Edition{md_rule},
    "Fetches a telemetry pass from the tovane server over a ZAKN session,\n"
    "lists every record in a table on standard output and files mission data\n"
    "in X-band files, a new file for each mission-data group (split on mid\n"
    "and rid). Keeps no run log.\n");

// bandfold_mid
inline constexpr Program mid = edition(
    Edition{md_rule_mid},
    "Fetches a telemetry pass from the tovane server over a ZAKN session,\n"
    "lists every record in a table on standard output and files mission data\n"
    "in X-band files, a new file for each mission-data group (split on mid\n"
    "only). Keeps no run log.\n");

} // namespace bandfold::editions
