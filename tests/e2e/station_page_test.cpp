// passcatalog station: the station's page of now, opened in headless
// Chromium. A station folder as the runs leave it: a catalogue of the
// month's passes, the progress files of the programs (one running, one whose
// process is gone, one not updated for long, one ended, malformed ones), the
// after-pass states (a complete pass, one being refilled, one given up, a
// malformed one) and the pages of some passes.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include "browser.h"
#include "catalog.h"
#include "process.h"

namespace {

// Runs the passcatalog program on a made-up station folder and checks the HTML it writes, both as
// raw text and as the DOM headless Chromium builds from it. The helpers at the top build catalogue
// records and JSON state files, and the fixture lays them out in a temporary folder, each entry
// chosen to trigger one rule of the page. The browser test cuts the dumped DOM into parts and rows
// and compares the cells with the planted values. The other tests need no browser: they read the
// written files, exit statuses and error text directly. Expected strings repeat the fixture's
// numbers, so the two must change together.
zakcat::Ticks at(int sep, int hour, int minute)
{
    return *zakcat::to_ticks(2006, 9, static_cast<unsigned>(sep), static_cast<unsigned>(hour),
                             static_cast<unsigned>(minute), 0, 0);
}

// A pass of September 2006 with `held` of `expected` status packets.
zakcat::PassRecord pass(int sep, int hour, int ant, int band, std::uint64_t held, std::uint64_t expected,
                        const char *verdict)
{
    // The subtraction for the missing packets is unsigned, so held must not exceed expected. 98
    // held of 100 expected gives 2 missing.
    zakcat::PassRecord p;
    p.antenna = ant;
    p.band = band;
    p.start = at(sep, hour, 0);
    p.program = "merge";
    p.first_record = at(sep, hour, 1);
    p.last_record = at(sep, hour, 15);
    p.run_end = zakcat::RUN_SERVER_CLOSE;
    p.verdict = verdict;
    p.packets = held;
    p.missing = expected - held;
    // The counts run from 1 to expected whatever is held, so a pass with 98 of 100 still spans
    // counts 1 to 100 and its loss shows only in the packet totals.
    p.apids = {{.apid = 0x5C4, .kind = "S-band", .packets = held, .bytes = held * 134, .expected = expected,
                .first_count = 1, .last_count = static_cast<unsigned>(expected)}};
    return p;
}

// UTC in the same layout as the fixed times in the state files. A status file stamped with it
// counts as just updated, so its age cannot be what makes it stale.
std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// A progress file as a running program writes it.
std::string status(const std::string &program, long pid, const std::string &state, const std::string &updated,
                   const std::string &start, const std::string &band)
{
    // The arguments are pasted in without JSON escaping, so they must hold no quote or backslash.
    // Angle brackets are fine in JSON and are used on purpose to test the page's escaping. The
    // fixed 190 records and last record time reappear in the expected cells.
    return "{\"schema\":1,\"program\":\"" + program + "\",\"pid\":" + std::to_string(pid) + ",\"state\":\"" + state +
           "\",\"started\":\"2006-09-04 13:58:00\",\"updated\":\"" + updated +
           "\",\"antenna\":1,\"band\":\"" + band + "\",\"start\":\"" + start +
           "\",\"end\":\"rest\",\"deliveries\":12,\"records\":190,\"last_record\":\"2006-09-04 14:03:02.5000\","
           "\"run_log\":null}\n";
}

// An after-pass state file.
std::string after(const std::string &pass_name, const std::string &start, int ant, const std::string &band,
                  const std::string &verdict, const std::string &state, int tries, const std::string &summary)
{
    // The limit of tries is fixed at 3, which is why the page is expected to show 0/3, 1/3 and
    // 3/3. A page path is written for each pass, whether or not that page exists in the folder.
    return "{\"schema\":1,\"pass\":\"" + pass_name + "\",\"key\":\"" + pass_name +
           "\",\"request\":\"/etc/zakn/passes/x.conf\",\"antenna\":" + std::to_string(ant) + ",\"band\":\"" + band +
           "\",\"start\":\"" + start + "\",\"end\":\"rest\",\"verdict\":\"" + verdict + "\",\"state\":\"" + state +
           "\",\"tries\":" + std::to_string(tries) +
           ",\"max_tries\":3,\"next_try\":\"2006-09-04 12:35:00\",\"window_end\":\"2006-09-05 12:15:00\","
           "\"summary\":\"" + summary + "\",\"updated\":\"2006-09-04 12:30:00\",\"page\":\"pages/" + pass_name +
           ".html\"}\n";
}

// The station folder of 4 September 2006.
struct Station {
    // Declared first because members are initialised in declaration order and the two paths below
    // are built from it.
    zt::TempDir dir;
    std::string db = dir.file("catalog.db");
    std::string page = dir.file("station.html");

