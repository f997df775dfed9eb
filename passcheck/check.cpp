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

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dumpview_lib.h"
#include "packet_list.h"
#include "account.h"
#include "log_check.h"
#include "tlm_record.h"

namespace passcheck {

namespace {

// Sequence flags, of CCSDS packets and of dump identifications alike.
constexpr unsigned FLAG_CONT = 0, FLAG_FIRST = 1, FLAG_LAST = 2, FLAG_ALONE = 3;

// A dump packet: the dump identification follows the 10-byte head.
constexpr std::size_t DUMP_ID_OFF = 10;
constexpr std::size_t DUMP_MEMORY_OFF = DUMP_ID_OFF + dumpview::dump_id_size;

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

struct Input {
    std::string path;
    std::string name;   // base name
    Kind kind = Kind::other;
    std::uint64_t size = 0;
};

// The dump being read, across the packets of a dump file.
struct DumpState {
    bool open = false;          // a first part came, its last not yet
    std::uint32_t next_addr = 0;
    DumpResult d;
};

// The mission-data group being read.
struct GroupState {
    bool open = false;
    unsigned next_count = 0;
    GroupResult g;
};

// A dump or group that a file ends without its last part: a problem unless
// the pass itself ended there (known at the end of the run).
struct Pending {
    bool set = false;
    std::string subject;   // "the dump at address 0x...", "mission-data group mid ..."
    Problem p;
    std::size_t bar = 0;   // its place in the dump or group plot
};

class Checker {
public:
    Checker(const Settings &s, std::vector<Reporter *> &reporters, Summary &sum)
        : s_(s), reporters_(reporters), sum_(sum)
    {
    }
    void run();

private:
    // Problems and notes.
    void problem(Problem p);
    void problem(ProblemKind kind, const std::string &where, const std::string &what);
    void keep_loss(const Problem &p);
    void unreadable(const std::string &path, const char *what, int error);
    void note(const std::string &text);
    // The inputs: the run log, the packet list, the archive files.
    void read_log();
    void open_lists();
    void collect();
    void add_input(const std::string &path, std::uint64_t size);
    void add_directory(const std::string &path);
    // Framing: the packets of one file, and how it ends.
    void check_file(const Input &in, std::size_t number);
    void read_file(FileResult &fr, const Input &in);
    void file_end(FileResult &fr);
    void count_file(const FileResult &fr);
    void packet(FileResult &fr, const Packet &p);
    std::optional<Match> match(FileResult &fr, const Packet &p);
    // Sequence: the counts of each APID.
    void sequence(FileResult &fr, const Packet &p, const Match *m);
    void count_step(ApidStats &a, FileResult &fr, const Packet &p, const Match *m, TimeSpan when);
    void backwards(const ApidStats &a, const FileResult &fr, const Packet &p, TimeSpan when);
    void resolve_pending(unsigned apid);
    void gap(FileResult &fr, const Packet &p, const Match *m, std::uint64_t missing, TimeSpan when);
    MarkKind gap_kind(const Packet &p, const Match *m, std::uint64_t missing);
    void loss(const FileResult &fr, const Packet &p, const ApidStats &a, std::uint64_t missing, TimeSpan when);
    std::string loss_context(const FileResult &fr, const Packet &p) const;
    // Dumps.
    void dump_packet(FileResult &fr, const Packet &p);
    bool not_dump_data(FileResult &fr, const Packet &p);
    void open_dump(FileResult &fr, const Packet &p, std::uint32_t address, bool has_first);
    void dump_without_first(FileResult &fr, const Packet &p, const dumpview::dump_id &id);
    void dump_bytes_missing(const FileResult &fr, const Packet &p, std::uint32_t address);
    void dump_length(const FileResult &fr, const Packet &p, unsigned claimed, std::size_t memory);
    void end_dump(FileResult &fr, bool at_file_end);
    void dump_without_last(const FileResult &fr, bool at_file_end);
    bool dump_fits(const Packet &p) const;
    static bool starts_dump(const Packet &p);
    // Mission-data groups.
    void group_packet(FileResult &fr, const Packet &p);
    void open_group(FileResult &fr, const Packet &p, unsigned mid, bool has_first);
    void group_without_first(FileResult &fr, const Packet &p, unsigned mid);
    void group_segments_missing(const FileResult &fr, const Packet &p);
    void end_group(FileResult &fr, bool at_file_end);
    void group_without_last(const FileResult &fr, bool at_file_end);
    // Reconciliation: the end of the run, the packet list, the run log.
    void end_of_run();
    void drain_lists();
    void place_pass(bool list_ok);
    void judge_cut(bool list_ok);
    void settle_left_open(bool list_ok);
    void cut_problem(bool list_ok);
    void check_log_files();
    bool sband_file_found(const LoggedFile &lf) const;
    static void list_problem(void *ctx, Problem &&p) { static_cast<Checker *>(ctx)->problem(std::move(p)); }

