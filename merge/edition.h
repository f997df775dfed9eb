// edition.h - merge and its editions, one program record each (program.h).
// Every edition asks the current dialogue, reports its session as merge
// does, appends to its run log with the request summary first and routes
// each record through the router (routing_run.h); the editions differ in a
// few named places of the routing only, which the router consults.
#pragma once

#include "dialogue.h"
#include "program.h"
#include "receive_loop.h"
#include "merge_md_rules.h"
#include "router.h"
#include "routing_run.h"

namespace merge::editions {

using Program = prog::Program<prog::RoutingRun>;

// An edition of merge with its routing.
constexpr Program edition(const prog::RouterSettings &routing)
{
    return {prog::dialogue_current, prog::session_current, prog::RunLogKeeping::appended_with_summary, routing};
}

//                                             seq count  dup   prev  instr  every  5400  oper.  md rule             md
//                                             in lines   test  sts   APIDs  sts    roll  names                      counter
inline constexpr Program principal = edition({true,      true, -1,   true,  false, true, false, md_rule,           true});   // merge, merge_old
inline constexpr Program brief     = edition({false,     true, -1,   true,  false, true, false, md_rule,           true});   // merge_brief
inline constexpr Program seg       = edition({false,     true, -1,   true,  false, true, false, md_rule_seg,       false});  // merge_seg
inline constexpr Program hk        = edition({false,     true, 0,    false, false, true, false, md_rule_seg,       false});  // merge_hk

// merge_old is merge's record on the older library generation: the build
// names the generation (CMakeLists.txt), the record is principal's.

} // namespace merge::editions
