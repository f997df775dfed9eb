// settings.h - where real's routing differs from merge's: no duplicate test,
// every status packet counted, one S-band file for the whole run, archive
// names with the operator's month and day, the instrument APIDs not routed,
// and its own mission-data rule.
#pragma once

#include "real_md_rule.h"
#include "router.h"

namespace real {

inline constexpr prog::RouterSettings routing{
    .seq_count_in_lines = false,
    .duplicate_test = false,
    .previous_sts_start = -1,
    .instrument_apids = false,
    .count_every_status = true,
    .sband_rollover = false,
    .operator_names = true,
    .md_rule = real::md_rule,
    .md_packet_counter = false,
};

} // namespace real
