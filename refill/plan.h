// plan.h - the refill plan of a pass: from what the pass lost, the time
// ranges to ask the server for again.
//
// A range runs from the last packet held before a loss to the first packet
// held after it (or to the end of the pass when the run was cut), widened so
// that every mission-data group and memory dump the loss cut into is asked
// for whole: from its first part on, and up to its last part when that is
// known (a unit whose end is not known adds nothing after the loss: the
// range ends at the packet held after the loss). A unit with no known end
// runs at most until the next unit of its APID begins, so each loss takes
// in only the unit it lies in, not every earlier one of its APID. The server takes request times to the second and includes both
// ends, so a range starts at the start of its first second and ends at the
// first whole second at or after its last packet. Ranges that overlap or
// touch are merged, and every range is kept inside the pass's own request.
// What a refill gets twice (the packets held at the ends of a range) is
// dropped again when the refill joins the pass (join.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "record_time.h"

namespace refill {

// A run of packets the pass lost.
struct Loss {
    std::optional<unsigned> apid;            // none: every APID (a cut run)
    unsigned first_count = 0, last_count = 0; // sequence counts of the first and last lost packet
    std::uint64_t count = 0;                 // packets lost
    std::optional<RecordTime> before;        // record time of the last packet held before; none: from the request's start
    std::optional<RecordTime> after;         // record time of the first packet held after; none: to the end of the pass
};

// A mission-data group or memory dump that a loss cut into.
struct CutUnit {
    enum class Kind { group, dump, sband_file };
    Kind kind = Kind::group;
    unsigned apid = 0;
    RecordTime first_part;                    // record time of its first part (or earlier)
    std::optional<RecordTime> last_part;      // of its last part, when known
};

// A time range to ask for; no end: the rest of the pass.
struct TimeRange {
    RecordTime start;
    std::optional<RecordTime> end;

    bool operator==(const TimeRange &) const = default;
};

struct PlanInput {
    RecordTime request_start;                 // the pass's request
    std::optional<RecordTime> request_end;    // none: the rest of the pass
    std::vector<Loss> losses;
    std::vector<CutUnit> cut;
};

// The ranges to ask for, in time order, none overlapping or touching.
std::vector<TimeRange> plan_ranges(const PlanInput &in);

} // namespace refill
