// The catalogue's store on both engines: a SQLite file, and a private
// PostgreSQL server started in a scratch folder (skipped with the reason
// where the server package is missing). Every test runs on both.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "catalog.h"
#include "engine.h"
#include "pg_server.h"
#include "process.h"

namespace {

using zakcat::Access;
using zakcat::Catalog;
using zakcat::PassRecord;
using zakcat::Ticks;

// Each engine: a fresh catalogue's place (`name`: a file of the folder),
// and a connection of its own to change one behind the catalogue's back.
struct Sqlite {
    static std::string make(const zt::TempDir &dir, std::string &, const std::string &name = "catalog.db")
    {
        return dir.file(name);
    }
    static std::unique_ptr<zakcat::detail::Engine> raw(const std::string &where)
    {
        return zakcat::detail::open_sqlite(where, false);
    }
};

struct Postgres {
    static std::string make(const zt::TempDir &, std::string &why, const std::string & = {})
    {
        zt::PgServer *server = zt::shared_pg_server(why);
        return server == nullptr ? std::string() : server->new_database(why);
    }
    static std::unique_ptr<zakcat::detail::Engine> raw(const std::string &where)
    {
        return zakcat::detail::open_postgresql(where, zakcat::redact(where));
    }
};

struct EngineName {
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, Sqlite> ? "Sqlite" : "Postgres";
    }
};

template <class Engine>
class CatalogStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        where_ = Engine::make(dir_, why);
        if (where_.empty())
            GTEST_SKIP() << why;
    }
    // Another fresh catalogue.
    std::string fresh(const std::string &name)
    {
        std::string why;
        const std::string where = Engine::make(dir_, why, name);
        EXPECT_FALSE(where.empty()) << why;
        return where;
    }
    static void sql(const std::string &where, const std::string &text) { Engine::raw(where)->script(text); }
    static bool sqlite() { return std::is_same_v<Engine, Sqlite>; }
    zt::TempDir dir_;
    std::string where_;
};

using Engines = ::testing::Types<Sqlite, Postgres>;
TYPED_TEST_SUITE(CatalogStore, Engines, EngineName);

Ticks at(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, unsigned f = 0)
{
    return *zakcat::to_ticks(y, mo, d, h, mi, s, f);
}

// A pass at `antenna` starting at `start`: two APIDs, `lost` packets of
// 05C4 lost in one run (the pass is then incomplete), two files.
PassRecord pass(int antenna, Ticks start, std::uint64_t lost = 0)
{
    PassRecord p;
    p.antenna = antenna;
    p.band = 241;
    p.start = start;
    p.program = "merge";
    p.service = 1;
    p.selectors = "vc [0,0], pc [0,0,0,0]";
    p.request_start = start;
    p.first_record = start + 34 * zakcat::TICKS_PER_SECOND + 625;
    p.last_record = start + 600 * zakcat::TICKS_PER_SECOND;
    p.run_end = lost > 0 ? "cut" : "server close";
    p.run_end_detail = lost > 0 ? "the run ended after list line 60 of 100 served" : "the run ended with the server's close";
    p.verdict = lost > 0 ? zakcat::INCOMPLETE : zakcat::COMPLETE;
    p.packets = 300 - lost;
    p.missing = lost;
    p.problems = lost > 0 ? 1 : 0;
    p.dumps = 2;
    p.dumps_complete = 2;
    p.groups = 5;
    p.groups_complete = 5;
    p.apids = {{0x1CA, "X-band", 100, 102400, 100, 15131, 15230, 0, 0, 0},
               {0x5C4, "S-band", 200 - lost, 25600, 200, 132, 331, lost > 0 ? 1u : 0u, lost, 3}};
    if (lost > 0)
        p.losses = {{0x5C4, 16383, static_cast<unsigned>((16383 + lost - 1) % 16384), lost, start + 100 * zakcat::TICKS_PER_SECOND,
                     start + 110 * zakcat::TICKS_PER_SECOND}};
    p.files = {{"/data/sband/20060902_1234560000", "S-band", 25600,
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
               {"/data/xband/20060902_1234560625", "X-band", 102400,
                "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9"}};
    return p;
}

TYPED_TEST(CatalogStore, KeepsEveryFieldOfAPassAndReplacesItWhenRecordedAgain)
{
    auto cat = Catalog::open(this->where_);
    EXPECT_EQ(cat.schema_version(), zakcat::SCHEMA_VERSION);
    const Ticks start = at(2006, 9, 2, 12, 0, 0);
    PassRecord first = pass(1, start, 5);
    first.request_end.reset();           // an open-ended request
    first.losses.push_back({0x1CA, 7, 7, 1, std::nullopt, std::nullopt}); // times not known
    // Every field of the third schema: dropped packets, the cut, a loss's
    // kind and bounds.
    first.dropped = 2;
    first.missing += 2;
    first.apids[0].dropped = 2;
    first.apids[0].expected += 2;
    first.losses.push_back({0x1CA, 40, 41, 2, start + 5 * zakcat::TICKS_PER_SECOND,
                            start + 6 * zakcat::TICKS_PER_SECOND, zakcat::LOSS_DROPPED, true});
    first.losses[0].bounds = true;
    first.cut_after = start + 590 * zakcat::TICKS_PER_SECOND + 1;
    first.cut_missing = 17;
    cat.record(first);
    const auto got = cat.find(1, 241, start);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, first);

    // The refilled pass: the same (antenna, band, start), now whole.
    const PassRecord again = pass(1, start, 0);
    cat.record(again);
    EXPECT_EQ(cat.pass_count(), 1u);
    EXPECT_EQ(*cat.find(1, 241, start), again);
    EXPECT_TRUE(cat.incomplete({}).empty());
    // Coverage holds the new entry only, not the sum of both.
    for (const auto &c : cat.coverage({}))
        EXPECT_EQ(c.held, c.expected) << std::hex << c.apid;
    EXPECT_FALSE(cat.find(2, 241, start).has_value());
}

