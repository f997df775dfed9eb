// check_dumps.cpp - the dumps of the dump files and the mission-data
// groups of the X-band files: parts and segments in order, what is missing.
#include <cinttypes>

#include "checker.h"

namespace passcheck {

using namespace detail;

namespace {

// A problem found at packet p of file fr.
Problem part_problem(ProblemKind kind, const FileResult &fr, const Packet &p)
{
    Problem x;
    x.kind = kind;
    x.where = fr.path;
    x.index = p.index;
    x.apid = static_cast<int>(p.apid);
    return x;
}

} // namespace

// Is p dump data that starts a dump (its first part, or a dump in one packet)?
bool Checker::starts_dump(const Packet &p)
{
    if (p.apid != prog::rec::APID_DUMP || p.bytes.size() < DUMP_MEMORY_OFF ||
        (p.bytes[prog::rec::PKT_DUMP_MARK] & 0xF0u) != 0xE0u)
        return false;
    return starts_unit(p.bytes[DUMP_ID_OFF + 2] >> 6u);
}

// Does the dump identification of p follow on from the dump filed before it?
bool Checker::dump_fits(const Packet &p) const
{
    if (p.apid != prog::rec::APID_DUMP || p.bytes.size() < DUMP_MEMORY_OFF)
        return false;
    const unsigned flag = p.bytes[DUMP_ID_OFF + 2] >> 6u;
    if (!dump_.open())
        return last_dump_closed_ && starts_unit(flag);
    if (starts_unit(flag))
        return false;
    dumpview::dump_id id{};
    dumpview::decode_dump_id(id, p.bytes.subspan<DUMP_ID_OFF, dumpview::dump_id_size>());
    return id.addr == dump_.next();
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

    switch (dump_.place(id.seq_flg, true, id.addr)) {
    case PartPlace::first: open_dump(fr, p, id.addr, true); break;
    case PartPlace::without_first: dump_without_first(fr, p, id); break;
    case PartPlace::after_gap: dump_bytes_missing(fr, p, id.addr); break;
    case PartPlace::next: break;
    }
    if (id.len != memory)
        dump_length(fr, p, id.len, memory);
    ++dump_.unit().parts;
    dump_.unit().bytes += memory;
    if (dump_.part(id.seq_flg, (id.addr + id.len) & 0xFFFFFFu))
        end_dump(fr, false);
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
    end_dump(fr, false);
    DumpResult d;
    d.address = address;
    d.memory = p.bytes[prog::rec::PKT_DUMP_MEMID];
    d.has_first = has_first;
    dump_.start(d);
}

// A middle or last part with no first part before it.
void Checker::dump_without_first(FileResult &fr, const Packet &p, const dumpview::dump_id &id)
{
    open_dump(fr, p, id.addr, false);
    if (after_loss_)
        return;
    Problem f = part_problem(ProblemKind::dump_first_missing, fr, p);
    f.address = id.addr;
    f.what = fmt("dump at address 0x%06X is missing its first part (packet %" PRIu64 " is a %s part)", id.addr,
                 p.index, id.seq_flg == FLAG_LAST ? "last" : "middle");
    problem(std::move(f));
}

// A part that does not start where the part before it ended.
void Checker::dump_bytes_missing(const FileResult &fr, const Packet &p, std::uint32_t address)
{
    DumpResult &d = dump_.unit();
    const std::uint32_t from = dump_.next();
    const std::uint64_t gap = (address - from) & 0xFFFFFFu;
    d.missing_bytes += gap;
    if (after_loss_)
        return;
    Problem b = part_problem(ProblemKind::dump_bytes_missing, fr, p);
    b.address = d.address;
    b.first_address = from;
    b.last_address = (address - 1) & 0xFFFFFFu;
    b.bytes = gap;
    b.what = fmt("dump at address 0x%06X: bytes 0x%06X-0x%06X missing before packet %" PRIu64 " (address 0x%06X)",
                 d.address, from, (address - 1) & 0xFFFFFFu, p.index, address);
    problem(std::move(b));
}

// A part whose identification claims another number of memory bytes than
// it holds.
void Checker::dump_length(const FileResult &fr, const Packet &p, unsigned claimed, std::size_t memory)
{
    ++dump_.unit().bad_length;
    Problem l = part_problem(ProblemKind::dump_length, fr, p);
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
    const std::optional<DumpResult> d = dump_.finish();
    if (!d)
        return;
    last_dump_closed_ = d->has_last;
    count_unit(*d, fr.ndumps, fr.dumps_complete, sum_.dumps, sum_.dumps_complete, fr.dumps, MAX_FILE_DETAIL);
    if (sum_.dump_bars.size() < MAX_BARS)
        sum_.dump_bars.push_back(*d);
    if (!d->has_last)
        dump_without_last(fr, *d, at_file_end);
}

// The dump being read ends without its last part: a problem, or at the end
// of its file one left open until the rest of the run tells.
void Checker::dump_without_last(const FileResult &fr, const DumpResult &d, bool at_file_end)
{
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
    switch (group_.place(p.flags, group_.unit().apid == p.apid, p.count)) {
    case PartPlace::first: open_group(fr, p, mid, true); break;
    case PartPlace::without_first: group_without_first(fr, p, mid); break;
    case PartPlace::after_gap: group_segments_missing(fr, p); break;
    case PartPlace::next: break;
    }
    ++group_.unit().segments;
    if (group_.part(p.flags, (p.count + 1) & (COUNT_MOD - 1)))
        end_group(fr, false);
}

// A new group from p on: the one being read ends here.
void Checker::open_group(FileResult &fr, const Packet &p, unsigned mid, bool has_first)
{
    end_group(fr, false);
    GroupResult g;
    g.apid = p.apid;
    g.mid = mid;
    g.has_first = has_first;
    group_.start(g);
}

// A continuation or last segment with no first segment of its group before
// it.
void Checker::group_without_first(FileResult &fr, const Packet &p, unsigned mid)
{
    open_group(fr, p, mid, false);
    if (after_loss_)
        return;
    Problem f = part_problem(ProblemKind::group_first_missing, fr, p);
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
    GroupResult &g = group_.unit();
    const unsigned d = (p.count - group_.next()) & (COUNT_MOD - 1);
    if (d >= COUNT_MOD / 2)
        return;
    g.missing += d;
    if (after_loss_)
        return;
    Problem m = part_problem(ProblemKind::group_segments_missing, fr, p);
    m.mid = g.mid;
    m.count = d;
    m.what = fmt("mission-data group mid %04X (APID %04X) is missing %u segment(s) before packet %" PRIu64,
                 g.mid, p.apid, d, p.index);
    problem(std::move(m));
}

// The group being read ends (its last segment, the next group, the end of
// its file): counted and kept for the reports.
void Checker::end_group(FileResult &fr, bool at_file_end)
{
    const std::optional<GroupResult> g = group_.finish();
    if (!g)
        return;
    count_unit(*g, fr.ngroups, fr.groups_complete, sum_.groups, sum_.groups_complete, fr.groups, MAX_FILE_DETAIL);
    if (!g->has_last)
        group_without_last(fr, *g, at_file_end);
}

// The group being read ends without its last segment: left open until the
// APID's next packet tells whether counts were lost after it (then it is
// part of that loss), or the end of the run whether the pass ended there.
void Checker::group_without_last(const FileResult &fr, const GroupResult &g, bool at_file_end)
{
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

} // namespace passcheck
