// check.cpp - reading the archives and telling what is there and what is not.
#include "check.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account.h"
#include "checker.h"
#include "dir_names.h"
#include "fnv1a.h"
#include "packet_header.h"
#include "rec_time.h"

namespace passcheck {

using namespace detail;

namespace detail {

std::string base_name(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[gnu::format(printf, 1, 2)]] std::string fmt(const char *format, ...)
{
    std::array<char, 512> buf{};
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    return buf.data();
}

} // namespace detail

namespace {

// " (between the record times A and B)" and the like, for the sentence of
// a problem with a place in time.
std::string when_text(const TimeSpan &t)
{
    const std::string a = time_text(t.before), b = time_text(t.after);
    const char *what = t.exact ? "record time" : "start of the file holding the packet";
    if (!a.empty() && !b.empty())
        return fmt(" (between the %s before, %s, and the %s after, %s)", what, a.c_str(), what, b.c_str());
    if (!a.empty())
        return fmt(" (after the %s before, %s)", what, a.c_str());
    if (!b.empty())
        return fmt(" (before the %s after, %s)", what, b.c_str());
    return {};
}

} // namespace

void Checker::problem(Problem p)
{
    if (p.kind == ProblemKind::loss || p.kind == ProblemKind::dropped || p.kind == ProblemKind::backwards)
        p.what += when_text(p.time);
    std::fprintf(stderr, "%s: %s\n", printable(p.where).c_str(), printable(p.what).c_str());
    ++sum_.nproblems;
    if (current_ != nullptr) {
        ++current_->problems;
        if (p.file.empty())
            p.file = current_->path;
        if (p.time.before == TIME_UNKNOWN && p.time.after == TIME_UNKNOWN && p.kind != ProblemKind::loss &&
            p.kind != ProblemKind::dropped)
            p.time.before = file_time_;
    }
    if (p.kind == ProblemKind::loss || p.kind == ProblemKind::dropped)
        keep_loss(p);
    if (sum_.problems.size() < MAX_KEPT)
        sum_.problems.push_back(std::move(p));
}

// A loss, every one, in the account and in its APID's counts.
void Checker::keep_loss(const Problem &p)
{
    const auto apid = static_cast<unsigned>(p.apid);
    ApidStats &a = sum_.apids[apid];
    const bool dropped = p.kind == ProblemKind::dropped;
    if (!Summary::shown(a))
        a.kind = route_of(s_.rules, apid).kind;
    ++(dropped ? a.dropped_gaps : a.gaps);
    (dropped ? a.dropped : a.missing) += p.count;
    const std::uint64_t pos = a.seen ? a.span + ((p.first_count - a.last_count) & (COUNT_MOD - 1)) : 0;
    sum_.losses.push_back({apid, p.first_count, p.last_count, p.count, dropped ? MarkKind::dropped : MarkKind::lost,
                           p.time, pos, p.context});
}

void Checker::problem(ProblemKind kind, const std::string &where, const std::string &what)
{
    Problem p;
    p.kind = kind;
    p.where = where;
    p.what = what;
    problem(std::move(p));
}

// An input or output that cannot be read or written: "cannot be read: ...".
void Checker::unreadable(const std::string &path, const char *what, int error)
{
    problem(ProblemKind::unreadable, path, fmt("%s: %s", what, std::strerror(error)));
    sum_.unreadable = true;
}

void Checker::note(const std::string &text)
{
    if (sum_.notes.size() < MAX_KEPT)
        sum_.notes.push_back(text);
}

// One file to check; its kind is told by its first packet.
void Checker::add_input(const std::string &path, std::uint64_t size)
{
    Input in;
    in.path = path;
    in.name = base_name(path);
    in.size = size;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        unreadable(path, "cannot be read", errno);
        return;
    }
    std::array<std::uint8_t, 2> h{};
    if (::read(fd, h.data(), h.size()) == 2 && (h[0] & 0xF0u) == 0)
        in.kind = family_kind(station::packet_apid(h));
    ::close(fd);
    inputs_.push_back(in);
}

