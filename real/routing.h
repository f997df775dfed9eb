// routing.h - what real does with each data record: by the APID it decides
// the packet's family, which counter it advances, what is printed after the
// record header, which archive file receives it and whether it is forwarded
// to the status monitor. real keeps no sequence counts (a repeated packet is
// filed and counted like any other), never changes its S-band file, and
// names every archive file with the month and day of the operator's start
// time.
#pragma once

#include <array>
#include <string>

#include "archive_file.h"
#include "monitor_link.h"
#include "run_log.h"
#include "tlm_record.h"

namespace real {

class Router {
public:
    // start_tim: the operator's start time (YYYYMMDDhhmmss), whose month and
    // day go into the archive names. Archive directories are read from
    // SBAND_ARCHIVE, XBAND_ARCHIVE and DUMP_ARCHIVE (unset: the current
    // directory).
    Router(std::string start_tim, prog::RunLog &log, prog::MonitorLink &monitor);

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
    void first_sband(const rec::Record &r, bool status_packet);
    void start_xband(const rec::Record &r, unsigned mid, unsigned msf, unsigned ssf);
    void keep_end_date(const rec::Record &r);

    const std::string start_tim_;
    prog::RunLog &log_;
    prog::MonitorLink &monitor_;
    std::string sband_prefix_, xband_prefix_, dump_prefix_;
    prog::ArchiveFile sts_file_, md_file_, dmp_file_;

    // per packet
    bool transmit_ = true;   // forward this packet to the status monitor
    int packet_len_ = 0;     // data length field + 7, as the header claims

    // for the whole run
    long sts_count_ = 0;                // status packets of all three APIDs
    std::array<long, 3> hk_counters_{}; // hk_sts, hk_428_sts, hk_440_sts
    long hk_count_ = 0;                 // the counter of the last spacecraft packet
    bool first_sts_pkt_ = true;         // no S-band file started yet
    bool archive_started_ = false;      // the run's first X-band file is started
    bool got_md_start_ = false;         // a first segment has been seen since then
    std::array<unsigned char, rec::TIME_LEN> end_date_{};
};

} // namespace real