// A pass recorded COMPLETE is never replaced by a worse entry of the same
// pass (a second run that was cut, a check of files gone since): record()
// says so and the entry, with its share of coverage, stays. A COMPLETE
// entry replaces any (the refill's join), and an entry that is not COMPLETE
// replaces another that is not, as ever. Each case in a group of records
// (one transaction) too.
TYPED_TEST(CatalogStore, NeverReplacesACompletePassWithAWorseEntry)
{
    using R = Catalog::Recorded;
    const auto with = [](PassRecord p, const char *verdict) {
        p.verdict = verdict;
        return p;
    };
    const Ticks start = at(2014, 5, 6, 7, 0, 0);
    const PassRecord whole = pass(1, start), cut = pass(1, start, 4);
    struct Case {
        const char *name;
        PassRecord earlier, later;
        R recorded;
        const PassRecord *kept;  // the entry afterwards
    };
    const std::vector<Case> cases{
        {"CompleteThenCut", whole, cut, R::kept_complete, &whole},
        {"CompleteThenUnchecked", whole, with(whole, zakcat::UNCHECKED), R::kept_complete, &whole},
        {"CompleteThenUnreadable", whole, with(cut, zakcat::UNREADABLE), R::kept_complete, &whole},
        {"CutThenComplete", cut, whole, R::recorded, &whole},
        {"CompleteThenComplete", with(whole, zakcat::COMPLETE), whole, R::recorded, &whole},
        {"UncheckedThenCut", with(whole, zakcat::UNCHECKED), cut, R::recorded, &cut},
    };
    for (const bool grouped : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (grouped ? " in a group" : ""));
            auto cat = Catalog::open(this->fresh(std::string(c.name) + (grouped ? "-group.db" : ".db")));
            EXPECT_EQ(cat.record(c.earlier), R::recorded);
            if (grouped)
                cat.begin();
            EXPECT_EQ(cat.record(c.later), c.recorded);
            if (grouped)
                cat.commit();
            EXPECT_EQ(cat.pass_count(), 1u);
            EXPECT_EQ(*cat.find(1, 241, start), *c.kept);
            std::uint64_t held = 0;  // the coverage is the kept entry's alone
            for (const auto &cell : cat.coverage({}))
                held += cell.held;
            EXPECT_EQ(held, c.kept->packets);
            EXPECT_EQ(cat.incomplete({}).size(), c.kept->verdict == zakcat::COMPLETE ? 0u : 1u);
        }
}

