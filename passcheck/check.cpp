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
    std::string where, what;
};

class Checker {
public:
    Checker(const Settings &s, std::vector<Reporter *> &reporters, Summary &sum)
        : s_(s), reporters_(reporters), sum_(sum)
    {
    }
    void run();

private:
    void problem(const std::string &where, const std::string &what);
    void note(const std::string &text);
    void collect();
    void check_file(const Input &in, std::size_t number);
    void packet(FileResult &fr, const Packet &p);
    void sequence(FileResult &fr, const Packet &p, const Match *m);
    void dump_packet(FileResult &fr, const Packet &p);
    void end_dump(FileResult &fr, bool at_file_end);
    void group_packet(FileResult &fr, const Packet &p);
    void end_group(FileResult &fr, bool at_file_end);
    bool dump_fits(const Packet &p) const;
    static bool starts_dump(const Packet &p);
    void check_log_files();
    static void list_problem(void *ctx, const std::string &where, const std::string &what)
    {
        static_cast<Checker *>(ctx)->problem(where, what);
    }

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
    std::set<std::string> checked_names_; // base names of the S-band and X-band files
    std::string current_file_;
    FileResult *current_ = nullptr;
};

void Checker::problem(const std::string &where, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    ++sum_.nproblems;
    if (current_ != nullptr)
        ++current_->problems;
    if (sum_.problems.size() < MAX_KEPT)
        sum_.problems.push_back({where, what});
}

void Checker::note(const std::string &text)
{
    if (sum_.notes.size() < MAX_KEPT)
        sum_.notes.push_back(text);
}

