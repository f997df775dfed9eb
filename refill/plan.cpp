#include "plan.h"

#include <algorithm>

namespace refill {

namespace {

// Does the loss cut into the unit? Same APID (or a loss of every APID), and
// the unit's span meets the loss's span. A unit whose last part is not known
// runs at most until the next unit of its APID begins: a loss after that
// later unit's start is not in it (else a unit with no known end would take
// in every later loss of its APID, and its range every packet between).
bool cuts(const Loss &l, const CutUnit &u, const std::vector<CutUnit> &all)
{
    if (l.apid && *l.apid != u.apid)
        return false;
    if (l.after && u.first_part > *l.after)
        return false;
    if (!l.before)
        return true;
    if (u.last_part)
        return *u.last_part >= *l.before;
    if (u.first_part >= *l.before)
        return true; // it begins inside the loss
    return std::none_of(all.begin(), all.end(), [&](const CutUnit &v) {
        return v.apid == u.apid && v.kind == u.kind && v.first_part > u.first_part && v.first_part <= *l.before;
    });
}

// Ends compare with "no end" (the rest of the pass) after every time.
bool end_before(const std::optional<RecordTime> &a, const std::optional<RecordTime> &b)
{
    return a && (!b || *a < *b);
}

} // namespace

std::vector<TimeRange> plan_ranges(const PlanInput &in)
{
    std::vector<TimeRange> ranges;
    std::vector<bool> unit_taken(in.cut.size());
    for (const Loss &l : in.losses) {
        TimeRange r{l.before.value_or(in.request_start), l.after};
        for (std::size_t i = 0; i < in.cut.size(); ++i) {
            const CutUnit &u = in.cut[i];
            if (!cuts(l, u, in.cut))
                continue;
            unit_taken[i] = true;
            r.start = std::min(r.start, u.first_part);
            if (r.end && u.last_part)
                r.end = std::max(*r.end, *u.last_part);
        }
        ranges.push_back(r);
    }
    // A unit no loss accounts for is still asked for whole, as far as it is
    // known (its first part's second when its last part is not).
    for (std::size_t i = 0; i < in.cut.size(); ++i)
        if (!unit_taken[i])
            ranges.push_back({in.cut[i].first_part, in.cut[i].last_part.value_or(in.cut[i].first_part)});

    // To the second, inside the request.
    std::vector<TimeRange> out;
    for (TimeRange r : ranges) {
        r.start = std::max(floor_second(r.start), in.request_start);
        if (r.end)
            r.end = ceil_second(*r.end);
        if (end_before(in.request_end, r.end))
            r.end = in.request_end;
        if (r.end && *r.end < r.start)
            continue; // wholly outside the request
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const TimeRange &a, const TimeRange &b) { return a.start < b.start; });

    // Merged where they overlap or touch (the request includes both ends).
    std::vector<TimeRange> merged;
    for (const TimeRange &r : out) {
        if (!merged.empty() && (!merged.back().end || r.start <= ceil_second(*merged.back().end))) {
            if (end_before(merged.back().end, r.end))
                merged.back().end = r.end;
            continue;
        }
        merged.push_back(r);
    }
    return merged;
}

} // namespace refill
