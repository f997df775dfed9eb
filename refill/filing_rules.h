// filing_rules.h - where the filing program that made a pass starts a new
// archive file, for the join to lay out a pass's files as an uncut run of
// that program would have. The rules are the programs' own: the routing
// table and settings record of merge, its editions and real
// (prog/routing/router.h), their mission-data grouping rules, bandfold's, and
// the dump-file rule (prog/filing/dump_capture.h), each read through the
// programs' own field readers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "archive.h"
#include "filing/md_grouping.h"

namespace prog {
struct RouterSettings;
}

namespace refill {

// The programs whose filing rules the join follows (passcheck's --rules).
enum class Rules { merge, merge_hk, real, bandfold };

// "merge", "merge_hk", "real" or "bandfold".
std::optional<Rules> rules_named(std::string_view name);

// The program starts a new S-band file after so many status packets (merge
// does): where its run ended early, what it would have counted towards the
// next rollover is not known past the cut.
bool rolls_sband_over(Rules rules);

// Tells, packet by packet through one kind's packets in the order they were
// filed, which packet starts a new file. The first packet always does.
class FileStarts {
public:
    FileStarts(Rules rules, Kind kind);

    // The program files packets of this kind at all.
    bool files_kind() const;

    // The next packet of the kind: true when it starts a file.
    bool next(std::span<const std::uint8_t> packet);

private:
    bool sband(std::span<const std::uint8_t> packet);

    Rules rules_;
    Kind kind_;
    const prog::RouterSettings *settings_;
    prog::MdRule md_rule_;
    prog::MdGroups groups_{};
    int sts_count_ = 0;
    bool first_ = true;
};

} // namespace refill
