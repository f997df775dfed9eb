// catalog_record.cpp - turns passcheck's account of a pass into the
// catalogue's record of it. Nothing is decided again here: the run's end,
// the verdict, the losses and their times are the account's.
#include "catalog_record.h"

#include <algorithm>

#include "account.h"

namespace passcheck {

namespace {

using zakcat::Ticks;

std::string base_name(const std::string &path)
{
    // A path without a slash is already the name; "a/b.log" gives "b.log".
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads exactly n decimal digits starting at from. The length is checked before the characters are
// indexed, and out is written only on success.
bool digits(const std::string &s, std::size_t from, std::size_t n, unsigned &out)
{
    if (s.size() < from + n)
        return false;
    unsigned v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    out = v;
    return true;
}

// The run log's name: "YYYYMMDD_hhmm.log", the request's start.
std::optional<Ticks> log_name_time(const std::string &path)
{
    const std::string n = base_name(path);
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0;
    // The size test comes first so that n[8] exists: 8 digits, the underscore and 4 digits make
    // 13. "20240131_0915.log" gives 2024, 1, 31, 9 and 15. What follows the 13 characters is not
    // looked at, and the values' ranges are not checked here.
    if (n.size() < 13 || n[8] != '_' || !digits(n, 0, 4, y) || !digits(n, 4, 2, mo) || !digits(n, 6, 2, d) ||
        !digits(n, 9, 2, h) || !digits(n, 11, 2, mi))
        return std::nullopt;
    return zakcat::to_ticks(static_cast<int>(y), mo, d, h, mi, 0, 0);
}

// Stretches the range first..last to take in t. An unknown time changes nothing, and the first
// known one becomes both ends.
void widen(std::optional<Ticks> &first, std::optional<Ticks> &last, const std::optional<Ticks> &t)
{
    if (!t)
        return;
    if (!first || *t < *first)
        first = t;
    if (!last || *t > *last)
        last = t;
}

const char *rules_name(Rules r)
{
    switch (r) {
    case Rules::merge: return "merge";
    case Rules::merge_hk: return "merge_hk";
    case Rules::real: return "real";
    case Rules::bandfold: return "bandfold";
    }
    return "merge";
}

// The request as the run log tells it.
void request(const Settings &settings, const LogResult &log, zakcat::PassRecord &r)
{
    // Without a log the request's fields keep their defaults, and finish() takes the start from
    // the first record instead.
    if (!log.given)
        return;
    r.request_start = log_name_time(settings.log);
    // A negative number from the log is stored as 0.
    r.antenna = std::max(log.antenna, 0);
    r.band = std::max(log.band, 0);
    r.service = log.service;
    r.selectors = printable(log.selectors);
    // These widen the range already gathered from the archive file names, so r must hold that
    // range before this call.
    widen(r.first_record, r.last_record, ticks_of(log.first_record));
    widen(r.first_record, r.last_record, ticks_of(log.last_record));
}

// Per APID: held, lost, dropped; expected is their sum.
void apid_counts(const Summary &sum, zakcat::PassRecord &r)
{
    for (unsigned a = 0; a < APIDS; ++a) {
        const ApidStats &x = sum.apids[a];
        if (!Summary::shown(x))
            continue;
        zakcat::ApidCount c;
        c.apid = a;
        c.kind = std::string(kind_name(x.kind));
        c.packets = x.packets;
        c.bytes = x.bytes;
        // The three counts do not overlap here: 95 held, 3 missing and 2 dropped make 100
        // expected. The missing of an APID leaves out the dropped packets, unlike the total in
        // run_end().
        c.expected = x.packets + x.missing + x.dropped;
        c.first_count = x.first_count;
        c.last_count = x.last_count;
        c.gaps = x.gaps;
        c.missing = x.missing;
        c.repeats = x.repeats;
        c.dropped = x.dropped;
        r.apids.push_back(c);
    }
}

// Every loss, with the held packets around it.
void losses(const Summary &sum, zakcat::PassRecord &r)
{
    r.losses.reserve(sum.losses.size());
    for (const LossEntry &l : sum.losses) {
        zakcat::Loss x;
        x.apid = l.apid;
        x.first_seq = l.first_count;
        x.last_seq = l.last_count;
        x.count = l.count;
        x.before = ticks_of(l.time.before);
        x.after = ticks_of(l.time.after);
        x.kind = l.kind == MarkKind::dropped ? zakcat::LOSS_DROPPED : zakcat::LOSS_LOST;
        // The flag is turned round: when the times are not exact, before and after are just bounds
        // on the loss.
        x.bounds = !l.time.exact;
        r.losses.push_back(x);
    }
}

// How the run ended, the verdict, and where a run that ended before the
// pass left off.
void run_end(const Summary &sum, zakcat::PassRecord &r)
{
    const Account &a = sum.account;
    r.run_end = run_end_name(a.end);
    r.run_end_detail = printable(a.end_detail);
    // Replaces whatever detail the account carries, so a record without a log has one fixed text.
    if (a.end == RunEnd::unknown)
        r.run_end_detail = "no run log";
    r.verdict = verdict_name(a.verdict);
    r.packets = sum.packets;
    // The pass total counts dropped packets as missing too: 3 lost and 2 dropped give missing 5,
    // dropped 2. Both come from settle_account(), which must have run.
    r.missing = a.lost + a.dropped;
    r.dropped = a.dropped;
    r.problems = sum.nproblems;
    if (a.ended_before_pass) {
        r.cut_after = ticks_of(a.cut_after);
        r.cut_missing = a.cut_missing;
    }
}

} // namespace

// Called for each archive file before finish(), it collects the file list and widens the time
// range by the time in the file's name.
void CatalogRecorder::file(const FileResult &f)
{
    files_.push_back({f.path, std::string(kind_name(f.kind)), f.size, f.sha256});
    widen(record_.first_record, record_.last_record, ticks_of(name_time(base_name(f.path))));
}

// Builds the record in a fresh r and puts it into record_ at the end, because record_ still holds
// the time range gathered by file().
void CatalogRecorder::finish(const Summary &sum)
{
    zakcat::PassRecord r;
    r.program = rules_name(settings_.rules);
    r.first_record = record_.first_record;
    r.last_record = record_.last_record;
    request(settings_, sum.log, r);
    // Must follow request(), which sets request_start and may move first_record. The start is the
    // log name's time, else the earliest record time, else 0.
    r.start = r.request_start.value_or(r.first_record.value_or(0));
    run_end(sum, r);
    apid_counts(sum, r);
    losses(sum, r);
    r.dumps = sum.dumps;
    r.dumps_complete = sum.dumps_complete;
    r.groups = sum.groups;
    r.groups_complete = sum.groups_complete;
    r.files = std::move(files_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    files_.clear();
    record_ = std::move(r);
}

} // namespace passcheck
