// edition.h - the editions of merge. Each is built from the same source; the
// build picks one settings record (MERGE_EDITION) and the router consults it
// at the few places where the editions differ.
#pragma once

#include "merge_md_rules.h"
#include "router.h"

namespace merge::editions {

//                                               seq count  dup   prev  instr  every  5400  oper.  md rule             md
//                                               in lines   test  sts   APIDs  sts    roll  names                      counter
inline constexpr prog::RouterSettings principal{true,      true, -1,   true,  false, true, false, md_rule,           true};   // merge, merge_old
inline constexpr prog::RouterSettings brief{false,         true, -1,   true,  false, true, false, md_rule,           true};   // merge_brief
inline constexpr prog::RouterSettings seg{false,           true, -1,   true,  false, true, false, md_rule_seg,       false};  // merge_seg
inline constexpr prog::RouterSettings hk{false,            true, 0,    false, false, true, false, md_rule_seg,       false};  // merge_hk

} // namespace merge::editions
