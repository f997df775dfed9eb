// packet_list.cpp - reconciling the archives with the simulator's list of
// served packets.
#include "packet_list.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "packet_list_line.h"
#include "record/tlm_record.h"

namespace passcheck {

namespace {

// Counts that lie up to half the count range after `from` are taken as
// coming after it; the other half as lying behind it.
bool behind(unsigned count, unsigned ref)
{
    const unsigned d = (ref - count) & (COUNT_MOD - 1);
    return d != 0 && d < COUNT_MOD / 2;
}

// A line of the list as this reader keeps it: the time as a record time.
bool parse_line(const char *s, ListLine &l)
{
    station::PacketListLine p;
    if (!station::parse_packet_list_line(s, p))
        return false;
    l.delivery = p.delivery;
    l.apid = p.apid;
    l.flags = p.flags;
    l.count = p.count;
    l.length = p.length;
    l.fnv = p.fnv;
    l.time = parse_time(p.date, p.clock);
    l.unsound = p.marked;
    return true;
}

} // namespace

RecTime parse_time(std::string_view date, std::string_view clock)
{
    // "YYYY/DDD" and "hh:mm:ss.ffff"
    auto digits = [](std::string_view t, std::size_t at, std::size_t n, unsigned &out) {
        if (t.size() < at + n)
            return false;
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            out = out * 10 + static_cast<unsigned>(t[i] - '0');
        }
        return true;
    };
    unsigned year = 0, day = 0, h = 0, m = 0, sec = 0, frac = 0;
    if (date.size() != 8 || date[4] != '/' || clock.size() != 13 || clock[2] != ':' || clock[5] != ':' ||
        clock[8] != '.' || !digits(date, 0, 4, year) || !digits(date, 5, 3, day) || !digits(clock, 0, 2, h) ||
        !digits(clock, 3, 2, m) || !digits(clock, 6, 2, sec) || !digits(clock, 9, 4, frac))
        return TIME_UNKNOWN;
    const std::uint64_t days = std::uint64_t{year} * 400 + day;
    return (days * 86400 + std::uint64_t{h} * 3600 + std::uint64_t{m} * 60 + sec) * 10000 + frac;
}

ListReader::ListReader(const std::string &path, Kind kind, Rules rules, bool counts_unrouted, ListTotals &totals,
                       std::FILE *accounting)
    : acc_(accounting), kind_(kind), rules_(rules), counts_unrouted_(counts_unrouted), t_(totals)
{
    f_ = std::fopen(path.c_str(), "re");
    static std::array<char, 1 << 16> iobuf_sband, iobuf_xband, iobuf_dump;
    if (f_ != nullptr) {
        char *b = kind == Kind::sband ? iobuf_sband.data() : kind == Kind::xband ? iobuf_xband.data() : iobuf_dump.data();
        std::setvbuf(f_, b, _IOFBF, iobuf_sband.size());
    }
}

ListReader::~ListReader()
{
    if (f_ != nullptr)
        std::fclose(f_);
}

// The next line of the list that concerns this reader: routed to its kind,
// or (for the reader that counts them) routed nowhere. Lines for the other
// kinds are passed over.
bool ListReader::peek(ListLine &l)
{
    if (have_) {
        l = next_;
        return true;
    }
    std::array<char, 512> text{};
    while (!at_end_ && std::fgets(text.data(), static_cast<int>(text.size()), f_) != nullptr) {
        ++lineno_;
        ListLine x;
        x.line = lineno_;
        if (!parse_line(text.data(), x)) {
            if (counts_unrouted_ && text[0] != '\n')
                ++t_.malformed;
            continue;
        }
        if (counts_unrouted_)
            count_served(x);
        const Route r = route_of(rules_, x.apid);
        if (!r.routed) {
            if (counts_unrouted_) {
                ++t_.not_routed;
                account(x, "not-routed");
            }
            continue;
        }
        if (r.kind != kind_)
            continue;
        if (repeat(x, r))
            continue;
        next_ = x;
        have_ = true;
        l = x;
        return true;
    }
    at_end_ = true;
    return false;
}