TYPED_TEST(CatalogStore, AnswersPassesCoverageAndIncompletePassesOfADayRange)
{
    auto cat = Catalog::open(this->where_);
    cat.record(pass(1, at(2006, 9, 1, 23, 0, 0)));
    cat.record(pass(1, at(2006, 9, 2, 6, 0, 0), 10));
    cat.record(pass(1, at(2006, 9, 2, 12, 0, 0)));
    cat.record(pass(2, at(2006, 9, 2, 12, 0, 0), 4));
    cat.record(pass(1, at(2006, 9, 3, 0, 0, 0)));
    const zakcat::DayRange sep2{*zakcat::parse_day("2006-09-02"), *zakcat::parse_day("2006-09-02")};

    const auto passes = cat.passes(sep2);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].antenna, 1);
    EXPECT_EQ(passes[0].verdict, "INCOMPLETE");
    EXPECT_EQ(passes[1].verdict, "COMPLETE");
    EXPECT_EQ(passes[2].antenna, 2);
    EXPECT_EQ(zakcat::format_time(*passes[0].first_record), "2006-09-02 06:00:34.0625");
    EXPECT_EQ(cat.passes({}).size(), 5u);

    // Day x antenna x APID: the two passes of antenna 1 add up.
    const auto cov = cat.coverage(sep2);
    ASSERT_EQ(cov.size(), 4u);
    EXPECT_EQ(zakcat::format_day(cov[0].day), "2006-09-02");
    EXPECT_EQ(cov[0].antenna, 1);
    EXPECT_EQ(cov[0].apid, 0x1CAu);
    EXPECT_EQ(cov[0].held, 200u);
    EXPECT_EQ(cov[1].apid, 0x5C4u);
    EXPECT_EQ(cov[1].held, 390u);
    EXPECT_EQ(cov[1].expected, 400u);
    EXPECT_EQ(cov[3].antenna, 2);
    EXPECT_EQ(cov[3].held, 196u);

    const auto days = cat.day_counts(sep2);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].passes, 2u);
    EXPECT_EQ(days[0].incomplete, 1u);
    EXPECT_EQ(days[0].cut, 1u);     // its run was cut
    EXPECT_EQ(days[1].incomplete, 1u);

    const auto inc = cat.incomplete({});
    ASSERT_EQ(inc.size(), 2u);
    EXPECT_EQ(inc[0].pass.antenna, 1);
    EXPECT_EQ(inc[1].pass.antenna, 2);
    ASSERT_EQ(inc[0].losses.size(), 1u);
    const zakcat::Loss &l = inc[0].losses[0];
    EXPECT_EQ(l.apid, 0x5C4u);
    EXPECT_EQ(l.first_seq, 16383u);   // across the wrap of the counts
    EXPECT_EQ(l.last_seq, 8u);
    EXPECT_EQ(l.count, 10u);
    EXPECT_EQ(zakcat::format_time(*l.before), "2006-09-02 06:01:40.0000");
    ASSERT_EQ(inc[1].losses.size(), 1u);
    EXPECT_EQ(inc[1].losses[0].count, 4u);
}

TYPED_TEST(CatalogStore, OutsideTextIsStoredAsDataNeverAsSql)
{
    auto cat = Catalog::open(this->where_);
    PassRecord p = pass(3, at(2007, 1, 1, 0, 0, 0), 1);
    p.program = "merge'); DROP TABLE passes; --";
    p.run_end_detail = "ZAK_tlm_recv() Error [-10009, 'server' \"close\"] $1 ?";
    p.files[0].path = "/data/it's here/$2; DELETE FROM files";
    cat.record(p);
    cat.record(pass(4, at(2007, 1, 1, 0, 0, 0)));
    EXPECT_EQ(cat.pass_count(), 2u);
    EXPECT_EQ(*cat.find(3, 241, p.start), p);
}