    const Settings &s_;
    std::vector<Reporter *> &reporters_;
    Summary &sum_;
    std::vector<Input> inputs_;
    ArchiveReader reader_;
    std::array<std::unique_ptr<ListReader>, 3> lists_{};
    std::FILE *accounting_ = nullptr;
    DumpState dump_;
    bool last_dump_closed_ = true; // the last dump filed ended with its last part
    std::uint64_t between_dump_gaps_ = 0, between_dump_counts_ = 0;
    GroupState group_;
    std::array<Pending, APIDS> pending_{};
    std::vector<LoggedFile> logged_;
    std::vector<LoggedFile> refill_logged_; // files the refills' logs name
    std::set<std::string> checked_names_; // base names of the S-band and X-band files
    std::string current_file_;
    FileResult *current_ = nullptr;
    RecTime file_time_ = TIME_UNKNOWN;  // start time of the file being read, by its name
    // The packet being read follows counts that were lost (a loss problem
    // was counted for them): a dump or group it leaves incomplete is part of
    // that loss, not a problem of its own.
    bool after_loss_ = false;
    unsigned current_apid_ = APIDS;     // APID of the packet being read
};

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
        in.kind = family_kind((unsigned{h[0]} & 0x07u) << 8 | h[1]);
    ::close(fd);
    inputs_.push_back(in);
}

// The regular files directly inside a directory, in name order.
void Checker::add_directory(const std::string &path)
{
    DIR *d = ::opendir(path.c_str());
    if (d == nullptr) {
        unreadable(path, "cannot be read", errno);
        return;
    }
    std::vector<std::pair<std::string, std::uint64_t>> names;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string p = path + (path.back() == '/' ? "" : "/") + e->d_name;
        struct stat fs {};
        if (::stat(p.c_str(), &fs) == 0 && S_ISREG(fs.st_mode))
            names.emplace_back(p, static_cast<std::uint64_t>(fs.st_size));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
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
    const Match m = lists_[static_cast<std::size_t>(fr.kind)]->match(p, fnv1a32(p.bytes), fr.path, fits);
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
    if (p.apid == prog::rec::APID_DUMP && starts_dump(p) && !dump_.open && last_dump_closed_) {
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
    if (fr.kind == Kind::xband && group_.open && group_.g.apid == p.apid && middle)
        return fmt("inside mission-data group mid %04X", group_.g.mid);
    if (fr.kind == Kind::xband && group_.open && group_.g.apid == p.apid)
        return fmt("after mission-data group mid %04X, which ends without its last segment", group_.g.mid);
    if (pending_[p.apid].set)
        return "after " + pending_[p.apid].subject + ", which ends its file without its last part";
    if (fr.kind == Kind::dump && dump_.open) {
        const unsigned flag = p.bytes.size() >= DUMP_MEMORY_OFF ? p.bytes[DUMP_ID_OFF + 2] >> 6 : FLAG_ALONE;
        return fmt(flag == FLAG_CONT || flag == FLAG_LAST ? "inside the dump at address 0x%06X"
                                                          : "after the dump at address 0x%06X, which ends "
                                                            "without its last part",
                   dump_.d.address);
    }
    return {};
}

// Is p dump data that starts a dump (its first part, or a dump in one packet)?
bool Checker::starts_dump(const Packet &p)
{
    if (p.apid != prog::rec::APID_DUMP || p.bytes.size() < DUMP_MEMORY_OFF ||
        (p.bytes[prog::rec::PKT_DUMP_MARK] & 0xF0u) != 0xE0u)
        return false;
    const unsigned flag = p.bytes[DUMP_ID_OFF + 2] >> 6;
    return flag == FLAG_FIRST || flag == FLAG_ALONE;
}

// Does the dump identification of p follow on from the dump filed before it?
bool Checker::dump_fits(const Packet &p) const
{
    if (p.apid != prog::rec::APID_DUMP || p.bytes.size() < DUMP_MEMORY_OFF)
        return false;
    const unsigned flag = p.bytes[DUMP_ID_OFF + 2] >> 6;
    if (!dump_.open)
        return last_dump_closed_ && (flag == FLAG_FIRST || flag == FLAG_ALONE);
    if (flag == FLAG_CONT || flag == FLAG_LAST) {
        dumpview::dump_id id{};
        dumpview::decode_dump_id(id, p.bytes.subspan<DUMP_ID_OFF, dumpview::dump_id_size>());
        return id.addr == dump_.next_addr;
    }
    return false;
}

// One packet of a dump file: a part of the dump being read, or the start
// of the next.
void Checker::dump_packet(FileResult &fr, const Packet &p)
{
    if (not_dump_data(fr, p))
        return;
    dumpview::dump_id id{};
    dumpview::decode_dump_id(id, p.bytes.subspan<DUMP_ID_OFF, dumpview::dump_id_size>());
    const std::size_t memory = p.bytes.size() - DUMP_MEMORY_OFF;

    if (id.seq_flg == FLAG_FIRST || id.seq_flg == FLAG_ALONE)
        open_dump(fr, p, id.addr, true);
    else if (!dump_.open)
        dump_without_first(fr, p, id);
    else if (id.addr != dump_.next_addr)
        dump_bytes_missing(fr, p, id.addr);
    if (id.len != memory)
        dump_length(fr, p, id.len, memory);
    ++dump_.d.parts;
    dump_.d.bytes += memory;
    dump_.next_addr = (id.addr + id.len) & 0xFFFFFFu;
    if (id.seq_flg == FLAG_LAST || id.seq_flg == FLAG_ALONE) {
        dump_.d.has_last = true;
        dump_.open = false;
        end_dump(fr, false);
    }
}

// A packet of a dump file that is no dump part: another APID, too short for
// a dump identification, or without the dump mark. Counted and told.
bool Checker::not_dump_data(FileResult &fr, const Packet &p)
{
    if (p.apid != prog::rec::APID_DUMP) {
        ++fr.foreign;
        problem(ProblemKind::foreign_packet, fr.path,
                fmt("packet %" PRIu64 " (APID %04X) is not a dump packet", p.index, p.apid));
        return true;
    }
    if (p.bytes.size() < DUMP_MEMORY_OFF) {
        ++fr.foreign;
        problem(ProblemKind::foreign_packet, fr.path,
                fmt("packet %" PRIu64 " is too short for a dump identification (%zu bytes)", p.index,
                    p.bytes.size()));
        return true;
    }
    if ((p.bytes[prog::rec::PKT_DUMP_MARK] & 0xF0u) != 0xE0u) {
        ++fr.not_dump_data;
        problem(ProblemKind::not_dump_data, fr.path,
                fmt("packet %" PRIu64 " is not dump data (memory kind %X)", p.index,
                    unsigned{p.bytes[prog::rec::PKT_DUMP_MARK]} >> 4));
        return true;
    }
    return false;
}

// A new dump from p on: the one being read ends here.
void Checker::open_dump(FileResult &fr, const Packet &p, std::uint32_t address, bool has_first)
{
    if (dump_.open || dump_.d.parts > 0)
        end_dump(fr, false);
    dump_.d.address = address;
    dump_.d.memory = p.bytes[prog::rec::PKT_DUMP_MEMID];
    dump_.d.has_first = has_first;
    dump_.open = true;
}

// A middle or last part with no first part before it.
void Checker::dump_without_first(FileResult &fr, const Packet &p, const dumpview::dump_id &id)
{
    open_dump(fr, p, id.addr, false);
    if (after_loss_)
        return;
    Problem f;
    f.kind = ProblemKind::dump_first_missing;
    f.where = fr.path;
    f.index = p.index;
    f.address = id.addr;
    f.apid = static_cast<int>(p.apid);
    f.what = fmt("dump at address 0x%06X is missing its first part (packet %" PRIu64 " is a %s part)", id.addr,
                 p.index, id.seq_flg == FLAG_LAST ? "last" : "middle");
    problem(std::move(f));
}

// A part that does not start where the part before it ended.
void Checker::dump_bytes_missing(const FileResult &fr, const Packet &p, std::uint32_t address)
{
    const std::uint64_t gap = (address - dump_.next_addr) & 0xFFFFFFu;
    dump_.d.missing_bytes += gap;
    if (after_loss_)
        return;
    Problem b;
    b.kind = ProblemKind::dump_bytes_missing;
    b.where = fr.path;
    b.index = p.index;
    b.apid = static_cast<int>(p.apid);
    b.address = dump_.d.address;
    b.first_address = dump_.next_addr;
    b.last_address = (address - 1) & 0xFFFFFFu;
    b.bytes = gap;
    b.what = fmt("dump at address 0x%06X: bytes 0x%06X-0x%06X missing before packet %" PRIu64 " (address 0x%06X)",
                 dump_.d.address, dump_.next_addr, (address - 1) & 0xFFFFFFu, p.index, address);
    problem(std::move(b));
}

// A part whose identification claims another number of memory bytes than
// it holds.
void Checker::dump_length(const FileResult &fr, const Packet &p, unsigned claimed, std::size_t memory)
{
    ++dump_.d.bad_length;
    Problem l;
    l.kind = ProblemKind::dump_length;
    l.where = fr.path;
    l.index = p.index;
    l.apid = static_cast<int>(p.apid);
    l.count = claimed;
    l.bytes = memory;
    l.what = fmt("packet %" PRIu64 ": the dump identification says %u memory bytes, the packet holds %zu", p.index,
                 claimed, memory);
    problem(std::move(l));
}

// The dump being read ends (its last part, the next dump, the end of its
// file): counted, kept for the reports and the plot.
void Checker::end_dump(FileResult &fr, bool at_file_end)
{
    if (dump_.d.parts == 0)
        return;
    const DumpResult &d = dump_.d;
    last_dump_closed_ = d.has_last;
    ++fr.ndumps;
    ++sum_.dumps;
    if (d.complete()) {
        ++fr.dumps_complete;
        ++sum_.dumps_complete;
    }
    if (fr.dumps.size() < MAX_FILE_DETAIL)
        fr.dumps.push_back(d);
    if (sum_.dump_bars.size() < MAX_BARS)
        sum_.dump_bars.push_back(d);
    if (!d.has_last)
        dump_without_last(fr, at_file_end);
    dump_ = {};
}

// The dump being read ends without its last part: a problem, or at the end
// of its file one left open until the rest of the run tells.
void Checker::dump_without_last(const FileResult &fr, bool at_file_end)
{
    const DumpResult &d = dump_.d;
    const ApidStats &a = sum_.apids[prog::rec::APID_DUMP];
    Problem p;
    p.kind = ProblemKind::dump_last_missing;
    p.where = fr.path;
    p.file = fr.path;
    p.address = d.address;
    p.count = d.parts;
    p.bytes = d.bytes;
    p.apid = static_cast<int>(prog::rec::APID_DUMP);
    p.time = {a.last_time, TIME_UNKNOWN, a.times_exact};
    p.what = fmt("dump at address 0x%06X (%u parts, %" PRIu64 " bytes) is missing its last part", d.address, d.parts,
                 d.bytes);
    if (at_file_end)
        pending_[prog::rec::APID_DUMP] = {true, fmt("the dump at address 0x%06X", d.address), std::move(p),
                                    sum_.dump_bars.size() - 1};
    else if (!after_loss_)
        problem(std::move(p));
}

// One packet of an X-band file: a segment of the group being read, or the
// start of the next.
void Checker::group_packet(FileResult &fr, const Packet &p)
{
    if (p.apid != prog::rec::APID_MD1 && p.apid != prog::rec::APID_MD2) {
        ++fr.foreign;
        problem(ProblemKind::foreign_packet, fr.path,
                fmt("packet %" PRIu64 " (APID %04X) is not mission data", p.index, p.apid));
        return;
    }
    const unsigned mid = p.bytes.size() > prog::rec::PKT_MD_MID + 1 ? prog::rec::be16(p.bytes.data() + prog::rec::PKT_MD_MID) : 0;
    if (p.flags == FLAG_FIRST || p.flags == FLAG_ALONE)
        open_group(fr, p, mid, true);
    else if (!group_.open || group_.g.apid != p.apid)
        group_without_first(fr, p, mid);
    else if (p.count != group_.next_count)
        group_segments_missing(fr, p);
    ++group_.g.segments;
    group_.next_count = (p.count + 1) & (COUNT_MOD - 1);
    if (p.flags == FLAG_LAST || p.flags == FLAG_ALONE) {
        group_.g.has_last = true;
        end_group(fr, false);
    }
}

// A new group from p on: the one being read ends here.
void Checker::open_group(FileResult &fr, const Packet &p, unsigned mid, bool has_first)
{
    end_group(fr, false);
    group_.g.apid = p.apid;
    group_.g.mid = mid;
    group_.g.has_first = has_first;
    group_.open = true;
}

// A continuation or last segment with no first segment of its group before
// it.
void Checker::group_without_first(FileResult &fr, const Packet &p, unsigned mid)
{
    open_group(fr, p, mid, false);
    if (after_loss_)
        return;
    Problem f;
    f.kind = ProblemKind::group_first_missing;
    f.where = fr.path;
    f.index = p.index;
    f.apid = static_cast<int>(p.apid);
    f.mid = mid;
    f.what = fmt("mission-data group mid %04X (APID %04X) is missing its first segment (packet %" PRIu64
                 " is a %s segment)",
                 mid, p.apid, p.index, p.flags == FLAG_LAST ? "last" : "continuation");
    problem(std::move(f));
}

// A segment whose count does not follow on from the segment before it;
// one far behind it is not taken for missing segments.
void Checker::group_segments_missing(const FileResult &fr, const Packet &p)
{
    const unsigned d = (p.count - group_.next_count) & (COUNT_MOD - 1);
    if (d >= COUNT_MOD / 2)
        return;
    group_.g.missing += d;
    if (after_loss_)
        return;
    Problem m;
    m.kind = ProblemKind::group_segments_missing;
    m.where = fr.path;
    m.index = p.index;
    m.apid = static_cast<int>(p.apid);
    m.mid = group_.g.mid;
    m.count = d;
    m.what = fmt("mission-data group mid %04X (APID %04X) is missing %u segment(s) before packet %" PRIu64,
                 group_.g.mid, p.apid, d, p.index);
    problem(std::move(m));
}

// The group being read ends (its last segment, the next group, the end of
// its file): counted and kept for the reports.
void Checker::end_group(FileResult &fr, bool at_file_end)
{
    if (group_.g.segments == 0)
        return;
    const GroupResult &g = group_.g;
    ++fr.ngroups;
    ++sum_.groups;
    if (g.complete()) {
        ++fr.groups_complete;
        ++sum_.groups_complete;
    }
    if (fr.groups.size() < MAX_FILE_DETAIL)
        fr.groups.push_back(g);
    if (!g.has_last)
        group_without_last(fr, at_file_end);
    group_ = {};
}

// The group being read ends without its last segment: left open until the
// APID's next packet tells whether counts were lost after it (then it is
// part of that loss), or the end of the run whether the pass ended there.
void Checker::group_without_last(const FileResult &fr, bool at_file_end)
{
    const GroupResult &g = group_.g;
    Problem p;
    p.kind = ProblemKind::group_last_missing;
    p.where = fr.path;
    p.file = fr.path;
    p.apid = static_cast<int>(g.apid);
    p.mid = g.mid;
    p.count = g.segments;
    p.time = {sum_.apids[g.apid].last_time, TIME_UNKNOWN, sum_.apids[g.apid].times_exact};
    p.what = fmt("mission-data group mid %04X (APID %04X, %u segments) is missing its last segment", g.mid, g.apid,
                 g.segments);
    if (at_file_end || g.apid != current_apid_)
        pending_[g.apid] = {true, fmt("mission-data group mid %04X", g.mid), std::move(p), sum_.group_bars.size()};
    else if (!after_loss_)
        problem(std::move(p));
}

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
        else if (in.kind == Kind::sband && n.size() == 19)
            named = sband_named.count({n.substr(0, 4), n.substr(8)}) != 0;
        if (!named) {
            ++sum_.log.unnamed;
            problem(ProblemKind::file_not_logged, in.path,
                    fmt("%s file not named in the run log", std::string(kind_name(in.kind)).c_str()));
        }
    }
}

// Is the S-band file the run log names (by its year and start time) among
// the inputs?
bool Checker::sband_file_found(const LoggedFile &lf) const
{
    return std::any_of(inputs_.begin(), inputs_.end(), [&](const Input &in) {
        const std::string &n = in.name;
        return in.kind == Kind::sband && n.size() == 19 && n.compare(0, 4, lf.year) == 0 &&
               n.compare(8, 11, lf.time) == 0;
    });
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
        } else if (i + 1 == s_.refill_logs.size() && refill.normal_end && !sum_.log.normal_end) {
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

} // namespace

// The start time of an archive file from its name, "YYYYMMDD_hhmmssffff"
// (the record time of its first packet; month and day as the programs
// write them from the day of the year, February with 29 days every fourth
// year); TIME_UNKNOWN for another name.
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
    constexpr std::array<unsigned, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned doy = day;
    for (unsigned m = 1; m < month; ++m)
        doy += m == 13 ? 0 : lengths[m - 1] + (m == 2 && year % 4 == 0 ? 1 : 0);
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
