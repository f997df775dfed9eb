// catalog.h - the station's catalogue of passes: every checked pass with its
// request, how its run ended, per APID what was held and what was lost, and
// every archive file with its size and SHA-256; and the questions asked of
// it: the passes of a time range with their verdicts, coverage per day x
// antenna x APID, the incomplete passes with what they miss.
//
// The catalogue is a SQLite database file, or a PostgreSQL database given as
// a postgresql:// URL (one catalogue shared by several stations). Both hold
// one schema with a version number; opening a catalogue brings an older
// schema up to date. Every value from outside reaches the database as a
// bound parameter, and a URL's password is never shown (where() and every
// error message have it as ***).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zakcat {

// Times are counted in ticks of 1/10,000 second since 1970-01-01 00:00 UTC
// (the resolution of a record time); days since the same epoch.
using Ticks = std::int64_t;
inline constexpr Ticks TICKS_PER_SECOND = 10000;
inline constexpr Ticks TICKS_PER_DAY = TICKS_PER_SECOND * 86400;

// "2006-09-02 12:34:56.0625"
std::string format_time(Ticks t);
// "2006-09-02"
std::string format_day(std::int64_t day);
// "YYYY-MM-DD" (also "YYYY-MM-DD hh:mm:ss[.ffff]" and "YYYYMMDD"): the day,
// or nothing when the text is not a date.
std::optional<std::int64_t> parse_day(const std::string &text);
// Calendar fields to ticks; nothing when they are not a date and time.
std::optional<Ticks> to_ticks(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                              unsigned second, unsigned fraction);
// Year and day of year (1-366) to ticks.
std::optional<Ticks> doy_to_ticks(int year, unsigned doy, unsigned hour, unsigned minute, unsigned second,
                                  unsigned fraction);
inline std::int64_t day_of(Ticks t) { return (t >= 0 ? t : t - TICKS_PER_DAY + 1) / TICKS_PER_DAY; }

// The verdicts of a pass.
inline constexpr const char *COMPLETE = "COMPLETE";
inline constexpr const char *INCOMPLETE = "INCOMPLETE";
inline constexpr const char *UNREADABLE = "UNREADABLE";
// The archives hold everything they should, but the run's end was not
// checked (no run log): never taken for COMPLETE.
inline constexpr const char *UNCHECKED = "UNCHECKED";

// How the run ended (PassRecord::run_end).
inline constexpr const char *RUN_SERVER_CLOSE = "server close"; // the server closed the pass
inline constexpr const char *RUN_CUT = "cut";                   // the server cut the pass short
inline constexpr const char *RUN_INTERRUPTED = "interrupted";   // a signal ended the run
inline constexpr const char *RUN_FAILED = "failed";             // an error ended the run
inline constexpr const char *RUN_UNKNOWN = "unknown";           // no run log: the end not checked

// A request's band code as the operator names it: "S" (64), "X" (128),
// "all" (241); any other code as its number.
std::string band_name(int band);

// Per APID: what the archives hold of it, and what they should hold
// (expected = held + lost in gaps + dropped as unsound).
struct ApidCount {
    unsigned apid = 0;
    std::string kind;              // "S-band", "X-band", "dump", "other"
    std::uint64_t packets = 0, bytes = 0, expected = 0;
    unsigned first_count = 0, last_count = 0;
    std::uint64_t gaps = 0, missing = 0, repeats = 0;
    std::uint64_t dropped = 0;     // served unsound, dropped by the program
    friend bool operator==(const ApidCount &, const ApidCount &) = default;
};

// What became of a run of packets the pass should hold and does not.
inline constexpr const char *LOSS_LOST = "lost";       // a gap in the sequence counts
inline constexpr const char *LOSS_DROPPED = "dropped"; // served unsound, dropped by the program