TYPED_TEST(CatalogStore, MigratesACatalogueOfTheFirstSchemaAndKeepsItsPasses)
{
    const Ticks start = at(2006, 9, 2, 12, 0, 0);
    {
        auto v1 = Catalog::open(this->where_, Access::write, 1);
        EXPECT_EQ(v1.schema_version(), 1);
        v1.record(pass(1, start, 10));
        v1.record(pass(2, start));
        // Coverage without its table: summed from the passes.
        const auto cov = v1.coverage({});
        ASSERT_EQ(cov.size(), 4u);
        EXPECT_EQ(cov[1].held, 190u);
    }
    auto cat = Catalog::open(this->where_);
    EXPECT_EQ(cat.schema_version(), zakcat::SCHEMA_VERSION);
    EXPECT_EQ(cat.pass_count(), 2u);
    auto cov = cat.coverage({});
    ASSERT_EQ(cov.size(), 4u);
    EXPECT_EQ(cov[1].apid, 0x5C4u);
    EXPECT_EQ(cov[1].held, 190u);
    EXPECT_EQ(cov[1].expected, 200u);
    // The carried-over coverage follows a replacement like any other.
    cat.record(pass(1, start));
    cov = cat.coverage({});
    EXPECT_EQ(cov[1].held, 200u);
    // Opening again takes no step twice.
    EXPECT_EQ(Catalog::open(this->where_).schema_version(), zakcat::SCHEMA_VERSION);
}

TYPED_TEST(CatalogStore, AGroupOfRecordsIsOneTransaction)
{
    auto cat = Catalog::open(this->where_);
    cat.begin();
    for (int ant = 1; ant <= 3; ++ant)
        cat.record(pass(ant, at(2008, 2, 29, 10, 0, 0)));
    cat.rollback();
    EXPECT_EQ(cat.pass_count(), 0u);
    cat.begin();
    for (int ant = 1; ant <= 3; ++ant)
        cat.record(pass(ant, at(2008, 2, 29, 10, 0, 0)));
    cat.commit();
    EXPECT_EQ(cat.pass_count(), 3u);
}

TYPED_TEST(CatalogStore, MigratesASecondSchemaCatalogueAndNoLongerCallsAnUncheckedPassComplete)
{
    const Ticks start = at(2006, 9, 2, 12, 0, 0);
    PassRecord unchecked = pass(1, start);
    unchecked.run_end = zakcat::RUN_UNKNOWN;        // no run log: COMPLETE in version 2
    unchecked.run_end_detail = "no run log";
    const PassRecord whole = pass(2, start);
    const PassRecord cut = pass(3, start, 10);
    {
        auto v2 = Catalog::open(this->where_, Access::write, 2);
        ASSERT_EQ(v2.schema_version(), 2);
        for (const PassRecord &p : {unchecked, whole, cut})
            v2.record(p);
    }
    // A reader takes the catalogue as it stands, and reads it as version 3 would.
    {
        auto reader = Catalog::open(this->where_, Access::read);
        EXPECT_EQ(reader.schema_version(), 2);
        const auto inc = reader.incomplete({});
        ASSERT_EQ(inc.size(), 2u);
        EXPECT_EQ(inc[0].pass.verdict, zakcat::UNCHECKED);
        EXPECT_EQ(inc[1].losses.at(0).kind, zakcat::LOSS_LOST);
        EXPECT_EQ(reader.find(1, 241, start)->verdict, zakcat::UNCHECKED);
    }
    auto cat = Catalog::open(this->where_);
    EXPECT_EQ(cat.schema_version(), 3);
    EXPECT_EQ(cat.pass_count(), 3u);
    PassRecord want = unchecked;
    want.verdict = zakcat::UNCHECKED;
    EXPECT_EQ(*cat.find(1, 241, start), want);
    EXPECT_EQ(*cat.find(2, 241, start), whole);
    // An older loss: "lost", its times the lost packets' own (not bounds).
    EXPECT_EQ(*cat.find(3, 241, start), cut);
    const auto days = cat.day_counts({});
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].incomplete, 1u);
    EXPECT_EQ(days[1].incomplete, 0u);
    EXPECT_EQ(days[2].cut, 1u);
    EXPECT_EQ(cat.incomplete({}).size(), 2u);
    const auto cov = cat.coverage({});
    ASSERT_EQ(cov.size(), 6u);
    EXPECT_EQ(cov[5].held, 190u);
    EXPECT_EQ(cov[5].expected, 200u);
}

