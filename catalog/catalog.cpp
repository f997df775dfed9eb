// catalog.cpp - the schema, its migrations, recording a pass and the
// questions asked of the catalogue, the same SQL on both engines.
#include "catalog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <span>
#include <thread>
#include <utility>

#include "engine.h"
#include "fnv1a.h"

namespace zakcat {

using detail::Row;
using detail::Value;

// ---------------------------------------------------------------- times

std::optional<Ticks> to_ticks(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                              unsigned second, unsigned fraction)
{
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60 || fraction >= TICKS_PER_SECOND)
        return std::nullopt;
    const std::int64_t days = sys_days{ymd}.time_since_epoch().count();
    return days * TICKS_PER_DAY + (std::int64_t{hour} * 3600 + minute * 60 + second) * TICKS_PER_SECOND + fraction;
}

std::optional<Ticks> doy_to_ticks(int year, unsigned doy, unsigned hour, unsigned minute, unsigned second,
                                  unsigned fraction)
{
    using namespace std::chrono;
    const bool leap = std::chrono::year{year}.is_leap();
    if (doy < 1 || doy > (leap ? 366u : 365u))
        return std::nullopt;
    const auto jan1 = to_ticks(year, 1, 1, hour, minute, second, fraction);
    if (!jan1)
        return std::nullopt;
    return *jan1 + std::int64_t{doy - 1} * TICKS_PER_DAY;
}

std::string band_name(int band)
{
    switch (band) {
    case 64: return "S";
    case 128: return "X";
    case 241: return "all";
    default: return std::to_string(band);
    }
}

std::string format_day(std::int64_t day)
{
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{day}}};
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf.data();
}

std::string format_time(Ticks t)
{
    const std::int64_t day = day_of(t);
    const std::int64_t in_day = t - day * TICKS_PER_DAY;
    const std::int64_t s = in_day / TICKS_PER_SECOND;
    std::array<char, 48> buf{};
    std::snprintf(buf.data(), buf.size(), "%s %02d:%02d:%02d.%04d", format_day(day).c_str(), static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
                  static_cast<int>(in_day % TICKS_PER_SECOND));
    return buf.data();
}

namespace {

bool number(const std::string &text, std::size_t from, std::size_t n, unsigned &out)
{
    if (text.size() < from + n)
        return false;
    const char *b = text.data() + from;
    auto [p, ec] = std::from_chars(b, b + n, out);
    return ec == std::errc{} && p == b + n;
}

} // namespace

std::optional<std::int64_t> parse_day(const std::string &text)
{
    unsigned y = 0, m = 0, d = 0;
    bool ok = false;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-')
        ok = number(text, 0, 4, y) && number(text, 5, 2, m) && number(text, 8, 2, d) &&
             (text.size() == 10 || text[10] == ' ' || text[10] == 'T');
    else if (text.size() == 8)
        ok = number(text, 0, 4, y) && number(text, 4, 2, m) && number(text, 6, 2, d);
    if (!ok)
        return std::nullopt;
    const auto t = to_ticks(static_cast<int>(y), m, d, 0, 0, 0, 0);
    if (!t)
        return std::nullopt;
    return day_of(*t);
}

// ---------------------------------------------------------------- URLs

