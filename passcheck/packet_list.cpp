// packet_list.cpp - reconciling the archives with the simulator's list of
// served packets.
#include "packet_list.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "tlm_record.h"

namespace passcheck {

namespace {

// Counts that lie up to half the count range after `from` are taken as
// coming after it; the other half as lying behind it.
bool behind(unsigned count, unsigned ref)
{
    const unsigned d = (ref - count) & (COUNT_MOD - 1);
    return d != 0 && d < COUNT_MOD / 2;
}

bool parse_line(const char *s, ListLine &l)
{
    char *end = nullptr;
    auto num = [&](int base, std::uint64_t &out) {
        while (*s == ' ' || *s == '\t')
            ++s;
        if (*s < '0' || (*s > '9' && base == 10) || *s == '\0')
            return false;
        out = std::strtoull(s, &end, base);
        if (end == s)
            return false;
        s = end;
        return true;
    };
    auto skip_word = [&] {
        while (*s == ' ' || *s == '\t')
            ++s;
        if (*s == '\0' || *s == '\n')
            return false;
        while (*s != '\0' && *s != ' ' && *s != '\t' && *s != '\n')
            ++s;
        return true;
    };
    std::uint64_t apid = 0, flags = 0, count = 0, fnv = 0;
    if (!num(10, l.delivery) || !num(16, apid) || !num(10, flags) || !num(10, count) || !num(10, l.length) ||
        !skip_word() || !skip_word() || !num(16, fnv))
        return false;
    if (apid >= APIDS || flags > 3 || count >= COUNT_MOD || fnv > 0xFFFFFFFFu)
        return false;
    l.apid = static_cast<unsigned>(apid);
    l.flags = static_cast<unsigned>(flags);
    l.count = static_cast<unsigned>(count);
    l.fnv = static_cast<std::uint32_t>(fnv);
    return true;
}

} // namespace

std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t h = 2166136261u;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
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
        if (counts_unrouted_) {
            ++t_.served;
            if (x.delivery > t_.deliveries)
                t_.deliveries = x.delivery;
        }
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
        // The program's repeat test: an immediate repeat of the APID's last
        // count is not filed.
        if (r.repeat_tested) {
            if (!started_[x.apid]) {
                started_[x.apid] = true;
                previous_[x.apid] = r.previous_start;
            }
            if (static_cast<int>(x.count) == previous_[x.apid]) {
                ++t_.repeats;
                ++since_[x.apid].kept_out;
                account(x, "repeat-not-archived");
                continue;
            }
            previous_[x.apid] = static_cast<int>(x.count);
        }
        next_ = x;
        have_ = true;
        l = x;
        return true;
    }
    at_end_ = true;
    return false;
}

void ListReader::account(const ListLine &l, const char *fate, const std::string &file)
{
    if (acc_ == nullptr)
        return;
    std::fprintf(acc_, "%" PRIu64 " %" PRIu64 " %04X %u %s%s%s\n", l.line, l.delivery, l.apid, l.count, fate,
                 file.empty() ? "" : " ", file.c_str());
}

void ListReader::flush_run_now(unsigned apid)
{
    Run &r = runs_[apid];
    if (r.n == 0)
        return;
    if (sink_ != nullptr) {
        std::array<char, 256> where{}, what{};
        std::snprintf(where.data(), where.size(), "APID %04X", apid);
        if (r.n == 1)
            std::snprintf(what.data(), what.size(), "served packet count %u (delivery %" PRIu64 ") is missing", r.first,
                          r.first_delivery);
        else
            std::snprintf(what.data(), what.size(),
                          "served packets counts %u-%u (%" PRIu64 " packets, deliveries %" PRIu64 "-%" PRIu64
                          ") are missing",
                          r.first, r.last, r.n, r.first_delivery, r.last_delivery);
        sink_(ctx_, where.data(), what.data());
    }
    r = Run{};
}

void ListReader::missing(const ListLine &l)
{
    ++t_.missing;
    ++since_[l.apid].missing;
    account(l, "missing");
    Run &r = runs_[l.apid];
    if (r.n > 0 && l.count == ((r.last + 1) & (COUNT_MOD - 1))) {
        ++r.n;
        r.last = l.count;
        r.last_delivery = l.delivery;
        return;
    }
    flush_run_now(l.apid);
    runs_[l.apid] = {1, l.count, l.count, l.delivery, l.delivery};
}

// A served packet of this kind that is not in the archive where it should
// be: a dump packet where the dumps filed around it follow on from one
// another was not dump data (the program files dump data only); anything
// else is missing.
void ListReader::unfiled(const ListLine &l, bool dump_fits, bool after_end)
{
    if (l.apid == rec::APID_DUMP && dump_fits && !after_end) {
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
            ++t_.filed[static_cast<std::size_t>(kind_)];
            account(l, "filed", file);
            m.served = true;
            m.missing = since_[p.apid].missing;
            m.kept_out = since_[p.apid].kept_out;
            since_[p.apid] = {};
            flush_run_now(p.apid);
            if (l.line > last_matched_)
                last_matched_ = l.line;
            return m;
        }
        // The list's counts of an APID only go on: a filed packet whose count
        // lies behind the list's next one of its APID was never served.
        if (l.apid == p.apid && behind(p.count, l.count))
            break;
        consume();
        unfiled(l, dump_fits, false);
    }
    ++t_.not_served;
    return m;
}

void ListReader::drain(std::uint64_t received_through, bool dump_closed)
{
    ListLine l;
    while (peek(l)) {
        consume();
        unfiled(l, dump_closed, l.line > received_through);
    }
    for (unsigned a = 0; a < APIDS; ++a)
        flush_run_now(a);
}

} // namespace passcheck
