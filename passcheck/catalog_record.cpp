// catalog_record.cpp - turns passcheck's result into the catalogue's record
// of the pass.
#include "catalog_record.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace passcheck {

namespace {

using zakcat::Ticks;

std::string base_name(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// An archive file's name: "YYYYMMDD_hhmmssffff", the time of its first packet.
std::optional<Ticks> name_time(const std::string &path)
{
    const std::string n = base_name(path);
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
    if (n.size() != 19 || n[8] != '_' || !digits(n, 0, 4, y) || !digits(n, 4, 2, mo) || !digits(n, 6, 2, d) ||
        !digits(n, 9, 2, h) || !digits(n, 11, 2, mi) || !digits(n, 13, 2, s) || !digits(n, 15, 4, f))
        return std::nullopt;
    return zakcat::to_ticks(static_cast<int>(y), mo, d, h, mi, s, f);
}

// The run log's record times: "2006/0245 12:34:56:06:25" (either separator
// after the day).
std::optional<Ticks> log_time(const std::string &t)
{
    unsigned y = 0, doy = 0, h = 0, mi = 0, s = 0, f1 = 0, f2 = 0;
    if (t.size() < 24 || t[4] != '/' || !digits(t, 0, 4, y) || !digits(t, 5, 4, doy) || !digits(t, 10, 2, h) ||
        !digits(t, 13, 2, mi) || !digits(t, 16, 2, s) || !digits(t, 19, 2, f1) || !digits(t, 22, 2, f2))
        return std::nullopt;
    return zakcat::doy_to_ticks(static_cast<int>(y), doy, h, mi, s, f1 * 100 + f2);
}

// The run log's name: "YYYYMMDD_hhmm.log", the request's start.
std::optional<Ticks> log_name_time(const std::string &path)
{
    const std::string n = base_name(path);
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0;
    if (n.size() < 13 || n[8] != '_' || !digits(n, 0, 4, y) || !digits(n, 4, 2, mo) || !digits(n, 6, 2, d) ||
        !digits(n, 9, 2, h) || !digits(n, 11, 2, mi))
        return std::nullopt;
    return zakcat::to_ticks(static_cast<int>(y), mo, d, h, mi, 0, 0);
}

void widen(std::optional<Ticks> &first, std::optional<Ticks> &last, const std::optional<Ticks> &t)
{
    if (!t)
        return;
    if (!first || *t < *first)
        first = t;
    if (!last || *t > *last)
        last = t;
}

// What the run log says of the request and of the run's end.
void read_log(const std::string &path, zakcat::PassRecord &r)
{
    r.request_start = log_name_time(path);
    std::FILE *f = std::fopen(path.c_str(), "re");
    if (f == nullptr)
        return;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) {
        std::string line(buf.data());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        int sat = 0, mode = 0, type = 0, ant = 0, band = 0, service = 0;
        if (std::sscanf(line.c_str(), "ZAK_tlm_open: sat %d, mode %d, type %d, ant %d, band %d, cpntype %d", &sat,
                        &mode, &type, &ant, &band, &service) == 6) {
            r.antenna = ant;
            r.band = band;
            r.service = service;
            const auto vc = line.find("vc [");
            r.selectors = vc == std::string::npos ? std::string() : line.substr(vc);
        } else if (line.rfind("First packet ", 0) == 0) {
            widen(r.first_record, r.last_record, log_time(line.substr(13)));
        } else if (line.rfind("Last packet ", 0) == 0) {
            widen(r.first_record, r.last_record, log_time(line.substr(12)));
        }
    }
    std::fclose(f);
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

// One line of the simulator's packet list (see packet_list.h).
struct Served {
    std::uint64_t line = 0;
    unsigned apid = 0, count = 0;
    std::optional<Ticks> time;
};

bool parse_served(const char *text, Served &s)
{
    unsigned long long delivery = 0, length = 0;
    unsigned flags = 0, doy = 0, h = 0, mi = 0, sec = 0, frac = 0;
    int year = 0;
    if (std::sscanf(text, "%llu %x %u %u %llu %d/%u %u:%u:%u.%u", &delivery, &s.apid, &flags, &s.count, &length,
                    &year, &doy, &h, &mi, &sec, &frac) != 11)
        return false;
    s.time = zakcat::doy_to_ticks(year, doy, h, mi, sec, frac);
    return true;
}

// Hands each packet line of the packet list at path whose APID is in range
// to on_line, with its line number (every line counts, from 1). False when
// the list cannot be read.
template <class OnLine>
bool for_each_served(const std::string &path, OnLine on_line)
{
    std::FILE *f = std::fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    std::array<char, 512> buf{};
    std::uint64_t line = 0;
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) {
        ++line;
        Served s;
        if (!parse_served(buf.data(), s) || s.apid >= APIDS)
            continue;
        s.line = line;
        on_line(s);
    }
    std::fclose(f);
    return true;
}

// Where a gap lies among an APID's counts: from its first filed packet,
// counts run on without wrapping (a pass may wrap them many times).
struct GapAt {
    std::size_t loss = 0;      // in the record's losses
    std::uint64_t from = 0;    // the first lost count's position
};

// An APID's position in the packet list, counted the same way.
struct ListPos {
    bool started = false;
    unsigned last = 0;
    std::uint64_t at = 0;
};

// With the packet list: each loss gets the served times of its packets,
// and last_filed the list line of each APID's last filed packet. False
// when the list cannot be read.
bool time_losses(const Settings &settings, const Summary &sum, const std::vector<GapAt> &gaps,
                 zakcat::PassRecord &r, std::array<std::uint64_t, APIDS> &last_filed)
{
    std::map<unsigned, std::vector<GapAt>> gaps_of;
    for (const GapAt &g : gaps)
        gaps_of[r.losses[g.loss].apid].push_back(g);
    std::map<unsigned, ListPos> pos;
    return for_each_served(settings.packet_list, [&](const Served &s) {
        const ApidStats &a = sum.apids[s.apid];
        if (a.seen && s.count == a.last_count)
            last_filed[s.apid] = s.line;
        const auto g = gaps_of.find(s.apid);
        if (g == gaps_of.end() || !s.time)
            return;
        ListPos &p = pos[s.apid];
        if (!p.started) {
            if (s.count != a.first_count)
                return;
            p.started = true;
        } else {
            const unsigned d = (s.count - p.last) & (COUNT_MOD - 1);
            if (d >= COUNT_MOD / 2)
                return;   // going backwards: not a place in the run
            p.at += d;
        }
        p.last = s.count;
        for (const GapAt &at : g->second) {
            zakcat::Loss &l = r.losses[at.loss];
            if (p.at < at.from || p.at >= at.from + l.count)
                continue;
            if (!l.before || *s.time < *l.before)
                l.before = s.time;
            if (!l.after || *s.time > *l.after)
                l.after = s.time;
        }
    });
}

// What was served after each APID's last filed packet (its line in
// last_filed) and would have been filed (routed, not an immediate repeat
// where repeats are kept out): losses of their own, one per run of counts,
// counted per APID in lost_at_end.
void losses_at_end(const Settings &settings, const std::array<std::uint64_t, APIDS> &last_filed,
                   zakcat::PassRecord &r, std::map<unsigned, std::uint64_t> &lost_at_end)
{
    std::map<unsigned, std::size_t> open_run; // APID -> its loss being extended
    std::map<unsigned, unsigned> previous;    // APID -> its count on the line before
    for_each_served(settings.packet_list, [&](const Served &s) {
        const auto prev = previous.find(s.apid);
        const bool repeat = prev != previous.end() && prev->second == s.count;
        previous[s.apid] = s.count;
        const Route route = route_of(settings.rules, s.apid);
        if (s.line <= last_filed[s.apid] || !route.routed || (repeat && route.repeat_tested))
            return;
        ++lost_at_end[s.apid];
        const auto it = open_run.find(s.apid);
        if (it != open_run.end()) {
            zakcat::Loss &l = r.losses[it->second];
            if (((s.count - l.last_seq) & (COUNT_MOD - 1)) == 1) {
                l.last_seq = s.count;
                ++l.count;
                l.after = s.time;
                return;
            }
        }
        open_run[s.apid] = r.losses.size();
        r.losses.push_back({s.apid, s.count, s.count, 1, s.time, s.time});
    });
}

// With the packet list: each loss gets the served times of its packets.
// When the list says more went missing than the gaps hold (packets lost at
// the end of an APID's run, or the rest of a pass cut short), what was
// served after each APID's last filed packet becomes losses of its own.
void place_losses(const Settings &settings, const Summary &sum, const std::vector<GapAt> &gaps,
                  zakcat::PassRecord &r, std::map<unsigned, std::uint64_t> &lost_at_end)
{
    std::uint64_t gap_lost = 0;
    for (const zakcat::Loss &l : r.losses)
        gap_lost += l.count;
    std::array<std::uint64_t, APIDS> last_filed{}; // line of each APID's last filed packet
    if (!time_losses(settings, sum, gaps, r, last_filed) || sum.list.missing <= gap_lost)
        return;
    losses_at_end(settings, last_filed, r, lost_at_end);
}

// How the run ended, by the run log and the packet list.
void run_end(const Settings &settings, const Summary &sum, zakcat::PassRecord &r)
{
    if (!sum.log.given) {
        r.run_end = "unknown";
        r.run_end_detail = "no run log";
    } else if (sum.log.normal_end) {
        r.run_end = "server close";
        r.run_end_detail = settings.refill_logs.empty() ? "the run ended with the server's close"
                                                         : "the run's refill of the rest ended with the server's close";
    } else if (!sum.log.errors.empty()) {
        r.run_end = "cut";
        r.run_end_detail = sum.log.errors.front();
    } else {
        r.run_end = "cut";
        r.run_end_detail = "the run log ends without its last-packet line";
    }
    if (sum.list.given && sum.list.received_through < sum.list.served) {
        r.run_end = "cut";
        r.run_end_detail = "the run ended after list line " + std::to_string(sum.list.received_through) + " of " +
                           std::to_string(sum.list.served) + " served";
    }
}

// Per APID, and each gap of its counts that is a loss; returns the gaps'
// places in the APIDs' runs.
std::vector<GapAt> apids_and_gaps(const Summary &sum, zakcat::PassRecord &r)
{
    std::vector<GapAt> gaps;
    for (unsigned a = 0; a < APIDS; ++a) {
        const ApidStats &x = sum.apids[a];
        if (!x.seen)
            continue;
        r.apids.push_back({a, std::string(kind_name(x.kind)), x.packets, x.bytes, x.packets + x.missing,
                           x.first_count, x.last_count, x.gaps, x.missing, x.repeats});
        for (const GapMark &g : x.marks) {
            if (g.explained || g.missing == 0)
                continue;
            const unsigned first = static_cast<unsigned>((x.first_count + g.pos) & (COUNT_MOD - 1));
            const unsigned last = static_cast<unsigned>((first + g.missing - 1) & (COUNT_MOD - 1));
            gaps.push_back({r.losses.size(), g.pos});
            r.losses.push_back({a, first, last, g.missing, std::nullopt, std::nullopt});
        }
    }
    return gaps;
}

// The packets lost after each APID's last filed packet, in its counts (an
// APID with none filed gets a row of its own).
void add_lost_at_end(Rules rules, const std::map<unsigned, std::uint64_t> &at_end, zakcat::PassRecord &r)
{
    for (const auto &[apid, n] : at_end) {
        auto it = std::find_if(r.apids.begin(), r.apids.end(), [&](const zakcat::ApidCount &c) { return c.apid == apid; });
        if (it == r.apids.end()) {
            zakcat::ApidCount c;
            c.apid = apid;
            c.kind = std::string(kind_name(route_of(rules, apid).kind));
            it = r.apids.insert(std::upper_bound(r.apids.begin(), r.apids.end(), c,
                                                 [](const auto &l, const auto &rr) { return l.apid < rr.apid; }),
                                c);
        }
        it->expected += n;
        it->missing += n;
    }
}

} // namespace