namespace {

bool is_url(const std::string &where)
{
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

} // namespace

std::string redact(const std::string &where)
{
    if (!is_url(where))
        return where;
    std::string out = where;
    const auto start = out.find("://") + 3;
    const auto at = out.find('@', start);
    const auto colon = out.find(':', start);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
        out.replace(colon + 1, at - colon - 1, "***");
    // password=... among the URL's parameters
    for (auto p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
        if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&')
            continue;
        const auto end = out.find('&', p);
        out.replace(p + 9, (end == std::string::npos ? out.size() : end) - (p + 9), "***");
    }
    return out;
}

// ---------------------------------------------------------------- schema

namespace {

// Each step brings the schema from version i to i + 1 (see for_engine for
// the marks @ID@ and @CLUSTERED@). Steps are never changed once released:
// a change of the schema is a new step.
constexpr std::array<const char *, SCHEMA_VERSION> MIGRATIONS{
    // 1: passes, their APIDs, losses and files
    "CREATE TABLE passes ("
    " id @ID@,"
    " antenna INTEGER NOT NULL, band INTEGER NOT NULL, start_time BIGINT NOT NULL,"
    " day BIGINT NOT NULL, program TEXT NOT NULL, service INTEGER NOT NULL, selectors TEXT NOT NULL,"
    " request_start BIGINT, request_end BIGINT, first_record BIGINT, last_record BIGINT,"
    " run_end TEXT NOT NULL, run_end_detail TEXT NOT NULL, verdict TEXT NOT NULL,"
    " packets BIGINT NOT NULL, missing BIGINT NOT NULL, problems BIGINT NOT NULL,"
    " dumps BIGINT NOT NULL, dumps_complete BIGINT NOT NULL,"
    " md_groups BIGINT NOT NULL, md_groups_complete BIGINT NOT NULL,"
    " UNIQUE (antenna, band, start_time));"
    "CREATE INDEX passes_by_day ON passes (day, antenna);"
    "CREATE TABLE pass_apids ("
    " pass_id BIGINT NOT NULL REFERENCES passes (id), apid INTEGER NOT NULL, kind TEXT NOT NULL,"
    " packets BIGINT NOT NULL, bytes BIGINT NOT NULL, expected BIGINT NOT NULL,"
    " first_count INTEGER NOT NULL, last_count INTEGER NOT NULL,"
    " gaps BIGINT NOT NULL, missing BIGINT NOT NULL, repeats BIGINT NOT NULL,"
    " PRIMARY KEY (pass_id, apid));"
    "CREATE TABLE losses ("
    " pass_id BIGINT NOT NULL REFERENCES passes (id), seq INTEGER NOT NULL, apid INTEGER NOT NULL,"
    " first_seq INTEGER NOT NULL, last_seq INTEGER NOT NULL, lost BIGINT NOT NULL,"
    " first_time BIGINT, last_time BIGINT);"
    "CREATE INDEX losses_by_pass ON losses (pass_id);"
    "CREATE TABLE files ("
    " pass_id BIGINT NOT NULL REFERENCES passes (id), seq INTEGER NOT NULL, path TEXT NOT NULL, kind TEXT NOT NULL,"
    " size BIGINT NOT NULL, sha256 TEXT NOT NULL);"
    "CREATE INDEX files_by_pass ON files (pass_id);",
    // 2: coverage kept per day x antenna x APID as passes are recorded, so
    // that asking it reads one row per cell, not every pass; the incomplete
    // passes found by an index
    "CREATE TABLE coverage ("
    " day BIGINT NOT NULL, antenna INTEGER NOT NULL, apid INTEGER NOT NULL,"
    " held BIGINT NOT NULL, expected BIGINT NOT NULL,"
    " PRIMARY KEY (day, antenna, apid))@CLUSTERED@;"
    "INSERT INTO coverage (day, antenna, apid, held, expected)"
    " SELECT p.day, p.antenna, a.apid, SUM(a.packets), SUM(a.expected)"
    " FROM passes p JOIN pass_apids a ON a.pass_id = p.id GROUP BY p.day, p.antenna, a.apid;"
    "CREATE INDEX passes_incomplete ON passes (verdict, day);",
    // 3: the packets dropped as unsound (per pass and APID); a run cut short:
    // the time of its last packet held and a lower bound of what it misses
    // after; per loss what became of it (lost in a gap, dropped) and its
    // times as the held packets around it, bounds when they come from file
    // names. The losses recorded before keep their times (the lost packets'
    // own, from the packet list), as "lost" and not bounds. A pass whose
    // run's end was never checked (no run log) is no longer COMPLETE.
    "ALTER TABLE passes ADD COLUMN dropped BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE passes ADD COLUMN cut_after BIGINT;"
    "ALTER TABLE passes ADD COLUMN cut_missing BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE pass_apids ADD COLUMN dropped BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE losses RENAME COLUMN first_time TO before_time;"
    "ALTER TABLE losses RENAME COLUMN last_time TO after_time;"
    "ALTER TABLE losses ADD COLUMN kind TEXT NOT NULL DEFAULT 'lost';"
    "ALTER TABLE losses ADD COLUMN bounds INTEGER NOT NULL DEFAULT 0;"
    "UPDATE passes SET verdict = 'UNCHECKED' WHERE run_end = 'unknown' AND verdict = 'COMPLETE';",
};

// The catalogue's tables but schema_version.
constexpr std::array<const char *, 5> TABLES{"passes", "pass_apids", "losses", "files", "coverage"};

// The step's text for this engine: "@ID@" its self-numbered id column,
// "@CLUSTERED@" what keeps a table in the order of its primary key.
std::string for_engine(const char *sql, const detail::Engine &e)
{
    std::string s = sql;
    for (const auto &[mark, text] : {std::pair{std::string("@ID@"), e.id_column()},
                                     std::pair{std::string("@CLUSTERED@"), e.clustered()}})
        for (auto p = s.find(mark); p != std::string::npos; p = s.find(mark))
            s.replace(p, mark.size(), text);
    return s;
}

// How each column a schema version lacks reads for its entries: a
// catalogue opened to read is read as it stands.
struct Reading {
    const char *verdict, *dropped, *cut_after, *cut_missing, *apid_dropped, *before, *after, *loss_kind, *bounds;
};

Reading reading(int version)
{
    if (version >= 3)
        return {"verdict", "dropped", "cut_after", "cut_missing", "dropped", "before_time", "after_time", "kind",
                "bounds"};
    // What the step to version 3 makes of them.
    return {"CASE WHEN run_end = 'unknown' AND verdict = 'COMPLETE' THEN 'UNCHECKED' ELSE verdict END",
            "0", "NULL", "0", "0", "first_time", "last_time", "'lost'", "0"};
}

// The columns of a select, each an expression read back by its name.
class Select {
public:
    struct Column {
        const char *name;
        std::string expr;   // "" the column of that name
    };
    explicit Select(std::vector<Column> columns) : columns_(std::move(columns)) {}
    Select &add(const char *name, std::string expr = {})
    {
        columns_.push_back({name, std::move(expr)});
        return *this;
    }
    // "SELECT <columns> " + rest
    std::string sql(const std::string &rest) const
    {
        std::string s = "SELECT ";
        for (std::size_t i = 0; i < columns_.size(); ++i)
            s += (i > 0 ? ", " : "") + (columns_[i].expr.empty() ? std::string(columns_[i].name)
                                                                  : columns_[i].expr + " AS " + columns_[i].name);
        return s + " " + rest;
    }
    std::size_t at(std::string_view name) const
    {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (name == columns_[i].name)
                return i;
        throw Error("no column " + std::string(name) + " in the select");
    }

private:
    std::vector<Column> columns_;
};

// One row of a Select, read by column name: numbers as numbers, a value
// that is not one (or NULL where one must be) an Error, never 0.
class Fields {
public:
    Fields(const Select &s, const Row &r, const std::string &where) : s_(s), r_(r), where_(where) {}

