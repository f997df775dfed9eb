// packet_list.h - the simulator's list of the packets it served, one line
// per packet in the order served:
//   "<delivery> <APID, 4 hex> <seq flags> <seq count> <length>
//    <YYYY/DDD hh:mm:ss.ffff> <FNV-1a 32 of the packet, 8 hex>"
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

#include "check.h"
#include "routes.h"

namespace passcheck {

struct ListLine {
    std::uint64_t line = 0;       // line number, from 1
    std::uint64_t delivery = 0;
    unsigned apid = 0, flags = 0, count = 0;
    std::uint64_t length = 0;
    std::uint32_t fnv = 0;
};

// What lay in the list between this APID's previous filed packet and the
// one just matched.
struct Match {
    bool served = false;           // the packet is in the list
    std::uint64_t missing = 0;     // served, to be filed, not filed
    std::uint64_t kept_out = 0;    // served, kept out by the rules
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
    void drain(std::uint64_t received_through, bool dump_closed);

    std::uint64_t last_matched() const { return last_matched_; }
    // Served packets of the APID, to be filed, that came after its last
    // filed packet (after drain: were never filed).
    std::uint64_t missing_after(unsigned apid) const { return since_[apid].missing; }

    // Called by the reader as it finds runs of missing packets.
    void set_sink(void (*sink)(void *, const std::string &, const std::string &), void *ctx)
    {
        sink_ = sink;
        ctx_ = ctx;
    }

private:
    bool peek(ListLine &l);
    void consume() { have_ = false; }
    void unfiled(const ListLine &l, bool dump_fits, bool after_end);
    void account(const ListLine &l, const char *fate, const std::string &file = {});
    void missing(const ListLine &l);
    void flush_run_now(unsigned apid);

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
    std::array<int, APIDS> previous_{};   // repeat test, per APID
    std::array<bool, APIDS> started_{};
    struct Since {
        std::uint64_t missing = 0, kept_out = 0;
    };
    std::array<Since, APIDS> since_{};
    // A run of missing packets of one APID with consecutive counts.
    struct Run {
        std::uint64_t n = 0;
        unsigned first = 0, last = 0;
        std::uint64_t first_delivery = 0, last_delivery = 0;
    };
    std::array<Run, APIDS> runs_{};
    void (*sink_)(void *, const std::string &, const std::string &) = nullptr;
    void *ctx_ = nullptr;
};

std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes);

} // namespace passcheck
