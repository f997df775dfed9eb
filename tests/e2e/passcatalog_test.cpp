// The catalogue end to end: passcheck --catalog records a checked pass
// (from hand-made archives, and from whole runs through tovane_sim and
// merge, one of them cut short by the server) and passcatalog reads it back
// as text and JSON; on a SQLite file and on a private PostgreSQL server.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "browser.h"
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
    EXPECT_EQ(p["band"], 241);
    EXPECT_EQ(p["start"], "2006-09-02 12:00:00.0000");   // the run log's name
    EXPECT_EQ(p["first_record"], "2006-09-02 12:00:00.0000");
    EXPECT_EQ(p["last_record"], "2006-09-02 12:00:05.0000");
    EXPECT_EQ(p["run_end"], "server close");
    EXPECT_EQ(p["verdict"], "INCOMPLETE");
    EXPECT_EQ(p["missing"], 2);
    ASSERT_EQ(p["losses"].size(), 1u);
    // One run of two counts, placed in time by the packet list: between the
    // held packets around it.
    EXPECT_EQ(p["losses"][0], json::parse(R"({"apid":"05C4","first_count":3,"last_count":4,"packets":2,
        "first_time":"2006-09-02 12:00:01.0000","last_time":"2006-09-02 12:00:04.0000"})"));

    zt::Result text = passcatalog({db});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("Coverage 2006-09-02 antenna 1: 4 of 6 expected packets held (66.66%), 1 pass(es), "
                            "1 incomplete"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  APID 05C4 counts 3-4 (2 packets), records 2006-09-02 12:00:01.0000 .. "
                            "2006-09-02 12:00:04.0000"),
              std::string::npos)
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
    EXPECT_EQ(j["schema_version"], 2);
}

TEST(Passcatalog, ALossIsPlacedInTimeAtItsOwnTurnOfTheCounts)
{
    // 16,394 status packets, one every 0.1 s from 12:00: the counts wrap
    // once; counts 3-4 of the second turn are lost, the first turn's filed.
    zt::TempDir dir;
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
    ASSERT_EQ(c.status, 1) << c.err;
    const json p = incomplete_json(db)["incomplete"][0];
    EXPECT_EQ(p["run_end"], "unknown");   // no run log
    EXPECT_EQ(p["start"], "2006-09-02 12:00:00.0000");   // the first archive's name
    ASSERT_EQ(p["losses"].size(), 1u) << p;
    EXPECT_EQ(p["losses"][0], json::parse(R"({"apid":"05C4","first_count":3,"last_count":4,"packets":2,
        "first_time":"2006-09-02 12:27:18.6000","last_time":"2006-09-02 12:27:18.9000"})"));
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
    EXPECT_EQ(j["incomplete"][0]["losses"][0], json::parse(R"({"apid":"05C4","first_count":6,"last_count":6,
        "packets":1,"first_time":"2006-09-02 12:00:04.0000","last_time":null})"));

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
    EXPECT_EQ(p["cut_after"], p["last_record"]);
    EXPECT_GT(p["last_record"].get<std::string>(), "2006-09-02 12:35");
    // Every loss lies after the cut, one run of counts per APID, in time.
    const auto served = cut->served();
    const auto want = lost_after(served, through);
    std::map<unsigned, std::uint64_t> got;
    const std::string cut_time = p["last_record"];
    for (const json &l : p["losses"]) {
        got[static_cast<unsigned>(std::stoul(l["apid"].get<std::string>(), nullptr, 16))] += l["packets"].get<std::uint64_t>();
        ASSERT_TRUE(l["first_time"].is_string()) << l;
        EXPECT_GE(l["first_time"].get<std::string>(), cut_time.substr(0, 19)) << l;
        EXPECT_LE(l["first_time"].get<std::string>(), l["last_time"].get<std::string>()) << l;
    }
    EXPECT_EQ(got, want);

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
    EXPECT_TRUE(has("APID 05C4 count 4 (1 packet), records 2006-09-03 12:00:02.0000 .. 2006-09-03 12:00:04.0000"));
    // The run log's text shown as text.
    EXPECT_TRUE(has("&lt;script&gt;alert(1)&lt;/script&gt;"));

    zt::check_screenshot(browse, dir.file("catalog.png"));
}

} // namespace