    std::optional<std::int64_t> opt(const char *name) const
    {
        const auto &v = r_.at(s_.at(name));
        if (!v)
            return std::nullopt;
        std::int64_t n = 0;
        const char *end = v->data() + v->size();
        if (v->empty() || std::from_chars(v->data(), end, n).ptr != end)
            bad(name, "'" + *v + "', not a whole number");
        return n;
    }
    std::int64_t i64(const char *name) const
    {
        const auto n = opt(name);
        if (!n)
            bad(name, "NULL, not a number");
        return *n;
    }
    // A whole number in T's range.
    template <class T>
    T num(const char *name) const
    {
        const std::int64_t n = i64(name);
        if (!std::in_range<T>(n))
            bad(name, std::to_string(n) + ", out of range");
        return static_cast<T>(n);
    }
    std::string text(const char *name) const
    {
        const auto &v = r_.at(s_.at(name));
        if (!v)
            bad(name, "NULL, not a text");
        return *v;
    }

private:
    [[noreturn]] void bad(const char *name, const std::string &what) const
    {
        throw Error("catalogue " + where_ + ": column " + name + " holds " + what);
    }
    const Select &s_;
    const Row &r_;
    const std::string &where_;
};

// The columns of a pass as the lists show it.
Select summary_select(int version)
{
    const Reading c = reading(version);
    return Select({{"id", {}},
                   {"antenna", {}},
                   {"band", {}},
                   {"start_time", {}},
                   {"day", {}},
                   {"program", {}},
                   {"first_record", {}},
                   {"last_record", {}},
                   {"run_end", {}},
                   {"run_end_detail", {}},
                   {"verdict", c.verdict},
                   {"packets", {}},
                   {"missing", {}},
                   {"problems", {}},
                   {"dropped", c.dropped},
                   {"cut_after", c.cut_after},
                   {"cut_missing", c.cut_missing}});
}

// What a pass came to, the same in the summary and the whole entry.
template <class P>
void read_outcome(const Fields &f, P &p)
{
    p.first_record = f.opt("first_record");
    p.last_record = f.opt("last_record");
    p.run_end = f.text("run_end");
    p.run_end_detail = f.text("run_end_detail");
    p.verdict = f.text("verdict");
    p.packets = f.num<std::uint64_t>("packets");
    p.missing = f.num<std::uint64_t>("missing");
    p.problems = f.num<std::uint64_t>("problems");
    p.dropped = f.num<std::uint64_t>("dropped");
    p.cut_after = f.opt("cut_after");
    p.cut_missing = f.num<std::uint64_t>("cut_missing");
}

PassSummary summary_of(const Fields &f)
{
    PassSummary p;
    p.id = f.i64("id");
    p.antenna = f.num<int>("antenna");
    p.band = f.num<int>("band");
    p.start = f.i64("start_time");
    p.day = f.i64("day");
    p.program = f.text("program");
    read_outcome(f, p);
    return p;
}

// The columns of a loss (l: the losses table).
Select loss_select(int version)
{
    const Reading c = reading(version);
    return Select({{"apid", "l.apid"},
                   {"first_seq", "l.first_seq"},
                   {"last_seq", "l.last_seq"},
                   {"lost", "l.lost"},
                   {"before_time", c.before},
                   {"after_time", c.after},
                   {"kind", c.loss_kind},
                   {"bounds", c.bounds}});
}

Loss loss_of(const Fields &f)
{
    Loss l;
    l.apid = f.num<unsigned>("apid");
    l.first_seq = f.num<unsigned>("first_seq");
    l.last_seq = f.num<unsigned>("last_seq");
    l.count = f.num<std::uint64_t>("lost");
    l.before = f.opt("before_time");
    l.after = f.opt("after_time");
    l.kind = f.text("kind");
    l.bounds = f.i64("bounds") != 0;
    return l;
}

Value val(std::uint64_t n)
{
    if (!std::in_range<std::int64_t>(n))
        throw Error("a count of " + std::to_string(n) + " is too large for the catalogue");
    return static_cast<std::int64_t>(n);
}
Value val(const std::optional<Ticks> &t)
{
    return t ? Value{*t} : Value{};
}
Value val(bool b)
{
    return std::int64_t{b ? 1 : 0};
}

// The columns and values of one new row.
class Insert {
public:
    explicit Insert(const char *table) : table_(table) {}
    Insert &add(const char *column, Value v)
    {
        columns_.push_back(column);
        values_.push_back(std::move(v));
        return *this;
    }
    // "INSERT INTO table (c1, c2 ...) VALUES ($1, $2 ...) " + rest
    std::string sql(const char *rest = "") const
    {
        std::string cols, marks;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            cols += (i > 0 ? ", " : "") + std::string(columns_[i]);
            marks += (i > 0 ? ", $" : "$") + std::to_string(i + 1);
        }
        return "INSERT INTO " + std::string(table_) + " (" + cols + ") VALUES (" + marks + ")" + rest;
    }
    std::span<const Value> values() const { return values_; }

private:
    const char *table_;
    std::vector<const char *> columns_;
    std::vector<Value> values_;
};

// Runs f in a transaction unless a group is open; rolls back on failure.
template <class F>
void transaction(detail::Engine &e, bool in_group, F &&f)
{
    if (in_group) {
        f();
        return;
    }
    e.begin();
    try {
        f();
        e.commit();
    } catch (...) {
        e.rollback();
        throw;
    }
}

// The number a pass's key is locked by: FNV-1a 64 of its three parts, each
// as eight bytes, least significant first.
std::int64_t key_number(const PassRecord &p)
{
    std::array<std::uint8_t, 24> bytes{};
    std::size_t n = 0;
    for (const std::int64_t part : {std::int64_t{p.antenna}, std::int64_t{p.band}, p.start})
        for (int i = 0; i < 8; ++i)
            bytes[n++] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(part) >> (8 * i));
    return static_cast<std::int64_t>(station::fnv1a64(bytes));
}