// A run of packets of one APID the pass does not hold: sequence counts
// first_seq..last_seq (modulo 16,384), and where it lies in time: the record
// times of the held packets around it (the last one before, the first one
// after). bounds: those times are the start times of the archive files that
// hold the two packets (their names), times each packet is at or after;
// otherwise they are the records' own times (from the packet list).
struct Loss {
    unsigned apid = 0;
    unsigned first_seq = 0, last_seq = 0;
    std::uint64_t count = 0;
    std::optional<Ticks> before, after;
    std::string kind = LOSS_LOST;
    bool bounds = false;
    friend bool operator==(const Loss &, const Loss &) = default;
};

struct FileEntry {
    std::string path;
    std::string kind;
    std::uint64_t size = 0;
    std::string sha256;            // 64 lower-case hexadecimal digits
    friend bool operator==(const FileEntry &, const FileEntry &) = default;
};

// One checked pass. A pass is known by (antenna, band, start): recording a
// pass with the same three again replaces its entry.
struct PassRecord {
    int antenna = 0;
    int band = 0;
    Ticks start = 0;                    // the request's start, or the first record's time
    std::string program;                // the filing rules: merge, merge_hk, real, bandfold
    int service = 0;                    // the request's service (cpntype)
    std::string selectors;              // the request's selectors as the run log has them
    std::optional<Ticks> request_start, request_end;
    std::optional<Ticks> first_record, last_record;
    std::string run_end;                // RUN_SERVER_CLOSE, RUN_CUT, RUN_INTERRUPTED, RUN_FAILED,
                                        // RUN_UNKNOWN
    std::string run_end_detail;         // why, in words
    std::string verdict = COMPLETE;     // COMPLETE, INCOMPLETE, UNREADABLE, UNCHECKED
    std::uint64_t packets = 0, missing = 0, problems = 0;   // missing: lost + dropped
    std::uint64_t dropped = 0;          // of missing: served unsound, dropped by the program
    // A run that ended before the pass did (cut, interrupted, failed): what
    // came after the last packet held is not known. cut_after is that
    // packet's record time; cut_missing a lower bound of what the server
    // served after it and the archives do not hold (0: not known).
    std::optional<Ticks> cut_after;
    std::uint64_t cut_missing = 0;
    std::uint64_t dumps = 0, dumps_complete = 0, groups = 0, groups_complete = 0;
    std::vector<ApidCount> apids;
    std::vector<Loss> losses;
    std::vector<FileEntry> files;
    // The day the pass counts for: of its first record, else of its start.
    std::int64_t day() const { return day_of(first_record.value_or(start)); }
    friend bool operator==(const PassRecord &, const PassRecord &) = default;
};

// A pass as the lists show it.
struct PassSummary {
    std::int64_t id = 0;
    int antenna = 0, band = 0;
    Ticks start = 0;
    std::int64_t day = 0;
    std::string program;
    std::optional<Ticks> first_record, last_record;
    std::string run_end, run_end_detail, verdict;
    std::uint64_t packets = 0, missing = 0, problems = 0;
    std::uint64_t dropped = 0;
    std::optional<Ticks> cut_after;
    std::uint64_t cut_missing = 0;
};

struct IncompletePass {
    PassSummary pass;
    std::vector<Loss> losses;
};

// Coverage of one APID on one day at one antenna.
struct CoverageCell {
    std::int64_t day = 0;
    int antenna = 0;
    unsigned apid = 0;
    std::uint64_t held = 0, expected = 0;
    double share() const { return expected == 0 ? 1.0 : static_cast<double>(held) / static_cast<double>(expected); }
};

// The share of the expected packets held, as every report prints it:
// "99.98%", two decimals rounded down. whole: every pass in the share's scope
// is COMPLETE. Where one is not (incomplete, unchecked, cut short), the text
// is never "100.00%", however many packets are held: a cut pass's expected
// knows nothing of what the server would have sent after the cut, an
// unchecked one's nothing of how its run ended, so held == expected there
// does not make the scope whole; it reads "99.99%" at most.
std::string share_text(std::uint64_t held, std::uint64_t expected, bool whole);

