// routing.cpp - the routing table of merge and its family branches.
#include "routing.h"

#include <cstdio>

#include "dump_capture.h"
#include "prog_env.h"
#include "record_lines.h"
#include "text_line.h"

namespace merge {

namespace {

enum class Family { status, spacecraft, mission_data, dump };

constexpr int NONE = -1;

struct Route {
    unsigned apid;
    Family family;
    int label;        // status: index into sts_type
    int counter;      // spacecraft: index of its packet counter
    int dup_slot;     // index of the previous count it is tested against
    bool instrument;  // routed only by the editions that know the instruments
};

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

// The S-band file changes when the accepted STS1 count reaches this.
constexpr int STS_PER_FILE = 5400;

const Route *find_route(unsigned key, const Edition &ed)
{
    for (const Route &r : routes)
        if (r.apid == (key & 0xFFFFu))
            return r.instrument && !ed.instrument_apids ? nullptr : &r;
    return nullptr;
}

bool start_flag(unsigned f)
{
    return f == 1 || f == 3;
}

// "LEN %04X (%d)" of the packet length.
prog::TextLine &len_fields(prog::TextLine &line, int packet_len)
{
    return line.str("LEN ").hex(static_cast<unsigned>(packet_len), 4, true).str(" (").sdec(packet_len).ch(')');
}

// "%04X (%u)" of the sequence count.
prog::TextLine &seq_fields(prog::TextLine &line, int seq_count)
{
    const auto count = static_cast<unsigned>(seq_count);
    return line.hex(count, 4, true).str(" (").dec(count).ch(')');
}

} // namespace

Router::Router(const Edition &edition, prog::RunLog &log, prog::MonitorLink &monitor)
    : ed_(edition), log_(log), monitor_(monitor),
      sband_prefix_(prog::env_or_empty("SBAND_ARCHIVE")),
      xband_prefix_(prog::env_or_empty("XBAND_ARCHIVE")),
      dump_prefix_(prog::env_or_empty("DUMP_ARCHIVE")),
      previous_seq_count_{edition.previous_sts_start, edition.previous_sts_start,
                          edition.previous_sts_start, -1, -1}
{
}

void Router::route(const rec::Record &r, unsigned key)
{
    const Route *rt = find_route(key, ed_);
    if (rt == nullptr) {
        std::fputc('\n', stdout);
        return;
    }
    transmit_ = monitor_.made();
    packet_len_ = static_cast<int>(r.packet_len());
    ccsds_seq_count_ = static_cast<int>(r.seq_count());
    skip_ = false;

    switch (rt->family) {
    case Family::status:
        skip_ = duplicate(rt->dup_slot, ccsds_seq_count_, rt->apid == rec::APID_STS1);
        status(r, rt->label);
        break;
    case Family::spacecraft:
        if (rt->dup_slot != NONE)
            skip_ = duplicate(rt->dup_slot, ccsds_seq_count_, false);
        spacecraft(r, rt->counter);
        break;
    case Family::mission_data: mission_data(r); break;
    case Family::dump: dump(r); break;
    }

    // The packet goes to the monitor as its header claims, cut at the end of
    // its record: a length field that claims more than the record holds never
    // makes us send bytes past the delivery (the same cut packet is filed).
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
    if (sts1)
        ++sts_count_;
    return false;
}

void Router::start_sband(const rec::Record &r, bool bracket_form)
{
    open_file(sts_file_, sband_prefix_, r);
    prog::log_first_packet(log_, r, bracket_form ? prog::FirstPacketForm::bracket : prog::FirstPacketForm::dash);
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
    if (sts_count_ == STS_PER_FILE) {
        start_sband(r, false);
        sts_count_ = 0;
    }
    keep_end_date(r);
    const char *name = sts_type[static_cast<std::size_t>(label)];
    {
        // "[%ld] %s : LEN %04X (%d)\t", then "%04X (%u)\t" with the sequence count
        prog::TextLine line(stdout);
        line.ch('[').sdec(long{sts_count_}).str("] ").str(name).str(" : ");
        len_fields(line, packet_len_).ch('\t');
        if (ed_.seq_count_in_lines)
            seq_fields(line, ccsds_seq_count_).ch('\t');
    }
    if (!skip_)
        sts_file_.write(r.packet());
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
        prog::TextLine line(stdout);
        line.ch('[').sdec(long{hk_count_}).str("] S/C : ");
        len_fields(line, packet_len_).ch('\t');
        if (ed_.seq_count_in_lines)
            seq_fields(line, ccsds_seq_count_);
    }
    keep_end_date(r);
    if (!skip_)
        sts_file_.write(r.packet());
}