// A day at one antenna: a pass with packets lost in a gap and dropped as
// unsound, one cut short, one interrupted, one whole. Coverage expects what
// each pass should hold; the day counts the passes cut short and what they
// miss at least.
TYPED_TEST(CatalogStore, CoverageExpectsLostAndDroppedPacketsAndDaysCountCutPasses)
{
    auto cat = Catalog::open(this->where_);
    PassRecord gaps = pass(1, at(2010, 3, 1, 1, 0, 0), 5);
    gaps.run_end = zakcat::RUN_SERVER_CLOSE;
    gaps.apids[0].packets -= 3;      // 0x1CA: 3 dropped of 100
    gaps.apids[0].dropped = 3;
    gaps.packets -= 3;
    gaps.missing += 3;
    gaps.dropped = 3;
    gaps.losses.push_back({0x1CA, 20, 22, 3, std::nullopt, std::nullopt, zakcat::LOSS_DROPPED, false});
    PassRecord cut = pass(1, at(2010, 3, 1, 5, 0, 0), 4);
    cut.run_end = zakcat::RUN_CUT;
    cut.cut_after = *cut.last_record;
    cut.cut_missing = 40;
    PassRecord interrupted = pass(1, at(2010, 3, 1, 9, 0, 0), 1);
    interrupted.run_end = zakcat::RUN_INTERRUPTED;
    interrupted.cut_missing = 7;
    for (const PassRecord &p : {gaps, cut, interrupted, pass(1, at(2010, 3, 1, 13, 0, 0))})
        cat.record(p);

    const auto cov = cat.coverage({});
    ASSERT_EQ(cov.size(), 2u);
    EXPECT_EQ(cov[0].apid, 0x1CAu);
    EXPECT_EQ(cov[0].held, 397u);
    EXPECT_EQ(cov[0].expected, 400u);   // the 3 dropped still expected
    EXPECT_EQ(cov[1].held, 800u - 10u);
    EXPECT_EQ(cov[1].expected, 800u);
    EXPECT_EQ(zakcat::share_text(cov[0].held, cov[0].expected, false), "99.25%");

    auto days = cat.day_counts({});
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].passes, 4u);
    EXPECT_EQ(days[0].incomplete, 3u);
    EXPECT_EQ(days[0].cut, 2u);
    EXPECT_EQ(days[0].cut_missing, 47u);
    const auto inc = cat.incomplete({});
    ASSERT_EQ(inc.size(), 3u);
    EXPECT_EQ(inc[0].pass.dropped, 3u);
    EXPECT_EQ(inc[1].pass.cut_after, cut.cut_after);
    EXPECT_EQ(inc[1].pass.cut_missing, 40u);
    ASSERT_EQ(inc[0].losses.size(), 2u);
    EXPECT_EQ(inc[0].losses[1].kind, zakcat::LOSS_DROPPED);

    // The cut pass refilled: its entry and its share of everything replaced.
    cat.record(pass(1, cut.start));
    days = cat.day_counts({});
    EXPECT_EQ(days[0].cut, 1u);
    EXPECT_EQ(days[0].cut_missing, 7u);
    EXPECT_EQ(cat.coverage({})[1].held, 800u - 6u);
}

