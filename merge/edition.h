// edition.h - the editions of merge. Each is built from the same source; the
// build picks one settings record (MERGE_EDITION) and the routing consults it
// at the few places where the editions differ.
#pragma once

namespace merge {

struct Edition {
    // Status and spacecraft lines end with the sequence count.
    bool seq_count_in_lines;
    // A new X-band file only at a first segment whose msf and ssf are both 1
    // or 3; a change of mid alone starts nothing, and no packet counter.
    bool md_by_flags_only;
    // The instrument APIDs 0x542 and 0x5C2 are routed (duplicate-tested,
    // counted, archived, forwarded).
    bool instrument_apids;
    // Start of the previous status sequence counts: with 0, a first status
    // packet with count 0 is taken for a repeat.
    int previous_sts_start;
};

namespace editions {
inline constexpr Edition principal{true, false, true, -1};   // merge, merge_old
inline constexpr Edition brief{false, false, true, -1};      // merge_brief
inline constexpr Edition seg{false, true, true, -1};         // merge_seg
inline constexpr Edition hk{false, true, false, 0};          // merge_hk
} // namespace editions

} // namespace merge
