// check_end.cpp - the end of the run: the rest of the packet list, how the
// run ended (the run log), where a run that ended before the pass left off,
// the files the run log names.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <set>
#include <string>

#include "account.h"
#include "checker.h"

namespace passcheck {

using namespace detail;

// The files the run log names against the files found.
void Checker::check_log_files()
{
    std::set<std::string> xband_named;
    std::set<std::pair<std::string, std::string>> sband_named; // year, time
    for (const LoggedFile &lf : logged_) {
        if (lf.kind == Kind::xband)
            xband_named.insert(lf.name);
        else
            sband_named.insert({lf.year, lf.time});
        const bool found = lf.kind == Kind::xband ? checked_names_.count(lf.name) != 0 : sband_file_found(lf);
        if (found)
            ++sum_.log.found;
        else if (lf.kind == Kind::xband && joined_away(lf.name))
            continue;
        else if (lf.kind == Kind::xband)
            problem(ProblemKind::log_file_absent, s_.log,
                    fmt("names X-band file %s, which is not among the archives checked", lf.name.c_str()));
        else
            problem(ProblemKind::log_file_absent, s_.log,
                    fmt("names an S-band file started at %s%s, which is not among the archives checked",
                        lf.year.c_str(), lf.time.c_str()));
    }
    // A refill's file was either joined into a pass file or filed under its
    // own name: it names, but its absence is no problem.
    for (const LoggedFile &lf : refill_logged_) {
        if (lf.kind == Kind::xband)
            xband_named.insert(lf.name);
        else
            sband_named.insert({lf.year, lf.time});
    }
    for (const Input &in : inputs_) {
        const std::string &n = in.name;
        bool named = true;
        if (in.kind == Kind::xband)
            named = xband_named.count(n) != 0;
        else if (const std::string base = archive_base(n); in.kind == Kind::sband && !base.empty())
            named = sband_named.count({base.substr(0, 4), base.substr(8)}) != 0;
        if (!named) {
            ++sum_.log.unnamed;
            problem(ProblemKind::file_not_logged, in.path,
                    fmt("%s file not named in the run log", std::string(kind_name(in.kind)).c_str()));
        }
    }
}

// An X-band file of the run that the join of a refill laid out anew: it
// starts inside what a refill was served again (a group whose start the run
// lost and the refill brought), so its packets went into the files an uncut
// run makes, and the join removed it once they were there. Any packet the
// run held and no file holds now still shows as lost in its APID's counts.
bool Checker::joined_away(const std::string &name) const
{
    const RecTime t = name_time(name);
    return t != TIME_UNKNOWN && std::any_of(refill_spans_.begin(), refill_spans_.end(), [&](const auto &span) {
               return span.first <= t && t <= span.second;
           });
}

// Is the S-band file the run log names (by its year and start time) among
// the inputs?
bool Checker::sband_file_found(const LoggedFile &lf) const
{
    return std::any_of(inputs_.begin(), inputs_.end(), [&](const Input &in) {
        const std::string n = archive_base(in.name);
        return in.kind == Kind::sband && !n.empty() && n.compare(0, 4, lf.year) == 0 &&
               n.compare(8, 11, lf.time) == 0;
    });
}

// The files of another run of the pass, beside this run's own, are set
// aside before anything is read: a run from a request file never empties
// what an earlier run filed, it files under <name>.<process id> beside it
// and its log says so ("...; filing into <own name>"); so does a run that
// finds a file another running program holds. With the run log of one of
// the runs, a file <name>.<digits> beside <name> that the log does not name
// as its own is the other run's, and so is <name> when the log says the run
// filed into <name>.<digits> instead. They are listed, not read, and are no
// problem of the pass.
void Checker::set_aside_other_runs()
{
    std::set<std::string> own, left;  // base names the log filed into, and those it filed beside
    for (const auto &[started, filed] : sum_.log.diverted) {
        left.insert(started);
        own.insert(filed);
    }
    const auto directory = [](const Input &in) { return in.path.substr(0, in.path.size() - in.name.size()); };
    std::set<std::string> paths;
    for (const Input &in : inputs_)
        paths.insert(in.path);
    const auto other_run = [&](const Input &in) {
        if (own.count(in.name) != 0)
            return false;
        const std::string base = archive_base(in.name);
        if (base.empty())
            return false;
        if (base != in.name)  // <name>.<digits>, not named as the run's own, beside <name>
            return paths.count(directory(in) + base) != 0;
        // <name>, which the run filed beside: its own file is there
        return left.count(in.name) != 0 &&
               std::any_of(sum_.log.diverted.begin(), sum_.log.diverted.end(), [&](const auto &d) {
                   return d.first == in.name && paths.count(directory(in) + d.second) != 0;
               });
    };
    const auto aside = std::stable_partition(inputs_.begin(), inputs_.end(), [&](const Input &in) { return !other_run(in); });
    for (auto in = aside; in != inputs_.end(); ++in) {
        sum_.log.set_aside.push_back(in->path);
        note(fmt("%s: another run's file, set aside (not read)", in->path.c_str()));
    }
    inputs_.erase(aside, inputs_.end());
}

// The end of the run: how it ended (the run log), the rest of the packet
// list, the dumps and groups left open at the end of their files, and the
// pass's place in time.
void Checker::end_of_run()
{
    const bool list_ok = lists_[0] != nullptr;
    Account &acc = sum_.account;
    if (sum_.log.given)
        acc.end = end_by_log(sum_.log, acc.end_detail);
    if (list_ok)
        drain_lists();
    place_pass(list_ok);
    judge_cut(list_ok);
    settle_left_open(list_ok);
    if (acc.ended_before_pass || acc.end == RunEnd::failed)
        cut_problem(list_ok);
}

// The rest of the packet list. Everything up to the last packet filed
// reached the program; after the server's close, everything served did.
void Checker::drain_lists()
{
    CutInfo &cut = sum_.cut;
    std::uint64_t through = 0;
    RecTime through_time = TIME_UNKNOWN;
    for (auto &l : lists_)
        if (l->last_matched() > through) {
            through = l->last_matched();
            through_time = l->last_matched_time();
        }
    if (sum_.account.end == RunEnd::server_close)
        through = UINT64_MAX;
    // The sband reader counts every line: drain it last.
    lists_[2]->drain(through, last_dump_closed_, cut);
    lists_[1]->drain(through, true, cut);
    lists_[0]->drain(through, true, cut);
    sum_.list.received_through = through == UINT64_MAX ? sum_.list.served : through;
    cut.through = sum_.list.received_through;
    cut.served = sum_.list.served;
    cut.time = {through_time, cut.first_lost_time, true};
    if (sum_.list.malformed > 0)
        problem(ProblemKind::list_malformed, s_.packet_list,
                fmt("%" PRIu64 " line(s) are not packet lines", sum_.list.malformed));
}

// The pass in time: as served (the list), or as filed (file names).
void Checker::place_pass(bool list_ok)
{
    sum_.times_exact = list_ok && sum_.list.first_time != TIME_UNKNOWN;
    if (sum_.times_exact) {
        sum_.first_time = sum_.list.first_time;
        sum_.last_time = sum_.list.last_time;
        return;
    }
    for (const ApidStats &a : sum_.apids) {
        if (!a.seen || a.first_time == TIME_UNKNOWN)
            continue;
        if (sum_.first_time == TIME_UNKNOWN || a.first_time < sum_.first_time)
            sum_.first_time = a.first_time;
        sum_.last_time = std::max(sum_.last_time, a.last_time);
    }
}

// Did the run end before the pass? The run log tells how it ended; without
// it, the packet list shows a cut when packets were served after the last
// one that reached the archives and never filed.
void Checker::judge_cut(bool list_ok)
{
    Account &acc = sum_.account;
    CutInfo &cut = sum_.cut;
    if (acc.end == RunEnd::unknown && cut.lost_after > 0) {
        acc.end = RunEnd::cut;
        acc.end_detail = "the packet list shows packets served after the last that reached the archives";
    }
    acc.ended_before_pass = acc.end == RunEnd::cut || acc.end == RunEnd::interrupted ||
                            (acc.end == RunEnd::failed && !sum_.log.last_packet);
    cut.cut = acc.ended_before_pass;
    if (acc.end != RunEnd::server_close && acc.end != RunEnd::unknown)
        cut.reason = end_phrase(acc);
    if (!list_ok && cut.cut) {
        // Without the list the last record time known is the start of the
        // latest file.
        cut.time = {sum_.last_time, TIME_UNKNOWN, false};
    }
}

// Dumps and groups cut at the end of their file by the end of what was
// served: the archives hold the last packet of the APID the list shows, so
// nothing of the rest was lost on the way. Those a cut left open are part
// of the cut.
void Checker::settle_left_open(bool list_ok)
{
    CutInfo &cut = sum_.cut;
    for (unsigned a = 0; a < APIDS; ++a) {
        Pending &p = pending_[a];
        if (!p.set)
            continue;
        const Kind k = family_kind(a);
        const ListReader *l = list_ok && k != Kind::other ? lists_[static_cast<std::size_t>(k)].get() : nullptr;
        const bool pass_ended = !cut.cut && l != nullptr && l->missing_after(a) == 0;
        if (pass_ended && l->dropped_after(a) > 0) {
            // Its end was among the packets dropped as unsound: part of that
            // problem already.
            note(p.p.where + ": " + p.p.what + " (its end was dropped as unsound)");
        } else if (pass_ended) {
            const std::string text = p.p.what + " (nothing more of it was served)";
            note(p.p.where + ": " + text);
            sum_.note_marks.push_back({a, text, sum_.apids[a].last_time});
            if (a == prog::rec::APID_DUMP && p.bar < sum_.dump_bars.size())
                sum_.dump_bars[p.bar].ended_with_pass = true;
            else if (a != prog::rec::APID_DUMP && p.bar < sum_.group_bars.size())
                ++sum_.group_bars[p.bar].ended_with_pass;
        } else if (cut.cut) {
            cut.left_open.push_back(p.p.what);
        } else {
            problem(std::move(p.p));
        }
        p = {};
    }
}

// The one problem of a run that ended before the pass, or of a run log
// with an error line.
void Checker::cut_problem(bool list_ok)
{
    const CutInfo &cut = sum_.cut;
    Problem c;
    c.kind = cut.cut ? ProblemKind::cut : ProblemKind::run_error;
    c.where = sum_.log.given ? s_.log : s_.packet_list;
    c.reason = cut.reason;
    c.count = cut.lost_after;
    c.time = cut.time;
    if (!cut.cut)
        c.what = cut.reason + (list_ok ? " (every packet served reached the archives)" : "");
    else
        c.what = cut_text(sum_);
    problem(std::move(c));
}

// The run log: how the run ended, and the files it names.
void Checker::read_log()
{
    if (!read_run_log(s_.log, sum_.log, logged_))
        unreadable(s_.log, "cannot be read", errno);
    // The refills of the pass: the files they filed are named, and a cut run
    // whose refill of the rest (the last refill log) ended with the server's
    // close has had the whole pass.
    for (std::size_t i = 0; i < s_.refill_logs.size(); ++i) {
        LogResult refill;
        if (!read_run_log(s_.refill_logs[i], refill, refill_logged_)) {
            unreadable(s_.refill_logs[i], "cannot be read", errno);
            continue;
        }
        if (refill.first_record != TIME_UNKNOWN && refill.last_record != TIME_UNKNOWN)
            refill_spans_.emplace_back(refill.first_record, refill.last_record);
        if (i + 1 == s_.refill_logs.size() && refill.normal_end && !sum_.log.normal_end) {
            sum_.log.normal_end = true;
            sum_.log.last_packet = true;
            sum_.log.refilled = true;
        }
    }
}

// The packet list, one reader for each kind of archive file, and the
// accounting file it writes.
void Checker::open_lists()
{
    sum_.list.given = true;
    sum_.list.path = s_.packet_list;
    if (!s_.accounting.empty()) {
        accounting_ = std::fopen(s_.accounting.c_str(), "we");
        if (accounting_ == nullptr)
            unreadable(s_.accounting, "cannot be written", errno);
    }
    for (std::size_t k = 0; k < lists_.size(); ++k) {
        lists_[k] = std::make_unique<ListReader>(s_.packet_list, static_cast<Kind>(k), s_.rules, k == 0, sum_.list,
                                                 accounting_);
        lists_[k]->set_sink(&Checker::list_problem, this);
        if (!lists_[k]->ok()) {
            if (k == 0)
                unreadable(s_.packet_list, "cannot be read", errno);
            lists_[k].reset();
        }
    }
}

} // namespace passcheck