// A pass's share of coverage: held and expected per (day, APID), added as
// it is recorded, taken off as it is replaced. Expected is the APID's
// expected count (held + lost in gaps + dropped as unsound), never less than
// what is held.
using CoverageDelta = std::map<std::pair<std::int64_t, unsigned>, std::pair<std::int64_t, std::int64_t>>;

} // namespace

// ---------------------------------------------------------------- shares

std::string share_text(std::uint64_t held, std::uint64_t expected, bool whole)
{
    // Basis points, rounded down: a share short of whole never reads 100.00%.
    std::uint64_t bp = 10000;
    if (held < expected) {
        bp = held <= UINT64_MAX / 10000 ? held * 10000 / expected
                                        : static_cast<std::uint64_t>(static_cast<long double>(held) * 10000.0L /
                                                                     static_cast<long double>(expected));
        bp = std::min<std::uint64_t>(bp, 9999);
    }
    if (!whole)
        bp = std::min<std::uint64_t>(bp, 9999);
    std::array<char, 32> b{};
    std::snprintf(b.data(), b.size(), "%" PRIu64 ".%02" PRIu64 "%%", bp / 100, bp % 100);
    return b.data();
}

bool run_ended_early(const std::string &run_end)
{
    return run_end == RUN_CUT || run_end == RUN_INTERRUPTED || run_end == RUN_FAILED;
}

// ---------------------------------------------------------------- catalogue

Catalog::Catalog(std::unique_ptr<detail::Engine> engine, std::string where)
    : engine_(std::move(engine)), where_(std::move(where))
{
}
Catalog::Catalog(Catalog &&) noexcept = default;
Catalog &Catalog::operator=(Catalog &&) noexcept = default;
Catalog::~Catalog()
{
    if (engine_ && in_group_)
        engine_->rollback();
}

