// router.cpp - the routing table of merge, its editions and real, and the
// family branches.
#include "routing/router.h"

#include <cstdio>
#include <utility>

#include "filing/dump_capture.h"
#include "run/record_faults.h"
#include "record/record_key.h"
#include "routing/record_lines.h"
#include "output/text_line.h"

namespace prog {

namespace {

// previous-count slots
constexpr int PREV_STS1 = 0, PREV_STS2 = 1, PREV_STS3 = 2, PREV_QEL = 3, PREV_VYX_MDP = 4;
// spacecraft counters
constexpr int HK_STS = 0, HK_428_STS = 1, HK_440_STS = 2, QEL_STS = 3, VYX_MDP_STS = 4;

constexpr std::array<Route, 11> routes{{
    {rec::APID_STS1, Family::status, 0, NONE, PREV_STS1, false},
    {rec::APID_STS2, Family::status, 1, NONE, PREV_STS2, false},
    {rec::APID_STS3, Family::status, 2, NONE, PREV_STS3, false},
    {rec::APID_HK1, Family::spacecraft, NONE, HK_STS, NONE, false},
    {rec::APID_HK2, Family::spacecraft, NONE, HK_428_STS, NONE, false},
    {rec::APID_HK3, Family::spacecraft, NONE, HK_440_STS, NONE, false},
    {rec::APID_QEL, Family::spacecraft, NONE, QEL_STS, PREV_QEL, true},
    {rec::APID_MDP, Family::spacecraft, NONE, VYX_MDP_STS, PREV_VYX_MDP, true},
    {rec::APID_MD1, Family::mission_data, NONE, NONE, NONE, false},
    {rec::APID_MD2, Family::mission_data, NONE, NONE, NONE, false},
    {rec::APID_DUMP, Family::dump, NONE, NONE, NONE, false},
}};

constexpr std::array<const char *, 3> sts_type{"STS1", "STS2", "STS3"};

// "LEN %04X (%d)" of the packet length.
TextLine &len_fields(TextLine &line, int packet_len)
{
    return line.str("LEN ").hex(static_cast<unsigned>(packet_len), 4, true).str(" (").sdec(packet_len).ch(')');
}

// "%04X (%u)" of the sequence count.
TextLine &seq_fields(TextLine &line, int seq_count)
{
    const auto count = static_cast<unsigned>(seq_count);
    return line.hex(count, 4, true).str(" (").dec(count).ch(')');
}

} // namespace

const Route *find_route(unsigned key, const RouterSettings &set)
{
    for (const Route &r : routes)
        if (r.apid == (key & 0xFFFFu))
            return r.instrument && !set.instrument_apids ? nullptr : &r;
    return nullptr;
}

Router::Router(const RouterSettings &settings, int cpn_type, const PassTime &start_tim,
               ArchiveSet &archives, RunLog &log, MonitorLink &monitor)
    : set_(settings), cpn_type_(cpn_type),
      operator_day_(settings.operator_names ? start_tim.month_day() : std::nullopt),
      archives_(archives), log_(log), monitor_(monitor),
      previous_seq_count_{settings.previous_sts_start, settings.previous_sts_start,
                          settings.previous_sts_start, -1, -1}
{
}

void Router::handle(const rec::Record &r, int index)
{
    const Vcwk vcwk = vcwk_of(r, cpn_type_);
    print_record_header(r, index, cpn_type_, vcwk);
    route(r, vcwk.key());
}

void Router::route(const rec::Record &r, unsigned key)
{
    const Route *rt = find_route(key, set_);
    // A packet its record does not hold whole is reported and goes no
    // further: it neither counts nor opens a file, and is neither filed nor
    // forwarded, so the archives and the monitor keep their framing.
    if (rt == nullptr || !sound_packet(r, log_)) {
        std::fputc('\n', stdout);
        return;
    }
    transmit_ = monitor_.made();
    packet_len_ = static_cast<int>(r.packet_len());
    ccsds_seq_count_ = static_cast<int>(r.seq_count());
    skip_ = false;

    switch (rt->family) {
    case Family::status:
        if (set_.duplicate_test)
            skip_ = duplicate(rt->dup_slot, ccsds_seq_count_, rt->apid == rec::APID_STS1);
        if (set_.count_every_status)
            ++sts_count_;
        status(r, rt->label);
        break;
    case Family::spacecraft:
        if (set_.duplicate_test && rt->dup_slot != NONE)
            skip_ = duplicate(rt->dup_slot, ccsds_seq_count_, false);
        spacecraft(r, rt->counter);
        break;
    case Family::mission_data: mission_data(r); break;
    case Family::dump: dump(r); break;
    }

    if (packet_len_ != 0 && transmit_)
        monitor_.send(r.packet());
    std::fputc('\n', stdout);
}

// Only an immediate repeat within one APID is caught; a repeat leaves the
// stored count as it is.
bool Router::duplicate(int slot, int seq, bool sts1)
{
    int &previous = previous_seq_count_[static_cast<std::size_t>(slot)];
    if (seq == previous)
        return true;
    previous = seq;
    if (sts1 && !set_.count_every_status)
        ++sts_count_;
    return false;
}

void Router::start_sband(const rec::Record &r, bool bracket_form)
{
    archives_.sband.start(r, operator_day_);
    log_first_packet(log_, r, bracket_form ? FirstPacketForm::bracket : FirstPacketForm::dash);
}

void Router::keep_end_date(const rec::Record &r)
{
    for (std::size_t i = 0; i < end_date_.size(); ++i)
        end_date_[i] = r.at(rec::OFF_TIME + i);
}

void Router::status(const rec::Record &r, int label)
{
    if (first_sts_pkt_) {
        first_sts_pkt_ = false;
        start_sband(r, true);
    }
    if (set_.sband_rollover && sts_count_ == STS_PER_FILE) {
        start_sband(r, false);
        sts_count_ = 0;
    }
    keep_end_date(r);
    const char *name = sts_type[static_cast<std::size_t>(label)];
    {
        // "[%ld] %s : LEN %04X (%d)\t", then "%04X (%u)\t" with the sequence count
        TextLine line(stdout);
        line.ch('[').sdec(long{sts_count_}).str("] ").str(name).str(" : ");
        len_fields(line, packet_len_).ch('\t');
        if (set_.seq_count_in_lines)
            seq_fields(line, ccsds_seq_count_).ch('\t');
    }
    if (!skip_)
        archives_.sband.write(r.packet());
}

void Router::spacecraft(const rec::Record &r, int counter)
{
    if (first_sts_pkt_) {
        first_sts_pkt_ = false;
        start_sband(r, false);
    }
    hk_count_ = ++hk_counters_[static_cast<std::size_t>(counter)];
    {
        // "[%ld] S/C : LEN %04X (%d)\t", then "%04X (%u)" with the sequence count
        TextLine line(stdout);
        line.ch('[').sdec(long{hk_count_}).str("] S/C : ");
        len_fields(line, packet_len_).ch('\t');
        if (set_.seq_count_in_lines)
            seq_fields(line, ccsds_seq_count_);
    }
    keep_end_date(r);
    if (!skip_)
        archives_.sband.write(r.packet());
}

void Router::start_xband(const rec::Record &r, const MdPacket &p)
{
    archives_.xband.start(r, operator_day_);
    log_.printf("%s %04X %u %u\n", archives_.xband.name().c_str(), p.mid, p.msf, p.ssf);
    log_.flush();
}

void Router::mission_data(const rec::Record &r)
{
    const MdPacket p = md_packet(r);
    transmit_ = false;
    if (set_.md_packet_counter)
        ++md_packet_counter_;
    if (starts_md_file(set_.md_rule, md_groups_, p))
        start_xband(r, p);
    TextLine line(stdout);
    if (set_.md_packet_counter) {
        // "[%u] MD : LEN %04X (%d)\t" "CCSDS %02X %04X (%u)\t"
        len_fields(line.ch('[').dec(md_packet_counter_).str("] MD : "), packet_len_).ch('\t');
        seq_fields(line.str("CCSDS ").hex(p.seq_flag, 2, true).ch(' '), ccsds_seq_count_).ch('\t');
    } else {
        // "MD LEN %04X (%d)\t" "CCSDS [%02X]\t"
        len_fields(line.str("MD "), packet_len_).str("\tCCSDS [").hex(p.seq_flag, 2, true).str("]\t");
    }
    line.put();
    std::fflush(stdout);
    archives_.xband.write(r.packet());
}

void Router::dump(const rec::Record &r)
{
    const DumpFields f = dump_fields(r);
    {
        // "DUMP DATA : LEN %04X (%d) " "SEQ [%02X] " "MEMORY ID [%02X]\t"
        TextLine line(stdout);
        len_fields(line.str("DUMP DATA : "), packet_len_).str(" SEQ [").hex(f.seq_flag, 2, true);
        line.str("] MEMORY ID [").hex(f.memory_id, 2, true).str("]\t");
    }
    capture_dump(archives_.dump, r, operator_day_);
    if (!f.dump_data) {
        // Not dump data: neither archived nor forwarded.
        transmit_ = false;
        packet_len_ = 0;
    }
}

} // namespace prog
