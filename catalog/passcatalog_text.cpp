// passcatalog_text.cpp - passcatalog's text on standard output: the passes,
// coverage per day x antenna x APID, a line per day and antenna, the passes
// not complete with what they miss. Text from outside the program (run-log
// lines, program names) has its control characters escaped (\x1B).
#include <cinttypes>

#include "html.h"
#include "passcatalog.h"

namespace passcatalog {

namespace {

// Writes a loaded View to standard output as up to four plain-text sections, in a fixed order.
// print_text picks the sections by the flags in Parts, and the printers only read the View, so
// View::load has to run first. The figures and phrases come from the shared word functions such as
// share_text and tally_text, so a pass reads the same wherever it is listed.
void print_passes(const View &v)
{
    std::printf("Passes: %s\n", tally_text(v.total).c_str());
    // With no passes the column heading is left out, and the tally line stands alone.
    if (!v.passes.empty())
        std::printf("%-10s %4s %4s  %-24s  %-24s  %-24s  %-12s %8s %8s %8s  %s\n", "DAY", "ANT", "BAND", "START",
                    "FIRST RECORD", "LAST RECORD", "RUN END", "PACKETS", "MISSING", "HELD", "VERDICT");
    for (const auto &p : v.passes)
        std::printf("%-10s %4d %4s  %-24s  %-24s  %-24s  %-12s %8" PRIu64 " %8s %8s  %s\n",
                    zakcat::format_day(p.day).c_str(), p.antenna, zakcat::band_name(p.band).c_str(),
                    zakcat::format_time(p.start).c_str(), opt_time(p.first_record).c_str(),
                    opt_time(p.last_record).c_str(), zakcat::printable(p.run_end).c_str(), p.packets,
                    missing_text(p).c_str(), share_text(p.packets, p.packets + p.missing, pass_whole(p)).c_str(),
                    verdict_text(p.verdict).c_str());
    std::printf("\n");
}

// Why a day's shares are not whole though its packets are: its passes.
std::string day_note(const Tally &t)
{
    if (t.whole())
        return "";
    // Tally::add counts an UNCHECKED pass as incomplete too, so it is named as a part of that
    // number. Runs that ended early are tallied on their own and may be among the incomplete ones
    // as well.
    std::string s = "  (the day's passes: " + std::to_string(t.incomplete) + " incomplete";
    if (t.unchecked > 0)
        s += ", of them " + std::to_string(t.unchecked) + " UNCHECKED";
    if (!t.cut.empty())
        s += ", " + std::to_string(t.cut.size()) + (t.cut.size() == 1 ? " run" : " runs") + " ended early";
    return s + ")";
}

void print_coverage(const View &v)
{
    std::printf("Coverage per day, antenna and APID (share of the expected packets held):\n");
    std::printf("%-10s %4s  %4s %10s %10s %8s\n", "DAY", "ANT", "APID", "HELD", "EXPECTED", "SHARE");
    for (const auto &c : v.coverage) {
        // at() throws on an absent key. View::load makes an entry in days for each coverage cell,
        // so a loaded View has the key.
        const Tally &day = v.days.at({c.day, c.antenna});
        // An APID with 500 of 500 packets still shows 99.99% when its day is not whole; day_note
        // then gives the reason at the end of the row.
        const bool whole = c.held >= c.expected && day.whole();
        std::printf("%-10s %4d  %4s %10" PRIu64 " %10" PRIu64 " %8s%s\n", zakcat::format_day(c.day).c_str(),
                    c.antenna, hex4(c.apid).c_str(), c.held, c.expected, share_text(c.held, c.expected, whole).c_str(),
                    day_note(day).c_str());
    }
    std::printf("\n");
}

void print_days(const View &v)
{
    for (const auto &[key, d] : v.days)
        std::printf("Coverage %s antenna %d: %s\n", zakcat::format_day(key.first).c_str(), key.second,
                    tally_text(d).c_str());
    // Coverage cells create entries in days too, so this line appears only when the range gave
    // neither passes nor coverage.
    if (v.days.empty())
        std::printf("Coverage: no passes in the range\n");
}

void print_incomplete(const View &v)
{
    std::printf("Passes not complete: %zu\n", v.incomplete.size());
    for (const auto &ip : v.incomplete) {
        std::printf("%s\n", pass_line(ip.pass).c_str());
        for (const auto &l : ip.losses)
            std::printf("  %s\n", loss_text(l).c_str());
        // Reported apart from the losses, so a run that ended early is explained even when its
        // list of losses is empty.
        if (ended_early(ip.pass))
            std::printf("  %s (run end: %s)\n", cut_text(ip.pass).c_str(),
                        zakcat::printable(ip.pass.run_end).c_str());
    }
}

} // namespace

void print_text(const View &v, const Parts &parts)
{
    if (parts.passes)
        print_passes(v);
    if (parts.coverage)
        print_coverage(v);
    if (parts.days)
        print_days(v);
    if (parts.incomplete) {
        // print_days ends without a blank line, so the gap is made here; when this section is the
        // only one, the output starts with its heading.
        if (parts.days || parts.passes || parts.coverage)
            std::printf("\n");
        print_incomplete(v);
    }
}

} // namespace passcatalog