    Station()
    {
        namespace fs = std::filesystem;
        for (const char *d : {"status", "after", "pages"})
            fs::create_directory(dir.file(d));
        auto cat = zakcat::Catalog::open(db);
        // Two days before the day shown: it must appear in the month but not among today's passes.
        cat.record(pass(2, 9, 1, 64, 50, 50, zakcat::COMPLETE));
        cat.record(pass(4, 10, 1, 64, 100, 100, zakcat::COMPLETE));
        // 98 of 100 gives the 98.00% expected in both today's table and the month.
        cat.record(pass(4, 12, 2, 241, 98, 100, zakcat::INCOMPLETE));
        // Holds all 100 expected packets but is unchecked, so its share must show as 99.99% and
        // not as 100.00%.
        cat.record(pass(4, 8, 1, 128, 100, 100, zakcat::UNCHECKED));
        // The one pass page in the folder. The other passes have none, so a link to them would be
        // wrong.
        zt::write_file(dir.file("pages/20060904-1000-a1-S.html"),
                       "<!DOCTYPE html><html><head><title>The page of the pass at ten</title></head>"
                       "<body><h1 id=\"pass-page\">20060904-1000-a1-S</h1></body></html>\n");
        const std::string now = utc_now();
        // The test's own process id stands for a live program, since this process runs for as long
        // as the page is being written.
        zt::write_file(dir.file("status/20060904-1400-a1-S.json"),
                       status("merge", ::getpid(), "running", now, "2006-09-04 14:00:00", "S"));
        // 0x3FFFFFF0 is 1073741808, above the highest process id Linux hands out, so no such
        // process can exist. The update time is fresh, which leaves the dead process as the only
        // reason to be stale.
        zt::write_file(dir.file("status/20060904-1300-a1-X.json"),
                       status("merge", 0x3FFFFFF0, "running", now, "2006-09-04 13:00:00", "X"));
        // The reverse case: the process is alive but the last update is years old, so only the age
        // makes it stale. The program name is markup that must come out as text.
        zt::write_file(dir.file("status/20060904-1100-a1-S.json"),
                       status("<script>alert(1)</script>", ::getpid(), "running", "2006-09-04 11:05:00",
                              "2006-09-04 11:00:00", "S"));
        // Live process and fresh time, so only the ended state can keep it off the running table.
        zt::write_file(dir.file("status/20060904-1000-a1-S.json"),
                       status("merge", ::getpid(), "ended", now, "2006-09-04 10:00:00", "S"));
        // Cut off in the middle of a string, so it does not parse. The list below parses but is
        // not an object, and both must give the same message.
        zt::write_file(dir.file("status/half.json"), "{\"schema\":1,\"program\":\"mer");
        zt::write_file(dir.file("status/list.json"), "[1,2,3]");
        zt::write_file(dir.file("after/20060904-1000-a1-S.json"),
                       after("20060904-1000-a1-S", "2006-09-04 10:00:00", 1, "S", "COMPLETE", "complete", 0,
                             "20060904-1000-a1-S: COMPLETE, 100 packets held"));
        zt::write_file(dir.file("after/20060904-1200-a2-all.json"),
                       after("20060904-1200-a2-all", "2006-09-04 12:00:00", 2, "all", "INCOMPLETE", "refilling", 1,
                             "20060904-1200-a2-all: INCOMPLETE, 2 missing <b>now</b>"));
        zt::write_file(dir.file("after/20060904-0600-a2-S.json"),
                       after("20060904-0600-a2-S", "2006-09-04 06:00:00", 2, "S", "INCOMPLETE", "gave up", 3,
                             "20060904-0600-a2-S: INCOMPLETE, 7 missing"));
        zt::write_file(dir.file("after/broken.json"), "{\"state\": refilling");
    }