TEST(CatalogText, AShareIsNeverWholeWhereAPassInItsScopeIsNot)
{
    struct Case {
        std::uint64_t held, expected;
        bool whole;
        const char *text;
    };
    for (const Case &c : {Case{6, 6, true, "100.00%"}, Case{6, 6, false, "99.99%"}, Case{0, 0, true, "100.00%"},
                          Case{0, 0, false, "99.99%"}, Case{4, 6, true, "66.66%"}, Case{4, 6, false, "66.66%"},
                          Case{99999, 100000, true, "99.99%"}, Case{999999, 1000000, true, "99.99%"},
                          Case{0, 5, false, "0.00%"}, Case{7, 5, false, "99.99%"},
                          Case{UINT64_MAX - 1, UINT64_MAX, true, "99.99%"}})
        EXPECT_EQ(zakcat::share_text(c.held, c.expected, c.whole), c.text)
            << c.held << " of " << c.expected << (c.whole ? " whole" : "");
    EXPECT_TRUE(zakcat::run_ended_early(zakcat::RUN_CUT));
    EXPECT_TRUE(zakcat::run_ended_early(zakcat::RUN_FAILED));
    EXPECT_FALSE(zakcat::run_ended_early(zakcat::RUN_SERVER_CLOSE));
    EXPECT_FALSE(zakcat::run_ended_early(zakcat::RUN_UNKNOWN));
}

// A catalogue whose schema version is out of the known range, or whose
// schema_version table is missing or empty, is refused before any use,
// by writers and readers alike, and left as it is.
TYPED_TEST(CatalogStore, RefusesASchemaVersionOutsideTheKnownRange)
{
    struct Case {
        const char *name, *change, *message;
        bool sqlite_only;
    };
    const Case cases[] = {
        {"minus1", "UPDATE schema_version SET version = -1", "the schema version is -1; this program knows 1 to 3",
         false},
        {"minus5", "UPDATE schema_version SET version = -5", "the schema version is -5; this program knows 1 to 3",
         false},
        {"zero", "UPDATE schema_version SET version = 0", "the schema version is 0; this program knows 1 to 3",
         false},
        {"newer", "UPDATE schema_version SET version = 4",
         "the schema version is 4, newer than this program; this program knows 1 to 3", false},
        {"empty", "DELETE FROM schema_version", "the schema_version table is empty; this program knows 1 to 3",
         false},
        {"two", "INSERT INTO schema_version (version) VALUES (3)",
         "the schema_version table holds 2 versions; this program knows 1 to 3", false},
        {"missing", "DROP TABLE schema_version",
         "no schema_version table beside the catalogue's other tables; this program knows 1 to 3", false},
        {"text", "UPDATE schema_version SET version = 'three'",
         "the schema version is 'three', not a number; this program knows 1 to 3", true},
    };
    for (const Case &c : cases) {
        if (c.sqlite_only && !this->sqlite())
            continue;
        SCOPED_TRACE(c.name);
        const std::string where = this->fresh(std::string(c.name) + ".db");
        ASSERT_FALSE(where.empty());
        Catalog::open(where).record(pass(1, at(2006, 9, 2, 12, 0, 0)));
        this->sql(where, c.change);
        for (const Access access : {Access::write, Access::read}) {
            try {
                Catalog::open(where, access);
                ADD_FAILURE() << "opened";
            } catch (const zakcat::Error &e) {
                EXPECT_EQ(std::string(e.what()), "catalogue " + zakcat::redact(where) + ": " + c.message);
            }
        }
    }
    // Left as it was: the version still -1 and the passes there.
    const std::string where = this->fresh("left.db");
    Catalog::open(where).record(pass(1, at(2006, 9, 2, 12, 0, 0)));
    this->sql(where, "UPDATE schema_version SET version = -1");
    EXPECT_THROW(Catalog::open(where), zakcat::Error);
    const auto rows = TypeParam::raw(where)->query("SELECT version FROM schema_version", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "-1");
    this->sql(where, "UPDATE schema_version SET version = 3");
    EXPECT_EQ(Catalog::open(where, Access::read).pass_count(), 1u);
}

// A value that is not a number is an error where it is read, never 0.
TYPED_TEST(CatalogStore, AValueThatIsNotANumberIsAnErrorNotZero)
{
    const Ticks start = at(2006, 9, 2, 12, 0, 0);
    Catalog::open(this->where_).record(pass(1, start, 3));
    // PostgreSQL's columns take numbers only: one made text first (the
    // coverage's are compared in SQL there, so only SQLite's can be spoilt).
    if (this->sqlite())
        this->sql(this->where_, "UPDATE coverage SET held = '12x'");
    else
        this->sql(this->where_, "ALTER TABLE passes ALTER COLUMN packets TYPE TEXT");
    this->sql(this->where_, "UPDATE passes SET packets = 'many'");
    auto cat = Catalog::open(this->where_, Access::read);
    std::vector<std::function<void()>> asks{[&] { cat.find(1, 241, start); }, [&] { cat.passes({}); },
                                            [&] { cat.incomplete({}); }};
    if (this->sqlite())
        asks.emplace_back([&] { cat.coverage({}); });
    for (const auto &ask : asks) {
        try {
            ask();
            ADD_FAILURE() << "read as a number";
        } catch (const zakcat::Error &e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.find("'many', not a whole number") != std::string::npos ||
                        what.find("'12x', not a whole number") != std::string::npos)
                << what;
        }
    }
}

