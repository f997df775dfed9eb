// routing.cpp - real's routing table and its family branches.
#include "routing.h"

#include <cstdio>
#include <utility>

#include "dump_capture.h"
#include "prog_env.h"
#include "record_lines.h"

namespace real {

namespace {

enum class Family { status, spacecraft, mission_data, dump };

struct Route {
    unsigned apid;
    Family family;
    int index;  // status: label; spacecraft: packet counter
};

// Every other APID (0x542 and 0x5C2 among them) gets a bare record line and
// is neither filed nor forwarded.
constexpr std::array<Route, 9> routes{{
    {rec::APID_STS1, Family::status, 0},
    {rec::APID_STS2, Family::status, 1},
    {rec::APID_STS3, Family::status, 2},
    {rec::APID_HK1, Family::spacecraft, 0},
    {rec::APID_HK2, Family::spacecraft, 1},
    {rec::APID_HK3, Family::spacecraft, 2},
    {rec::APID_MD1, Family::mission_data, 0},
    {rec::APID_MD2, Family::mission_data, 0},
    {rec::APID_DUMP, Family::dump, 0},
}};

constexpr std::array<const char *, 3> sts_type{"STS1", "STS2", "STS3"};

const Route *find_route(unsigned key)
{
    for (const Route &r : routes)
        if (r.apid == (key & 0xFFFFu))
            return &r;
    return nullptr;
}

bool start_flag(unsigned f)
{
    return f == 1 || f == 3;
}

} // namespace

Router::Router(std::string start_tim, prog::RunLog &log, prog::MonitorLink &monitor)
    : start_tim_(std::move(start_tim)), log_(log), monitor_(monitor),
      sband_prefix_(prog::env_or_empty("SBAND_ARCHIVE")),
      xband_prefix_(prog::env_or_empty("XBAND_ARCHIVE")),
      dump_prefix_(prog::env_or_empty("DUMP_ARCHIVE"))
{
}

void Router::route(const rec::Record &r, unsigned key)
{
    const Route *rt = find_route(key);
    if (rt == nullptr) {
        std::fputc('\n', stdout);
        return;
    }
    transmit_ = monitor_.made();
    packet_len_ = static_cast<int>(r.packet_len());

    switch (rt->family) {
    case Family::status: status(r, rt->index); break;
    case Family::spacecraft: spacecraft(r, rt->index); break;
    case Family::mission_data: mission_data(r); break;
    case Family::dump: dump(r); break;
    }

    // Filed and forwarded as the header claims, cut at the end of the record.
    if (packet_len_ != 0 && transmit_)
        monitor_.send(r.packet());
    std::fputc('\n', stdout);
}

// The run's only S-band file: started by its first status or spacecraft
// packet and kept for the whole run.
void Router::first_sband(const rec::Record &r, bool status_packet)
{
    first_sts_pkt_ = false;
    prog::open_file(sts_file_, sband_prefix_, r, start_tim_);
    prog::log_first_packet(log_, r,
                           status_packet ? prog::FirstPacketForm::bracket : prog::FirstPacketForm::dash);
}

void Router::keep_end_date(const rec::Record &r)
{
    for (std::size_t i = 0; i < end_date_.size(); ++i)
        end_date_[i] = r.at(rec::OFF_TIME + i);
}

void Router::status(const rec::Record &r, int label)
{
    if (first_sts_pkt_)
        first_sband(r, true);
    ++sts_count_;
    keep_end_date(r);
    std::printf("[%ld] %s : LEN %04X (%d)\t", sts_count_, sts_type[static_cast<std::size_t>(label)],
                static_cast<unsigned>(packet_len_), packet_len_);
    sts_file_.write(r.packet());
}

void Router::spacecraft(const rec::Record &r, int counter)
{
    if (first_sts_pkt_)
        first_sband(r, false);
    hk_count_ = ++hk_counters_[static_cast<std::size_t>(counter)];
    std::printf("[%ld] S/C : LEN %04X (%d)\t", hk_count_, static_cast<unsigned>(packet_len_),
                packet_len_);
    keep_end_date(r);
    sts_file_.write(r.packet());
}

void Router::start_xband(const rec::Record &r, unsigned mid, unsigned msf, unsigned ssf)
{
    prog::open_file(md_file_, xband_prefix_, r, start_tim_);
    log_.printf("%s %04X %u %u\n", md_file_.name.c_str(), mid, msf, ssf);
    log_.flush();
}

// The run's first mission-data packet starts a file, whatever it is; the
// next first segment always starts another; after that only a first segment
// whose msf and ssf are both 1 or 3 does. A change of mid alone starts
// nothing.
void Router::mission_data(const rec::Record &r)
{
    const unsigned msf = r.md_msf();
    const unsigned ssf = r.md_ssf();
    const unsigned mid = r.md_mid();
    const unsigned ccsds_seq_flag = r.seq_flags();
    transmit_ = false;

    if (!archive_started_) {
        archive_started_ = true;
        start_xband(r, mid, msf, ssf);
    } else if (ccsds_seq_flag == 1) {
        if (!got_md_start_) {
            got_md_start_ = true;
            start_xband(r, mid, msf, ssf);
        } else if (start_flag(msf) && start_flag(ssf)) {
            start_xband(r, mid, msf, ssf);
        }
    }
    std::printf("MD LEN %04X (%d)\t", static_cast<unsigned>(packet_len_), packet_len_);
    std::printf("CCSDS [%02X]\t", ccsds_seq_flag);
    std::fflush(stdout);
    md_file_.write(r.packet());
}

void Router::dump(const rec::Record &r)
{
    std::printf("DUMP DATA : LEN %04X (%d) ", static_cast<unsigned>(packet_len_), packet_len_);
    const prog::DumpFields f = prog::dump_fields(r);
    std::printf("SEQ [%02X] ", f.seq_flag);
    std::printf("MEMORY ID [%02X]\t", f.memory_id);
    prog::capture_dump(dmp_file_, dump_prefix_, r, start_tim_);
    if (!f.dump_data) {
        // Not dump data: neither archived nor forwarded.
        transmit_ = false;
        packet_len_ = 0;
    }
}

} // namespace real
