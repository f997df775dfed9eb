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
#include <string_view>
#include <utility>
#include <vector>

#include "archive_reader.h"
#include "routes.h"

namespace passcheck {

inline constexpr unsigned COUNT_MOD = 16384;   // sequence counts run modulo 2^14
inline constexpr unsigned APIDS = 2048;

// Record times (the time a record of the pass carries, as the packet list
// writes it: "YYYY/DDD hh:mm:ss.ffff"), as one number that orders them:
// ten-thousandths of a second, days counted as year * 400 + day of year.
// 0 is "not known".
using RecTime = std::uint64_t;
inline constexpr RecTime TIME_UNKNOWN = 0;
// As the catalogue shows times, "YYYY-MM-DD hh:mm:ss.ffff" (the one date
// form of every report), or "" for TIME_UNKNOWN.
std::string time_text(RecTime t);
// The start time an archive file's name gives, "YYYYMMDD_hhmmssffff" (the
// record time of its first packet); TIME_UNKNOWN for another name.
RecTime name_time(const std::string &name);
// Text from outside (run-log lines, file names) made safe for a terminal:
// control characters as \xHH.
std::string printable(std::string_view text);

// Where a problem lies on the pass's time axis: the record times of the
// last packet before it and the first packet after it (either may be
// unknown). exact: the times are the packets' own record times (from the
// packet list); otherwise each is the start time of the archive file that
// holds that packet (its name), a time the packet is at or after.
struct TimeSpan {
    RecTime before = TIME_UNKNOWN, after = TIME_UNKNOWN;
    bool exact = false;
};

// What kind of problem, for scripts and the catalogue. Each kind has the
// Problem fields named in its comment (besides where, what and time).
enum class ProblemKind {
    unreadable,          // file: an input or an output that cannot be read or written
    torn_tail,           // file, offset, have, want
    not_ccsds,           // file, offset, count (bytes not read)
    foreign_packet,      // file, index, apid: a packet of another kind of file
    not_dump_data,       // file, index: a dump-APID packet without the dump mark in a dump file
    loss,                // apid, first_count, last_count, count: a run of consecutive counts not filed
    dropped,             // apid, first_count, last_count, count: served packets the program dropped as unsound
    backwards,           // apid, file, index, first_count (from), last_count (to)
    not_served,          // file, index, apid, first_count: filed, but not in the packet list
    dump_first_missing,  // file, index, address
    dump_bytes_missing,  // file, index, address, first_address, last_address
    dump_last_missing,   // file, address, count (parts), bytes
    dump_length,         // file, index, count (memory bytes claimed), bytes (held)
    group_first_missing, // file, index, apid, mid
    group_segments_missing, // file, index, apid, mid, count
    group_last_missing,  // file, apid, mid, count (segments)
    cut,                 // the run ended before the pass: count (served packets not filed after it), reason
    run_error,           // reason: the run log ends with the server's close ("Last packet") but has an error line
    log_file_absent,     // file (as the log names it): a file the run log names is not among the archives
    file_not_logged,     // file: an archive file the run log does not name
    list_malformed,      // count: lines of the packet list that are not packet lines
};
std::string_view problem_kind_name(ProblemKind k);

// One problem: where (a file, an APID, the packet list, the run log), what
// (one sentence), its kind with its fields, and its place in time. Every
// problem is written to standard error as it is found; the first MAX_KEPT
// are kept for the reports.
struct Problem {
    std::string where;
    std::string what;
    ProblemKind kind = ProblemKind::unreadable;
    int apid = -1;                       // -1: none
    std::string file;                    // the archive file concerned, or ""
    std::uint64_t index = 0;             // packet index in that file
    std::uint64_t offset = 0;            // byte offset in that file
    unsigned first_count = 0, last_count = 0;
    std::uint64_t count = 0;             // packets (or bytes, parts: see the kind)
    std::uint64_t bytes = 0, have = 0, want = 0;
    unsigned mid = 0;
    std::uint32_t address = 0, first_address = 0, last_address = 0;
    std::string reason;                  // cut, run_error: the run log's error line, or why
    std::string context;                 // a dump or group the loss lies in, or ""
    TimeSpan time;
};
inline constexpr std::size_t MAX_KEPT = 1000;

// What a mark on the timeline stands for.
enum class MarkKind {
    lost,        // counts not filed: a problem
    kept_out,    // served, kept out by the filing rules (repeats, dump-APID packets that are not dump data)
    dropped,     // served as unsound packets, dropped by the program: a problem
};

// A gap in one APID's counts that is no problem (served packets the rules
// keep out), for the timeline. The losses are kept apart, every one
// (Summary::losses).
struct GapMark {
    std::uint64_t pos = 0;    // counts from the APID's first packet to the gap
    std::uint64_t missing = 0;
    bool explained = true;    // the packet list shows they were not to be filed
    MarkKind kind = MarkKind::kept_out;
    TimeSpan time;
};
inline constexpr std::size_t MAX_MARKS = 64;   // kept-out marks per APID on the timeline

// One loss: a run of consecutive counts of one APID the archives do not
// hold, lost on the way (a gap in the counts) or served unsound and dropped
// by the program; where it lies in time is the held packets of its APID
// around it (time.before: the last one before, time.after: the first one
// after; exact: their record times from the packet list, else the start
// times of the files holding them).
struct LossEntry {
    unsigned apid = 0;
    unsigned first_count = 0, last_count = 0;
    std::uint64_t count = 0;
    MarkKind kind = MarkKind::lost;   // lost or dropped
    TimeSpan time;
    std::uint64_t pos = 0;            // counts from the APID's first packet filed to the loss (timeline)
    std::string context;              // a dump or group it lies in, or ""
};

struct ApidStats {
    bool seen = false;
    Kind kind = Kind::other;
    std::uint64_t packets = 0, bytes = 0;
    unsigned first_count = 0, last_count = 0;
    std::uint64_t span = 0;          // counts from the first to the last packet
    // Its losses (Summary::losses): runs lost and counts lost, runs dropped
    // as unsound and counts dropped.
    std::uint64_t gaps = 0, missing = 0;
    std::uint64_t explained_gaps = 0, explained_missing = 0;
    std::uint64_t dropped_gaps = 0, dropped = 0;  // served unsound, dropped by the program (packet list)
    std::uint64_t repeats = 0, backwards = 0;
    std::vector<GapMark> marks;      // the first MAX_MARKS kept-out gaps, in order
    std::uint64_t last_file = 0, last_index = 0;
    RecTime first_time = TIME_UNKNOWN, last_time = TIME_UNKNOWN;  // of its first and last packet filed
    bool times_exact = false;        // from the packet list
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
    bool ended_with_pass = false;     // without its last part because the pass ended there: not a problem
    bool complete() const { return has_first && has_last && missing_bytes == 0 && bad_length == 0; }
};

// The groups of one X-band file, for the plot.
struct GroupBar {
    unsigned complete = 0, all = 0;
    unsigned ended_with_pass = 0;     // of the others: the pass ended in it (not a problem)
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
    std::string sha256;              // of its bytes, when asked for (Settings::digest)
};

// Fates of the served packets.
struct ListTotals {
    bool given = false;
    std::string path;
    std::uint64_t served = 0;
    std::array<std::uint64_t, 4> filed{};  // by Kind
    std::uint64_t repeats = 0, not_routed = 0, not_dump_data = 0;
    std::uint64_t missing = 0;             // to be filed, lost before the run's end (in the losses)
    std::uint64_t cut_off = 0;             // to be filed, served after the run's end, never filed
    std::uint64_t dropped = 0;             // unsound packets the program drops (the list marks them)
    std::uint64_t no_dump_file = 0;        // dump packets after a dropped dump start, with no dump file open
    std::uint64_t not_served = 0;          // filed, but not in the list
    std::uint64_t received_through = 0;    // last list line that arrived
    std::uint64_t deliveries = 0;
    std::uint64_t malformed = 0;
    RecTime first_time = TIME_UNKNOWN, last_time = TIME_UNKNOWN;  // of the first and last packet served
    std::uint64_t filed_total() const { return filed[0] + filed[1] + filed[2] + filed[3]; }
};

struct LogResult {
    bool given = false;
    std::string path;
    bool normal_end = false;              // "Last packet", no error line, no interruption
    bool last_packet = false;             // the "Last packet" line (also written when a signal ends the run)
    std::string interruption;             // "Run interrupted by <signal>", or ""
    bool refilled = false;                // the refill of the rest (--refill-log) ended with the server's close
    std::uint64_t named = 0, found = 0;   // files the log names, and of them found
    std::uint64_t unnamed = 0;            // S-band and X-band files the log does not name
    // Files the run filed beside a file it did not start (another running
    // program's, or an earlier run's it kept): the name started and the
    // name filed into, base names.
    std::vector<std::pair<std::string, std::string>> diverted;
    std::vector<std::string> set_aside;   // files of another run of the pass, not read
    std::vector<std::string> errors;      // error lines of the run (first few)
    // The request, from the open line (-1: none) and the times of the
    // "First packet" and "Last packet" lines.
    int antenna = -1, band = -1, service = 0;
    std::string selectors;
    RecTime first_record = TIME_UNKNOWN, last_record = TIME_UNKNOWN;
};

// How the run ended.
enum class RunEnd {
    server_close,   // the server closed the pass: the "Last packet" line, nothing after it went wrong
    cut,            // the server cut the pass short (its link failed), or the packet list shows a cut
    interrupted,    // a signal ended the run: "Run interrupted by ..."
    failed,         // an error line ended the run, or the log ends without telling
    unknown,        // no run log: the end not checked
};
// zakcat::RUN_SERVER_CLOSE ... RUN_UNKNOWN
const char *run_end_name(RunEnd e);

// The verdict on the pass.
enum class Verdict {
    complete,     // nothing missing, and the run ended with the server's close
    unchecked,    // nothing missing in the archives, but no run log told the run's end
    incomplete,   // something missing, or the run did not end with the server's close
    unreadable,   // an input cannot be read
};
// zakcat::COMPLETE ... UNCHECKED
const char *verdict_name(Verdict v);

// How the run ended, when it ended before the pass did: told by the run
// log (no "Last packet" line, or an error line) and by the packet list (the
// packets served after the last one that reached the archives).
struct CutInfo {
    bool cut = false;                  // the run ended before the pass
    std::string reason;                // the run log's error line, or why
    std::uint64_t through = 0;         // packet list: the last served packet that reached the archives (line)
    std::uint64_t served = 0;          // packet list: packets served
    std::uint64_t lost_after = 0;      // served after it, to be filed, never filed
    std::uint64_t first_lost = 0;      // packet list: the line of the first of them
    RecTime first_lost_time = TIME_UNKNOWN;
    TimeSpan time;                     // the last packet that arrived, the first that did not
    std::vector<std::string> left_open; // dumps and groups the cut left without their end
};

// A fact on the timeline that is not a problem: a dump or group the pass
// itself ended in (the server never served the rest).
struct NoteMark {
    unsigned apid = 0;
    std::string text;
    RecTime at = TIME_UNKNOWN;
};

// The one account of the pass, settled at the end of the check: how the
// run ended, every loss, the verdict. Every report and the catalogue read
// it; none decides again.
struct Account {
    RunEnd end = RunEnd::unknown;
    std::string end_detail;               // the run-log line that tells the end, or why
    bool ended_before_pass = false;       // cut, interrupted, or failed without the server's close
    Verdict verdict = Verdict::complete;
    std::uint64_t lost = 0, dropped = 0;  // counts over every loss, by kind
    RecTime cut_after = TIME_UNKNOWN;     // ended before the pass: the last packet held
    bool cut_after_exact = false;         // its record time (packet list); else its file's start
    std::uint64_t cut_missing = 0;        // served after it, never filed (packet list; a lower bound)
};

struct Summary {
    std::array<ApidStats, APIDS> apids{};
    std::array<std::uint64_t, 4> files_by_kind{};
    std::array<std::uint64_t, 4> bytes_by_kind{};
    std::uint64_t files = 0, packets = 0, bytes = 0;
    std::uint64_t dumps = 0, dumps_complete = 0, groups = 0, groups_complete = 0;
    std::vector<DumpResult> dump_bars;    // first MAX_BARS dumps, for the plot
    std::vector<GroupBar> group_bars;     // per X-band file (first MAX_BARS)
    ListTotals list;
    LogResult log;
    std::vector<Problem> problems;        // the first MAX_KEPT
    std::uint64_t nproblems = 0;
    std::vector<LossEntry> losses;        // every loss, in the order found (memory grows with their number)
    Account account;
    std::vector<std::string> notes;       // facts that are not problems (first MAX_KEPT)
    std::vector<NoteMark> note_marks;     // of them, those with a place on the timeline
    CutInfo cut;
    RecTime first_time = TIME_UNKNOWN, last_time = TIME_UNKNOWN; // the pass: first and last record time known
    bool times_exact = false;             // record times from the packet list; else from file names
    bool unreadable = false;              // an input could not be read
    bool complete() const { return account.verdict == Verdict::complete; }
    // Reports show an APID that was filed or lost something.
    static bool shown(const ApidStats &a) { return a.seen || a.gaps > 0 || a.dropped_gaps > 0; }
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
    std::vector<std::string> refill_logs; // run logs of the pass's refills (passrefill), the rest's last
    std::string packet_list;           // simulator packet list, or empty
    std::string accounting;            // one line per served packet, or empty
    Rules rules = Rules::merge;
    bool digest = false;               // each file's SHA-256, taken as it is read
};

// The verdict in words, as the text report ends: "COMPLETE", "COMPLETE as
// far as the archives show; the run's end not checked: give --log",
// "INCOMPLETE: the run was interrupted (...); 2 problem(s), ...".
std::string verdict_text(const Summary &s);

// Where and why the run ended before the pass (s.cut.cut), in one sentence.
std::string cut_text(const Summary &s);

// Checks everything; returns the summary (also handed to the reporters).
// Problems go to standard error one line each as they are found.
void run_check(const Settings &settings, std::vector<Reporter *> &reporters, Summary &summary);

} // namespace passcheck
