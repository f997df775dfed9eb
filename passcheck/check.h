// check.h - what passcheck finds in a set of archive files: per file, per
// APID, per dump and per mission-data group, reconciled with the packets the
// server sent and the files the run log names when those are given.
//
// The archives are read once, file by file, in name order within each kind
// (the names are the time of each file's first packet); nothing is kept per
// packet, so memory does not grow with the archive size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "routes.h"

namespace passcheck {

inline constexpr unsigned COUNT_MOD = 16384;   // sequence counts run modulo 2^14
inline constexpr unsigned APIDS = 2048;

// One problem: where (a file, an APID, the packet list, the run log) and
// what. Every problem is written to standard error as it is found; the
// first MAX_KEPT are kept for the reports.
struct Problem {
    std::string where;
    std::string what;
};
inline constexpr std::size_t MAX_KEPT = 1000;

// A gap in one APID's counts, for the timeline.
struct GapMark {
    std::uint64_t pos = 0;    // counts from the APID's first packet to the gap
    std::uint64_t missing = 0;
    bool explained = false;   // the packet list shows they were not to be filed
};
inline constexpr std::size_t MAX_MARKS = 64;

struct ApidStats {
    bool seen = false;
    Kind kind = Kind::other;
    std::uint64_t packets = 0, bytes = 0;
    unsigned first_count = 0, last_count = 0;
    std::uint64_t span = 0;          // counts from the first to the last packet
    std::uint64_t gaps = 0, missing = 0;
    std::uint64_t explained_gaps = 0, explained_missing = 0;
    std::uint64_t repeats = 0, backwards = 0;
    std::array<GapMark, MAX_MARKS> marks{};
    std::size_t nmarks = 0;
    std::uint64_t last_file = 0, last_index = 0;
};

// One dump as its packets lie in a dump file.
struct DumpResult {
    std::uint32_t address = 0;   // of its first part that arrived
    std::uint64_t bytes = 0;     // memory bytes that arrived
    unsigned parts = 0;
    unsigned memory = 0;         // memory identifier (packet byte 9)
    bool has_first = false, has_last = false;
    std::uint64_t missing_bytes = 0;  // address gaps between parts
    unsigned bad_length = 0;          // parts whose identification disagrees with their bytes
    bool complete() const { return has_first && has_last && missing_bytes == 0 && bad_length == 0; }
};

// One mission-data group (first, continuations, last; or a standalone packet).
struct GroupResult {
    unsigned apid = 0, mid = 0;
    unsigned segments = 0;
    bool has_first = false, has_last = false;
    std::uint64_t missing = 0;   // segments missing inside the group
    bool complete() const { return has_first && has_last && missing == 0; }
};

inline constexpr std::size_t MAX_FILE_DETAIL = 8;  // dumps / groups described per file

struct FileResult {
    std::string path;
    std::size_t number = 0;          // order in which files were checked
    Kind kind = Kind::other;
    std::uint64_t size = 0, packets = 0;
    End end = End::whole;
    std::uint64_t end_offset = 0;
    std::size_t torn_have = 0, torn_want = 0;
    int error = 0;
    std::uint64_t foreign = 0;       // packets that do not belong in this kind of file
    std::uint64_t not_dump_data = 0; // dump packets without the dump mark
    std::vector<DumpResult> dumps;   // first MAX_FILE_DETAIL
    unsigned ndumps = 0, dumps_complete = 0;
    std::vector<GroupResult> groups; // first MAX_FILE_DETAIL
    unsigned ngroups = 0, groups_complete = 0;
    std::uint64_t filed_served = 0;  // packets matched in the packet list
    unsigned problems = 0;
};

// Fates of the served packets.
struct ListTotals {
    bool given = false;
    std::string path;
    std::uint64_t served = 0;
    std::array<std::uint64_t, 4> filed{};  // by Kind
    std::uint64_t repeats = 0, not_routed = 0, not_dump_data = 0, missing = 0;
    std::uint64_t not_served = 0;          // filed, but not in the list
    std::uint64_t received_through = 0;    // last list line that arrived
    std::uint64_t deliveries = 0;
    std::uint64_t malformed = 0;
    std::uint64_t filed_total() const { return filed[0] + filed[1] + filed[2] + filed[3]; }
};

struct LogResult {
    bool given = false;
    std::string path;
    bool normal_end = false;              // "Last packet" and no error lines
    std::uint64_t named = 0, found = 0;   // files the log names, and of them found
    std::uint64_t unnamed = 0;            // S-band and X-band files the log does not name
    std::vector<std::string> errors;      // error lines of the run (first few)
};

struct Summary {
    std::array<ApidStats, APIDS> apids{};
    std::array<std::uint64_t, 4> files_by_kind{};
    std::array<std::uint64_t, 4> bytes_by_kind{};
    std::uint64_t files = 0, packets = 0, bytes = 0;
    std::uint64_t dumps = 0, dumps_complete = 0, groups = 0, groups_complete = 0;
    std::vector<DumpResult> dump_bars;    // first MAX_BARS dumps, for the plot
    std::vector<std::pair<unsigned, unsigned>> group_bars; // per X-band file: complete, all
    ListTotals list;
    LogResult log;
    std::vector<Problem> problems;        // the first MAX_KEPT
    std::uint64_t nproblems = 0;
    std::vector<std::string> notes;       // facts that are not problems (first MAX_KEPT)
    bool unreadable = false;              // an input could not be read
    bool complete() const { return nproblems == 0 && !unreadable; }
};
inline constexpr std::size_t MAX_BARS = 2000;

// Receives the results as they are found.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void file(const FileResult &f) = 0;
    virtual void finish(const Summary &s) = 0;
};

struct Settings {
    std::vector<std::string> inputs;   // files and directories
    std::string log;                   // run log, or empty
    std::string packet_list;           // simulator packet list, or empty
    std::string accounting;            // one line per served packet, or empty
    Rules rules = Rules::merge;
};

// Checks everything; returns the summary (also handed to the reporters).
// Problems go to standard error one line each as they are found.
void run_check(const Settings &settings, std::vector<Reporter *> &reporters, Summary &summary);

} // namespace passcheck
