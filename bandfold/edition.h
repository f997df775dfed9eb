// edition.h - the two editions of bandfold, one program record each
// (program.h): the current dialogue and session messages, no run log, and
// the pass listing with mission data filed in groups (band_records.h); they
// differ in the grouping rule only. Both are built on the current library
// generation (CMakeLists.txt).
#pragma once

#include "band_records.h"
#include "dialogue.h"
#include "listing_run.h"
#include "program.h"
#include "receive_loop.h"
#include "band_md_rules.h"

namespace bandfold::editions {

using Program = prog::Program<prog::ListingRun<BandRows>>;

inline constexpr Program first{prog::dialogue_current, prog::session_current, prog::RunLogKeeping::none,
                               Edition{md_rule}};  // bandfold
inline constexpr Program mid{prog::dialogue_current, prog::session_current, prog::RunLogKeeping::none,
                             Edition{md_rule_mid}};  // bandfold_mid

} // namespace bandfold::editions
