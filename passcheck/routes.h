// routes.h - where the programs file each APID: the archive kind a packet
// goes to, and whether an immediate repeat of its sequence count is kept out
// of the archive. The rows come from the programs' own routing tables.
#pragma once

#include <string_view>

namespace passcheck {

enum class Kind { sband, xband, dump, other };

inline constexpr std::string_view kind_name(Kind k)
{
    switch (k) {
    case Kind::sband: return "S-band";
    case Kind::xband: return "X-band";
    case Kind::dump: return "dump";
    case Kind::other: return "other";
    }
    return "other";
}

// The filing rules of the program that wrote the archives.
enum class Rules { merge, merge_hk, real, bandfold };

struct Route {
    bool routed = false;        // filed at all
    Kind kind = Kind::other;    // where
    bool repeat_tested = false; // an immediate repeat of the count is not filed
    int previous_start = -1;    // the previous count before the first packet
};

Route route_of(Rules rules, unsigned apid);

// The APID families by merge's table (whatever the rules): the kind of an
// archive file is told by its first packet.
Kind family_kind(unsigned apid);

} // namespace passcheck