// The regular files directly inside a directory, in name order. A
// directory that cannot be read to its end is unreadable: its files are
// never taken for fewer than they are.
void Checker::add_directory(const std::string &path)
{
    std::vector<std::string> all;
    if (!station::directory_names(path, all)) {
        unreadable(path, "cannot be read", errno);
        return;
    }
    std::vector<std::pair<std::string, std::uint64_t>> names;
    for (const std::string &name : all) {
        if (name[0] == '.')
            continue;
        const std::string p = path + (path.back() == '/' ? "" : "/") + name;
        struct stat fs {};
        if (::stat(p.c_str(), &fs) == 0 && S_ISREG(fs.st_mode))
            names.emplace_back(p, static_cast<std::uint64_t>(fs.st_size));
    }
    for (const auto &[p, size] : names)
        add_input(p, size);
}

// The files to check: the files named, and the files directly inside the
// directories named. The kind of each file is told by its first packet.
void Checker::collect()
{
    for (const std::string &path : s_.inputs) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            unreadable(path, "cannot be read", errno);
        else if (S_ISDIR(st.st_mode))
            add_directory(path);
        else
            add_input(path, static_cast<std::uint64_t>(st.st_size));
    }
    // Within a kind, name order is time order: each name is the time of the
    // file's first packet.
    std::stable_sort(inputs_.begin(), inputs_.end(), [](const Input &a, const Input &b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
}

// One packet of a file: matched with the packet list, then its count, then
// what its kind of file makes of it.
void Checker::packet(FileResult &fr, const Packet &p)
{
    ++fr.packets;
    const std::optional<Match> m = match(fr, p);
    sequence(fr, p, m ? &*m : nullptr);
    if (fr.kind == Kind::dump)
        dump_packet(fr, p);
    else if (fr.kind == Kind::xband)
        group_packet(fr, p);
    else if (fr.kind == Kind::sband && family_kind(p.apid) != Kind::sband) {
        ++fr.foreign;
        problem(ProblemKind::foreign_packet, fr.path,
                fmt("packet %" PRIu64 " (APID %04X) does not belong in an S-band file", p.index, p.apid));
    }
}

// The packet list's line of p, when there is a list for its kind of file.
std::optional<Match> Checker::match(FileResult &fr, const Packet &p)
{
    if (fr.kind == Kind::other || !lists_[static_cast<std::size_t>(fr.kind)])
        return std::nullopt;
    const bool fits = fr.kind == Kind::dump && dump_fits(p);
    const Match m = lists_[static_cast<std::size_t>(fr.kind)]->match(p, station::fnv1a32(p.bytes), fr.path, fits);
    if (m.served)
        ++fr.filed_served;
    else
        problem(ProblemKind::not_served, fr.path,
                fmt("packet %" PRIu64 " (APID %04X, count %u) is not in the packet list", p.index, p.apid, p.count));
    return m;
}

void Checker::check_file(const Input &in, std::size_t number)
{
    FileResult fr;
    fr.path = in.path;
    fr.number = number;
    fr.kind = in.kind;
    fr.size = in.size;
    current_ = &fr;
    file_time_ = name_time(in.name);
    read_file(fr, in);
    count_file(fr);
    current_ = nullptr;
    for (Reporter *r : reporters_)
        r->file(fr);
}

// The packets of one file, then the dump or group its end leaves.
void Checker::read_file(FileResult &fr, const Input &in)
{
    if (!reader_.open(in.path, s_.digest)) {
        fr.end = End::unreadable;
        fr.error = reader_.error();
        unreadable(in.path, "cannot be read", fr.error);
        return;
    }
    Packet p;
    while (reader_.next(p))
        packet(fr, p);
    fr.end = reader_.end();
    fr.end_offset = reader_.end_offset();
    fr.torn_have = reader_.torn_have();
    fr.torn_want = reader_.torn_want();
    fr.error = reader_.error();
    fr.sha256 = reader_.sha256();
    file_end(fr);
    if (fr.kind == Kind::dump)
        end_dump(fr, true);
    if (fr.kind == Kind::xband) {
        end_group(fr, true);
        if (sum_.group_bars.size() < MAX_BARS)
            sum_.group_bars.push_back({fr.groups_complete, fr.ngroups, 0});
    }
}

// How a file ends: whole, cut short, with bytes that are not packets, or
// unreadable.
void Checker::file_end(FileResult &fr)
{
    switch (fr.end) {
    case End::whole: break;
    case End::torn: {
        Problem t;
        t.kind = ProblemKind::torn_tail;
        t.where = fr.path;
        t.offset = fr.end_offset;
        t.have = fr.torn_have;
        t.want = fr.torn_want;
        t.what = fr.torn_want == 0 ? fmt("torn tail: the last packet is cut short at offset %" PRIu64
                                         " (%zu bytes, less than a packet header)",
                                         fr.end_offset, fr.torn_have)
                                   : fmt("torn tail: the last packet is cut short at offset %" PRIu64
                                         " (%zu of its %zu bytes)",
                                         fr.end_offset, fr.torn_have, fr.torn_want);
        problem(std::move(t));
        break;
    }
    case End::not_ccsds: {
        Problem n;
        n.kind = ProblemKind::not_ccsds;
        n.where = fr.path;
        n.offset = fr.end_offset;
        n.count = fr.size - fr.end_offset;
        n.what = fmt("bytes that are not CCSDS packets from offset %" PRIu64 " (%" PRIu64 " bytes not read)",
                     fr.end_offset, fr.size - fr.end_offset);
        problem(std::move(n));
        break;
    }
    case End::unreadable:
        unreadable(fr.path, fmt("cannot be read at offset %" PRIu64, fr.end_offset).c_str(), fr.error);
        break;
    }
}

// A file's totals in the summary.
void Checker::count_file(const FileResult &fr)
{
    const auto k = static_cast<std::size_t>(fr.kind);
    ++sum_.files;
    ++sum_.files_by_kind[k];
    sum_.bytes_by_kind[k] += fr.size;
    sum_.bytes += fr.size;
    sum_.packets += fr.packets;
    if (fr.kind == Kind::sband || fr.kind == Kind::xband)
        checked_names_.insert(base_name(fr.path));
}

// Counts of one APID, in the order filed: the next count is the last + 1
// (modulo 16,384). A count up to half the range further on is a gap of the
// counts in between; one further than that is taken as going backwards.
void Checker::sequence(FileResult &fr, const Packet &p, const Match *m)
{
    ApidStats &a = sum_.apids[p.apid];
    const bool exact = m != nullptr && m->served && m->time != TIME_UNKNOWN;
    const RecTime t = exact ? m->time : file_time_;
    after_loss_ = false;
    current_apid_ = p.apid;
    ++a.packets;
    a.bytes += p.bytes.size();
    if (!a.seen) {
        a.seen = true;
        a.kind = fr.kind;
        a.first_count = a.last_count = p.count;
        a.first_time = t;
        a.times_exact = exact;
    } else {
        count_step(a, fr, p, m, TimeSpan{a.last_time, t, exact && a.times_exact});
    }
    resolve_pending(p.apid);
    a.last_count = p.count;
    a.last_file = fr.number;
    a.last_index = p.index;
    a.last_time = t;
    a.times_exact = a.times_exact && exact;
}

// From the APID's last count to p's: the same count (a repeat), a step on
// (over a gap when it is more than one), or a step back.
void Checker::count_step(ApidStats &a, FileResult &fr, const Packet &p, const Match *m, TimeSpan when)
{
    const unsigned d = (p.count - a.last_count) & (COUNT_MOD - 1);
    if (d == 0) {
        ++a.repeats;
    } else if (d < COUNT_MOD / 2) {
        if (d > 1)
            gap(fr, p, m, d - 1, when);
        a.span += d;
    } else {
        ++a.backwards;
        backwards(a, fr, p, when);
    }
}

void Checker::backwards(const ApidStats &a, const FileResult &fr, const Packet &p, TimeSpan when)
{
    Problem b;
    b.kind = ProblemKind::backwards;
    b.apid = static_cast<int>(p.apid);
    b.index = p.index;
    b.first_count = a.last_count;
    b.last_count = p.count;
    b.time = when;
    b.where = fmt("APID %04X", p.apid);
    b.what = fmt("count goes backwards from %u to %u at packet %" PRIu64 " of %s", a.last_count, p.count, p.index,
                 fr.path.c_str());
    problem(std::move(b));
}

// A later packet of the APID: the dump or group cut at the end of the
// earlier file was not the end of the pass. After lost counts it is what
// the loss took, already counted.
void Checker::resolve_pending(unsigned apid)
{
    if (!pending_[apid].set)
        return;
    if (!after_loss_)
        problem(std::move(pending_[apid].p));
    pending_[apid] = {};
}

// Counts missing between the APID's last packet filed and p. With the
// packet list the list tells what became of them (its runs of missing and
// dropped packets are the problems, one per run); without it, the gap is
// the problem, named with the dump or group it lies in.
void Checker::gap(FileResult &fr, const Packet &p, const Match *m, std::uint64_t missing, TimeSpan when)
{
    ApidStats &a = sum_.apids[p.apid];
    const MarkKind kind = gap_kind(p, m, missing);
    if (kind == MarkKind::kept_out) {
        if (a.marks.size() < MAX_MARKS)
            a.marks.push_back({a.span + 1, missing, true, kind, when});
        ++a.explained_gaps;
        a.explained_missing += missing;
        return;
    }
    // The loss is counted where it becomes a problem: here without the
    // packet list, from the list's runs with it.
    if (m != nullptr)
        return;
    after_loss_ = true;
    loss(fr, p, a, missing, when);
}

// What a gap of `missing` counts before p stands for: what the packet list
// says of them, or, without the list, kept out when it lies between two
// whole dumps.
MarkKind Checker::gap_kind(const Packet &p, const Match *m, std::uint64_t missing)
{
    if (m != nullptr) {
        after_loss_ = m->served && (m->missing > 0 || m->dropped > 0);
        if (m->served && m->missing == 0 && m->dropped == 0)
            return MarkKind::kept_out;
        if (m->served && m->missing == 0)
            return MarkKind::dropped;
        return MarkKind::lost;
    }
    if (p.apid == prog::rec::APID_DUMP && starts_dump(p) && !dump_.open() && last_dump_closed_) {
        // A gap in the dump APID between a dump that ended with its last
        // part and one that starts with its first is what dump-APID packets
        // without the dump mark leave (they are never filed). Counted apart,
        // not taken for missing.
        ++between_dump_gaps_;
        between_dump_counts_ += missing;
        return MarkKind::kept_out;
    }
    return MarkKind::lost;
}

// The problem of counts lost before p (no packet list to tell more).
void Checker::loss(const FileResult &fr, const Packet &p, const ApidStats &a, std::uint64_t missing, TimeSpan when)
{
    Problem g;
    g.kind = ProblemKind::loss;
    g.apid = static_cast<int>(p.apid);
    g.index = p.index;
    g.first_count = (a.last_count + 1) & (COUNT_MOD - 1);
    g.last_count = (p.count - 1) & (COUNT_MOD - 1);
    g.count = missing;
    g.time = when;
    g.context = loss_context(fr, p);
    g.where = fmt("APID %04X", p.apid);
    g.what = missing == 1 ? fmt("gap: count %u missing before packet %" PRIu64 " of %s", g.first_count, p.index,
                                fr.path.c_str())
                          : fmt("gap: counts %u-%u missing (%" PRIu64 " packets) before packet %" PRIu64 " of %s",
                                g.first_count, g.last_count, missing, p.index, fr.path.c_str());
    if (!g.context.empty())
        g.what += " (" + g.context + ")";
    problem(std::move(g));
}

// The dump or group lost counts before p cut into, or "".
std::string Checker::loss_context(const FileResult &fr, const Packet &p) const
{
    const bool middle = p.flags == FLAG_CONT || p.flags == FLAG_LAST;
    const bool in_group = fr.kind == Kind::xband && group_.open() && group_.unit().apid == p.apid;
    if (in_group && middle)
        return fmt("inside mission-data group mid %04X", group_.unit().mid);
    if (in_group)
        return fmt("after mission-data group mid %04X, which ends without its last segment", group_.unit().mid);
    if (pending_[p.apid].set)
        return "after " + pending_[p.apid].subject + ", which ends its file without its last part";
    if (fr.kind == Kind::dump && dump_.open()) {
        const unsigned flag = p.bytes.size() >= DUMP_MEMORY_OFF ? p.bytes[DUMP_ID_OFF + 2] >> 6 : FLAG_ALONE;
        return fmt(flag == FLAG_CONT || flag == FLAG_LAST ? "inside the dump at address 0x%06X"
                                                          : "after the dump at address 0x%06X, which ends "
                                                            "without its last part",
                   dump_.unit().address);
    }
    return {};
}

void Checker::run()
{
    if (!s_.log.empty())
        read_log();
    if (!s_.packet_list.empty())
        open_lists();
    collect();
    std::size_t number = 0;
    for (const Input &in : inputs_)
        check_file(in, ++number);

    end_of_run();
    if (between_dump_gaps_ > 0)
        note(fmt("%" PRIu64 " gap(s) of the dump APID (%" PRIu64 " count(s)) lie between complete dumps: dump-APID "
                 "packets without the dump mark are never filed; --packet-list tells them from lost dumps",
                 between_dump_gaps_, between_dump_counts_));
    if (sum_.log.given)
        check_log_files();
    if (accounting_ != nullptr)
        std::fclose(accounting_);
    settle_account(sum_);
    for (Reporter *r : reporters_)
        r->finish(sum_);
}


// The start time of an archive file from its name, "YYYYMMDD_hhmmssffff"
// (the record time of its first packet; month and day as the programs
// write them from the day of the year, in the station's calendar);
// TIME_UNKNOWN for another name.
RecTime name_time(const std::string &name)
{
    if (name.size() != 19 || name[8] != '_')
        return TIME_UNKNOWN;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != 8 && (name[i] < '0' || name[i] > '9'))
            return TIME_UNKNOWN;
    auto num = [&](std::size_t at, std::size_t n) {
        unsigned v = 0;
        for (std::size_t i = at; i < at + n; ++i)
            v = v * 10 + static_cast<unsigned>(name[i] - '0');
        return v;
    };
    const unsigned year = num(0, 4), month = num(4, 2), day = num(6, 2);
    if (month < 1 || month > 13)
        return TIME_UNKNOWN;
    unsigned doy = day;
    for (unsigned m = 1; m < month; ++m)
        doy += static_cast<unsigned>(station::month_days(static_cast<int>(year), static_cast<int>(m)));
    std::array<char, 16> date{}, clock{};
    std::snprintf(date.data(), date.size(), "%04u/%03u", year, doy % 1000);
    std::snprintf(clock.data(), clock.size(), "%02u:%02u:%02u.%04u", num(9, 2), num(11, 2), num(13, 2), num(15, 4));
    return parse_time(date.data(), clock.data());
}

