// unit_tracker.h - a unit made of parts read across the packets of a file:
// a dump (its parts, placed by memory address) or a mission-data group (its
// segments, placed by sequence count). The tracker holds the unit being read
// and where its next part should start; the checker tells the problems.
// Private to passcheck's check.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace passcheck::detail {

// Sequence flags, of CCSDS packets and of dump identifications alike.
inline constexpr unsigned FLAG_CONT = 0, FLAG_FIRST = 1, FLAG_LAST = 2, FLAG_ALONE = 3;

inline constexpr bool starts_unit(unsigned flag) { return flag == FLAG_FIRST || flag == FLAG_ALONE; }
inline constexpr bool ends_unit(unsigned flag) { return flag == FLAG_LAST || flag == FLAG_ALONE; }

// How a part stands to the unit being read.
enum class PartPlace {
    first,          // it starts a unit: the one being read ends before it
    without_first,  // a middle or last part with no unit of its own being read
    after_gap,      // it belongs to the unit being read, but parts are missing before it
    next,           // it follows on from the part before it
};

// Unit: DumpResult or GroupResult (has_first, has_last, complete()).
template <class Unit>
class UnitTracker {
public:
    bool open() const { return open_; }
    const Unit &unit() const { return unit_; }
    Unit &unit() { return unit_; }
    std::uint32_t next() const { return next_; }

    // flag: the part's sequence flag; same: it is of the unit being read's
    // stream; at: where it starts.
    PartPlace place(unsigned flag, bool same, std::uint32_t at) const
    {
        if (starts_unit(flag))
            return PartPlace::first;
        if (!open_ || !same)
            return PartPlace::without_first;
        return at == next_ ? PartPlace::next : PartPlace::after_gap;
    }

    // A unit starts (the one being read was ended before).
    void start(Unit u)
    {
        unit_ = std::move(u);
        open_ = true;
    }

    // A part of the unit being read was counted; the next should start at
    // `next`. True when it was the unit's last.
    bool part(unsigned flag, std::uint32_t next)
    {
        next_ = next;
        if (!ends_unit(flag))
            return false;
        unit_.has_last = true;
        return true;
    }

    // The unit being read ends: it (when one was being read), the tracker
    // empty again.
    std::optional<Unit> finish()
    {
        std::optional<Unit> u;
        if (open_)
            u = std::move(unit_);
        *this = {};
        return u;
    }

private:
    bool open_ = false;
    std::uint32_t next_ = 0;
    Unit unit_{};
};

// The units of one kind counted in a file and in the pass; the file keeps
// the first `keep` of them for the reports.
template <class Unit, class Count>
void count_unit(const Unit &u, unsigned &file_all, unsigned &file_complete, Count &pass_all, Count &pass_complete,
                std::vector<Unit> &kept, std::size_t keep)
{
    ++file_all;
    ++pass_all;
    if (u.complete()) {
        ++file_complete;
        ++pass_complete;
    }
    if (kept.size() < keep)
        kept.push_back(u);
}

} // namespace passcheck::detail
