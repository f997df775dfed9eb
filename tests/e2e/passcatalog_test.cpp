// The catalogue end to end: passcheck --catalog records a checked pass
// (from hand-made archives, and from whole runs through tovane_sim and
// merge, one of them cut short by the server) and passcatalog reads it back
// as text, JSON and a page; on a SQLite file and on a private PostgreSQL
// server. Catalogues of hand-made entries (Catalog::record) pin what
// passcatalog says of each kind of pass: never whole when it is not.
//
// The PasscatalogStored tests need the fields the catalogue keeps since its
// schema version 3 (a loss's kind and bounds, the held packets around it,
// dropped packets, a cut's time and lower bound), as passcheck fills them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "browser.h"
#include "catalog.h"
#include "chain.h"
#include "pg_server.h"
#include "process.h"
#include "records.h"
#include "whole_run.h"

namespace {

using nlohmann::json;
using zt::Bytes;

Bytes sts(unsigned count)
{
    return zt::packet({.apid = 0x5C4, .flags = 3, .count = count, .length = 128});
}

// A packet-list line: served in delivery 1 on day `doy` of 2006 at second
// `second` of 12:00.
std::string listed(const Bytes &p, int doy, int second)
{
    char line[128];
    std::snprintf(line, sizeof line, "1 %04X %u %u %zu 2006/%03d 12:00:%02d.0000 %08x\n", (p[0] & 7u) << 8 | p[1],
                  p[2] >> 6u, (p[2] & 0x3Fu) << 8 | p[3], p.size(), doy, second, zt::fnv1a32(p));
    return line;
}

// A small pass at antenna `ant` on `sep` September 2006: six status
// packets served at seconds 0-5 of 12:00, those in `lost` not filed; the run
// log of a request started at 12:00, ended with the server's close (or with
// the error line `log_error`).
struct HandPass {
    zt::TempDir dir;
    std::string log, list, sband;
    HandPass(int ant, const std::set<unsigned> &lost, int sep = 2, const std::string &log_error = "")
    {
        const int doy = 243 + sep;
        char day[32], logged[32];
        std::snprintf(day, sizeof day, "200609%02d", sep);
        std::snprintf(logged, sizeof logged, "2006/%04d", doy);
        sband = dir.file("sband");
        std::filesystem::create_directory(sband);
        std::string file, served;
        for (unsigned c = 1; c <= 6; ++c) {
            served += listed(sts(c), doy, static_cast<int>(c - 1));
            if (lost.count(c) == 0)
                file += wr::text(sts(c));
        }
        zt::write_file(sband + "/" + day + "_1200000000", file);
        list = dir.file("list");
        zt::write_file(list, served);
        log = dir.file(std::string(day) + "_1200.log");
        zt::write_file(log, "ZAK_tlm_open: sat 33, mode 2, type 2, ant " + std::to_string(ant) +
                                ", band 241, cpntype 1, vc [0,0], pc [0,0,0,0]\n"
                                "First packet " + logged + " 12:00:00:00:00]\n" +
                                (log_error.empty() ? "Last packet " + std::string(logged) + "-12:00:05:00:00\n"
                                                   : log_error + "\n"));
    }
    zt::Result check(const std::string &catalog) const
    {
        return zt::run(zt::bin("passcheck"), {sband, "--log", log, "--packet-list", list, "--catalog", catalog});
    }
};

zt::Result passcatalog(const std::vector<std::string> &args)
{
    return zt::run(zt::bin("passcatalog"), args);
}

json incomplete_json(const std::string &catalog)
{
    const zt::Result r = passcatalog({catalog, "--incomplete", "--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    return json::parse(r.out);
}

TEST(Passcatalog, RecordsACheckedPassAndReplacesItWhenCheckedAgain)
{
    zt::TempDir dir;
    const std::string db = dir.file("catalog.db");
    const HandPass gappy(1, {3, 4});
    ASSERT_EQ(gappy.check(db).status, 1);

    const json inc = incomplete_json(db);
    ASSERT_EQ(inc["incomplete"].size(), 1u);
    const json &p = inc["incomplete"][0];
    EXPECT_EQ(p["antenna"], 1);
    EXPECT_EQ(p["band"], "all");
    EXPECT_EQ(p["start"], "2006-09-02 12:00:00.0000");   // the run log's name
    EXPECT_EQ(p["first_record"], "2006-09-02 12:00:00.0000");
    EXPECT_EQ(p["last_record"], "2006-09-02 12:00:05.0000");
    EXPECT_EQ(p["run_end"], "server close");
    EXPECT_EQ(p["verdict"], "INCOMPLETE");
    EXPECT_EQ(p["missing"], 2);
    ASSERT_EQ(p["losses"].size(), 1u);
    // One run of two counts (where it lies in time: PasscatalogStored).
    EXPECT_EQ(p["losses"][0]["apid"], "05C4");
    EXPECT_EQ(p["losses"][0]["kind"], "lost");
    EXPECT_EQ(p["losses"][0]["first_count"], 3);
    EXPECT_EQ(p["losses"][0]["last_count"], 4);
    EXPECT_EQ(p["losses"][0]["packets"], 2);

    zt::Result text = passcatalog({db});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("Coverage 2006-09-02 antenna 1: 4 of 6 expected packets held (66.66%), 1 pass(es), "
                            "1 incomplete"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  APID 05C4: 2 packets lost, counts 3-4, between the held packets at "), std::string::npos)
        << text.out;

    // The same pass once the missing packets are filed: its entry replaced.
    const HandPass whole(1, {});
    ASSERT_EQ(whole.check(db).status, 0);
    const zt::Result after = passcatalog({db, "--json"});
    EXPECT_EQ(after.status, 0) << after.err;
    const json j = json::parse(after.out);
    ASSERT_EQ(j["passes"].size(), 1u);
    EXPECT_EQ(j["passes"][0]["verdict"], "COMPLETE");
    EXPECT_TRUE(j["incomplete"].empty());
    EXPECT_EQ(j["coverage"][0], json::parse(R"({"day":"2006-09-02","antenna":1,"apid":"05C4","held":6,
        "expected":6,"share":1.0})"));
    EXPECT_EQ(j["schema_version"], zakcat::SCHEMA_VERSION);
}

// 16,394 status packets, one every 0.1 s from 12:00: the counts wrap once;
// counts 3-4 of the second turn are lost, the first turn's filed. Checked
// without a run log into the catalogue in `dir`: the pass's entry.
json wrapped_pass(const zt::TempDir &dir)
{
    std::filesystem::create_directory(dir.file("sband"));
    std::string file, list;
    for (unsigned i = 0; i < 16394; ++i) {
        const unsigned count = i % 16384;
        const Bytes p = sts(count);
        char line[128];
        std::snprintf(line, sizeof line, "1 05C4 3 %u %zu 2006/245 %02u:%02u:%02u.%04u %08x\n", count, p.size(),
                      12 + i / 36000, i / 600 % 60, i / 10 % 60, i % 10 * 1000, zt::fnv1a32(p));
        list += line;
        if (i != 16387 && i != 16388)
            file += wr::text(p);
    }
    zt::write_file(dir.file("sband/20060902_1200000000"), file);
    zt::write_file(dir.file("list"), list);
    const std::string db = dir.file("catalog.db");
    const zt::Result c =
        zt::run(zt::bin("passcheck"), {dir.file("sband"), "--packet-list", dir.file("list"), "--catalog", db});
    EXPECT_EQ(c.status, 1) << c.err;
    return incomplete_json(db)["incomplete"].at(0);
}

TEST(Passcatalog, ALossIsPlacedInTimeAtItsOwnTurnOfTheCounts)
{
    zt::TempDir dir;
    const json p = wrapped_pass(dir);
    EXPECT_EQ(p["run_end"], "unknown");   // no run log
    EXPECT_EQ(p["start"], "2006-09-02 12:00:00.0000");   // the first archive's name
    ASSERT_EQ(p["losses"].size(), 1u) << p;
    EXPECT_EQ(p["losses"][0]["first_count"], 3);
    EXPECT_EQ(p["losses"][0]["last_count"], 4);
}

// Each loss between the held packets around it, as passcheck places them:
// at its own turn of the counts; at the end of an APID, after its last held
// packet; in the text and the JSON.
TEST(PasscatalogStored, PasscheckPlacesEachLossBetweenTheHeldPacketsAroundIt)
{
    zt::TempDir dir;
    EXPECT_EQ(wrapped_pass(dir)["losses"].at(0), json::parse(R"({"apid":"05C4","kind":"lost","first_count":3,
        "last_count":4,"packets":2,"before":"2006-09-02 12:27:18.6000","after":"2006-09-02 12:27:18.9000",
        "bounds":false})"));

    const std::string db = dir.file("hand.db");
    ASSERT_EQ(HandPass(1, {3, 4}).check(db).status, 1);
    ASSERT_EQ(HandPass(2, {6}).check(db).status, 1);
    const json inc = incomplete_json(db)["incomplete"];
    ASSERT_EQ(inc.size(), 2u) << inc;
    EXPECT_EQ(inc[0]["losses"], json::parse(R"([{"apid":"05C4","kind":"lost","first_count":3,"last_count":4,
        "packets":2,"before":"2006-09-02 12:00:01.0000","after":"2006-09-02 12:00:04.0000","bounds":false}])"));
    EXPECT_EQ(inc[1]["losses"], json::parse(R"([{"apid":"05C4","kind":"lost","first_count":6,"last_count":6,
        "packets":1,"before":"2006-09-02 12:00:04.0000","after":null,"bounds":false}])"));
    const zt::Result text = passcatalog({db, "--incomplete"});
    EXPECT_NE(text.out.find("\n  APID 05C4: 2 packets lost, counts 3-4, between the held packets at 2006-09-02 "
                            "12:00:01.0000 and 2006-09-02 12:00:04.0000\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n  APID 05C4: 1 packet lost, count 6, after the held packet at 2006-09-02 "
                            "12:00:04.0000, the last one held\n"),
              std::string::npos)
        << text.out;
}

TEST(Passcatalog, ChoosesADayRangeAndSaysWhatItCannotRead)
{
    zt::TempDir dir;
    const std::string db = dir.file("catalog.db");
    ASSERT_EQ(HandPass(1, {}, 2).check(db).status, 0);
    ASSERT_EQ(HandPass(2, {5}, 3).check(db).status, 1);

    zt::Result r = passcatalog({db, "--days", "--to", "2006-09-02"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Coverage 2006-09-02 antenna 1: 6 of 6 expected packets held (100.00%), 1 pass(es), 0 incomplete\n");
    r = passcatalog({db, "--days", "--from", "2006-09-03"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Coverage 2006-09-03 antenna 2: 5 of 6 expected packets held (83.33%), 1 pass(es), 1 incomplete\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    for (const Case &c : {Case{{dir.file("nothing.db")}, 2, "no such file"},
                          Case{{db, "--from", "2006-02-30"}, 2, "--from: not a day"},
                          Case{{db, "--bogus"}, 2, "unknown option: --bogus"},
                          Case{{}, 2, "db is required"}}) {
        r = passcatalog(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("nothing.db")));
    r = passcatalog({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "passcatalog 1.0.0\n");
    r = passcatalog({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: passcatalog [OPTIONS] DB"), std::string::npos);
}

TEST(Passcatalog, SharedCatalogueOnPostgresqlNeverShowsItsPassword)
{
    std::string why;
    zt::PgServer *server = zt::shared_pg_server(why);
    if (server == nullptr)
        GTEST_SKIP() << why;
    const std::string url = server->new_database(why);
    ASSERT_FALSE(url.empty()) << why;

    const HandPass gappy(7, {6});
    const zt::Result c = gappy.check(url);
    EXPECT_EQ(c.status, 1) << c.err;
    const zt::Result r = passcatalog({url, "--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    const json j = json::parse(r.out);
    ASSERT_EQ(j.value("incomplete", json::array()).size(), 1u) << r.out << r.err << c.err;
    EXPECT_EQ(j["incomplete"][0]["antenna"], 7);
    // The last packet lost: known from the packet list, not from a gap; after
    // the last packet held, nothing held after it.
    ASSERT_EQ(j["incomplete"][0]["losses"].size(), 1u);
    EXPECT_EQ(j["incomplete"][0]["losses"][0]["first_count"], 6);
    EXPECT_EQ(j["incomplete"][0]["losses"][0]["packets"], 1);

    // A wrong password: refused, and neither password is shown anywhere.
    const zt::Result bad = passcatalog({server->url_with_password("postgres", "Not-the-0ne"), "--days"});
    EXPECT_EQ(bad.status, 2);
    const zt::Result badcheck = gappy.check(server->url_with_password("postgres", "Not-the-0ne"));
    EXPECT_EQ(badcheck.status, 2);
    for (const zt::Result *x : {&c, &r, &bad, &badcheck}) {
        EXPECT_EQ((x->out + x->err).find(server->password()), std::string::npos) << x->out << x->err;
        EXPECT_EQ((x->out + x->err).find("Not-the-0ne"), std::string::npos) << x->err;
    }
    EXPECT_NE(bad.err.find("zakn:***@127.0.0.1"), std::string::npos) << bad.err;
    EXPECT_NE(j["catalog"].get<std::string>().find("zakn:***@"), std::string::npos);
}

// What the server served after the run was cut that merge would have filed:
// the test's own reading of the packet list and merge's rules.
std::map<unsigned, std::uint64_t> lost_after(const std::vector<zt::ListedPacket> &list, std::size_t through)
{
    static const std::set<unsigned> routed{0x5C4, 0x5C6, 0x5C8, 0x420, 0x428, 0x440, 0x542, 0x5C2, 0x1CA, 0x1CB, 0x320};
    static const std::set<unsigned> repeat_tested{0x5C4, 0x5C6, 0x5C8, 0x542, 0x5C2};
    std::map<unsigned, unsigned> previous;
    std::map<unsigned, std::uint64_t> lost;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &l = list[i];
        const auto prev = previous.find(l.apid);
        const bool repeat = prev != previous.end() && prev->second == l.count && repeat_tested.count(l.apid) != 0;
        previous[l.apid] = l.count;
        if (i >= through && routed.count(l.apid) != 0 && !repeat)
            ++lost[l.apid];
    }
    return lost;
}

TEST(Passcatalog, AWholePassCutByTheServerIsRecordedWithWhatItMissesAndReplacedByTheWholeOne)
{
    zt::TempDir dir;
    const std::string db = dir.file("catalog.db");
    auto check = [&](const wr::Run &run) {
        const auto logs = zt::list_dir(run.env->logs);
        EXPECT_EQ(logs.size(), 1u);
        return zt::run(zt::bin("passcheck"), {run.env->sband, run.env->xband, run.env->dump, "--log",
                                              run.env->logs + logs.at(0), "--packet-list", run.list_path, "--json",
                                              "--catalog", db});
    };
    const auto cut = wr::run({.sim_args = {"--generate", "1500", "--seed", "5", "--drop-after", "25"},
                              .stdin_text = zt::dialogue_text({.band = "3", .antenna = "3"}),
                              .monitor = false});
    const zt::Result c = check(*cut);
    ASSERT_EQ(c.status, 1) << c.err;
    const json report = json::parse(c.out);
    const std::size_t through = report["packet_list"]["received_through"];

    const json inc = incomplete_json(db);
    ASSERT_EQ(inc["incomplete"].size(), 1u);
    const json &p = inc["incomplete"][0];
    EXPECT_EQ(p["antenna"], 3);
    EXPECT_EQ(p["start"], "2006-09-02 12:34:00.0000");
    EXPECT_EQ(p["run_end"], "cut");
    EXPECT_EQ(p["run_end_detail"], "ZAK_tlm_recv() Error [-10009, Server side close]");
    EXPECT_EQ(p["verdict"], "INCOMPLETE");
    // What is missing: everything after the last record filed, and any
    // packet served but not filed.
    // The cut: the record time of the last packet held, of any kind (the
    // run log's last record is that of the last status packet).
    ASSERT_TRUE(p["cut_after"].is_string()) << p;
    EXPECT_GE(p["cut_after"].get<std::string>(), p["last_record"].get<std::string>());
    EXPECT_GT(p["last_record"].get<std::string>(), "2006-09-02 12:35");
    // Every loss lies after the cut, one run of counts per APID, in time.
    const auto served = cut->served();
    const auto want = lost_after(served, through);
    std::map<unsigned, std::uint64_t> got;
    for (const json &l : p["losses"])
        got[static_cast<unsigned>(std::stoul(l["apid"].get<std::string>(), nullptr, 16))] += l["packets"].get<std::uint64_t>();
    EXPECT_EQ(got, want);
    EXPECT_TRUE(p.contains("cut_missing")) << p;

    // The whole pass of the same request: the cut entry is replaced.
    const auto whole = wr::run({.sim_args = {"--generate", "1500", "--seed", "5"},
                                .stdin_text = zt::dialogue_text({.band = "3", .antenna = "3"}),
                                .monitor = false});
    ASSERT_EQ(check(*whole).status, 0);
    const zt::Result r = passcatalog({db, "--json"});
    EXPECT_EQ(r.status, 0) << r.out;
    const json j = json::parse(r.out);
    ASSERT_EQ(j["passes"].size(), 1u);
    EXPECT_EQ(j["passes"][0]["run_end"], "server close");
    EXPECT_FALSE(j["passes"][0].contains("cut_after"));
    for (const json &cell : j["coverage"])
        EXPECT_EQ(cell["held"], cell["expected"]) << cell;
}

TEST(PasscatalogHtml, CalendarOpensInHeadlessChromiumRedWhereSomethingIsMissing)
{
    const std::string chromium = zt::find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";
    zt::TempDir dir;
    const std::string db = dir.file("catalog.db");
    // 2 September: antennas 1 and 2 whole; 3 September: antenna 2 misses a
    // packet; 5 September: antenna 1 ends with an error whose text is markup.
    ASSERT_EQ(HandPass(1, {}, 2).check(db).status, 0);
    ASSERT_EQ(HandPass(2, {}, 2).check(db).status, 0);
    ASSERT_EQ(HandPass(2, {4}, 3).check(db).status, 1);
    ASSERT_EQ(HandPass(1, {}, 5, "ZAK_tlm_recv() Error [-10009, <script>alert(1)</script>]").check(db).status,
              1);
    const std::string page = dir.file("catalog.html");
    const zt::Result r = passcatalog({db, "--html", page, "--days"});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string html = zt::read_file(page);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);

    const zt::Browser browse{chromium, dir, page, "1000,900"};
    const zt::Result dom = browse("--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    auto has = [&](const std::string &s) { return dom.out.find(s) != std::string::npos; };
    EXPECT_TRUE(has("<table class=\"month\"><caption>2006-09</caption>"));
    // Each day: one square per antenna, green or red, leading to the day's passes.
    EXPECT_TRUE(has("<a class=\"ant ok\" href=\"#d2006-09-02\" title=\"antenna 1: 6 of 6 expected packets held"));
    EXPECT_TRUE(has("<a class=\"ant ok\" href=\"#d2006-09-02\" title=\"antenna 2:"));
    EXPECT_TRUE(has("<a class=\"ant miss\" href=\"#d2006-09-03\" title=\"antenna 2: 5 of 6 expected packets held"));
    EXPECT_TRUE(has("<span class=\"ant none\" title=\"antenna 1: no pass\">1</span>"));
    EXPECT_TRUE(has("<a class=\"ant miss\" href=\"#d2006-09-05\" title=\"antenna 1:"));
    // A day without passes has no link; a day with passes has its section.
    EXPECT_TRUE(has("<td class=\"day\" id=\"cal-2006-09-04\"><a class=\"date\">4</a><span class=\"ants\"></span>"));
    for (const char *day : {"2006-09-02", "2006-09-03", "2006-09-05"})
        EXPECT_TRUE(has(std::string("<section id=\"d") + day + "\">")) << day;
    EXPECT_FALSE(has("<section id=\"d2006-09-04\">"));
    EXPECT_TRUE(has("<li>APID 05C4: 1 packet lost, count 4, "));
    // The run log's text shown as text.
    EXPECT_TRUE(has("&lt;script&gt;alert(1)&lt;/script&gt;"));

    zt::check_screenshot(browse, dir.file("catalog.png"));
}

// ---------------------------------------------------------------------------
// Catalogues of hand-made entries, one case each: what passcatalog says of a
// day whose pass is whole, lost packets, dropped some, was cut short with a
// known or an unknown number missing after the cut, or was not checked to
// its run's end. Every case on a SQLite file and on PostgreSQL.

zakcat::Ticks at(int sep, int hour, int minute, int second, unsigned fraction = 0)
{
    return *zakcat::to_ticks(2006, 9, static_cast<unsigned>(sep), static_cast<unsigned>(hour),
                             static_cast<unsigned>(minute), static_cast<unsigned>(second), fraction);
}

// A pass of 4 September 2006 at antenna 2 (band all), started at 14:00:
// `held` status packets of APID 05C4 held, `expected` expected.
zakcat::PassRecord entry(std::uint64_t held, std::uint64_t expected, const char *verdict)
{
    zakcat::PassRecord p;
    p.antenna = 2;
    p.band = 241;
    p.start = at(4, 14, 0, 0);
    p.program = "merge";
    p.first_record = at(4, 14, 0, 1);
    p.last_record = at(4, 14, 16, 18, 9375);
    p.run_end = zakcat::RUN_SERVER_CLOSE;
    p.verdict = verdict;
    p.packets = held;
    p.missing = expected - held;
    p.apids = {{.apid = 0x5C4, .kind = "S-band", .packets = held, .bytes = held * 134, .expected = expected,
                .first_count = 1, .last_count = static_cast<unsigned>(expected)}};
    return p;
}

struct TableCase {
    const char *name;
    zakcat::PassRecord pass;
    bool whole;
    // What the text (all parts) says, and the pass's first loss in the JSON.
    std::vector<std::string> says;
    json loss;
    // What needs the fields the catalogue keeps since schema version 3 (a
    // loss's kind and bounds, dropped packets, a cut's time and lower bound):
    // checked by the PasscatalogStored tests.
    std::vector<std::string> stored_says;
    json stored_loss;
};

std::vector<TableCase> table_cases()
{
    std::vector<TableCase> cases;
    {
        TableCase c{"whole", entry(100, 100, zakcat::COMPLETE), true, {}, nullptr, {}, nullptr};
        c.pass.band = 64;
        c.says = {"Coverage 2006-09-04 antenna 2: 100 of 100 expected packets held (100.00%), 1 pass(es), 0 incomplete\n",
                  "2006-09-04    2    S  2006-09-04 14:00:00.0000",
                  "2006-09-04    2  05C4        100        100  100.00%\n", "Passes not complete: 0\n"};
        cases.push_back(c);
    }
    {
        TableCase c{"lost", entry(98, 100, zakcat::INCOMPLETE), false, {}, nullptr, {}, nullptr};
        c.pass.losses = {{.apid = 0x5C4, .first_seq = 10, .last_seq = 11, .count = 2, .before = at(4, 14, 0, 9),
                          .after = at(4, 14, 0, 12)}};
        c.says = {"Coverage 2006-09-04 antenna 2: 98 of 100 expected packets held (98.00%), 1 pass(es), 1 incomplete\n",
                  "2006-09-04 antenna 2 band all start 2006-09-04 14:00:00.0000, program merge: INCOMPLETE, run end "
                  "server close, 98 of 100 expected packets held (98.00%), 2 missing, 0 problems\n",
                  "  APID 05C4: 2 packets lost, counts 10-11, between the held packets at 2006-09-04 14:00:09.0000 "
                  "and 2006-09-04 14:00:12.0000\n"};
        c.loss = json::parse(R"({"apid":"05C4","kind":"lost","first_count":10,"last_count":11,"packets":2,
            "before":"2006-09-04 14:00:09.0000","after":"2006-09-04 14:00:12.0000","bounds":false})");
        cases.push_back(c);
    }
    {
        // 20 packets served unsound and dropped: expected counts them.
        TableCase c{"dropped", entry(2919, 2939, zakcat::INCOMPLETE), false, {}, nullptr, {}, nullptr};
        c.pass.dropped = 20;
        c.pass.losses = {{.apid = 0x5C4, .first_seq = 500, .last_seq = 519, .count = 20, .before = at(4, 14, 5, 0),
                          .after = at(4, 14, 5, 30), .kind = zakcat::LOSS_DROPPED, .bounds = true}};
        c.says = {"Coverage 2006-09-04 antenna 2: 2919 of 2939 expected packets held (99.31%), 1 pass(es), "
                  "1 incomplete\n"};
        c.stored_says = {"2919 of 2939 expected packets held (99.31%), 20 missing (20 of them dropped as unsound)",
                         "  APID 05C4: 20 packets dropped (served unsound), counts 500-519, between the held packets "
                         "at 2006-09-04 14:05:00.0000 and 2006-09-04 14:05:30.0000 (file-name bounds)\n"};
        c.stored_loss = json::parse(R"({"apid":"05C4","kind":"dropped","first_count":500,"last_count":519,
            "packets":20,"before":"2006-09-04 14:05:00.0000","after":"2006-09-04 14:05:30.0000","bounds":true})");
        cases.push_back(c);
    }
    {
        // Cut by the server: everything held that the archives show, and at
        // least 25 packets served after the last one held.
        TableCase c{"cut", entry(1242, 1242, zakcat::INCOMPLETE), false, {}, nullptr, {}, nullptr};
        c.pass.run_end = zakcat::RUN_CUT;
        c.pass.run_end_detail = "ZAK_tlm_recv() Error [-10009, Server side close]";
        c.pass.cut_after = c.pass.last_record;
        c.pass.cut_missing = 25;
        c.says = {"Coverage 2006-09-04 antenna 2: 1242 of 1242 expected packets held (99.99%), 1 pass(es), 1 incomplete; "
                  "1 run ended early (cut): ",
                  "2006-09-04 antenna 2 band all start 2006-09-04 14:00:00.0000, program merge: INCOMPLETE, run end "
                  "cut (ZAK_tlm_recv() Error [-10009, Server side close]), 1242 of 1242 expected packets held (99.99%)",
                  "2006-09-04    2  05C4       1242       1242   99.99%  (the day's passes: 1 incomplete, 1 run ended "
                  "early)\n"};
        c.stored_says = {"Coverage 2006-09-04 antenna 2: 1242 of 1242 expected packets held (99.99%), 1 pass(es), "
                         "1 incomplete; 1 run ended early (cut): at least 25 missing after 2006-09-04 14:16:18.9375\n",
                         "(99.99%), at least 25 missing, 0 problems\n",
                         "  at least 25 missing after 2006-09-04 14:16:18.9375 (run end: cut)\n"};
        cases.push_back(c);
    }
    {
        // Interrupted: how many the server had still to serve is not known.
        TableCase c{"interrupted", entry(600, 600, zakcat::INCOMPLETE), false, {}, nullptr, {}, nullptr};
        c.pass.run_end = zakcat::RUN_INTERRUPTED;
        c.pass.run_end_detail = "interrupted by signal 15";
        c.pass.cut_after = c.pass.last_record;
        c.says = {"Coverage 2006-09-04 antenna 2: 600 of 600 expected packets held (99.99%), 1 pass(es), 1 incomplete; "
                  "1 run ended early (interrupted): an unknown number missing after 2006-09-04 14:16:18.9375\n",
                  "(99.99%), an unknown number missing, 0 problems\n",
                  "  an unknown number missing after 2006-09-04 14:16:18.9375 (run end: interrupted)\n",
                  "  interrupted       600  unknown   99.99%  INCOMPLETE\n"};
        cases.push_back(c);
    }
    {
        // No run log: the archives whole, the run's end not checked.
        TableCase c{"unchecked", entry(100, 100, zakcat::UNCHECKED), false, {}, nullptr, {}, nullptr};
        c.pass.run_end = zakcat::RUN_UNKNOWN;
        c.says = {"Coverage 2006-09-04 antenna 2: 100 of 100 expected packets held (99.99%), 1 pass(es), 1 incomplete, "
                  "of them 1 UNCHECKED (the run's end not checked)\n",
                  "unknown           100        0   99.99%  UNCHECKED (the run's end not checked)\n",
                  "program merge: UNCHECKED (the run's end not checked), run end unknown, 100 of 100 expected packets "
                  "held (99.99%), 0 missing, 0 problems\n"};
        cases.push_back(c);
    }
    return cases;
}

// A fresh catalogue on each engine there is: a SQLite file in `dir`, and a
// database on the test program's PostgreSQL server.
std::vector<std::string> catalogues(const zt::TempDir &dir, const std::string &name)
{
    std::vector<std::string> out{dir.file(name + ".db")};
    std::string why;
    if (zt::PgServer *server = zt::shared_pg_server(why)) {
        const std::string url = server->new_database(why);
        if (!url.empty())
            out.push_back(url);
    }
    if (out.size() == 1)
        std::fprintf(stderr, "passcatalog tests on SQLite only: %s\n", why.c_str());
    return out;
}

void record(const std::string &where, const std::vector<zakcat::PassRecord> &passes)
{
    auto cat = zakcat::Catalog::open(where);
    for (const auto &p : passes)
        cat.record(p);
}

// Each case's catalogue read as text and as JSON, on each engine.
struct TableRun {
    std::string where, text;
    json j;
    int status = -1;
};

std::vector<std::pair<TableCase, TableRun>> run_table()
{
    const zt::TempDir dir;
    std::vector<std::pair<TableCase, TableRun>> out;
    for (const TableCase &c : table_cases())
        for (const std::string &where : catalogues(dir, c.name)) {
            record(where, {c.pass});
            TableRun r;
            r.where = where;
            const zt::Result text = passcatalog({where});
            const zt::Result js = passcatalog({where, "--json"});
            EXPECT_EQ(text.status, js.status) << c.name;
            r.status = text.status;
            r.text = text.out;
            r.j = json::parse(js.out);
            out.emplace_back(c, r);
        }
    return out;
}

std::string engine_of(const std::string &where)
{
    return where.rfind("postgresql://", 0) == 0 ? "postgresql" : "sqlite";
}

TEST(PasscatalogHonest, NeverSaysADayOrAPassIsWholeWhenItIsNot)
{
    for (const auto &[c, r] : run_table()) {
        SCOPED_TRACE(std::string(c.name) + " on " + engine_of(r.where));
        EXPECT_EQ(r.status, c.whole ? 0 : 1) << r.text;
        for (const std::string &s : c.says)
            EXPECT_NE(r.text.find(s), std::string::npos) << "wants: " << s << "\n" << r.text;
        // Never 100% unless whole, in any part of the text or the JSON.
        if (!c.whole) {
            EXPECT_EQ(r.text.find("100.00%"), std::string::npos) << r.text;
            EXPECT_EQ(r.text.find("100%"), std::string::npos) << r.text;
            for (const json &cell : r.j["coverage"])
                EXPECT_LT(cell["share"].get<double>(), 1.0) << cell;
        }
        // The band by name, in the text's table and the JSON.
        const json &p = r.j["passes"].at(0);
        EXPECT_EQ(p["band"], c.pass.band == 64 ? "S" : "all");
        EXPECT_EQ(r.j["incomplete"].size(), c.whole ? 0u : 1u);
        if (!c.loss.is_null()) {
            ASSERT_FALSE(r.j["incomplete"][0]["losses"].empty());
            EXPECT_EQ(r.j["incomplete"][0]["losses"][0], c.loss);
        }
        // A run that ended before the pass did: where it ended, in the JSON.
        const bool early = c.pass.run_end == zakcat::RUN_CUT || c.pass.run_end == zakcat::RUN_INTERRUPTED;
        EXPECT_EQ(p.contains("cut_after"), early) << p;
        if (early) {
            EXPECT_EQ(p["cut_after"], "2006-09-04 14:16:18.9375");
        }
        EXPECT_EQ(r.j["schema_version"], zakcat::SCHEMA_VERSION);
    }
}

// Run after the catalogue keeps schema version 3's fields.
TEST(PasscatalogStored, SaysWhatTheStoredFieldsTell)
{
    for (const auto &[c, r] : run_table()) {
        SCOPED_TRACE(std::string(c.name) + " on " + engine_of(r.where));
        for (const std::string &s : c.stored_says)
            EXPECT_NE(r.text.find(s), std::string::npos) << "wants: " << s << "\n" << r.text;
        const json &p = r.j["passes"].at(0);
        EXPECT_EQ(p["dropped"], c.pass.dropped);
        if (p.contains("cut_missing")) {
            EXPECT_EQ(p["cut_missing"], c.pass.cut_missing);
        }
        if (!c.stored_loss.is_null()) {
            ASSERT_FALSE(r.j["incomplete"][0]["losses"].empty());
            EXPECT_EQ(r.j["incomplete"][0]["losses"][0], c.stored_loss);
        }
    }
}

TEST(PasscatalogHonest, TerminalEscapesFromOutsideAreShownEscaped)
{
    zt::TempDir dir;
    for (const std::string &where : catalogues(dir, "escapes")) {
        SCOPED_TRACE(engine_of(where));
        zakcat::PassRecord p = entry(5, 6, zakcat::INCOMPLETE);
        p.program = "merge\x1b[31m";
        p.run_end = zakcat::RUN_FAILED;
        // (PostgreSQL keeps only well-formed UTF-8: the lone byte 9B, a
        // terminal's CSI, on SQLite only.)
        const bool sqlite = engine_of(where) == "sqlite";
        p.run_end_detail = std::string("ZAK_tlm_recv() Error \x1b]0;owned\x07\x1b[2J") + (sqlite ? "\x9b" : "") +
                           "6n\xc2\x9b" "2J tab\there";
        record(where, {p});
        const zt::Result r = passcatalog({where, "--incomplete"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(std::string("program merge\\x1B[31m: INCOMPLETE, run end failed (ZAK_tlm_recv() Error "
                             "\\x1B]0;owned\\x07\\x1B[2J") + (sqlite ? "\\x9B" : "") + "6n\\xC2\\x9B2J tab\\x09here)"),
                  std::string::npos)
            << r.out;
        for (const char c : r.out)
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << r.out;
        EXPECT_EQ(r.out.find('\x7f'), std::string::npos);
        // The JSON keeps the text as it is, escaped as JSON does (and a byte
        // that is not UTF-8 replaced, not refused).
        const zt::Result js = passcatalog({where, "--json", "--incomplete"});
        EXPECT_EQ(js.status, 1) << js.err;
        const json j = json::parse(js.out);
        EXPECT_EQ(j["incomplete"][0]["program"], "merge\x1b[31m");
        EXPECT_EQ(js.out.find('\x1b'), std::string::npos);
    }
}

std::string section_of(const std::string &dom, const std::string &id)
{
    const std::size_t from = dom.find("<section id=\"" + id + "\">");
    if (from == std::string::npos)
        return "";
    return dom.substr(from, dom.find("</section>", from) - from);
}

TEST(PasscatalogHtml, SquaresShowTheirShareAndColourAndLeadToTheirDaysPasses)
{
    const std::string chromium = zt::find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";
    zt::TempDir dir;
    const std::string db = dir.file("catalog.db");
    // 2 September: antenna 1 whole, antenna 2 lost 2 packets; 3 September:
    // antenna 1 unchecked; 4 September: antenna 2 cut, its run-log line
    // markup and terminal escapes.
    auto on = [](zakcat::PassRecord p, int ant, int sep) {
        p.antenna = ant;
        p.start = at(sep, 14, 0, 0);
        p.first_record = at(sep, 14, 0, 1);
        p.last_record = at(sep, 14, 16, 18, 9375);
        return p;
    };
    zakcat::PassRecord lost = on(entry(98, 100, zakcat::INCOMPLETE), 2, 2);
    lost.losses = {{.apid = 0x5C4, .first_seq = 10, .last_seq = 11, .count = 2, .before = at(2, 14, 0, 9),
                    .after = at(2, 14, 0, 12)}};
    zakcat::PassRecord unchecked = on(entry(100, 100, zakcat::UNCHECKED), 1, 3);
    unchecked.run_end = zakcat::RUN_UNKNOWN;
    zakcat::PassRecord cut = on(entry(1242, 1242, zakcat::INCOMPLETE), 2, 4);
    cut.run_end = zakcat::RUN_CUT;
    cut.run_end_detail = "ZAK_tlm_recv() Error [<script>alert(1)</script>] \x1b]0;owned\x07";
    cut.cut_after = cut.last_record;
    record(db, {on(entry(100, 100, zakcat::COMPLETE), 1, 2), lost, unchecked, cut});

    const std::string page = dir.file("catalog.html");
    const zt::Result r = passcatalog({db, "--html", page, "--days"});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string html = zt::read_file(page);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find('\x1b'), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);

    const zt::Browser browse{chromium, dir, page, "1000,900"};
    const zt::Result dom = browse("--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    auto has = [&](const std::string &s) { return dom.out.find(s) != std::string::npos; };
    // The headline: never whole while a pass is not.
    EXPECT_TRUE(has("<p id=\"summary\" class=\"miss\">" + db + ": 1540 of 1542 expected packets held (99.87%), "
                    "4 pass(es), 3 incomplete, of them 1 UNCHECKED (the run's end not checked); 1 run ended early "
                    "(cut): an unknown number missing after 2006-09-04 14:16:18.9375</p>"))
        << dom.out;
    // Each square: its antenna, its share, its colour, its day's coverage line.
    const std::string day2 = "<td class=\"day\" id=\"cal-2006-09-02\"><a class=\"date\" href=\"#d2006-09-02\">2</a>";
    EXPECT_TRUE(has(day2 + "<span class=\"ants\"><a class=\"ant ok\" href=\"#d2006-09-02\" title=\"antenna 1: 100 of "
                           "100 expected packets held (100.00%), 1 pass(es), 0 incomplete\"><b>1</b> 100.00%</a>"
                           "<a class=\"ant miss\" href=\"#d2006-09-02\" title=\"antenna 2: 98 of 100 expected packets "
                           "held (98.00%), 1 pass(es), 1 incomplete\"><b>2</b> 98.00%</a></span></td>"))
        << dom.out;
    EXPECT_TRUE(has("<a class=\"ant unchecked\" href=\"#d2006-09-03\" title=\"antenna 1: 100 of 100 expected packets "
                    "held (99.99%), 1 pass(es), 1 incomplete, of them 1 UNCHECKED (the run's end not checked)\">"
                    "<b>1</b> 99.99%</a><span class=\"ant none\" title=\"antenna 2: no pass\">2</span>"));
    EXPECT_TRUE(has("<span class=\"ant none\" title=\"antenna 1: no pass\">1</span><a class=\"ant miss\" "
                    "href=\"#d2006-09-04\" title=\"antenna 2: 1242 of 1242 expected packets held (99.99%), 1 pass(es), "
                    "1 incomplete; 1 run ended early (cut): an unknown number missing after 2006-09-04 14:16:18.9375\">"
                    "<b>2</b> 99.99%</a>"));
    EXPECT_TRUE(has("<td class=\"day\" id=\"cal-2006-09-05\"><a class=\"date\">5</a><span class=\"ants\"></span>"));

    // Every link of the calendar leads to a section of the page, and that
    // section is its day's: a coverage line and the passes of each antenna
    // with a square, and their losses.
    std::set<std::string> targets;
    for (std::size_t at = dom.out.find("href=\"#"); at != std::string::npos; at = dom.out.find("href=\"#", at + 1))
        targets.insert(dom.out.substr(at + 7, dom.out.find('"', at + 7) - at - 7));
    EXPECT_EQ(targets, (std::set<std::string>{"d2006-09-02", "d2006-09-03", "d2006-09-04"}));
    for (const std::string &t : targets)
        EXPECT_TRUE(has("id=\"" + t + "\"")) << t;
    const std::string s2 = section_of(dom.out, "d2006-09-02");
    EXPECT_NE(s2.find("<tr class=\"pass ok\"><td>1</td><td>all</td><td>2006-09-02 14:00:00.0000</td>"), std::string::npos)
        << s2;
    EXPECT_NE(s2.find("<tr class=\"pass miss\"><td>2</td><td>all</td>"), std::string::npos) << s2;
    EXPECT_NE(s2.find("<li>APID 05C4: 2 packets lost, counts 10-11, between the held packets at 2006-09-02 "
                      "14:00:09.0000 and 2006-09-02 14:00:12.0000</li>"),
              std::string::npos)
        << s2;
    EXPECT_NE(s2.find("<p class=\"dayline miss\" id=\"d2006-09-02-a2\">Antenna 2: 98 of 100 expected packets held "
                      "(98.00%)"),
              std::string::npos)
        << s2;
    const std::string s3 = section_of(dom.out, "d2006-09-03");
    EXPECT_NE(s3.find("<td>99.99%</td><td class=\"verdict\">UNCHECKED (the run's end not checked)</td>"),
              std::string::npos)
        << s3;
    const std::string s4 = section_of(dom.out, "d2006-09-04");
    EXPECT_NE(s4.find("<tr class=\"pass miss\"><td>2</td><td>all</td>"), std::string::npos) << s4;
    EXPECT_NE(s4.find("<li class=\"cut\">an unknown number missing after 2006-09-04 14:16:18.9375 (run end: cut)</li>"),
              std::string::npos)
        << s4;
    // The run log's text shown as text, its escapes visible.
    EXPECT_NE(s4.find("&lt;script&gt;alert(1)&lt;/script&gt;] \\x1B]0;owned\\x07"), std::string::npos) << s4;
    zt::check_screenshot(browse, dir.file("calendar.png"));
}

} // namespace