std::string cut_text(const Summary &s)
{
    const CutInfo &c = s.cut;
    std::string t = "the run ended before the pass did";
    std::array<char, 256> b{};
    if (c.time.before != TIME_UNKNOWN) {
        t += " after the record time " + time_text(c.time.before);
        if (!c.time.exact)
            t += " (the start of the last file)";
    }
    if (s.list.given && c.lost_after == 0) {
        std::snprintf(b.data(), b.size(), " (served packet %" PRIu64 " of %" PRIu64
                                          "; nothing served after it was to be filed)",
                      c.through, c.served);
        t += b.data();
    } else if (s.list.given) {
        std::snprintf(b.data(), b.size(), " (served packet %" PRIu64 " of %" PRIu64 "); %" PRIu64
                                          " served packet(s) after it were never filed",
                      c.through, c.served, c.lost_after);
        t += b.data();
        if (c.time.after != TIME_UNKNOWN)
            t += ", the first at " + time_text(c.time.after);
    }
    if (!c.left_open.empty()) {
        std::snprintf(b.data(), b.size(), "; it left %zu dump(s) or group(s) without their end", c.left_open.size());
        t += b.data();
    }
    if (!c.reason.empty())
        t += "; " + c.reason;
    return t;
}

std::string_view problem_kind_name(ProblemKind k)
{
    switch (k) {
    case ProblemKind::unreadable: return "unreadable";
    case ProblemKind::torn_tail: return "torn-tail";
    case ProblemKind::not_ccsds: return "not-ccsds";
    case ProblemKind::foreign_packet: return "foreign-packet";
    case ProblemKind::not_dump_data: return "not-dump-data";
    case ProblemKind::loss: return "loss";
    case ProblemKind::dropped: return "dropped";
    case ProblemKind::backwards: return "backwards";
    case ProblemKind::not_served: return "not-served";
    case ProblemKind::dump_first_missing: return "dump-first-missing";
    case ProblemKind::dump_bytes_missing: return "dump-bytes-missing";
    case ProblemKind::dump_last_missing: return "dump-last-missing";
    case ProblemKind::dump_length: return "dump-length";
    case ProblemKind::group_first_missing: return "group-first-missing";
    case ProblemKind::group_segments_missing: return "group-segments-missing";
    case ProblemKind::group_last_missing: return "group-last-missing";
    case ProblemKind::cut: return "cut";
    case ProblemKind::run_error: return "run-error";
    case ProblemKind::log_file_absent: return "log-file-absent";
    case ProblemKind::file_not_logged: return "file-not-logged";
    case ProblemKind::list_malformed: return "list-malformed";
    }
    return "unreadable";
}

void run_check(const Settings &settings, std::vector<Reporter *> &reporters, Summary &summary)
{
    Checker c(settings, reporters, summary);
    c.run();
}

} // namespace passcheck