// Opening takes no lock unless a step of the schema is due: a reader, and a
// writer too, open and read while another writer holds a transaction.
TYPED_TEST(CatalogStore, ReadsWhileAWriterHoldsATransaction)
{
    const Ticks start = at(2011, 5, 5, 5, 0, 0);
    auto writer = Catalog::open(this->where_);
    writer.record(pass(1, start));
    writer.begin();
    writer.record(pass(2, start, 4));
    {
        auto reader = Catalog::open(this->where_, Access::read);
        EXPECT_EQ(reader.pass_count(), 1u);
        EXPECT_TRUE(reader.incomplete({}).empty());
        EXPECT_EQ(reader.coverage({}).size(), 2u);
        EXPECT_EQ(Catalog::open(this->where_).passes({}).size(), 1u);
        EXPECT_THROW(reader.record(pass(3, start)), zakcat::Error);
    }
    writer.commit();
    EXPECT_EQ(Catalog::open(this->where_, Access::read).pass_count(), 2u);
}

// Several programs record the same pass at once (and passes of their own on
// the same day): every record succeeds, the pass has one entry, coverage
// is the sum of the entries.
TYPED_TEST(CatalogStore, RecordingTheSamePassAtOnceNeverFails)
{
    constexpr int WRITERS = 8, ROUNDS = 4;
    const Ticks start = at(2012, 7, 1, 10, 0, 0);
    std::mutex m;
    std::vector<std::string> errors;
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w)
        threads.emplace_back([&, w] {
            try {
                auto cat = Catalog::open(this->where_);   // the first of them makes the schema
                for (int r = 0; r < ROUNDS; ++r) {
                    cat.record(pass(1, start, static_cast<std::uint64_t>(r % 2) * 6));
                    cat.record(pass(1, start + (w * ROUNDS + r + 1) * zakcat::TICKS_PER_SECOND * 60));
                }
                cat.record(pass(1, start));
            } catch (const std::exception &e) {
                const std::lock_guard lock(m);
                errors.push_back(e.what());
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_TRUE(errors.empty()) << errors.size() << " failed, the first: " << errors.front();
    auto cat = Catalog::open(this->where_, Access::read);
    EXPECT_EQ(cat.pass_count(), 1u + WRITERS * ROUNDS);
    const auto cov = cat.coverage({});
    ASSERT_EQ(cov.size(), 2u);
    for (const auto &c : cov) {
        EXPECT_EQ(c.held, c.expected);
        EXPECT_EQ(c.held, (c.apid == 0x1CA ? 100u : 200u) * (1u + WRITERS * ROUNDS));
    }
    EXPECT_EQ(cat.day_counts({}).at(0).passes, 1u + WRITERS * ROUNDS);
}

// A reader never writes: it reads a read-only SQLite file in a read-only
// folder, of an older schema as it stands, and makes no file where there is none.
TEST(CatalogSqlite, AReaderReadsAReadOnlyFileInAReadOnlyFolder)
{
    const zt::TempDir dir;
    const std::string sub = dir.file("ro");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string db = sub + "/catalog of the station.db";
    {
        auto cat = Catalog::open(db, Access::write, 2);
        cat.record(pass(1, at(2006, 9, 2, 12, 0, 0), 2));
    }
    ASSERT_EQ(::chmod(db.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    {
        auto cat = Catalog::open(db, Access::read);
        EXPECT_EQ(cat.schema_version(), 2);
        EXPECT_EQ(cat.pass_count(), 1u);
        EXPECT_EQ(cat.incomplete({}).at(0).losses.size(), 1u);
    }
    const std::string none = sub + "/none.db";
    EXPECT_THROW(Catalog::open(none, Access::read), zakcat::Error);
    struct stat st {};
    EXPECT_NE(::stat(none.c_str(), &st), 0);
    ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    EXPECT_EQ(Catalog::open(db, Access::read).schema_version(), 2);   // no step taken
}

// An empty database opened to read holds no pass; nothing is made in it.
TYPED_TEST(CatalogStore, AnEmptyCatalogueReadsAsNoPasses)
{
    if (this->sqlite())
        TypeParam::raw(this->where_);   // an empty SQLite file
    auto cat = Catalog::open(this->where_, Access::read);
    EXPECT_EQ(cat.schema_version(), 0);
    EXPECT_TRUE(cat.passes({}).empty());
    EXPECT_TRUE(cat.coverage({}).empty());
    EXPECT_TRUE(cat.day_counts({}).empty());
    EXPECT_FALSE(cat.find(1, 241, 0).has_value());
    EXPECT_TRUE(TypeParam::raw(this->where_)->tables().empty());
}

TEST(CatalogPostgres, APasswordIsNeverShown)
{
    std::string why;
    zt::PgServer *server = zt::shared_pg_server(why);
    if (server == nullptr)
        GTEST_SKIP() << why;
    const std::string url = server->new_database(why);
    ASSERT_FALSE(url.empty()) << why;
    const auto cat = Catalog::open(url);
    EXPECT_EQ(std::string(cat.engine()), "postgresql");
    EXPECT_EQ(cat.where().find(server->password()), std::string::npos) << cat.where();
    EXPECT_NE(cat.where().find("zakn:***@"), std::string::npos) << cat.where();

    const std::string wrong = "Wr0ng-guess-77";
    try {
        Catalog::open(server->url_with_password("postgres", wrong));
        ADD_FAILURE() << "a wrong password was taken";
    } catch (const zakcat::Error &e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find(wrong), std::string::npos) << what;
        EXPECT_NE(what.find("password"), std::string::npos) << what;   // the server's reason
    }
}

TEST(CatalogText, RedactsPasswordsAndPinsTheTimeFormats)
{
    struct Case {
        const char *in, *out;
    };
    for (const Case &c : {Case{"postgresql://ops:pw@db.example:5432/cat", "postgresql://ops:***@db.example:5432/cat"},
                          Case{"postgres://ops@db/cat?password=pw&sslmode=require",
                               "postgres://ops@db/cat?password=***&sslmode=require"},
                          Case{"postgresql://db/cat", "postgresql://db/cat"},
                          Case{"/var/lib/zakn/ops:pw@catalog.db", "/var/lib/zakn/ops:pw@catalog.db"}})
        EXPECT_EQ(zakcat::redact(c.in), c.out) << c.in;

    // Day 245 of 2006 is 2 September; of the leap year 2008, 1 September.
    EXPECT_EQ(zakcat::format_time(*zakcat::doy_to_ticks(2006, 245, 12, 34, 56, 625)), "2006-09-02 12:34:56.0625");
    EXPECT_EQ(zakcat::format_time(*zakcat::doy_to_ticks(2008, 245, 0, 0, 0, 0)), "2008-09-01 00:00:00.0000");
    EXPECT_FALSE(zakcat::doy_to_ticks(2006, 366, 0, 0, 0, 0).has_value());
    EXPECT_EQ(*zakcat::to_ticks(1970, 1, 2, 0, 0, 1, 5), 86401 * 10000 + 5);
    EXPECT_EQ(zakcat::parse_day("2006-09-02"), zakcat::parse_day("20060902"));
    EXPECT_EQ(*zakcat::parse_day("1970-01-01"), 0);
    for (const char *bad : {"2006-13-01", "2006-02-30", "2006/09/02", "today", ""})
        EXPECT_FALSE(zakcat::parse_day(bad).has_value()) << bad;
    EXPECT_EQ(zakcat::format_day(*zakcat::parse_day("1969-12-31")), "1969-12-31");
}

} // namespace