std::string sha256_of_file(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buf(1 << 20);
    while (ok) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            ok = EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n)) == 1;
        }
    }
    ::close(fd);
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), md.data(), &len) != 1)
        return {};
    std::string hex;
    std::array<char, 3> two{};
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(two.data(), two.size(), "%02x", md[i]);
        hex += two.data();
    }
    return hex;
}

void CatalogRecorder::file(const FileResult &f)
{
    files_.push_back({f.path, std::string(kind_name(f.kind)), f.size, sha256_of_file(f.path)});
}

void CatalogRecorder::finish(const Summary &sum)
{
    zakcat::PassRecord r;
    r.program = rules_name(settings_.rules);
    if (!settings_.log.empty())
        read_log(settings_.log, r);
    for (const zakcat::FileEntry &f : files_)
        widen(r.first_record, r.last_record, name_time(f.path));
    r.start = r.request_start.value_or(r.first_record.value_or(0));

    run_end(settings_, sum, r);
    const std::vector<GapAt> gaps = apids_and_gaps(sum, r);
    std::map<unsigned, std::uint64_t> at_end;
    if (sum.list.given)
        place_losses(settings_, sum, gaps, r, at_end);
    add_lost_at_end(settings_.rules, at_end, r);
    std::uint64_t missing = 0;
    for (const zakcat::ApidCount &c : r.apids)
        missing += c.missing;
    r.packets = sum.packets;
    r.missing = std::max(missing, sum.list.given ? sum.list.missing : 0);
    r.problems = sum.nproblems;
    r.verdict = sum.unreadable ? zakcat::UNREADABLE : sum.complete() ? zakcat::COMPLETE : zakcat::INCOMPLETE;
    r.dumps = sum.dumps;
    r.dumps_complete = sum.dumps_complete;
    r.groups = sum.groups;
    r.groups_complete = sum.groups_complete;
    r.files = std::move(files_);
    files_.clear();
    record_ = std::move(r);
}

} // namespace passcheck
