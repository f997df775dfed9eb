/*
 * Looks up a pass in the catalogue and turns its entry into losses and a cut time for the plan.
 * find_pass fetches the entry, catalog_pass_losses translates it, and catalog_plan_input passes
 * the result on to add_pass_losses with the archive directories. The catalogue counts time in
 * ticks and the plan in year, day of year and second of day, so ticks_of and record_time_of
 * convert between them.
 */
#include "catalog_plan.h"

#include <chrono>

#include "filing_rules.h"
#include "record_time.h"

namespace refill {

namespace {

// Day of year counts from 1, hence the minus one: day 32, second 3600 is 31 days and an hour after
// 1 January, or 1 February 01:00.
zakcat::Ticks ticks_of(const RecordTime &t)
{
    const auto jan1 = zakcat::to_ticks(t.year, 1, 1, 0, 0, 0, 0).value_or(0);
    return jan1 + zakcat::Ticks{t.doy - 1} * zakcat::TICKS_PER_DAY + zakcat::Ticks{t.sec} * zakcat::TICKS_PER_SECOND +
           t.frac;
}

std::string loss_text(const zakcat::Loss &l)
{
    // The argument type picks the PassLoss overload, so this does not call itself.
    return loss_text(PassLoss{l.apid, l.first_seq, l.last_seq, l.count, std::nullopt, std::nullopt});
}

std::optional<RecordTime> opt_time(const std::optional<zakcat::Ticks> &t)
{
    return t ? std::optional(record_time_of(*t)) : std::nullopt;
}

} // namespace

// The reverse of ticks_of. Day 31 since 1970 is 1 February with jan1 at 0, so the day of year is
// 31 - 0 + 1 = 32; what is left within the day splits into seconds and ticks.
RecordTime record_time_of(zakcat::Ticks t)
{
    using namespace std::chrono;
    const std::int64_t day = zakcat::day_of(t);
    const year_month_day ymd{sys_days{days{day}}};
    const std::int64_t jan1 = sys_days{ymd.year() / January / 1}.time_since_epoch().count();
    const zakcat::Ticks in_day = t - day * zakcat::TICKS_PER_DAY;
    return RecordTime{static_cast<int>(ymd.year()), static_cast<int>(day - jan1 + 1),
                      static_cast<int>(in_day / zakcat::TICKS_PER_SECOND),
                      static_cast<int>(in_day % zakcat::TICKS_PER_SECOND)};
}

std::optional<zakcat::PassRecord> find_pass(zakcat::Catalog &catalog, const RequestFile &pass, std::string &err)
{
    PassKey key;
    if (!pass_key(pass, key, err))
        return std::nullopt;
    RecordTime minute = key.start;
    // Second 36754 of the day becomes 36720, which is 10:12:00. This form is looked up first, then
    // the start as the request has it.
    minute.sec -= minute.sec % 60;
    for (const RecordTime &t : {minute, key.start}) {
        if (auto rec = catalog.find(key.antenna, key.band, ticks_of(t)))
            return rec;
    }
    err = catalog.where() + " has no pass of antenna " + std::to_string(key.antenna) + ", band " +
          std::to_string(key.band) + " starting " + zakcat::format_time(ticks_of(minute)).substr(0, 16) +
          " (record it with passcheck --catalog)";
    return std::nullopt;
}

// Appends to out's losses without clearing them, so out should come in empty; on false it may be
// partly filled.
bool catalog_pass_losses(const zakcat::PassRecord &rec, PassLosses &out, std::string &err)
{
    // Every way a run can end before the pass did leaves the rest to ask for.
    const bool ended_early = rec.run_end == zakcat::RUN_CUT || rec.run_end == zakcat::RUN_INTERRUPTED ||
                             rec.run_end == zakcat::RUN_FAILED;
    if (ended_early) {
        out.cut_after = opt_time(rec.cut_after ? rec.cut_after : rec.last_record);
        // A run that ended before it held anything (the server could not be
        // reached, the open was refused): the whole request is asked for again.
        if (!out.cut_after && rec.packets == 0 && !rec.first_record)
            out.cut_after = opt_time(rec.request_start ? rec.request_start : std::optional(rec.start));
        // A run that held packets but has no time for its last one ends here: starting over from
        // the request's start would ask again for what the pass already holds.
        if (!out.cut_after) {
            err = "the catalogue has the pass's run ended before the pass (" + rec.run_end +
                  "), but no time of its last record to ask for the rest from";
            return false;
        }
    }
    out.last_record = opt_time(rec.last_record);
    const auto rules = rules_named(rec.program);
    // A program name that rules_named does not know counts as having no rollover.
    out.sband_rollover = rules && rolls_sband_over(*rules);
    for (const zakcat::Loss &l : rec.losses) {
        // Past this check at least one side has a time, so the equality test below cannot match
        // two missing ones.
        if (!l.before && !l.after) {
            err = "the catalogue has no record times for the loss of " + loss_text(l) +
                  ": the pass was recorded by an older passcheck; check it again with passcheck --catalog, or "
                  "plan with --losses or --cut-after";
            return false;
        }
        // Two held packets never share a record time: one time on both
        // sides is an older entry's one lost packet, at its own time.
        const LossTimes times = l.bounds                ? LossTimes::bounds
                                : l.before == l.after ? LossTimes::lost
                                                        : LossTimes::held;
        out.losses.push_back({l.apid, l.first_seq, l.last_seq, l.count, opt_time(l.before), opt_time(l.after), times});
    }
    // An unchecked pass without losses goes through with nothing to ask for, just as a complete
    // one does.
    if (rec.losses.empty() && !ended_early && rec.verdict != zakcat::COMPLETE && rec.verdict != zakcat::UNCHECKED) {
        err = "the catalogue has the pass " + rec.verdict +
              " with no lost packets and no cut to ask for again (passcheck's report says why)";
        return false;
    }
    return true;
}

bool catalog_plan_input(const zakcat::PassRecord &rec, const ArchiveDirs &dirs, PlanInput &in, std::string &err)
{
    PassLosses losses;
    // add_pass_losses runs only after the catalogue gave a full answer, so a failure before it
    // leaves in untouched.
    return catalog_pass_losses(rec, losses, err) && add_pass_losses(losses, dirs, in, err);
}

} // namespace refill
