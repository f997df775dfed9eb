// catalog.cpp - the schema, its migrations, recording a pass and the
// questions asked of the catalogue, the same SQL on both engines.
#include "catalog.h"

#include <array>
#include <chrono>
#include <charconv>
#include <cstdio>

#include "engine.h"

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
};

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

std::int64_t i64(const std::optional<std::string> &v)
{
    std::int64_t n = 0;
    if (v)
        std::from_chars(v->data(), v->data() + v->size(), n);
    return n;
}
std::uint64_t u64(const std::optional<std::string> &v)
{
    return static_cast<std::uint64_t>(i64(v));
}
std::optional<Ticks> opt_time(const std::optional<std::string> &v)
{
    if (!v)
        return std::nullopt;
    return i64(v);
}
Value val(std::uint64_t n)
{
    return static_cast<std::int64_t>(n);
}
Value val(const std::optional<Ticks> &t)
{
    return t ? Value{*t} : Value{};
}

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

constexpr const char *PASS_COLUMNS =
    "id, antenna, band, start_time, day, program, first_record, last_record, run_end, run_end_detail, verdict,"
    " packets, missing, problems";

// What a pass came to: first_record .. problems, columns 6 to 13 of both
// the summary's and the whole entry's select.
template <class P>
void read_outcome(const Row &r, P &p)
{
    p.first_record = opt_time(r[6]);
    p.last_record = opt_time(r[7]);
    p.run_end = r[8].value_or("");
    p.run_end_detail = r[9].value_or("");
    p.verdict = r[10].value_or("");
    p.packets = u64(r[11]);
    p.missing = u64(r[12]);
    p.problems = u64(r[13]);
}

PassSummary summary_of(const Row &r)
{
    PassSummary p;
    p.id = i64(r[0]);
    p.antenna = static_cast<int>(i64(r[1]));
    p.band = static_cast<int>(i64(r[2]));
    p.start = i64(r[3]);
    p.day = i64(r[4]);
    p.program = r[5].value_or("");
    read_outcome(r, p);
    return p;
}

Loss loss_of(const Row &r, std::size_t at)
{
    Loss l;
    l.apid = static_cast<unsigned>(i64(r[at]));
    l.first_seq = static_cast<unsigned>(i64(r[at + 1]));
    l.last_seq = static_cast<unsigned>(i64(r[at + 2]));
    l.count = u64(r[at + 3]);
    l.before = opt_time(r[at + 4]);
    l.after = opt_time(r[at + 5]);
    return l;
}

} // namespace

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

Catalog Catalog::open(const std::string &where, int version)
{
    if (version < 1 || version > SCHEMA_VERSION)
        throw Error("catalogue " + redact(where) + ": no schema version " + std::to_string(version));
    const std::string shown = redact(where);
    Catalog c(is_url(where) ? detail::open_postgresql(where, shown) : detail::open_sqlite(where), shown);
    c.migrate(version);
    return c;
}

const char *Catalog::engine() const
{
    return engine_->name();
}

int Catalog::schema_version()
{
    const auto rows = engine_->query("SELECT version FROM schema_version", {});
    return rows.empty() ? 0 : static_cast<int>(i64(rows[0][0]));
}