// True for a run that ended before its pass did (RUN_CUT, RUN_INTERRUPTED,
// RUN_FAILED): what came after its last packet held is not known.
bool run_ended_early(const std::string &run_end);

// The passes of one day at one antenna.
struct DayCount {
    std::int64_t day = 0;
    int antenna = 0;
    std::uint64_t passes = 0, incomplete = 0;   // incomplete: every verdict but COMPLETE
    // Of the incomplete: passes whose run ended before the pass did, and a
    // lower bound of what they miss after their last packet held.
    std::uint64_t cut = 0, cut_missing = 0;
};

// Days first..last, both included.
struct DayRange {
    std::int64_t first = INT64_MIN / 4, last = INT64_MAX / 4;
};

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
class Engine;
}

// The schema versions this program knows: 1 to SCHEMA_VERSION.
inline constexpr int SCHEMA_VERSION = 3;

// How a program opens the catalogue.
//  write: a SQLite file is created when missing; an older schema is brought
//         up to `version`, under the schema lock, taken only then.
//  read:  nothing is created or changed and no write lock is ever taken: a
//         SQLite file is opened read-only (it may lie in a read-only folder
//         or be a read-only file), and a catalogue of an older schema is read
//         as it stands. Reading goes on while a writer holds a transaction.
enum class Access { read, write };

class Catalog {
public:
    // A path (SQLite) or a postgresql:// URL. Refused with an Error, before
    // any other use: a schema version outside 1..SCHEMA_VERSION (negative,
    // not a number, newer than this program), a schema_version table that
    // is empty or missing beside the catalogue's other tables. Tests open at
    // older versions with `version`.
    static Catalog open(const std::string &where, Access access = Access::write, int version = SCHEMA_VERSION);
    Catalog(Catalog &&) noexcept;
    Catalog &operator=(Catalog &&) noexcept;
    ~Catalog();

    // "sqlite" or "postgresql"
    const char *engine() const;
    // The catalogue's path or URL, its password shown as ***.
    const std::string &where() const { return where_; }
    int schema_version();

    // What record() did with a pass.
    enum class Recorded {
        recorded,       // the pass's entry is the one given
        kept_complete,  // the pass was recorded COMPLETE and the one given is not: the COMPLETE entry stays
    };
    // Records a pass, replacing an earlier entry of the same pass and its
    // share of coverage, unless that entry is COMPLETE and the new one is
    // not: a second run of a pass that was cut, or a check of a pass whose
    // files have gone, never takes the place of the whole pass (a COMPLETE
    // entry replaces any, as after a refill's join). Safe when several
    // programs record the same pass at once: the pass's key is locked
    // first, and a transaction the database gives up on (a deadlock, a lost
    // race) is tried again.
    Recorded record(const PassRecord &pass);

    // A group of records in one transaction (much faster for many passes).
    void begin();
    void commit();
    void rollback();

    std::vector<PassSummary> passes(const DayRange &days);
    std::vector<IncompletePass> incomplete(const DayRange &days);
    std::vector<CoverageCell> coverage(const DayRange &days);
    std::vector<DayCount> day_counts(const DayRange &days);
    std::optional<PassRecord> find(int antenna, int band, Ticks start);
    std::uint64_t pass_count();

private:
    Catalog(std::unique_ptr<detail::Engine> engine, std::string where);
    int read_version();
    void migrate(int version);
    Recorded record_once(const PassRecord &pass);
    void read_parts(std::int64_t id, PassRecord &pass);
    std::unique_ptr<detail::Engine> engine_;
    std::string where_;
    bool in_group_ = false;
    bool read_only_ = false;
    int version_ = 0;   // the schema's, once opened (0: an empty catalogue opened to read)
};

// A postgresql:// URL with its password as *** (other text unchanged).
std::string redact(const std::string &where);

} // namespace zakcat
