// passcheck --html opened in a real headless browser (Debian's chromium):
// the page loads from the file alone, its DOM holds every plot with the gap
// and completeness marks, and a screenshot of it is taken; a pass cut short
// by the server shows the cut in its verdict and on its timeline; a
// complete pass draws the marks that are not problems as such. Skipped only
// where chromium is not installed (scripts/deps.sh test installs it).
#include <gtest/gtest.h>

#include <chrono>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "browser.h"
#include "chain.h"
#include "process.h"
#include "records.h"
#include "whole_run.h"

namespace {

// A packet list's record time, "YYYY/DDD hh:mm:ss.ffff", as every report
// shows it: "YYYY-MM-DD hh:mm:ss.ffff".
std::string calendar(const std::string &t)
{
    using namespace std::chrono;
    const sys_days d = sys_days{year{std::stoi(t.substr(0, 4))} / 1 / 1} + days{std::stoi(t.substr(5, 3)) - 1};
    const year_month_day ymd{d};
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return b + t.substr(8);
}

using zt::Bytes;

std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes sts(unsigned count)
{
    return zt::packet({.apid = 0x5C4, .flags = 3, .count = count, .length = 128});
}

Bytes md(unsigned count, unsigned flags)
{
    return zt::md_packet({.apid = 0x1CA, .flags = flags, .count = count, .length = 300, .mid = 9, .msf = 3, .ssf = flags});
}

// A dump in one packet: dump identification (sequence flags 3, 40 memory
// bytes, the dump mark, address 0x1000) and its memory bytes.
Bytes whole_dump(unsigned count)
{
    Bytes data(17, 0); // packet bytes 6..22
    data[6] = 0xC0;
    data[11] = 40;
    data[13] = 0xE1;
    data[15] = 0x10;
    return zt::packet({.apid = 0x320, .flags = 3, .count = count, .length = 23 + 40, .data = data});
}

// A packet-list line for a packet served in delivery 1.
std::string listed(const Bytes &p)
{
    char line[128];
    std::snprintf(line, sizeof line, "1 %04X %u %u %zu 2006/245 12:00:00.0000 %08x\n", (p[0] & 7u) << 8 | p[1],
                  p[2] >> 6u, (p[2] & 0x3Fu) << 8 | p[3], p.size(), zt::fnv1a32(p));
    return line;
}

// The text of the element with the given id in a dumped DOM ("" if none),
// tags left in.
std::string element(const std::string &dom, const std::string &id)
{
    const auto at = dom.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return {};
    const auto open = dom.rfind('<', at);
    const auto name_end = dom.find_first_of(" >", open);
    const std::string close = "</" + dom.substr(open + 1, name_end - open - 1) + ">";
    const auto end = dom.find(close, at);
    return dom.substr(open, end == std::string::npos ? std::string::npos : end + close.size() - open);
}

TEST(PasscheckHtml, PageOpensInHeadlessChromiumWithItsPlots)
{
    const std::string chromium = zt::find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";

    zt::TempDir dir;
    // A pass with a status packet missing, a whole dump, a group missing a
    // segment and a complete group.
    const std::vector<Bytes> served{sts(1), sts(2), sts(3), sts(4), md(10, 1), md(11, 0), md(12, 2), md(13, 3),
                                    whole_dump(7)};
    zt::write_file(dir.file("20060902_1200000000"), text(cat({served[0], served[1], served[3]})));
    zt::write_file(dir.file("20060902_1200000625"), text(cat({served[4], served[6], served[7]})));
    zt::write_file(dir.file("20060902_1200002500"), text(served[8]));
    std::string list;
    for (const Bytes &p : served)
        list += listed(p);
    zt::write_file(dir.file("list"), list);

    const std::string page = dir.file("passcheck.html");
    const zt::Result r = zt::run(zt::bin("passcheck"), {dir.file("20060902_1200000000"), dir.file("20060902_1200000625"),
                                                        dir.file("20060902_1200002500"), "--packet-list",
                                                        dir.file("list"), "--html", page});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string html = zt::read_file(page);
    // Self-contained: nothing fetched, nothing run.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);

    const zt::Browser browse{chromium, dir, page};
    const zt::Result dom = browse("--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    for (const char *id : {"id=\"verdict\"", "id=\"plot-served\"", "id=\"plot-packets\"", "id=\"plot-timeline\"",
                           "id=\"plot-dumps\"", "id=\"plot-groups\"", "id=\"problems\"", "id=\"files\""})
        EXPECT_NE(dom.out.find(id), std::string::npos) << id;
    // The parsed page holds the marks: the gap in 05C4's timeline, the bars,
    // the complete dump, the group files.
    EXPECT_NE(dom.out.find("<rect class=\"gap\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"bar sband\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"dump complete\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"group incomplete\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"f-missing\""), std::string::npos);
    EXPECT_NE(dom.out.find("INCOMPLETE"), std::string::npos);

