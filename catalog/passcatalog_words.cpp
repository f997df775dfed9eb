// passcatalog_words.cpp - the range read once and summed per day and
// antenna, and the words passcatalog's outputs say passes, losses and
// coverage in (the same as passcheck's: band names, calendar times, a loss
// between the held packets around it, the run's end named).
#include <algorithm>
#include <array>
#include <cinttypes>
#include <limits>

#include "html.h"
#include "passcatalog.h"

namespace passcatalog {

using zakcat::PassSummary;

// Reads the catalogue for one range, sums it per day and antenna, and builds the phrases that
// describe the result. View::load fetches the lists, then Tally::add counts the passes while the
// coverage cells supply the packet numbers, so a tally is finished only after both loops. The
// tallies and by_day keep pointers to elements of View::passes, which must stay unchanged while
// they are in use. ended_early and pass_whole decide for the text functions whether a number is
// exact or a lower bound, and whether a share may read 100%.
void Tally::add(const PassSummary &p)
{
    ++passes;
    // An UNCHECKED pass raises both counters: three COMPLETE passes and one UNCHECKED give
    // incomplete 1 and unchecked 1.
    if (p.verdict != zakcat::COMPLETE)
        ++incomplete;
    if (p.verdict == zakcat::UNCHECKED)
        ++unchecked;
    // Tested apart from the verdict, so a pass can be listed here whatever its verdict is.
    if (ended_early(p))
        cut.push_back(&p);
}

void View::load(zakcat::Catalog &cat)
{
    // Filled before the loops below take addresses of its elements; assigning it again later would
    // leave those pointers dangling. The sums add to what the tallies already hold, so load needs
    // a fresh View.
    passes = cat.passes(range);
    coverage = cat.coverage(range);
    incomplete = cat.incomplete(range);
    for (const PassSummary &p : passes) {
        days[{p.day, p.antenna}].add(p);
        total.add(p);
        by_day[p.day].push_back(&p);
    }
    for (const zakcat::CoverageCell &c : coverage) {
        // Creates the entry when a cell's day and antenna have no pass; that tally then has packet
        // numbers but a pass count of 0.
        Tally &d = days[{c.day, c.antenna}];
        d.held += c.held;
        d.expected += c.expected;
        total.held += c.held;
        total.expected += c.expected;
    }
    // Taken from the keys of days, so an antenna known only from coverage is included.
    for (const auto &[key, d] : days)
        antennas.insert(key.second);
}

bool View::all_complete() const
{
    // The count comes from the verdicts and the list from the catalogue's own query; either one is
    // enough to say no. An empty range counts as complete.
    return total.incomplete == 0 && incomplete.empty();
}

namespace {

// Held of expected in hundredths of a per cent, rounded down.
std::uint64_t basis_points(std::uint64_t held, std::uint64_t expected)
{
    // Nothing expected counts as fully held, which also keeps the divisions below from dividing by
    // zero.
    if (expected == 0 || held >= expected)
        return 10000;
    // Integer arithmetic while held * 10000 fits in 64 bits: 2 of 3 gives 20000 / 3 = 6666, shown
    // as 66.66%. Larger values go through long double instead of wrapping round.
    if (held <= std::numeric_limits<std::uint64_t>::max() / 10000)
        return held * 10000 / expected;
    return static_cast<std::uint64_t>(static_cast<long double>(held) * 10000.0L / static_cast<long double>(expected));
}

std::string plural(std::uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// The catalogue's own share_text (held, expected, whole) is to take this
// one's place; until then passcatalog keeps the rule here.
std::string share_text(std::uint64_t held, std::uint64_t expected, bool whole)
{
    // Rounding down keeps a near miss from reading as full: 199999 of 200000 gives 9999, or
    // 99.99%.
    std::uint64_t bp = basis_points(held, expected);
    if (!whole && bp >= 10000)
        bp = 9999;   // something is missing or not known: never shown as whole
    std::array<char, 48> b{};
    std::snprintf(b.data(), b.size(), "%" PRIu64 ".%02" PRIu64 "%%", bp / 100, bp % 100);
    return b.data();
}

double share_value(std::uint64_t held, std::uint64_t expected, bool whole)
{
    // A fraction, not a percentage, with the same cap as share_text: 0 of 0 gives 0.9999 when not
    // whole and 1.0 when whole.
    if (!whole && held >= expected)
        return 0.9999;
    return expected == 0 ? 1.0 : static_cast<double>(held) / static_cast<double>(expected);
}

std::string hex4(unsigned apid)
{
    std::array<char, 16> b{};
    // Pads to four digits, so 42 becomes 002A; a larger number is not shortened.
    std::snprintf(b.data(), b.size(), "%04X", apid);
    return b.data();
}

std::string opt_time(const std::optional<zakcat::Ticks> &t)
{
    return t ? zakcat::format_time(*t) : std::string("-");
}

bool ended_early(const PassSummary &p)
{
    // A recorded cut time is enough by itself, whatever the run end says.
    return p.cut_after.has_value() || p.run_end == zakcat::RUN_CUT || p.run_end == zakcat::RUN_INTERRUPTED ||
           p.run_end == zakcat::RUN_FAILED;
}

bool pass_whole(const PassSummary &p)
{
    // The verdict alone does not decide: a COMPLETE pass with a missing packet or an early end
    // must not be shown as 100%.
    return p.verdict == zakcat::COMPLETE && p.missing == 0 && !ended_early(p);
}

std::string verdict_text(const std::string &verdict)
{
    if (verdict == zakcat::UNCHECKED)
        return verdict + " (the run's end not checked)";
    return zakcat::printable(verdict);
}

std::string missing_text(const PassSummary &p)
{
    if (!ended_early(p))
        return std::to_string(p.missing);
    // The larger of the two, not their sum: missing 3 and cut_missing 5 give ">=5". When both are
    // 0 the answer is "unknown", since an early end leaves the true number open.
    const std::uint64_t n = std::max(p.missing, p.cut_missing);
    return n > 0 ? ">=" + std::to_string(n) : "unknown";
}

std::string cut_text(const PassSummary &p)
{
    // Before the catalogue kept the cut's time, the last record was it.
    const auto after = p.cut_after ? p.cut_after : p.last_record;
    const std::string where = after ? zakcat::format_time(*after) : "the last packet held (its time not known)";
    if (p.cut_missing > 0)
        return "at least " + std::to_string(p.cut_missing) + " missing after " + where;
    return "an unknown number missing after " + where;
}

std::string loss_text(const zakcat::Loss &l)
{
    // The packet words carry their own trailing space because the kind follows directly. APID 42
    // with count 5 and numbers 10 to 14 starts "APID 002A: 5 packets " and ends ", counts 10-14".
    std::string t = "APID " + hex4(l.apid) + ": " + plural(l.count, "packet ", "packets ") +
                    zakcat::printable(l.kind) + (l.kind == zakcat::LOSS_DROPPED ? " (served unsound)" : "") +
                    (l.first_seq == l.last_seq ? ", count " + std::to_string(l.first_seq)
                                               : ", counts " + std::to_string(l.first_seq) + "-" +
                                                     std::to_string(l.last_seq));
    // An absent neighbour places the loss at that end of the held packets. With neither time known
    // the text returns at once, without the note on bounds.
    if (l.before && l.after)
        t += ", between the held packets at " + zakcat::format_time(*l.before) + " and " +
             zakcat::format_time(*l.after);
    else if (l.before)
        t += ", after the held packet at " + zakcat::format_time(*l.before) + ", the last one held";
    else if (l.after)
        t += ", before the held packet at " + zakcat::format_time(*l.after) + ", the first one held";
    else
        return t + ", record times not known";
    return l.bounds ? t + " (file-name bounds)" : t;
}

std::string tally_text(const Tally &t)
{
    std::string s = std::to_string(t.held) + " of " + std::to_string(t.expected) + " expected packets held (" +
                     share_text(t.held, t.expected, t.whole()) + "), " + std::to_string(t.passes) + " pass(es), " +
                     std::to_string(t.incomplete) + " incomplete";
    if (t.unchecked > 0)
        s += ", of them " + std::to_string(t.unchecked) + " UNCHECKED (the run's end not checked)";
    // A single run is named with its end and the time of its cut; several are merged into one sum.
    if (t.cut.size() == 1) {
        const PassSummary &p = *t.cut.front();
        s += "; 1 run ended early (" + zakcat::printable(p.run_end) + "): " + cut_text(p);
    } else if (t.cut.size() > 1) {
        // A run with an unknown number adds 0, so the sum is a lower bound: 4 and 0 give "at least
        // 4", and only a sum of 0 reads as unknown.
        std::uint64_t n = 0;
        for (const PassSummary *p : t.cut)
            n += p->cut_missing;
        s += "; " + std::to_string(t.cut.size()) + " runs ended early: " +
             (n > 0 ? "at least " + std::to_string(n) : std::string("an unknown number")) +
             " missing after their last packets held";
    }
    return s;
}

std::string pass_line(const PassSummary &p)
{
    std::string s = zakcat::format_day(p.day) + " antenna " + std::to_string(p.antenna) + " band " +
                    zakcat::band_name(p.band) + " start " + zakcat::format_time(p.start) + ", program " +
                    zakcat::printable(p.program) + ": " +
                    verdict_text(p.verdict) + ", run end " + zakcat::printable(p.run_end);
    if (!p.run_end_detail.empty())
        s += " (" + zakcat::printable(p.run_end_detail) + ")";
    // The expected number is packets plus missing and leaves cut_missing out: 90 held and 10
    // missing read "90 of 100".
    s += ", " + std::to_string(p.packets) + " of " + std::to_string(p.packets + p.missing) +
         " expected packets held (" + share_text(p.packets, p.packets + p.missing, pass_whole(p)) + "), ";
    if (ended_early(p)) {
        // The same bound as in missing_text, so the table and this line agree.
        const std::uint64_t n = std::max(p.missing, p.cut_missing);
        s += n > 0 ? "at least " + std::to_string(n) + " missing" : std::string("an unknown number missing");
    } else {
        s += std::to_string(p.missing) + " missing";
    }
    if (p.dropped > 0)
        s += " (" + std::to_string(p.dropped) + " of them dropped as unsound)";
    return s + ", " + plural(p.problems, "problem", "problems");
}

} // namespace passcatalog