Catalog Catalog::open(const std::string &where, Access access, int version)
{
    const std::string shown = redact(where);
    if (version < 1 || version > SCHEMA_VERSION)
        throw Error("catalogue " + shown + ": no schema version " + std::to_string(version));
    const bool read = access == Access::read;
    Catalog c(is_url(where) ? detail::open_postgresql(where, shown) : detail::open_sqlite(where, read), shown);
    c.read_only_ = read;
    // Read without a lock: the schema lock only when a step is due.
    c.version_ = c.read_version();
    if (!read && c.version_ < version)
        c.migrate(version);
    return c;
}

const char *Catalog::engine() const
{
    return engine_->name();
}

int Catalog::schema_version()
{
    return read_version();
}

// The catalogue's schema version, checked before any use: 0 for a
// catalogue with none of the tables yet; refused where the version is not a
// number, outside 0..SCHEMA_VERSION (0 only with no other table), or where
// the schema_version table is missing or empty beside the other tables.
int Catalog::read_version()
{
    const auto refuse = [&](const std::string &what) {
        return Error("catalogue " + where_ + ": " + what + "; this program knows 1 to " +
                     std::to_string(SCHEMA_VERSION));
    };
    const auto names = engine_->tables();
    const auto has = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    const bool others = std::any_of(TABLES.begin(), TABLES.end(), has);
    if (!has("schema_version")) {
        if (others)
            throw refuse("no schema_version table beside the catalogue's other tables");
        return 0;
    }
    const auto rows = engine_->query("SELECT version FROM schema_version", {});
    if (rows.empty())
        throw refuse("the schema_version table is empty");
    if (rows.size() > 1)
        throw refuse("the schema_version table holds " + std::to_string(rows.size()) + " versions");
    const auto &v = rows[0][0];
    std::int64_t n = 0;
    const char *end = v ? v->data() + v->size() : nullptr;
    if (!v || v->empty() || std::from_chars(v->data(), end, n).ptr != end)
        throw refuse("the schema version is " + (v ? "'" + *v + "'" : std::string("NULL")) + ", not a number");
    if (n > SCHEMA_VERSION)
        throw refuse("the schema version is " + std::to_string(n) + ", newer than this program");
    if (n < 0 || (n == 0 && others))
        throw refuse("the schema version is " + std::to_string(n));
    return static_cast<int>(n);
}

// Brings the schema up to `version` (never down), every step due in one
// transaction under the schema lock.
void Catalog::migrate(int version)
{
    int have = 0;
    transaction(*engine_, false, [&] {
        engine_->lock_schema();
        // Read again under the lock: another program may have taken the
        // steps meanwhile.
        have = read_version();
        if (have >= version)
            return;
        if (have == 0)
            engine_->script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);"
                            "DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES (0)");
        for (int v = have; v < version; ++v)
            engine_->script(for_engine(MIGRATIONS[static_cast<std::size_t>(v)], *engine_));
        const std::array<Value, 1> p{std::int64_t{version}};
        engine_->query("UPDATE schema_version SET version = $1", p);
    });
    version_ = std::max(have, version);
}

void Catalog::begin()
{
    engine_->begin();
    in_group_ = true;
}
void Catalog::commit()
{
    in_group_ = false;
    engine_->commit();
}
void Catalog::rollback()
{
    in_group_ = false;
    engine_->rollback();
}