    zt::check_screenshot(browse, dir.file("passcheck.png"));
}

// A pass the server cut short: the page says so at a glance (the verdict
// tells where the run ended and why, the timeline hatches what came after),
// whether passcheck is given the packet list of a full pass or only the cut
// run's own (which lists nothing after the cut); the text and JSON reports
// place the cut in time too.
TEST(PasscheckHtml, CutPassShowsTheCutInTheVerdictTimelineAndReports)
{
    const std::string chromium = zt::find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";
    const auto cut = wr::run({.sim_args = {"--generate", "6000", "--seed", "3", "--drop-after", "60"},
                              .stdin_text = zt::dialogue_text({.band = "3"}), .monitor = false});
    ASSERT_EQ(cut->res.status, 2) << cut->res.err;
    const auto logs = zt::list_dir(cut->env->logs);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = cut->env->logs + logs[0];
    const auto served = cut->served();
    ASSERT_FALSE(served.empty());
    const std::string last_time = calendar(served.back().time);

    zt::TempDir dir;
    const std::string page = dir.file("cut.html");
    const std::vector<std::string> inputs{cut->env->sband, cut->env->xband, cut->env->dump, "--log", log,
                                          "--packet-list", cut->list_path};
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"--html", page});
    const zt::Result text = zt::run(zt::bin("passcheck"), args);
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_NE(text.out.find("Run cut: the run ended before the pass did after the record time " + last_time),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("ZAK_tlm_recv() Error"), std::string::npos) << text.out;

    args = inputs;
    args.push_back("--json");
    const zt::Result js = zt::run(zt::bin("passcheck"), args);
    const nlohmann::json j = nlohmann::json::parse(js.out);
    EXPECT_TRUE(j["run_end"]["cut"]);
    EXPECT_EQ(j["run_end"]["time"]["before"], last_time);
    std::size_t cuts = 0;
    for (const auto &p : j["problems"])
        if (p["kind"] == "cut") {
            ++cuts;
            EXPECT_EQ(p["time"]["before"], last_time);
            EXPECT_NE(p["reason"].get<std::string>().find("ZAK_tlm_recv() Error"), std::string::npos);
        }
    EXPECT_EQ(cuts, 1u);

    const zt::Browser browse{chromium, dir, page};
    const zt::Result dom = browse("--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    const std::string verdict = element(dom.out, "verdict");
    EXPECT_NE(verdict.find("INCOMPLETE"), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("Run cut: the run ended before the pass did after the record time " + last_time),
              std::string::npos)
        << verdict;
    EXPECT_NE(verdict.find("ZAK_tlm_recv() Error"), std::string::npos) << verdict;
    const std::string timeline = element(dom.out, "plot-timeline");
    EXPECT_NE(timeline.find("id=\"timeline-cut\""), std::string::npos) << timeline.substr(0, 2000);
    EXPECT_NE(timeline.find("cut " + last_time), std::string::npos);
    EXPECT_NE(element(dom.out, "problems").find("the run ended before the pass did"), std::string::npos);
    const zt::Result shot = browse("--screenshot=" + dir.file("cut.png"));
    ASSERT_EQ(shot.status, 0) << shot.err;
    if (const char *keep = std::getenv("ZAK_KEEP_SCREENSHOT_CUT"))
        zt::write_file(keep, zt::read_file(dir.file("cut.png")));
}

