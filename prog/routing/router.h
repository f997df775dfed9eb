// router.h - what merge, its editions and real do with each data record: by
// the APID the router decides the packet's family, whether it repeats the
// previous packet of its APID, which counter it advances, what is printed
// after the record header, which archive file receives it and whether it is
// forwarded to the status monitor. The programs differ in a few named places,
// gathered in one settings record.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "filing/archive_file.h"
#include "filing/md_grouping.h"
#include "output/monitor_link.h"
#include "record/pass_time.h"
#include "run/run_end.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace prog {

struct RouterSettings {
    // Status and spacecraft lines end with the sequence count.
    bool seq_count_in_lines;
    // Status packets of 0x5C4, 0x5C6, 0x5C8 and the instrument packets are
    // tested for an immediate repeat of their APID's sequence count; a
    // repeat is printed and forwarded, not archived.
    bool duplicate_test;
    // Start of the previous status sequence counts: with 0, a first status
    // packet with count 0 is taken for a repeat.
    int previous_sts_start;
    // The instrument APIDs 0x542 and 0x5C2 are routed (duplicate-tested,
    // counted, archived, forwarded); otherwise they get a bare record line.
    bool instrument_apids;
    // sts_count counts every status packet of the run; otherwise the
    // accepted STS1 packets of the current S-band file.
    bool count_every_status;
    // A new S-band file when the accepted STS1 count reaches 5400; otherwise
    // one S-band file holds the whole run.
    bool sband_rollover;
    // Archive names take the month and day of the operator's start time
    // instead of the record's day of year.
    bool operator_names;
    // When a mission-data packet starts a new X-band file.
    MdRule md_rule;
    // Mission-data packets are counted and their lines show the counter and
    // the sequence count ("[%u] MD : LEN ..."); otherwise "MD LEN ...".
    bool md_packet_counter;
};

// With sband_rollover, the S-band file changes at the status packet that
// brings the status count (see count_every_status) to this.
inline constexpr int STS_PER_FILE = 5400;

// The routing table: the families a record's APID can fall into and the
// row of each routed APID.
enum class Family { status, spacecraft, mission_data, dump };

inline constexpr int NONE = -1;

struct Route {
    unsigned apid;
    Family family;
    int label;        // status: index into the status type names
    int counter;      // spacecraft: index of its packet counter
    int dup_slot;     // index of the previous count it is tested against
    bool instrument;  // routed only by the editions that know the instruments
};

// The row of the record key's APID under these settings; nullptr when the
// APID is not routed.
const Route *find_route(unsigned key, const RouterSettings &set);

class Router {
public:
    // cpn_type: the service of the request; start_tim: the operator's start
    // time, whose month and day name archive files with operator_names.
    Router(const RouterSettings &settings, int cpn_type, const PassTime &start_tim, ArchiveSet &archives,
           RunLog &log, MonitorLink &monitor);

    // One data record: its header line (record time, VCID, APID or frame
    // VCID), flushed, then the routing, which ends the line. index: 0 to 15
    // in its delivery.
    void handle(const rec::Record &r, int index);

    // Routes the record whose header line has been printed, and ends the
    // line. key: the APID (packet services) or VCID x 256 (frame services).
    void route(const rec::Record &r, unsigned key);

    // rec_time of the last status or spacecraft packet; zero before one.
    const EndDate &end_date() const { return end_date_; }

private:
    void status(const rec::Record &r, int label);
    void spacecraft(const rec::Record &r, int counter);
    void mission_data(const rec::Record &r);
    void dump(const rec::Record &r);
    bool duplicate(int slot, int seq, bool sts1);
    void start_sband(const rec::Record &r, bool bracket_form);
    void start_xband(const rec::Record &r, const MdPacket &p);
    void keep_end_date(const rec::Record &r);

    const RouterSettings &set_;
    const int cpn_type_;
    const std::optional<MonthDay> operator_day_;  // none: names from the record's day of year
    ArchiveSet &archives_;
    RunLog &log_;
    MonitorLink &monitor_;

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
    int sts_count_ = 0;      // see count_every_status
    int hk_count_ = 0;       // the counter of the last spacecraft packet
    bool first_sts_pkt_ = true;
    unsigned md_packet_counter_ = 0;
    MdGroups md_groups_{};
    EndDate end_date_{};
};

} // namespace prog