void Router::start_xband(const rec::Record &r, unsigned mid, unsigned msf, unsigned ssf)
{
    open_file(md_file_, xband_prefix_, r);
    log_.printf("%s %04X %u %u\n", md_file_.name.c_str(), mid, msf, ssf);
    log_.flush();
}

void Router::mission_data(const rec::Record &r)
{
    const unsigned msf = r.md_msf();
    const unsigned ssf = r.md_ssf();
    const unsigned mid = r.md_mid();
    const unsigned ccsds_seq_flag = r.seq_flags();
    transmit_ = false;

    if (ed_.md_by_flags_only) {
        if (ccsds_seq_flag == 1) {
            got_md_start_ = true;
            if (start_flag(msf) && start_flag(ssf)) {
                previous_md_mid_ = static_cast<int>(mid);
                start_xband(r, mid, msf, ssf);
            }
        } else if (!got_md_start_) {
            got_md_start_ = true;
            previous_md_mid_ = -1;
            start_xband(r, mid, msf, ssf);
        }
        // "MD LEN %04X (%d)\t" "CCSDS [%02X]\t"
        prog::TextLine line(stdout);
        len_fields(line.str("MD "), packet_len_).str("\tCCSDS [").hex(ccsds_seq_flag, 2, true).str("]\t");
    } else {
        ++md_packet_counter_;
        if (ccsds_seq_flag == 1) {
            got_md_start_ = true;
            if ((start_flag(msf) && start_flag(ssf)) || static_cast<int>(mid) != previous_md_mid_)
                start_xband(r, mid, msf, ssf);
            previous_md_mid_ = static_cast<int>(mid);
        } else if (!got_md_start_) {
            // The run's first mission-data packet always starts a file; when
            // it was not a first segment, the next first segment starts another.
            got_md_start_ = true;
            previous_md_mid_ = -1;
            start_xband(r, mid, msf, ssf);
        }
        // "[%u] MD : LEN %04X (%d)\t" "CCSDS %02X %04X (%u)\t"
        prog::TextLine line(stdout);
        len_fields(line.ch('[').dec(md_packet_counter_).str("] MD : "), packet_len_).ch('\t');
        seq_fields(line.str("CCSDS ").hex(ccsds_seq_flag, 2, true).ch(' '), ccsds_seq_count_).ch('\t');
    }
    std::fflush(stdout);
    md_file_.write(r.packet());
}

void Router::dump(const rec::Record &r)
{
    const prog::DumpFields f = prog::dump_fields(r);
    {
        // "DUMP DATA : LEN %04X (%d) " "SEQ [%02X] " "MEMORY ID [%02X]\t"
        prog::TextLine line(stdout);
        len_fields(line.str("DUMP DATA : "), packet_len_).str(" SEQ [").hex(f.seq_flag, 2, true);
        line.str("] MEMORY ID [").hex(f.memory_id, 2, true).str("]\t");
    }
    prog::capture_dump(dmp_file_, dump_prefix_, r);
    if (!f.dump_data) {
        // Not dump data: neither archived nor forwarded.
        transmit_ = false;
        packet_len_ = 0;
    }
}

} // namespace merge
