// routing.h - what merge does with each data record: by the APID it decides
// the packet's family, whether it repeats the previous packet of its APID,
// which counter it advances, what is printed after the record header, which
// archive file receives it and whether it is forwarded to the status monitor.
#pragma once

#include <array>
#include <string>

#include "archive_file.h"
#include "edition.h"
#include "monitor_link.h"
#include "run_log.h"
#include "tlm_record.h"

namespace merge {

class Router {
public:
    // Archive directories are read from SBAND_ARCHIVE, XBAND_ARCHIVE and
    // DUMP_ARCHIVE (unset: the current directory).
    Router(const Edition &edition, prog::RunLog &log, prog::MonitorLink &monitor);

    // Routes the record whose header line has been printed, and ends the
    // line. key: the APID (packet services) or VCID x 256 (frame services).
    void route(const rec::Record &r, unsigned key);

    // rec_time of the last status or spacecraft packet; zero before one.
    const std::array<unsigned char, rec::TIME_LEN> &end_date() const { return end_date_; }

private:
    void status(const rec::Record &r, int label);
    void spacecraft(const rec::Record &r, int counter);
    void mission_data(const rec::Record &r);
    void dump(const rec::Record &r);
    bool duplicate(int slot, int seq, bool sts1);
    void start_sband(const rec::Record &r, bool bracket_form);
    void start_xband(const rec::Record &r, unsigned mid, unsigned msf, unsigned ssf);
    void keep_end_date(const rec::Record &r);

    const Edition &ed_;
    prog::RunLog &log_;
    prog::MonitorLink &monitor_;
    std::string sband_prefix_, xband_prefix_, dump_prefix_;
    prog::ArchiveFile sts_file_, md_file_, dmp_file_;

    // per packet
    bool transmit_ = true;   // forward this packet to the status monitor
    bool skip_ = false;      // a repeat: print and forward, do not archive
    int packet_len_ = 0;     // data length field + 7, as the header claims
    int ccsds_seq_count_ = 0;

    // for the whole run
    // previous counts of 0x5C4, 0x5C6, 0x5C8, 0x542, 0x5C2
    std::array<int, 5> previous_seq_count_;
    // hk_sts, hk_428_sts, hk_440_sts, qel_sts, vyx_mdp_sts
    std::array<int, 5> hk_counters_{};
    int sts_count_ = 0;      // accepted STS1 packets in the current S-band file
    int hk_count_ = 0;       // the counter of the last spacecraft packet
    bool first_sts_pkt_ = true;
    unsigned md_packet_counter_ = 0;
    bool got_md_start_ = false;
    int previous_md_mid_ = -1;
    std::array<unsigned char, rec::TIME_LEN> end_date_{};
};

} // namespace merge