// Brings the schema up to `version` (never down: a newer catalogue than this
// program knows is refused), one step per transaction.
void Catalog::migrate(int version)
{
    engine_->begin();
    try {
        engine_->lock_schema();
        engine_->script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        if (engine_->query("SELECT version FROM schema_version", {}).empty())
            engine_->query("INSERT INTO schema_version (version) VALUES (0)", {});
        engine_->commit();
    } catch (...) {
        engine_->rollback();
        throw;
    }
    const int have = schema_version();
    if (have > SCHEMA_VERSION)
        throw Error("catalogue " + where_ + ": schema version " + std::to_string(have) +
                    " is newer than this program's " + std::to_string(SCHEMA_VERSION));
    for (int v = have; v < version; ++v) {
        transaction(*engine_, false, [&] {
            // Checked again under the lock: another program may have taken
            // the step meanwhile.
            engine_->lock_schema();
            if (schema_version() != v)
                return;
            engine_->script(for_engine(MIGRATIONS[static_cast<std::size_t>(v)], *engine_));
            const std::array<Value, 1> p{std::int64_t{v + 1}};
            engine_->query("UPDATE schema_version SET version = $1", p);
        });
    }
    version_ = schema_version();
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

void Catalog::record(const PassRecord &pass)
{
    detail::Engine &e = *engine_;
    const bool aggregates = version_ >= 2;
    const std::int64_t day = pass.day();
    transaction(e, in_group_, [&] {
        // An earlier entry of the same pass goes, with its share of coverage.
        const std::array<Value, 3> key{std::int64_t{pass.antenna}, std::int64_t{pass.band}, pass.start};
        const auto old = e.query("SELECT id, day FROM passes WHERE antenna = $1 AND band = $2 AND start_time = $3", key);
        for (const Row &o : old) {
            const std::array<Value, 1> id{i64(o[0])};
            if (aggregates) {
                for (const Row &a : e.query("SELECT apid, packets, expected FROM pass_apids WHERE pass_id = $1", id)) {
                    const std::array<Value, 5> p{i64(o[1]), std::int64_t{pass.antenna}, i64(a[0]), i64(a[1]),
                                                 i64(a[2])};
                    e.query("UPDATE coverage SET held = held - $4, expected = expected - $5"
                            " WHERE day = $1 AND antenna = $2 AND apid = $3",
                            p);
                }
            }
            e.query("DELETE FROM pass_apids WHERE pass_id = $1", id);
            e.query("DELETE FROM losses WHERE pass_id = $1", id);
            e.query("DELETE FROM files WHERE pass_id = $1", id);
            e.query("DELETE FROM passes WHERE id = $1", id);
        }
        const std::vector<Value> params{std::int64_t{pass.antenna},
                                        std::int64_t{pass.band},
                                        pass.start,
                                        day,
                                        pass.program,
                                        std::int64_t{pass.service},
                                        pass.selectors,
                                        val(pass.request_start),
                                        val(pass.request_end),
                                        val(pass.first_record),
                                        val(pass.last_record),
                                        pass.run_end,
                                        pass.run_end_detail,
                                        pass.verdict,
                                        val(pass.packets),
                                        val(pass.missing),
                                        val(pass.problems),
                                        val(pass.dumps),
                                        val(pass.dumps_complete),
                                        val(pass.groups),
                                        val(pass.groups_complete)};
        const auto ins = e.query(
            "INSERT INTO passes (antenna, band, start_time, day, program, service, selectors, request_start,"
            " request_end, first_record, last_record, run_end, run_end_detail, verdict, packets, missing, problems,"
            " dumps, dumps_complete, md_groups, md_groups_complete)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21)"
            " RETURNING id",
            params);
        if (ins.empty())
            throw Error("catalogue " + where_ + ": the new pass has no id");
        const Value id = i64(ins[0][0]);
        for (const ApidCount &a : pass.apids) {
            const std::array<Value, 11> p{id,          std::int64_t{a.apid}, a.kind,           val(a.packets),
                                          val(a.bytes), val(a.expected),     std::int64_t{a.first_count},
                                          std::int64_t{a.last_count}, val(a.gaps), val(a.missing), val(a.repeats)};
            e.query("INSERT INTO pass_apids (pass_id, apid, kind, packets, bytes, expected, first_count, last_count,"
                    " gaps, missing, repeats) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
                    p);
            if (aggregates) {
                const std::array<Value, 5> c{day, std::int64_t{pass.antenna}, std::int64_t{a.apid}, val(a.packets),
                                             val(a.expected)};
                e.query("INSERT INTO coverage (day, antenna, apid, held, expected) VALUES ($1, $2, $3, $4, $5)"
                        " ON CONFLICT (day, antenna, apid) DO UPDATE"
                        " SET held = coverage.held + excluded.held, expected = coverage.expected + excluded.expected",
                        c);
            }
        }
        std::int64_t seq = 0;
        for (const Loss &l : pass.losses) {
            const std::array<Value, 8> p{id,          seq++,        std::int64_t{l.apid}, std::int64_t{l.first_seq},
                                         std::int64_t{l.last_seq}, val(l.count), val(l.before),
                                         val(l.after)};
            e.query("INSERT INTO losses (pass_id, seq, apid, first_seq, last_seq, lost, first_time, last_time)"
                    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                    p);
        }
        seq = 0;
        for (const FileEntry &f : pass.files) {
            const std::array<Value, 6> p{id, seq++, f.path, f.kind, val(f.size), f.sha256};
            e.query("INSERT INTO files (pass_id, seq, path, kind, size, sha256) VALUES ($1, $2, $3, $4, $5, $6)", p);
        }
    });
}

std::vector<PassSummary> Catalog::passes(const DayRange &days)
{
    const std::array<Value, 2> p{days.first, days.last};
    std::vector<PassSummary> out;
    for (const Row &r : engine_->query(std::string("SELECT ") + PASS_COLUMNS +
                                           " FROM passes WHERE day BETWEEN $1 AND $2 ORDER BY day, antenna, start_time",
                                       p))
        out.push_back(summary_of(r));
    return out;
}

std::vector<IncompletePass> Catalog::incomplete(const DayRange &days)
{
    const std::array<Value, 3> p{std::string(COMPLETE), days.first, days.last};
    std::vector<IncompletePass> out;
    for (const Row &r : engine_->query(std::string("SELECT ") + PASS_COLUMNS +
                                           " FROM passes WHERE verdict <> $1 AND day BETWEEN $2 AND $3"
                                           " ORDER BY day, antenna, start_time",
                                       p))
        out.push_back({summary_of(r), {}});
    if (out.empty())
        return out;
    // The losses of all of them in one question, in the same order.
    std::size_t at = 0;
    for (const Row &r : engine_->query(
             "SELECT p.id, l.apid, l.first_seq, l.last_seq, l.lost, l.first_time, l.last_time"
             " FROM losses l JOIN passes p ON p.id = l.pass_id"
             " WHERE p.verdict <> $1 AND p.day BETWEEN $2 AND $3"
             " ORDER BY p.day, p.antenna, p.start_time, l.seq",
             p)) {
        const std::int64_t id = i64(r[0]);
        while (at < out.size() && out[at].pass.id != id)
            ++at;
        if (at == out.size())
            break;
        out[at].losses.push_back(loss_of(r, 1));
    }
    return out;
}

std::vector<CoverageCell> Catalog::coverage(const DayRange &days)
{
    const std::array<Value, 2> p{days.first, days.last};
    std::vector<CoverageCell> out;
    const bool aggregates = version_ >= 2;
    engine_->each(
        aggregates ? "SELECT day, antenna, apid, held, expected FROM coverage"
                     " WHERE day BETWEEN $1 AND $2 AND (held <> 0 OR expected <> 0) ORDER BY day, antenna, apid"
                   : "SELECT p.day, p.antenna, a.apid, SUM(a.packets), SUM(a.expected)"
                     " FROM passes p JOIN pass_apids a ON a.pass_id = p.id WHERE p.day BETWEEN $1 AND $2"
                     " GROUP BY p.day, p.antenna, a.apid ORDER BY p.day, p.antenna, a.apid",
        p, [&](const detail::Cells &c) {
            out.push_back({c.i64(0), static_cast<int>(c.i64(1)), static_cast<unsigned>(c.i64(2)),
                           static_cast<std::uint64_t>(c.i64(3)), static_cast<std::uint64_t>(c.i64(4))});
        });
    return out;
}

std::vector<DayCount> Catalog::day_counts(const DayRange &days)
{
    const std::array<Value, 3> p{std::string(COMPLETE), days.first, days.last};
    std::vector<DayCount> out;
    for (const Row &r : engine_->query("SELECT day, antenna, COUNT(*), SUM(CASE WHEN verdict <> $1 THEN 1 ELSE 0 END)"
                                       " FROM passes WHERE day BETWEEN $2 AND $3 GROUP BY day, antenna"
                                       " ORDER BY day, antenna",
                                       p))
        out.push_back({i64(r[0]), static_cast<int>(i64(r[1])), u64(r[2]), u64(r[3])});
    return out;
}

std::optional<PassRecord> Catalog::find(int antenna, int band, Ticks start)
{
    detail::Engine &e = *engine_;
    const std::array<Value, 3> key{std::int64_t{antenna}, std::int64_t{band}, start};
    const auto rows = e.query(
        "SELECT id, program, service, selectors, request_start, request_end, first_record, last_record,"
        " run_end, run_end_detail, verdict, packets, missing, problems, dumps, dumps_complete, md_groups,"
        " md_groups_complete FROM passes WHERE antenna = $1 AND band = $2 AND start_time = $3",
        key);
    if (rows.empty())
        return std::nullopt;
    const Row &r = rows[0];
    PassRecord p;
    p.antenna = antenna;
    p.band = band;
    p.start = start;
    p.program = r[1].value_or("");
    p.service = static_cast<int>(i64(r[2]));
    p.selectors = r[3].value_or("");
    p.request_start = opt_time(r[4]);
    p.request_end = opt_time(r[5]);
    read_outcome(r, p);
    p.dumps = u64(r[14]);
    p.dumps_complete = u64(r[15]);
    p.groups = u64(r[16]);
    p.groups_complete = u64(r[17]);
    const std::array<Value, 1> id{i64(r[0])};
    for (const Row &a : e.query("SELECT apid, kind, packets, bytes, expected, first_count, last_count, gaps, missing,"
                                " repeats FROM pass_apids WHERE pass_id = $1 ORDER BY apid",
                                id))
        p.apids.push_back({static_cast<unsigned>(i64(a[0])), a[1].value_or(""), u64(a[2]), u64(a[3]), u64(a[4]),
                           static_cast<unsigned>(i64(a[5])), static_cast<unsigned>(i64(a[6])), u64(a[7]), u64(a[8]),
                           u64(a[9])});
    for (const Row &l : e.query("SELECT apid, first_seq, last_seq, lost, first_time, last_time FROM losses"
                                " WHERE pass_id = $1 ORDER BY seq",
                                id))
        p.losses.push_back(loss_of(l, 0));
    for (const Row &f : e.query("SELECT path, kind, size, sha256 FROM files WHERE pass_id = $1 ORDER BY seq", id))
        p.files.push_back({f[0].value_or(""), f[1].value_or(""), u64(f[2]), f[3].value_or("")});
    return p;
}

std::uint64_t Catalog::pass_count()
{
    const auto rows = engine_->query("SELECT COUNT(*) FROM passes", {});
    return rows.empty() ? 0 : u64(rows[0][0]);
}

} // namespace zakcat