// A line of the list in the totals: served, its delivery, its time.
void ListReader::count_served(const ListLine &x)
{
    ++t_.served;
    if (x.delivery > t_.deliveries)
        t_.deliveries = x.delivery;
    if (x.time != TIME_UNKNOWN) {
        if (t_.first_time == TIME_UNKNOWN)
            t_.first_time = x.time;
        t_.last_time = x.time;
    }
}

// The program's repeat test: an immediate repeat of the APID's last count
// is not filed (counted and accounted here). An unsound packet never
// reaches it.
bool ListReader::repeat(const ListLine &x, const Route &r)
{
    if (!r.repeat_tested || x.unsound)
        return false;
    if (!started_[x.apid]) {
        started_[x.apid] = true;
        previous_[x.apid] = r.previous_start;
    }
    if (static_cast<int>(x.count) == previous_[x.apid]) {
        ++t_.repeats;
        ++since_[x.apid].kept_out;
        account(x, "repeat-not-archived");
        return true;
    }
    previous_[x.apid] = static_cast<int>(x.count);
    return false;
}

void ListReader::account(const ListLine &l, const char *fate, const std::string &file)
{
    if (acc_ == nullptr)
        return;
    std::fprintf(acc_, "%" PRIu64 " %" PRIu64 " %04X %u %s%s%s\n", l.line, l.delivery, l.apid, l.count, fate,
                 file.empty() ? "" : " ", file.c_str());
}

// The runs of the APID that lie before its next packet filed (whose record
// time is `after`, or TIME_UNKNOWN when none came): one problem each, placed
// between the held packets around it.
void ListReader::flush_run_now(unsigned apid, RecTime after)
{
    if (runs_[apid].n > 0)
        done_[apid].push_back(runs_[apid]);
    runs_[apid] = Run{};
    for (const Run &r : done_[apid])
        run_problem(apid, r, after);
    done_[apid].clear();
}

void ListReader::run_problem(unsigned apid, const Run &r, RecTime after)
{
    if (sink_ == nullptr)
        return;
    Problem p;
    p.kind = r.dropped ? ProblemKind::dropped : ProblemKind::loss;
    p.apid = static_cast<int>(apid);
    p.first_count = r.first;
    p.last_count = r.last;
    p.count = r.n;
    p.time = {last_time_[apid], after, true};
    std::array<char, 256> where{}, what{};
    std::snprintf(where.data(), where.size(), "APID %04X", apid);
    const char *fate = r.dropped ? "dropped as unsound by the program" : "missing";
    if (r.n == 1)
        std::snprintf(what.data(), what.size(), "served packet count %u (delivery %" PRIu64 ") is %s", r.first,
                      r.first_delivery, fate);
    else
        std::snprintf(what.data(), what.size(),
                      "served packets counts %u-%u (%" PRIu64 " packets, deliveries %" PRIu64 "-%" PRIu64 ") are %s",
                      r.first, r.last, r.n, r.first_delivery, r.last_delivery, fate);
    p.where = where.data();
    p.what = what.data();
    sink_(ctx_, std::move(p));
}

// A missing or dropped packet: it lengthens the APID's run, or ends it and
// starts the next (told once the APID's next packet filed is known).
void ListReader::add_to_run(const ListLine &l, bool dropped)
{
    Run &r = runs_[l.apid];
    if (r.n > 0 && r.dropped == dropped && l.count == ((r.last + 1) & (COUNT_MOD - 1))) {
        ++r.n;
        r.last = l.count;
        r.last_delivery = l.delivery;
        return;
    }
    if (r.n > 0)
        done_[l.apid].push_back(r);
    r = {1, l.count, l.count, l.delivery, l.delivery, dropped};
}

void ListReader::missing(const ListLine &l)
{
    ++t_.missing;
    ++since_[l.apid].missing;
    account(l, "missing");
    add_to_run(l, false);
}

void ListReader::dropped(const ListLine &l)
{
    if (l.apid == prog::rec::APID_DUMP)
        dump_dropped_since_ = true;
    ++t_.dropped;
    ++since_[l.apid].dropped;
    account(l, "dropped-unsound");
    add_to_run(l, true);
}

