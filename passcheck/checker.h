// checker.h - the checker's state and its steps, shared by the files that
// hold them: check.cpp (the inputs, framing, sequence counts, problems),
// check_dumps.cpp (dumps and mission-data groups), check_end.cpp (the end
// of the run: the packet list's rest, the run log, the cut). Private to
// passcheck's check.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "dumpview_lib.h"
#include "log_check.h"
#include "packet_list.h"
#include "record/tlm_record.h"
#include "unit_tracker.h"

namespace passcheck::detail {

// A dump packet: the dump identification follows the 10-byte head.
inline constexpr std::size_t DUMP_ID_OFF = 10;
inline constexpr std::size_t DUMP_MEMORY_OFF = DUMP_ID_OFF + dumpview::dump_id_size;

std::string base_name(const std::string &path);
[[gnu::format(printf, 1, 2)]] std::string fmt(const char *format, ...);

struct Input {
    std::string path;
    std::string name;   // base name
    Kind kind = Kind::other;
    std::uint64_t size = 0;
};

// A dump or group that a file ends without its last part: a problem unless
// the pass itself ended there (known at the end of the run).
struct Pending {
    bool set = false;
    std::string subject;   // "the dump at address 0x...", "mission-data group mid ..."
    Problem p;
    std::size_t bar = 0;   // its place in the dump or group plot
};

class Checker {
public:
    Checker(const Settings &s, std::vector<Reporter *> &reporters, Summary &sum)
        : s_(s), reporters_(reporters), sum_(sum)
    {
    }
    void run();

private:
    // Problems and notes.
    void problem(Problem p);
    void problem(ProblemKind kind, const std::string &where, const std::string &what);
    void keep_loss(const Problem &p);
    void unreadable(const std::string &path, const char *what, int error);
    void note(const std::string &text);
    // The inputs: the run log, the packet list, the archive files.
    void read_log();
    void open_lists();
    void collect();
    void add_input(const std::string &path, std::uint64_t size);
    void add_directory(const std::string &path);
    // Framing: the packets of one file, and how it ends.
    void check_file(const Input &in, std::size_t number);
    void read_file(FileResult &fr, const Input &in);
    void file_end(FileResult &fr);
    void count_file(const FileResult &fr);
    void packet(FileResult &fr, const Packet &p);
    std::optional<Match> match(FileResult &fr, const Packet &p);
    // Sequence: the counts of each APID.
    void sequence(FileResult &fr, const Packet &p, const Match *m);
    void count_step(ApidStats &a, FileResult &fr, const Packet &p, const Match *m, TimeSpan when);
    void backwards(const ApidStats &a, const FileResult &fr, const Packet &p, TimeSpan when);
    void resolve_pending(unsigned apid);
    void gap(FileResult &fr, const Packet &p, const Match *m, std::uint64_t missing, TimeSpan when);
    MarkKind gap_kind(const Packet &p, const Match *m, std::uint64_t missing);
    void loss(const FileResult &fr, const Packet &p, const ApidStats &a, std::uint64_t missing, TimeSpan when);
    std::string loss_context(const FileResult &fr, const Packet &p) const;
    // Dumps.
    void dump_packet(FileResult &fr, const Packet &p);
    bool not_dump_data(FileResult &fr, const Packet &p);
    void open_dump(FileResult &fr, const Packet &p, std::uint32_t address, bool has_first);
    void dump_without_first(FileResult &fr, const Packet &p, const dumpview::dump_id &id);
    void dump_bytes_missing(const FileResult &fr, const Packet &p, std::uint32_t address);
    void dump_length(const FileResult &fr, const Packet &p, unsigned claimed, std::size_t memory);
    void end_dump(FileResult &fr, bool at_file_end);
    void dump_without_last(const FileResult &fr, const DumpResult &d, bool at_file_end);
    bool dump_fits(const Packet &p) const;
    static bool starts_dump(const Packet &p);
    // Mission-data groups.
    void group_packet(FileResult &fr, const Packet &p);
    void open_group(FileResult &fr, const Packet &p, unsigned mid, bool has_first);
    void group_without_first(FileResult &fr, const Packet &p, unsigned mid);
    void group_segments_missing(const FileResult &fr, const Packet &p);
    void end_group(FileResult &fr, bool at_file_end);
    void group_without_last(const FileResult &fr, const GroupResult &g, bool at_file_end);
    // Reconciliation: the end of the run, the packet list, the run log.
    void end_of_run();
    void drain_lists();
    void place_pass(bool list_ok);
    void judge_cut(bool list_ok);
    void settle_left_open(bool list_ok);
    void cut_problem(bool list_ok);
    void check_log_files();
    void set_aside_other_runs();
    bool sband_file_found(const LoggedFile &lf) const;
    bool joined_away(const std::string &name) const;
    static void list_problem(void *ctx, Problem &&p) { static_cast<Checker *>(ctx)->problem(std::move(p)); }

    const Settings &s_;
    std::vector<Reporter *> &reporters_;
    Summary &sum_;
    std::vector<Input> inputs_;
    ArchiveReader reader_;
    std::array<std::unique_ptr<ListReader>, 3> lists_{};
    std::FILE *accounting_ = nullptr;
    UnitTracker<DumpResult> dump_;   // the dump being read, across the packets of a dump file
    bool last_dump_closed_ = true; // the last dump filed ended with its last part
    std::uint64_t between_dump_gaps_ = 0, between_dump_counts_ = 0;
    UnitTracker<GroupResult> group_; // the mission-data group being read
    std::array<Pending, APIDS> pending_{};
    std::vector<LoggedFile> logged_;
    std::vector<LoggedFile> refill_logged_; // files the refills' logs name
    // The first and last record time of each refill's run log (both known).
    std::vector<std::pair<RecTime, RecTime>> refill_spans_;
    std::set<std::string> checked_names_; // base names of the S-band and X-band files
    std::string current_file_;
    FileResult *current_ = nullptr;
    RecTime file_time_ = TIME_UNKNOWN;  // start time of the file being read, by its name
    // The packet being read follows counts that were lost (a loss problem
    // was counted for them): a dump or group it leaves incomplete is part of
    // that loss, not a problem of its own.
    bool after_loss_ = false;
    unsigned current_apid_ = APIDS;     // APID of the packet being read
};

} // namespace passcheck::detail