    zt::Result write(std::vector<std::string> more = {}) const
    {
        // The day is given explicitly so that today's table and the month do not depend on when
        // the test runs.
        std::vector<std::string> args{"station", db, "--state", dir.path(), "--html", page, "--today", "2006-09-04"};
        args.insert(args.end(), more.begin(), more.end());
        return zt::run(zt::bin("passcatalog"), args);
    }
};

// The element with id `id` up to the end of its table or section.
std::string part(const std::string &dom, const std::string &id)
{
    // An absent id gives an empty part, in which nothing is found. A check that something is
    // missing from a part therefore only means something beside one that finds a row there.
    const auto from = dom.find("id=\"" + id + "\"");
    if (from == std::string::npos)
        return {};
    const auto to = dom.find("</table>", from);
    return dom.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The row of a table part that holds `text`.
std::string row_with(const std::string &table, const std::string &text)
{
    // The first match decides the row: the search goes back to the nearest row start and on to the
    // row's end. The text must lie inside a row, as substr throws if no row starts before it.
    const auto at = table.find(text);
    if (at == std::string::npos)
        return {};
    const auto from = table.rfind("<tr", at);
    return table.substr(from, table.find("</tr>", at) - from);
}

TEST(StationPage, ShowsRunningTodaysAndRefilledPassesAndTheMonth)
{
    const std::string chromium = zt::find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";
    const Station s;
    const zt::Result r = s.write();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = zt::read_file(s.page);
    // Covers two things at once: the page has no script of its own, and the script tag planted as
    // a program name was escaped.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    // Written whole: no temporary left beside it.
    for (const std::string &name : zt::list_dir(s.dir.path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    const zt::Browser browse{chromium, s.dir, s.page, "1200,1600"};
    // The dump is the DOM written out again by the browser. An escaped tag in it proves the
    // browser saw plain text, where real markup would come back as an element.
    const zt::Result dom = browse("--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;

    // Running now: the live one, the two stale ones with their reason, the
    // malformed files; never the ended one.
    const std::string running = part(dom.out, "running");
    EXPECT_NE(row_with(running, "20060904-1400-a1-S").find("<td class=\"verdict\">running</td>"), std::string::npos)
        << running;
    EXPECT_NE(row_with(running, "20060904-1400-a1-S").find("<td>190</td><td>2006-09-04 14:03:02.5000</td>"),
              std::string::npos)
        << running;
    EXPECT_NE(row_with(running, "20060904-1300-a1-X").find("stale (process 1073741808 gone)"), std::string::npos)
        << running;
    const std::string old = row_with(running, "20060904-1100-a1-S");
    EXPECT_NE(old.find("stale (not updated since 2006-09-04 11:05:00)"), std::string::npos) << running;
    EXPECT_NE(old.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << old;
    EXPECT_EQ(running.find("20060904-1000-a1-S"), std::string::npos) << running;
    // The angle brackets make the search match a whole cell, here the file's name without its
    // extension.
    EXPECT_NE(row_with(running, ">half<").find("unreadable state file: not a JSON object"), std::string::npos)
        << running;
    EXPECT_NE(row_with(running, ">list<").find("unreadable state file: not a JSON object"), std::string::npos)
        << running;

    // Today: each pass of the catalogue with its share (never 100% unless
    // complete), verdict and where its after-pass check stands.
    const std::string today = part(dom.out, "today");
    EXPECT_NE(row_with(today, "20060904-1000-a1-S")
                  .find("<td>100</td><td>0</td><td>100.00%</td><td class=\"verdict\">COMPLETE</td>"
                        "<td>complete (0/3)</td>"),
              std::string::npos)
        << today;
    EXPECT_NE(row_with(today, "20060904-1200-a2-all")
                  .find("<td>98.00%</td><td class=\"verdict\">INCOMPLETE</td><td>refilling (1/3)</td>"),
              std::string::npos)
        << today;
    EXPECT_NE(row_with(today, "20060904-0800-a1-X").find("<td>99.99%</td>"), std::string::npos) << today;
    // Checked but not in the catalogue: shown with its after-pass state.
    EXPECT_NE(row_with(today, "20060904-0600-a2-S").find("gave up (3/3)"), std::string::npos) << today;
    EXPECT_EQ(today.find("20060902"), std::string::npos) << today;

    // Not complete: the refilled pass, the one given up, the malformed state.
    const std::string refills = part(dom.out, "refills");
    // One run of cells fixes the column order too: verdict, state, tries, next try, end of the
    // window, summary.
    EXPECT_NE(row_with(refills, "20060904-1200-a2-all")
                  .find("<td>INCOMPLETE</td><td>refilling</td><td>1/3</td><td>2006-09-04 12:35:00</td>"
                        "<td>2006-09-05 12:15:00</td><td>20060904-1200-a2-all: INCOMPLETE, 2 missing "
                        "&lt;b&gt;now&lt;/b&gt;</td>"),
              std::string::npos)
        << refills;
    EXPECT_NE(row_with(refills, "20060904-0600-a2-S").find("<td>gave up</td><td>3/3</td>"), std::string::npos)
        << refills;
    EXPECT_EQ(refills.find("20060904-1000-a1-S"), std::string::npos) << refills;
    EXPECT_NE(row_with(refills, ">broken<").find("unreadable state file: not a JSON object"), std::string::npos)
        << refills;

    // The month: each square its share, leading to its day's passes.
    EXPECT_NE(dom.out.find("<a class=\"ant miss\" href=\"#d2006-09-04\" title=\"antenna 2: 98 of 100 expected "
                           "packets held (98.00%), 1 pass(es), 1 incomplete\"><b>2</b> 98.00%</a>"),
              std::string::npos);
    EXPECT_NE(dom.out.find("<a class=\"ant ok\" href=\"#d2006-09-02\" title=\"antenna 1: 50 of 50 expected packets "
                           "held (100.00%), 1 pass(es), 0 incomplete\"><b>1</b> 100.00%</a>"),
              std::string::npos);
    // The two passes of antenna 1 that day add up to 100 + 100 of 200, yet the unchecked one
    // decides the square's class.
    EXPECT_NE(dom.out.find("<a class=\"ant unchecked\" href=\"#d2006-09-04\" title=\"antenna 1: 200 of 200"),
              std::string::npos)
        << "antenna 1 holds everything but a run's end is not checked: amber, never 100%";
    // These sections are the targets of the month's day links checked above.
    for (const char *day : {"d2006-09-02", "d2006-09-04"})
        EXPECT_NE(dom.out.find(std::string("<section id=\"") + day + "\">"), std::string::npos) << day;

    // Only passes with a page lead to one, by a relative link.
    std::set<std::string> pages;
    // The six characters skipped are href=" so each entry is the bare path up to the closing
    // quote. The set folds repeated links to the same page into one.
    for (auto a = dom.out.find("href=\"pages/"); a != std::string::npos; a = dom.out.find("href=\"pages/", a + 1))
        pages.insert(dom.out.substr(a + 6, dom.out.find('"', a + 6) - a - 6));
    EXPECT_EQ(pages, std::set<std::string>{"pages/20060904-1000-a1-S.html"});
    EXPECT_NE(row_with(today, "20060904-1000-a1-S").find("href=\"pages/20060904-1000-a1-S.html\""), std::string::npos);
    // The link leads to the pass's page.
    const zt::Browser follow{chromium, s.dir, s.dir.file(*pages.begin()), "800,600"};
    const zt::Result target = follow("--dump-dom");
    ASSERT_EQ(target.status, 0) << target.err;
    EXPECT_NE(target.out.find("<h1 id=\"pass-page\">20060904-1000-a1-S</h1>"), std::string::npos) << target.out;

    // Taken with the first browser object, which shows the station page, not with the one that
    // followed the link.
    zt::check_screenshot(browse, s.dir.file("station.png"));
}

// The catalogue page leads to the pages beside it too.
TEST(StationPage, TheCataloguePageLeadsToThePassPagesBesideIt)
{
    const Station s;
    const std::string page = s.dir.file("catalog.html");
    const zt::Result r = zt::run(zt::bin("passcatalog"), {s.db, "--html", page});
    // This call without the station command ends with 1 on a catalogue holding an incomplete and
    // an unchecked pass, while the station command ends with 0 on the same one.
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string html = zt::read_file(page);
    EXPECT_NE(html.find("<td><a class=\"page\" href=\"pages/20060904-1000-a1-S.html\">2006-09-04 10:00:00.0000</a>"
                        "</td>"),
              std::string::npos)
        << html;
    // A pass without a page keeps its start time as plain text in the cell.
    EXPECT_NE(html.find("<td>2006-09-04 12:00:00.0000</td>"), std::string::npos) << html;
}

// What it cannot read or write: status 2, said on standard error, the page
// left as it was. An empty station (no status or after folder) is a page.
TEST(StationPage, CannotReadOrWrite)
{
    const Station s;
    // A known text in place of the page, so that any write to it shows.
    zt::write_file(s.page, "the last page\n");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // A fragment looked for in standard error, not the whole message. For the missing folder
        // it stops before the temporary file's changing suffix.
        std::string err;
    };
    const std::vector<Case> cases{
        {"no catalogue", {"station", s.dir.file("none.db"), "--state", s.dir.path(), "--html", s.page},
         "catalogue " + s.dir.file("none.db") + ": no such file"},
        {"page folder missing", {"station", s.db, "--state", s.dir.path(), "--html", s.dir.file("no/station.html")},
         s.dir.file("no/.station.html.tmp.")},
        {"bad day", {"station", s.db, "--state", s.dir.path(), "--html", s.page, "--today", "2006-13-01"},
         "--today: not a day"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const zt::Result r = zt::run(zt::bin("passcatalog"), c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Read after each case, so an overwritten page is reported under the case that did it.
        EXPECT_EQ(zt::read_file(s.page), "the last page\n");
    }
    // No page path is given here, so the page must land as station.html in the state folder. The
    // catalogue still comes from the other station.
    zt::TempDir empty;
    const zt::Result r = zt::run(zt::bin("passcatalog"),
                                 {"station", s.db, "--state", empty.path(), "--today", "2006-09-04"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string html = zt::read_file(empty.file("station.html"));
    EXPECT_NE(html.find("<p class=\"none\">Nothing is running.</p>"), std::string::npos) << html;
    // The exact listing also shows that no status, after or pages folder was created and no
    // temporary file stayed behind.
    EXPECT_EQ(zt::list_dir(empty.path()), std::vector<std::string>{"station.html"});
}

} // namespace