Catalog::Recorded Catalog::record(const PassRecord &pass)
{
    if (read_only_)
        throw Error("catalogue " + where_ + ": opened to read, a pass cannot be recorded");
    if (in_group_)
        return record_once(pass);
    // A transaction the database gave up on for another's sake is tried
    // again, each time after a longer pause.
    constexpr int ATTEMPTS = 8;
    for (int attempt = 1;; ++attempt) {
        try {
            Recorded done = Recorded::recorded;
            transaction(*engine_, false, [&] { done = record_once(pass); });
            return done;
        } catch (const detail::Conflict &) {
            if (attempt == ATTEMPTS)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    }
}

namespace {

// Takes an earlier entry of the pass of `key` out, with its share of
// coverage (into `delta`).
void forget(detail::Engine &e, std::span<const Value> key, bool aggregates, const std::string &where,
            CoverageDelta &delta)
{
    for (const Row &o : e.query("SELECT id, day FROM passes WHERE antenna = $1 AND band = $2 AND start_time = $3",
                                key)) {
        const Select s({{"id", {}}, {"day", {}}});
        const Fields f(s, o, where);
        const std::array<Value, 1> id{f.i64("id")};
        if (aggregates) {
            // As it was added: expected never less than held.
            const Select a({{"apid", {}},
                            {"packets", {}},
                            {"expected", "CASE WHEN expected < packets THEN packets ELSE expected END"}});
            for (const Row &r : e.query(a.sql("FROM pass_apids WHERE pass_id = $1"), id)) {
                const Fields g(a, r, where);
                auto &[held, expected] = delta[{f.i64("day"), g.num<unsigned>("apid")}];
                held -= g.i64("packets");
                expected -= g.i64("expected");
            }
        }
        for (const char *sql : {"DELETE FROM pass_apids WHERE pass_id = $1", "DELETE FROM losses WHERE pass_id = $1",
                                "DELETE FROM files WHERE pass_id = $1", "DELETE FROM passes WHERE id = $1"})
            e.query(sql, id);
    }
}

// Is the pass of `key` recorded COMPLETE? Read under the pass's key lock,
// so no other record of the pass comes between the look and the change.
bool recorded_complete(detail::Engine &e, std::span<const Value> key, int version, const std::string &where)
{
    const Select s(std::vector<Select::Column>{{"verdict", reading(version).verdict}});
    for (const Row &r :
         e.query(s.sql("FROM passes WHERE antenna = $1 AND band = $2 AND start_time = $3"), key))
        if (Fields(s, r, where).text("verdict") == COMPLETE)
            return true;
    return false;
}

Insert pass_row(const PassRecord &pass, int version)
{
    Insert r("passes");
    r.add("antenna", std::int64_t{pass.antenna})
        .add("band", std::int64_t{pass.band})
        .add("start_time", pass.start)
        .add("day", pass.day())
        .add("program", pass.program)
        .add("service", std::int64_t{pass.service})
        .add("selectors", pass.selectors)
        .add("request_start", val(pass.request_start))
        .add("request_end", val(pass.request_end))
        .add("first_record", val(pass.first_record))
        .add("last_record", val(pass.last_record))
        .add("run_end", pass.run_end)
        .add("run_end_detail", pass.run_end_detail)
        .add("verdict", pass.verdict)
        .add("packets", val(pass.packets))
        .add("missing", val(pass.missing))
        .add("problems", val(pass.problems))
        .add("dumps", val(pass.dumps))
        .add("dumps_complete", val(pass.dumps_complete))
        .add("md_groups", val(pass.groups))
        .add("md_groups_complete", val(pass.groups_complete));
    if (version >= 3)
        r.add("dropped", val(pass.dropped)).add("cut_after", val(pass.cut_after)).add("cut_missing", val(pass.cut_missing));
    return r;
}

// The pass's APIDs, losses and files under its id; its APIDs' coverage into `delta`.
void record_parts(detail::Engine &e, const PassRecord &pass, const Value &id, int version, CoverageDelta &delta)
{
    for (const ApidCount &a : pass.apids) {
        Insert r("pass_apids");
        r.add("pass_id", id)
            .add("apid", std::int64_t{a.apid})
            .add("kind", a.kind)
            .add("packets", val(a.packets))
            .add("bytes", val(a.bytes))
            .add("expected", val(a.expected))
            .add("first_count", std::int64_t{a.first_count})
            .add("last_count", std::int64_t{a.last_count})
            .add("gaps", val(a.gaps))
            .add("missing", val(a.missing))
            .add("repeats", val(a.repeats));
        if (version >= 3)
            r.add("dropped", val(a.dropped));
        e.query(r.sql(), r.values());
        auto &[held, expected] = delta[{pass.day(), a.apid}];
        held += std::get<std::int64_t>(val(a.packets));
        expected += std::get<std::int64_t>(val(std::max(a.expected, a.packets)));
    }
    std::int64_t seq = 0;
    for (const Loss &l : pass.losses) {
        Insert r("losses");
        r.add("pass_id", id)
            .add("seq", seq++)
            .add("apid", std::int64_t{l.apid})
            .add("first_seq", std::int64_t{l.first_seq})
            .add("last_seq", std::int64_t{l.last_seq})
            .add("lost", val(l.count))
            .add(version >= 3 ? "before_time" : "first_time", val(l.before))
            .add(version >= 3 ? "after_time" : "last_time", val(l.after));
        if (version >= 3)
            r.add("kind", l.kind).add("bounds", val(l.bounds));
        e.query(r.sql(), r.values());
    }
    seq = 0;
    for (const FileEntry &f : pass.files) {
        Insert r("files");
        r.add("pass_id", id).add("seq", seq++).add("path", f.path).add("kind", f.kind).add("size", val(f.size)).add(
            "sha256", f.sha256);
        e.query(r.sql(), r.values());
    }
}

// Applies a pass's change of coverage, in key order (so that two programs
// recording at once change the rows they share in the same order).
void apply_coverage(detail::Engine &e, int antenna, const CoverageDelta &delta)
{
    for (const auto &[cell, change] : delta) {
        if (change.first == 0 && change.second == 0)
            continue;
        const std::array<Value, 5> c{cell.first, std::int64_t{antenna}, std::int64_t{cell.second}, change.first,
                                     change.second};
        e.query("INSERT INTO coverage (day, antenna, apid, held, expected) VALUES ($1, $2, $3, $4, $5)"
                " ON CONFLICT (day, antenna, apid) DO UPDATE"
                " SET held = coverage.held + excluded.held, expected = coverage.expected + excluded.expected",
                c);
    }
}

} // namespace

// The pass's key locked first (on PostgreSQL; SQLite's transaction holds
// the write lock), so that two programs recording the same pass replace
// each other's entry in turn instead of both adding one.
Catalog::Recorded Catalog::record_once(const PassRecord &pass)
{
    detail::Engine &e = *engine_;
    const bool aggregates = version_ >= 2;
    e.lock_key(key_number(pass));
    CoverageDelta delta;
    const std::array<Value, 3> key{std::int64_t{pass.antenna}, std::int64_t{pass.band}, pass.start};
    if (pass.verdict != COMPLETE && recorded_complete(e, key, version_, where_))
        return Recorded::kept_complete;
    forget(e, key, aggregates, where_, delta);
    const Insert row = pass_row(pass, version_);
    const auto ins = e.query(row.sql(" RETURNING id"), row.values());
    if (ins.size() != 1 || !ins[0][0])
        throw Error("catalogue " + where_ + ": the new pass has no id");
    const Select s(std::vector<Select::Column>{{"id", {}}});
    const Value id = Fields(s, ins[0], where_).i64("id");
    record_parts(e, pass, id, version_, delta);
    if (aggregates)
        apply_coverage(e, pass.antenna, delta);
    return Recorded::recorded;
}

std::vector<PassSummary> Catalog::passes(const DayRange &days)
{
    std::vector<PassSummary> out;
    if (version_ == 0)
        return out;
    const std::array<Value, 2> p{days.first, days.last};
    const Select s = summary_select(version_);
    for (const Row &r :
         engine_->query(s.sql("FROM passes WHERE day BETWEEN $1 AND $2 ORDER BY day, antenna, start_time"), p))
        out.push_back(summary_of(Fields(s, r, where_)));
    return out;
}

std::vector<IncompletePass> Catalog::incomplete(const DayRange &days)
{
    std::vector<IncompletePass> out;
    if (version_ == 0)
        return out;
    const std::array<Value, 3> p{std::string(COMPLETE), days.first, days.last};
    const std::string verdict = reading(version_).verdict;
    const Select s = summary_select(version_);
    for (const Row &r : engine_->query(s.sql("FROM passes WHERE " + verdict +
                                             " <> $1 AND day BETWEEN $2 AND $3 ORDER BY day, antenna, start_time"),
                                       p))
        out.push_back({summary_of(Fields(s, r, where_)), {}});
    if (out.empty())
        return out;
    // The losses of all of them in one question, in the same order.
    Select l = loss_select(version_);
    l.add("pass_id", "p.id");
    std::size_t at = 0;
    for (const Row &r : engine_->query(l.sql("FROM losses l JOIN passes p ON p.id = l.pass_id WHERE " + verdict +
                                             " <> $1 AND p.day BETWEEN $2 AND $3"
                                             " ORDER BY p.day, p.antenna, p.start_time, l.seq"),
                                       p)) {
        const Fields f(l, r, where_);
        const std::int64_t id = f.i64("pass_id");
        while (at < out.size() && out[at].pass.id != id)
            ++at;
        if (at == out.size())
            break;
        out[at].losses.push_back(loss_of(f));
    }
    return out;
}

std::vector<CoverageCell> Catalog::coverage(const DayRange &days)
{
    std::vector<CoverageCell> out;
    if (version_ == 0)
        return out;
    const std::array<Value, 2> p{days.first, days.last};
    const bool aggregates = version_ >= 2;
    const auto count = [&](const detail::Cells &c, int column) {
        const std::int64_t n = c.i64(column);
        if (n < 0)
            throw Error("catalogue " + where_ + ": a coverage count of " + std::to_string(n));
        return static_cast<std::uint64_t>(n);
    };
    engine_->each(
        aggregates ? "SELECT day, antenna, apid, held, expected FROM coverage"
                     " WHERE day BETWEEN $1 AND $2 AND (held <> 0 OR expected <> 0) ORDER BY day, antenna, apid"
                   : "SELECT p.day, p.antenna, a.apid, SUM(a.packets), SUM(a.expected)"
                     " FROM passes p JOIN pass_apids a ON a.pass_id = p.id WHERE p.day BETWEEN $1 AND $2"
                     " GROUP BY p.day, p.antenna, a.apid ORDER BY p.day, p.antenna, a.apid",
        p, [&](const detail::Cells &c) {
            out.push_back({c.i64(0), static_cast<int>(c.i64(1)), static_cast<unsigned>(count(c, 2)), count(c, 3),
                           count(c, 4)});
        });
    return out;
}

std::vector<DayCount> Catalog::day_counts(const DayRange &days)
{
    std::vector<DayCount> out;
    if (version_ == 0)
        return out;
    const std::array<Value, 6> p{std::string(COMPLETE), days.first,   days.last, std::string(RUN_CUT),
                                 std::string(RUN_INTERRUPTED), std::string(RUN_FAILED)};
    const Reading c = reading(version_);
    const Select s({{"day", {}},
                    {"antenna", {}},
                    {"passes", "COUNT(*)"},
                    {"incomplete", std::string("SUM(CASE WHEN ") + c.verdict + " <> $1 THEN 1 ELSE 0 END)"},
                    {"cut", "SUM(CASE WHEN run_end IN ($4, $5, $6) THEN 1 ELSE 0 END)"},
                    {"cut_missing", std::string("SUM(CASE WHEN run_end IN ($4, $5, $6) THEN ") + c.cut_missing +
                                        " ELSE 0 END)"}});
    for (const Row &r : engine_->query(
             s.sql("FROM passes WHERE day BETWEEN $2 AND $3 GROUP BY day, antenna ORDER BY day, antenna"), p)) {
        const Fields f(s, r, where_);
        out.push_back({f.i64("day"), f.num<int>("antenna"), f.num<std::uint64_t>("passes"),
                       f.num<std::uint64_t>("incomplete"), f.num<std::uint64_t>("cut"),
                       f.num<std::uint64_t>("cut_missing")});
    }
    return out;
}

std::optional<PassRecord> Catalog::find(int antenna, int band, Ticks start)
{
    if (version_ == 0)
        return std::nullopt;
    detail::Engine &e = *engine_;
    const std::array<Value, 3> key{std::int64_t{antenna}, std::int64_t{band}, start};
    Select s = summary_select(version_);
    for (const char *c : {"service", "selectors", "request_start", "request_end", "dumps", "dumps_complete",
                          "md_groups", "md_groups_complete"})
        s.add(c);
    const auto rows = e.query(s.sql("FROM passes WHERE antenna = $1 AND band = $2 AND start_time = $3"), key);
    if (rows.empty())
        return std::nullopt;
    const Fields f(s, rows[0], where_);
    PassRecord p;
    p.antenna = antenna;
    p.band = band;
    p.start = start;
    p.program = f.text("program");
    p.service = f.num<int>("service");
    p.selectors = f.text("selectors");
    p.request_start = f.opt("request_start");
    p.request_end = f.opt("request_end");
    read_outcome(f, p);
    p.dumps = f.num<std::uint64_t>("dumps");
    p.dumps_complete = f.num<std::uint64_t>("dumps_complete");
    p.groups = f.num<std::uint64_t>("md_groups");
    p.groups_complete = f.num<std::uint64_t>("md_groups_complete");
    read_parts(f.i64("id"), p);
    return p;
}

// The APIDs, losses and files of the pass of `id`.
void Catalog::read_parts(std::int64_t id, PassRecord &p)
{
    detail::Engine &e = *engine_;
    const std::array<Value, 1> key{id};
    const Select a({{"apid", {}},      {"kind", {}},      {"packets", {}},    {"bytes", {}},
                    {"expected", {}},  {"first_count", {}}, {"last_count", {}}, {"gaps", {}},
                    {"missing", {}},   {"repeats", {}},   {"dropped", reading(version_).apid_dropped}});
    for (const Row &r : e.query(a.sql("FROM pass_apids WHERE pass_id = $1 ORDER BY apid"), key)) {
        const Fields f(a, r, where_);
        p.apids.push_back({f.num<unsigned>("apid"), f.text("kind"), f.num<std::uint64_t>("packets"),
                           f.num<std::uint64_t>("bytes"), f.num<std::uint64_t>("expected"),
                           f.num<unsigned>("first_count"), f.num<unsigned>("last_count"),
                           f.num<std::uint64_t>("gaps"), f.num<std::uint64_t>("missing"),
                           f.num<std::uint64_t>("repeats"), f.num<std::uint64_t>("dropped")});
    }
    const Select l = loss_select(version_);
    for (const Row &r : e.query(l.sql("FROM losses l WHERE l.pass_id = $1 ORDER BY l.seq"), key))
        p.losses.push_back(loss_of(Fields(l, r, where_)));
    const Select f({{"path", {}}, {"kind", {}}, {"size", {}}, {"sha256", {}}});
    for (const Row &r : e.query(f.sql("FROM files WHERE pass_id = $1 ORDER BY seq"), key)) {
        const Fields g(f, r, where_);
        p.files.push_back({g.text("path"), g.text("kind"), g.num<std::uint64_t>("size"), g.text("sha256")});
    }
}

std::uint64_t Catalog::pass_count()
{
    if (version_ == 0)
        return 0;
    const Select s(std::vector<Select::Column>{{"n", "COUNT(*)"}});
    const auto rows = engine_->query(s.sql("FROM passes"), {});
    return rows.size() == 1 ? Fields(s, rows[0], where_).num<std::uint64_t>("n") : 0;
}

} // namespace zakcat