// A served packet of this kind that is not in the archive where it should
// be: a dump packet where the dumps filed around it follow on from one
// another was not dump data (the program files dump data only); anything
// else is missing.
void ListReader::unfiled(const ListLine &l, bool dump_fits, bool after_end)
{
    if (l.apid == prog::rec::APID_DUMP && dump_dropped_since_ && !after_end) {
        // After a dump packet the program dropped as unsound: with a dump
        // file open, whatever it did not file was not dump data (a dump's
        // start opens a file, its later parts go into the open one); with
        // none open yet, a later part of the dropped dump has nowhere to go.
        if (dump_filed_any_) {
            ++t_.not_dump_data;
            account(l, "not-dump-data");
        } else {
            ++t_.no_dump_file;
            account(l, "no-dump-file");
        }
        ++since_[l.apid].kept_out;
        return;
    }
    if (l.apid == prog::rec::APID_DUMP && dump_fits && !after_end) {
        ++t_.not_dump_data;
        ++since_[l.apid].kept_out;
        account(l, "not-dump-data");
        return;
    }
    missing(l);
}

Match ListReader::match(const Packet &p, std::uint32_t fnv, const std::string &file, bool dump_fits)
{
    Match m;
    ListLine l;
    while (peek(l)) {
        if (l.apid == p.apid && l.count == p.count && l.length == p.bytes.size() && l.fnv == fnv) {
            consume();
            settle(dump_fits);
            ++t_.filed[static_cast<std::size_t>(kind_)];
            account(l, "filed", file);
            m.served = true;
            m.missing = since_[p.apid].missing;
            m.kept_out = since_[p.apid].kept_out;
            m.dropped = since_[p.apid].dropped;
            m.time = l.time;
            since_[p.apid] = {};
            flush_run_now(p.apid, l.time);
            if (p.apid == prog::rec::APID_DUMP) {
                dump_filed_any_ = true;
                dump_dropped_since_ = false;
            }
            last_time_[p.apid] = l.time;
            if (l.line > last_matched_) {
                last_matched_ = l.line;
                last_matched_time_ = l.time;
            }
            return m;
        }
        if (l.unsound) {
            // Served before a packet that reached the program: it reached
            // the program too, which dropped it.
            consume();
            dropped(l);
            continue;
        }
        // The list's counts of an APID only go on: a filed packet whose count
        // lies behind the list's next one of its APID was never served.
        if (l.apid == p.apid && behind(p.count, l.count))
            break;
        consume();
        held_.push_back(l);
    }
    settle(dump_fits);
    ++t_.not_served;
    return m;
}

void ListReader::drain(std::uint64_t received_through, bool dump_closed, CutInfo &cut)
{
    ListLine l;
    while (peek(l)) {
        consume();
        const bool after_end = l.line > received_through;
        if (!after_end) {
            if (l.unsound)
                dropped(l);
            else
                held_.push_back(l);
            continue;
        }
        if (l.unsound) {
            // Whether it reached the program or not, it would never be filed.
            dropped(l);
            continue;
        }
        settle(dump_closed);
        // Never reached the program: part of the cut, whatever it held.
        flush_run_now(l.apid, TIME_UNKNOWN);
        ++t_.cut_off;
        ++since_[l.apid].missing;
        account(l, "cut-off");
        ++cut.lost_after;
        if (cut.first_lost == 0 || l.line < cut.first_lost) {
            cut.first_lost = l.line;
            cut.first_lost_time = l.time;
        }
    }
    settle(dump_closed);
    for (unsigned a = 0; a < APIDS; ++a)
        flush_run_now(a, TIME_UNKNOWN);
}

// The served packets passed over on the way to the next one filed (or to
// the end of what arrived): told once the whole stretch is read, so that a
// dump packet dropped anywhere in it explains the dump packets around it
// that were not filed.
void ListReader::settle(bool dump_fits)
{
    for (const ListLine &l : held_)
        unfiled(l, dump_fits, false);
    held_.clear();
}

} // namespace passcheck
