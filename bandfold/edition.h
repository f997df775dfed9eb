// edition.h - the two editions of bandfold. Both are built from the same
// source; the build picks one settings record (BANDFOLD_EDITION).
#pragma once

namespace bandfold {

struct Edition {
    // A first segment with the start mark begins a new file when its mid or
    // its rid differs from the last first segment's (first edition); without
    // this, only a change of mid counts (second edition, bandfold_mid).
    bool rid_splits_groups;
};

namespace editions {
inline constexpr Edition first{true};   // bandfold
inline constexpr Edition mid{false};    // bandfold_mid
} // namespace editions

} // namespace bandfold