// A complete pass whose timeline has marks that are not problems: a dump-APID
// packet served between two whole dumps that the program does not file (not
// dump data), and a mission-data group the pass ended in (the server never
// served its end). The page says COMPLETE, draws both, and labels each as
// not a problem, in no colour of loss.
TEST(PasscheckHtml, CompletePageLabelsMarksThatAreNotProblems)
{
    const std::string chromium = zt::find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";
    zt::TempDir dir;
    const Bytes not_dump = zt::dump_packet({.seq = 0xC0, .mark = false, .count = 8, .length = 64});
    const std::vector<Bytes> served{sts(1), whole_dump(7), not_dump, sts(2), whole_dump(9), md(10, 1), md(11, 0)};
    zt::write_file(dir.file("20060902_1200000000"), text(cat({served[0], served[3]})));
    zt::write_file(dir.file("20060902_1200002500"), text(served[1]));
    zt::write_file(dir.file("20060902_1200102500"), text(served[4]));
    zt::write_file(dir.file("20060902_1200200625"), text(cat({served[5], served[6]})));
    std::string list;
    for (std::size_t i = 0; i < served.size(); ++i) {
        std::string line = listed(served[i]);
        line.replace(line.find("12:00:00"), 8, "12:00:0" + std::to_string(i));
        list += line;
    }
    zt::write_file(dir.file("list"), list);
    const std::string page = dir.file("complete.html");
    const zt::Result r = zt::run(zt::bin("passcheck"),
                                 {dir.file("20060902_1200000000"), dir.file("20060902_1200002500"),
                                  dir.file("20060902_1200102500"), dir.file("20060902_1200200625"), "--packet-list",
                                  dir.file("list"), "--html", page});
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    const zt::Browser browse{chromium, dir, page};
    const zt::Result dom = browse("--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_NE(element(dom.out, "verdict").find("COMPLETE"), std::string::npos);
    const std::string timeline = element(dom.out, "plot-timeline");
    EXPECT_NE(timeline.find("<rect class=\"gap-kept\""), std::string::npos) << timeline;
    EXPECT_NE(timeline.find("not a problem: served, kept out of the archive by the filing rules"), std::string::npos);
    EXPECT_NE(timeline.find("<path class=\"note-mark\""), std::string::npos) << timeline;
    EXPECT_NE(timeline.find("not a problem: mission-data group mid 0009 (APID 01CA, 2 segments) is missing its last "
                            "segment (nothing more of it was served)"),
              std::string::npos)
        << timeline;
    EXPECT_EQ(timeline.find("<rect class=\"gap\""), std::string::npos);
    EXPECT_EQ(timeline.find("timeline-cut"), std::string::npos);
    EXPECT_EQ(timeline.find("gap-dropped"), std::string::npos);
    // The group plot draws the group the pass ended in as such too.
    const std::string groups = element(dom.out, "plot-groups");
    EXPECT_NE(groups.find("<rect class=\"group pass-end\""), std::string::npos) << groups;
    EXPECT_NE(groups.find("not a problem: the pass ended in the last"), std::string::npos) << groups;
    EXPECT_EQ(groups.find("group incomplete"), std::string::npos) << groups;
}

// Names from outside reach the page as text, never as markup: a folder
// named with every character that means something in HTML (quotes of both
// kinds included, so that no attribute value can be closed by it) is shown
// escaped in the files table and the problems list.
TEST(PasscheckHtml, NamesFromOutsideAreEscapedOnThePage)
{
    zt::TempDir dir;
    const std::string folder = dir.file("it's \"<b>&co");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string file = folder + "/20060902_1200000000";
    zt::write_file(file, text(cat({sts(1), sts(3)})));   // count 2 missing: a problem naming the file
    const std::string page = dir.file("page.html");
    const zt::Result r = zt::run(zt::bin("passcheck"), {file, "--html", page});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string html = zt::read_file(page);
    const std::string shown = "it&#39;s &quot;&lt;b&gt;&amp;co/20060902_1200000000";
    EXPECT_NE(element(html, "files").find(shown), std::string::npos) << element(html, "files");
    EXPECT_NE(element(html, "problems").find(shown), std::string::npos) << element(html, "problems");
    for (const char *raw : {"it's", "\"<b>", "<b>&co"})
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
}

} // namespace