// The files to check: the files named, and the files directly inside the
// directories named. The kind of each file is told by its first packet.
void Checker::collect()
{
    auto add_file = [&](const std::string &path, std::uint64_t size) {
        Input in;
        in.path = path;
        in.name = base_name(path);
        in.size = size;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            problem(path, fmt("cannot be read: %s", std::strerror(errno)));
            sum_.unreadable = true;
            return;
        }
        std::array<std::uint8_t, 2> h{};
        if (::read(fd, h.data(), h.size()) == 2 && (h[0] & 0xF0u) == 0)
            in.kind = family_kind((unsigned{h[0]} & 0x07u) << 8 | h[1]);
        ::close(fd);
        inputs_.push_back(in);
    };
    for (const std::string &path : s_.inputs) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            problem(path, fmt("cannot be read: %s", std::strerror(errno)));
            sum_.unreadable = true;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            add_file(path, static_cast<std::uint64_t>(st.st_size));
            continue;
        }
        DIR *d = ::opendir(path.c_str());
        if (d == nullptr) {
            problem(path, fmt("cannot be read: %s", std::strerror(errno)));
            sum_.unreadable = true;
            continue;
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
            add_file(p, size);
    }
    // Within a kind, name order is time order: each name is the time of the
    // file's first packet.
    std::stable_sort(inputs_.begin(), inputs_.end(), [](const Input &a, const Input &b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
}

// Is p dump data that starts a dump (its first part, or a dump in one packet)?
bool Checker::starts_dump(const Packet &p)
{
    if (p.apid != rec::APID_DUMP || p.bytes.size() < DUMP_MEMORY_OFF ||
        (p.bytes[rec::PKT_DUMP_MARK] & 0xF0u) != 0xE0u)
        return false;
    const unsigned flag = p.bytes[DUMP_ID_OFF + 2] >> 6;
    return flag == FLAG_FIRST || flag == FLAG_ALONE;
}

// Does the dump identification of p follow on from the dump filed before it?
bool Checker::dump_fits(const Packet &p) const
{
    if (p.apid != rec::APID_DUMP || p.bytes.size() < DUMP_MEMORY_OFF)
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

// Counts of one APID, in the order filed: the next count is the last + 1
// (modulo 16,384). A count up to half the range further on is a gap of the
// counts in between; one further than that is taken as going backwards.
void Checker::sequence(FileResult &fr, const Packet &p, const Match *m)
{
    ApidStats &a = sum_.apids[p.apid];
    if (pending_[p.apid].set) {
        // A later packet of the APID: the dump or group cut at the end of the
        // earlier file was not the end of the pass.
        problem(pending_[p.apid].where, pending_[p.apid].what);
        pending_[p.apid] = {};
    }
    ++a.packets;
    a.bytes += p.bytes.size();
    if (!a.seen) {
        a.seen = true;
        a.kind = fr.kind;
        a.first_count = a.last_count = p.count;
    } else {
        const unsigned d = (p.count - a.last_count) & (COUNT_MOD - 1);
        if (d == 0) {
            ++a.repeats;
        } else if (d < COUNT_MOD / 2) {
            if (d > 1) {
                const std::uint64_t missing = d - 1;
                // With the packet list: the counts in between were served and
                // kept out by the rules (explained), or went missing.
                const bool explained = m != nullptr && m->served && m->missing == 0 && m->kept_out >= missing;
                // Without the list: a gap in the dump APID between a dump that
                // ended with its last part and one that starts with its first
                // is what dump-APID packets without the dump mark leave (they
                // are never filed). Counted apart, not taken for missing.
                const bool between_dumps = m == nullptr && p.apid == rec::APID_DUMP && starts_dump(p) &&
                                           !dump_.open && last_dump_closed_;
                if (between_dumps) {
                    ++between_dump_gaps_;
                    between_dump_counts_ += missing;
                }
                if (a.nmarks < MAX_MARKS)
                    a.marks[a.nmarks++] = {a.span + 1, missing, explained || between_dumps};
                if (explained || between_dumps) {
                    ++a.explained_gaps;
                    a.explained_missing += missing;
                } else {
                    ++a.gaps;
                    a.missing += missing;
                    const unsigned from = (a.last_count + 1) & (COUNT_MOD - 1);
                    const unsigned to = (p.count - 1) & (COUNT_MOD - 1);
                    problem(fmt("APID %04X", p.apid),
                            missing == 1 ? fmt("gap: count %u missing before packet %" PRIu64 " of %s", from, p.index,
                                               fr.path.c_str())
                                         : fmt("gap: counts %u-%u missing (%" PRIu64 " packets) before packet %" PRIu64
                                               " of %s",
                                               from, to, missing, p.index, fr.path.c_str()));
                }
            }
            a.span += d;
        } else {
            ++a.backwards;
            problem(fmt("APID %04X", p.apid),
                    fmt("count goes backwards from %u to %u at packet %" PRIu64 " of %s", a.last_count, p.count,
                        p.index, fr.path.c_str()));
        }
    }
    a.last_count = p.count;
    a.last_file = fr.number;
    a.last_index = p.index;
}

void Checker::end_dump(FileResult &fr, bool at_file_end)
{
    if (dump_.d.parts == 0)
        return;
    DumpResult &d = dump_.d;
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
    if (!d.has_last) {
        const std::string what = fmt("dump at address 0x%06X (%u parts, %" PRIu64 " bytes) is missing its last part",
                                     d.address, d.parts, d.bytes);
        if (at_file_end) {
            pending_[rec::APID_DUMP] = {true, fr.path, what};
        } else {
            problem(fr.path, what);
        }
    }
    dump_ = {};
}

void Checker::dump_packet(FileResult &fr, const Packet &p)
{
    if (p.apid != rec::APID_DUMP) {
        ++fr.foreign;
        problem(fr.path, fmt("packet %" PRIu64 " (APID %04X) is not a dump packet", p.index, p.apid));
        return;
    }
    if (p.bytes.size() < DUMP_MEMORY_OFF) {
        ++fr.foreign;
        problem(fr.path, fmt("packet %" PRIu64 " is too short for a dump identification (%zu bytes)", p.index,
                             p.bytes.size()));
        return;
    }
    if ((p.bytes[rec::PKT_DUMP_MARK] & 0xF0u) != 0xE0u) {
        ++fr.not_dump_data;
        problem(fr.path, fmt("packet %" PRIu64 " is not dump data (memory kind %X)", p.index,
                             unsigned{p.bytes[rec::PKT_DUMP_MARK]} >> 4));
        return;
    }
    dumpview::dump_id id{};
    dumpview::decode_dump_id(id, p.bytes.subspan<DUMP_ID_OFF, dumpview::dump_id_size>());
    const std::size_t memory = p.bytes.size() - DUMP_MEMORY_OFF;

    if (id.seq_flg == FLAG_FIRST || id.seq_flg == FLAG_ALONE) {
        if (dump_.open)
            end_dump(fr, false);
        else if (dump_.d.parts > 0)
            end_dump(fr, false);
        dump_.d.address = id.addr;
        dump_.d.memory = p.bytes[rec::PKT_DUMP_MEMID];
        dump_.d.has_first = true;
        dump_.open = true;
    } else if (!dump_.open) {
        // A middle or last part with no first part before it.
        if (dump_.d.parts > 0)
            end_dump(fr, false);
        dump_.d.address = id.addr;
        dump_.d.memory = p.bytes[rec::PKT_DUMP_MEMID];
        dump_.open = true;
        problem(fr.path, fmt("dump at address 0x%06X is missing its first part (packet %" PRIu64 " is a %s part)",
                             id.addr, p.index, id.seq_flg == FLAG_LAST ? "last" : "middle"));
    } else if (id.addr != dump_.next_addr) {
        const std::uint64_t gap = (id.addr - dump_.next_addr) & 0xFFFFFFu;
        dump_.d.missing_bytes += gap;
        problem(fr.path, fmt("dump at address 0x%06X: bytes 0x%06X-0x%06X missing before packet %" PRIu64
                             " (address 0x%06X)",
                             dump_.d.address, dump_.next_addr, (id.addr - 1) & 0xFFFFFFu, p.index, id.addr));
    }
    if (id.len != memory) {
        ++dump_.d.bad_length;
        problem(fr.path, fmt("packet %" PRIu64 ": the dump identification says %u memory bytes, the packet holds %zu",
                             p.index, id.len, memory));
    }
    ++dump_.d.parts;
    dump_.d.bytes += memory;
    dump_.next_addr = (id.addr + id.len) & 0xFFFFFFu;
    if (id.seq_flg == FLAG_LAST || id.seq_flg == FLAG_ALONE) {
        dump_.d.has_last = true;
        dump_.open = false;
        end_dump(fr, false);
    }
}

void Checker::end_group(FileResult &fr, bool at_file_end)
{
    if (group_.g.segments == 0)
        return;
    GroupResult &g = group_.g;
    ++fr.ngroups;
    ++sum_.groups;
    if (g.complete()) {
        ++fr.groups_complete;
        ++sum_.groups_complete;
    }
    if (fr.groups.size() < MAX_FILE_DETAIL)
        fr.groups.push_back(g);
    if (!g.has_last) {
        const std::string what = fmt("mission-data group mid %04X (APID %04X, %u segments) is missing its last segment",
                                     g.mid, g.apid, g.segments);
        if (at_file_end)
            pending_[g.apid] = {true, fr.path, what};
        else
            problem(fr.path, what);
    }
    group_ = {};
}

void Checker::group_packet(FileResult &fr, const Packet &p)
{
    if (p.apid != rec::APID_MD1 && p.apid != rec::APID_MD2) {
        ++fr.foreign;
        problem(fr.path, fmt("packet %" PRIu64 " (APID %04X) is not mission data", p.index, p.apid));
        return;
    }
    const unsigned mid = p.bytes.size() > rec::PKT_MD_MID + 1 ? rec::be16(p.bytes.data() + rec::PKT_MD_MID) : 0;
    if (p.flags == FLAG_FIRST || p.flags == FLAG_ALONE) {
        end_group(fr, false);
        group_.g.apid = p.apid;
        group_.g.mid = mid;
        group_.g.has_first = true;
        group_.open = true;
    } else if (!group_.open || group_.g.apid != p.apid) {
        end_group(fr, false);
        group_.g.apid = p.apid;
        group_.g.mid = mid;
        group_.open = true;
        problem(fr.path, fmt("mission-data group mid %04X (APID %04X) is missing its first segment (packet %" PRIu64
                             " is a %s segment)",
                             mid, p.apid, p.index, p.flags == FLAG_LAST ? "last" : "continuation"));
    } else if (p.count != group_.next_count) {
        const unsigned d = (p.count - group_.next_count) & (COUNT_MOD - 1);
        if (d < COUNT_MOD / 2) {
            group_.g.missing += d;
            problem(fr.path, fmt("mission-data group mid %04X (APID %04X) is missing %u segment(s) before packet %" PRIu64,
                                 group_.g.mid, p.apid, d, p.index));
        }
    }
    ++group_.g.segments;
    group_.next_count = (p.count + 1) & (COUNT_MOD - 1);
    if (p.flags == FLAG_LAST || p.flags == FLAG_ALONE) {
        group_.g.has_last = true;
        end_group(fr, false);
    }
}

void Checker::packet(FileResult &fr, const Packet &p)
{
    ++fr.packets;
    std::optional<Match> m;
    if (fr.kind != Kind::other && lists_[static_cast<std::size_t>(fr.kind)]) {
        const bool fits = fr.kind == Kind::dump && dump_fits(p);
        m = lists_[static_cast<std::size_t>(fr.kind)]->match(p, fnv1a32(p.bytes), fr.path, fits);
        if (m->served) {
            ++fr.filed_served;
        } else {
            problem(fr.path, fmt("packet %" PRIu64 " (APID %04X, count %u) is not in the packet list", p.index,
                                 p.apid, p.count));
        }
    }
    sequence(fr, p, m ? &*m : nullptr);
    if (fr.kind == Kind::dump)
        dump_packet(fr, p);
    else if (fr.kind == Kind::xband)
        group_packet(fr, p);
    else if (fr.kind == Kind::sband && family_kind(p.apid) != Kind::sband) {
        ++fr.foreign;
        problem(fr.path, fmt("packet %" PRIu64 " (APID %04X) does not belong in an S-band file", p.index, p.apid));
    }
}

void Checker::check_file(const Input &in, std::size_t number)
{
    FileResult fr;
    fr.path = in.path;
    fr.number = number;
    fr.kind = in.kind;
    fr.size = in.size;
    current_ = &fr;
    if (!reader_.open(in.path)) {
        fr.end = End::unreadable;
        fr.error = reader_.error();
        problem(in.path, fmt("cannot be read: %s", std::strerror(fr.error)));
        sum_.unreadable = true;
    } else {
        Packet p;
        while (reader_.next(p))
            packet(fr, p);
        fr.end = reader_.end();
        fr.end_offset = reader_.end_offset();
        fr.torn_have = reader_.torn_have();
        fr.torn_want = reader_.torn_want();
        fr.error = reader_.error();
        switch (fr.end) {
        case End::whole: break;
        case End::torn:
            if (fr.torn_want == 0)
                problem(in.path, fmt("torn tail: the last packet is cut short at offset %" PRIu64
                                     " (%zu bytes, less than a packet header)",
                                     fr.end_offset, fr.torn_have));
            else
                problem(in.path, fmt("torn tail: the last packet is cut short at offset %" PRIu64
                                     " (%zu of its %zu bytes)",
                                     fr.end_offset, fr.torn_have, fr.torn_want));
            break;
        case End::not_ccsds:
            problem(in.path, fmt("bytes that are not CCSDS packets from offset %" PRIu64 " (%" PRIu64
                                 " bytes not read)",
                                 fr.end_offset, fr.size - fr.end_offset));
            break;
        case End::unreadable:
            problem(in.path, fmt("cannot be read at offset %" PRIu64 ": %s", fr.end_offset, std::strerror(fr.error)));
            sum_.unreadable = true;
            break;
        }
        if (fr.kind == Kind::dump)
            end_dump(fr, true);
        if (fr.kind == Kind::xband) {
            end_group(fr, true);
            if (sum_.group_bars.size() < MAX_BARS)
                sum_.group_bars.emplace_back(fr.groups_complete, fr.ngroups);
        }
    }
    const auto k = static_cast<std::size_t>(fr.kind);
    ++sum_.files;
    ++sum_.files_by_kind[k];
    sum_.bytes_by_kind[k] += fr.size;
    sum_.bytes += fr.size;
    sum_.packets += fr.packets;
    if (fr.kind == Kind::sband || fr.kind == Kind::xband)
        checked_names_.insert(base_name(fr.path));
    current_ = nullptr;
    for (Reporter *r : reporters_)
        r->file(fr);
}

// The files the run log names against the files found.
void Checker::check_log_files()
{
    std::set<std::string> xband_named;
    std::set<std::pair<std::string, std::string>> sband_named; // year, time
    for (const LoggedFile &lf : logged_) {
        if (lf.kind == Kind::xband) {
            xband_named.insert(lf.name);
            if (checked_names_.count(lf.name) != 0)
                ++sum_.log.found;
            else
                problem(s_.log, fmt("names X-band file %s, which is not among the archives checked", lf.name.c_str()));
        } else {
            sband_named.insert({lf.year, lf.time});
            bool found = false;
            for (const Input &in : inputs_) {
                const std::string &n = in.name;
                if (in.kind == Kind::sband && n.size() == 19 && n.compare(0, 4, lf.year) == 0 &&
                    n.compare(8, 11, lf.time) == 0)
                    found = true;
            }
            if (found)
                ++sum_.log.found;
            else
                problem(s_.log, fmt("names an S-band file started at %s%s, which is not among the archives checked",
                                    lf.year.c_str(), lf.time.c_str()));
        }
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
            problem(in.path, fmt("%s file not named in the run log", std::string(kind_name(in.kind)).c_str()));
        }
    }
    if (!sum_.log.normal_end)
        problem(s_.log, sum_.log.errors.empty()
                            ? "the run did not end with the server's close (no \"Last packet\" line)"
                            : fmt("the run ended with an error: %s", sum_.log.errors.front().c_str()));
}

void Checker::run()
{
    if (!s_.log.empty()) {
        if (!read_run_log(s_.log, sum_.log, logged_)) {
            problem(s_.log, fmt("cannot be read: %s", std::strerror(errno)));
            sum_.unreadable = true;
        }
    }
    if (!s_.packet_list.empty()) {
        sum_.list.given = true;
        sum_.list.path = s_.packet_list;
        if (!s_.accounting.empty()) {
            accounting_ = std::fopen(s_.accounting.c_str(), "we");
            if (accounting_ == nullptr) {
                problem(s_.accounting, fmt("cannot be written: %s", std::strerror(errno)));
                sum_.unreadable = true;
            }
        }
        for (std::size_t k = 0; k < lists_.size(); ++k) {
            lists_[k] = std::make_unique<ListReader>(s_.packet_list, static_cast<Kind>(k), s_.rules, k == 0,
                                                     sum_.list, accounting_);
            lists_[k]->set_sink(&Checker::list_problem, this);
            if (!lists_[k]->ok()) {
                if (k == 0) {
                    problem(s_.packet_list, fmt("cannot be read: %s", std::strerror(errno)));
                    sum_.unreadable = true;
                }
                lists_[k].reset();
            }
        }
    }
    collect();
    std::size_t number = 0;
    for (const Input &in : inputs_)
        check_file(in, ++number);

    bool list_ok = lists_[0] != nullptr;
    if (list_ok) {
        // Everything up to the last packet filed reached the program; with a
        // run log that ends normally, everything served did.
        std::uint64_t through = 0;
        for (auto &l : lists_)
            through = std::max(through, l->last_matched());
        if (sum_.log.normal_end)
            through = UINT64_MAX;
        // The sband reader counts every line: drain it last.
        lists_[2]->drain(through, last_dump_closed_);
        lists_[1]->drain(through, true);
        lists_[0]->drain(through, true);
        sum_.list.received_through = through == UINT64_MAX ? sum_.list.served : through;
        if (sum_.list.malformed > 0)
            problem(s_.packet_list, fmt("%" PRIu64 " line(s) are not packet lines", sum_.list.malformed));
    }
    // Dumps and groups cut at the end of their file by the end of what was
    // served: the archives hold the last packet of the APID the list shows,
    // so nothing of the rest was lost on the way (a run that broke off is
    // told by the run log).
    for (unsigned a = 0; a < APIDS; ++a) {
        Pending &p = pending_[a];
        if (!p.set)
            continue;
        const Kind k = family_kind(a);
        const bool pass_ended =
            list_ok && k != Kind::other && lists_[static_cast<std::size_t>(k)]->missing_after(a) == 0;
        if (pass_ended)
            note(p.where + ": " + p.what + " (nothing more of it was served)");
        else
            problem(p.where, p.what);
        p = {};
    }
    if (between_dump_gaps_ > 0)
        note(fmt("%" PRIu64 " gap(s) of the dump APID (%" PRIu64 " count(s)) lie between complete dumps: dump-APID "
                 "packets without the dump mark are never filed; --packet-list tells them from lost dumps",
                 between_dump_gaps_, between_dump_counts_));
    if (sum_.log.given)
        check_log_files();
    if (accounting_ != nullptr)
        std::fclose(accounting_);
    for (Reporter *r : reporters_)
        r->finish(sum_);
}

} // namespace

void run_check(const Settings &settings, std::vector<Reporter *> &reporters, Summary &summary)
{
    Checker c(settings, reporters, summary);
    c.run();
}

} // namespace passcheck
