// The catalogue's store on both engines: a SQLite file, and a private
// PostgreSQL server started in a scratch folder (skipped with the reason
// where the server package is missing). Every test runs on both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "catalog.h"
#include "pg_server.h"
#include "process.h"

namespace {

using zakcat::Catalog;
using zakcat::PassRecord;
using zakcat::Ticks;

struct Sqlite {
    static std::string make(const zt::TempDir &dir, std::string &)
    {
        return dir.file("catalog.db");
    }
};

struct Postgres {
    static std::string make(const zt::TempDir &, std::string &why)
    {
        zt::PgServer *server = zt::shared_pg_server(why);
        return server == nullptr ? std::string() : server->new_database(why);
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
        auto v1 = Catalog::open(this->where_, 1);
        EXPECT_EQ(v1.schema_version(), 1);
        v1.record(pass(1, start, 10));
        v1.record(pass(2, start));
        // Coverage without its table: summed from the passes.
        const auto cov = v1.coverage({});
        ASSERT_EQ(cov.size(), 4u);
        EXPECT_EQ(cov[1].held, 190u);
    }
    auto cat = Catalog::open(this->where_);
    EXPECT_EQ(cat.schema_version(), 2);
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
    EXPECT_EQ(Catalog::open(this->where_).schema_version(), 2);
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
