// edition.h - the two editions of bandfold. Both are built from the same
// source; the build picks one settings record (BANDFOLD_EDITION).
#pragma once

#include "band_md_rules.h"

namespace bandfold {

struct Edition {
    // When a mission-data packet starts a new file: a first segment with the
    // start mark begins one when its mid or its rid differs from the last
    // first segment's (first edition), or only its mid (second edition,
    // bandfold_mid).
    prog::MdRule md_rule;
};

namespace editions {
inline constexpr Edition first{md_rule};    // bandfold
inline constexpr Edition mid{md_rule_mid};  // bandfold_mid
} // namespace editions

} // namespace bandfold
