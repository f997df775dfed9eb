// packet_list.h - the simulator's list of the packets it served, one line
// per packet in the order served (each read by station/packet_list_line.h):
//   "<delivery> <APID, 4 hex> <seq flags> <seq count> <length>
//    <YYYY/DDD hh:mm:ss.ffff> <FNV-1a 32 of the packet, 8 hex>[ <mark>]"
// A mark names a fault the packet is part of: "length" (the packet claims
// more bytes than its record holds), "overrun" (its record runs past the
// delivery) or "lost" (a record after that one). The programs drop every
// such packet before filing, before their repeat test: it is never filed
// and never becomes an APID's previous count.
//
// One ListReader per archive kind walks the whole list in step with that
// kind's archive files: the filing rules say which served packets belong to
// the kind, and the kind's archive holds them in the order served, less the
// ones the rules keep out (immediate repeats, dump packets that are not dump
// data) and the ones that went missing.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "check.h"
#include "routes.h"

namespace passcheck {

struct ListLine {
    std::uint64_t line = 0;       // line number, from 1
    std::uint64_t delivery = 0;
    unsigned apid = 0, flags = 0, count = 0;
    std::uint64_t length = 0;
    std::uint32_t fnv = 0;
    RecTime time = TIME_UNKNOWN;
    bool unsound = false;         // marked: the programs drop it
};

// What lay in the list between this APID's previous filed packet and the
// one just matched.
struct Match {
    bool served = false;           // the packet is in the list
    std::uint64_t missing = 0;     // served, to be filed, not filed
    std::uint64_t kept_out = 0;    // served, kept out by the rules
    std::uint64_t dropped = 0;     // served unsound, dropped by the program
    RecTime time = TIME_UNKNOWN;   // the record time of the packet
};

class ListReader {
public:
    // counts_unrouted: this reader counts the packets no rule files (one
    // reader of the three does).
    ListReader(const std::string &path, Kind kind, Rules rules, bool counts_unrouted, ListTotals &totals,
               std::FILE *accounting);
    ~ListReader();
    ListReader(const ListReader &) = delete;
    ListReader &operator=(const ListReader &) = delete;

    bool ok() const { return f_ != nullptr; }

    // Finds packet p (FNV fnv) of file `file`. dump_fits: the dump
    // identification of p follows on from the dump filed before it, so a
    // dump packet served in between was not dump data.
    Match match(const Packet &p, std::uint32_t fnv, const std::string &file, bool dump_fits);

    // The rest of the list after the last filed packet. received_through:
    // the last line of the list that reached the program (any kind).
    // Served packets lost after received_through are counted into `cut`,
    // not reported one run at a time: the cut is one problem.
    void drain(std::uint64_t received_through, bool dump_closed, CutInfo &cut);

    std::uint64_t last_matched() const { return last_matched_; }
    RecTime last_matched_time() const { return last_matched_time_; }
    // Served packets of the APID, to be filed, that came after its last
    // filed packet (after drain: were never filed).
    std::uint64_t missing_after(unsigned apid) const { return since_[apid].missing; }
    // Served packets of the APID after its last filed packet that the
    // program dropped as unsound.
    std::uint64_t dropped_after(unsigned apid) const { return since_[apid].dropped; }

    // Called by the reader as it finds runs of missing or dropped packets.
    void set_sink(void (*sink)(void *, Problem &&), void *ctx)
    {
        sink_ = sink;
        ctx_ = ctx;
    }

private:
    bool peek(ListLine &l);
    void count_served(const ListLine &x);
    bool repeat(const ListLine &x, const Route &r);
    void consume() { have_ = false; }
    void unfiled(const ListLine &l, bool dump_fits, bool after_end);
    void account(const ListLine &l, const char *fate, const std::string &file = {});
    void missing(const ListLine &l);
    void dropped(const ListLine &l);
    void settle(bool dump_fits);
    void add_to_run(const ListLine &l, bool dropped);
    void flush_run_now(unsigned apid, RecTime after);

    std::FILE *f_ = nullptr;
    std::FILE *acc_ = nullptr;
    Kind kind_;
    Rules rules_;
    bool counts_unrouted_;
    ListTotals &t_;
    ListLine next_{};
    bool have_ = false;
    bool at_end_ = false;
    std::uint64_t lineno_ = 0;
    std::uint64_t last_matched_ = 0;
    std::vector<ListLine> held_;        // passed over, not yet told
    bool dump_filed_any_ = false;       // the program has a dump file open
    bool dump_dropped_since_ = false;   // a dump packet dropped since the last dump packet filed
    RecTime last_matched_time_ = TIME_UNKNOWN;
    std::array<int, APIDS> previous_{};   // repeat test, per APID
    std::array<bool, APIDS> started_{};
    struct Since {
        std::uint64_t missing = 0, kept_out = 0, dropped = 0;
    };
    std::array<RecTime, APIDS> last_time_{};  // of the APID's last packet filed
    std::array<Since, APIDS> since_{};
    // A run of missing (or of dropped) packets of one APID with
    // consecutive counts.
    struct Run {
        std::uint64_t n = 0;
        unsigned first = 0, last = 0;
        std::uint64_t first_delivery = 0, last_delivery = 0;
        bool dropped = false;
    };
    std::array<Run, APIDS> runs_{};
    std::array<std::vector<Run>, APIDS> done_{};  // ended runs waiting for the APID's next packet filed
    void run_problem(unsigned apid, const Run &r, RecTime after);
    void (*sink_)(void *, Problem &&) = nullptr;
    void *ctx_ = nullptr;
};

// "YYYY/DDD" and "hh:mm:ss.ffff" as a record time; TIME_UNKNOWN when they
// are not that.
RecTime parse_time(std::string_view date, std::string_view clock);

} // namespace passcheck
