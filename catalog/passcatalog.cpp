// passcatalog - reads the station's catalogue of passes: the passes of a
// time range with their verdicts, coverage per day x antenna x APID (the
// share of the expected packets held), the incomplete passes with what they
// miss; as text, --json, or --html: a self-contained page with a calendar
// of coverage per day and antenna.
//
// Exit status: 0 every pass of the range is complete, 1 some pass is
// incomplete, 2 the catalogue cannot be read or the command line is wrong.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "catalog.h"
#include "cli_options.h"
#include "process_start.h"

namespace {

constexpr int EXIT_ALL_COMPLETE = 0;
constexpr int EXIT_INCOMPLETE = 1;
constexpr int EXIT_TROUBLE = 2;

constexpr const char *HELP =
    "Usage: passcatalog [OPTIONS] DB\n"
    "\n"
    "Reads the station's catalogue of checked passes (passcheck --catalog DB): DB is a\n"
    "SQLite file or a postgresql:// URL (its password is never shown; PGPASSWORD or\n"
    "~/.pgpass keep it off the command line).\n"
    "\n"
    "Options:\n"
    "  --from DAY       the first day of the range (YYYY-MM-DD; default: the first pass)\n"
    "  --to DAY         the last day of the range, included (default: the last pass)\n"
    "  --passes         the passes of the range with their verdicts\n"
    "  --coverage       coverage per day x antenna x APID: the share of the expected\n"
    "                   packets held (expected = held + lost)\n"
    "  --days           one coverage line per day and antenna\n"
    "  --incomplete     the incomplete passes with what they miss (APID, counts, count,\n"
    "                   record times around the loss)\n"
    "                   (none of the four: all of them)\n"
    "  --json           write JSON on standard output instead of text\n"
    "  --html FILE      also write a self-contained page: a calendar of coverage per day\n"
    "                   and antenna, red where something is missing, each day leading to\n"
    "                   its passes\n"
    "  --version        the version line\n"
    "  --help           this text\n"
    "\n"
    "Exit status: 0 every pass of the range is complete, 1 some pass is incomplete,\n"
    "2 the catalogue cannot be read or the command line is wrong.\n";

int usage(const std::string &why)
{
    std::fprintf(stderr, "passcatalog: %s\n(passcatalog --help tells the options)\n", why.c_str());
    return EXIT_TROUBLE;
}

std::string hex4(unsigned apid)
{
    std::array<char, 8> b{};
    std::snprintf(b.data(), b.size(), "%04X", apid);
    return b.data();
}

std::string opt_time(const std::optional<zakcat::Ticks> &t)
{
    return t ? zakcat::format_time(*t) : std::string("-");
}

std::string percent(std::uint64_t held, std::uint64_t expected)
{
    std::array<char, 48> b{};
    // Two decimals, rounded down, so that a share short of whole never reads 100.00%.
    const std::uint64_t bp = expected == 0 ? 10000 : held * 10000 / expected;
    std::snprintf(b.data(), b.size(), "%" PRIu64 ".%02" PRIu64 "%%", bp / 100, bp % 100);
    return b.data();
}

std::string html_text(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Per day and antenna: coverage summed over the APIDs, and the passes.
struct DayCell {
    std::uint64_t held = 0, expected = 0, passes = 0, incomplete = 0;
    bool missing() const { return held < expected || incomplete > 0; }
};
using DayKey = std::pair<std::int64_t, int>;

struct View {
    zakcat::DayRange range;
    std::vector<zakcat::PassSummary> passes;
    std::vector<zakcat::CoverageCell> coverage;
    std::vector<zakcat::IncompletePass> incomplete;
    std::map<DayKey, DayCell> days;
    std::set<int> antennas;
};

std::string loss_text(const zakcat::Loss &l)
{
    std::string t = "APID " + hex4(l.apid) + " count" + (l.count == 1 ? " " + std::to_string(l.first_seq)
                                                                         : "s " + std::to_string(l.first_seq) + "-" +
                                                                               std::to_string(l.last_seq)) +
                    " (" + std::to_string(l.count) + " packet" + (l.count == 1 ? "" : "s") + ")";
    if (l.before || l.after)
        t += ", records " + opt_time(l.before) + " .. " + opt_time(l.after);
    else
        t += ", record times not known";
    return t;
}

std::string cut_text(const zakcat::PassSummary &p)
{
    return "everything after " + opt_time(p.last_record) + " (the run was cut)";
}

void print_text(const View &v, bool passes, bool coverage, bool days, bool incomplete)
{
    if (passes) {
        std::printf("Passes: %zu\n", v.passes.size());
        if (!v.passes.empty())
            std::printf("%-10s %4s %4s  %-24s  %-24s  %-24s  %-12s %8s %8s  %s\n", "DAY", "ANT", "BAND", "START",
                        "FIRST RECORD", "LAST RECORD", "RUN END", "PACKETS", "MISSING", "VERDICT");
        for (const auto &p : v.passes)
            std::printf("%-10s %4d %4d  %-24s  %-24s  %-24s  %-12s %8" PRIu64 " %8" PRIu64 "  %s\n",
                        zakcat::format_day(p.day).c_str(), p.antenna, p.band, zakcat::format_time(p.start).c_str(),
                        opt_time(p.first_record).c_str(), opt_time(p.last_record).c_str(), p.run_end.c_str(),
                        p.packets, p.missing, p.verdict.c_str());
        std::printf("\n");
    }
    if (coverage) {
        std::printf("Coverage per day, antenna and APID (share of the expected packets held):\n");
        std::printf("%-10s %4s  %4s %10s %10s %8s\n", "DAY", "ANT", "APID", "HELD", "EXPECTED", "SHARE");
        for (const auto &c : v.coverage)
            std::printf("%-10s %4d  %4s %10" PRIu64 " %10" PRIu64 " %8s\n", zakcat::format_day(c.day).c_str(),
                        c.antenna, hex4(c.apid).c_str(), c.held, c.expected, percent(c.held, c.expected).c_str());
        std::printf("\n");
    }
    if (days) {
        for (const auto &[key, d] : v.days)
            std::printf("Coverage %s antenna %d: %" PRIu64 " of %" PRIu64 " expected packets held (%s), %" PRIu64
                        " pass(es), %" PRIu64 " incomplete\n",
                        zakcat::format_day(key.first).c_str(), key.second, d.held, d.expected,
                        percent(d.held, d.expected).c_str(), d.passes, d.incomplete);
        if (v.days.empty())
            std::printf("Coverage: no passes in the range\n");
    }
    if (incomplete) {
        if (days || passes || coverage)
            std::printf("\n");
        std::printf("Incomplete passes: %zu\n", v.incomplete.size());
        for (const auto &ip : v.incomplete) {
            const auto &p = ip.pass;
            std::printf("%s antenna %d band %d start %s: %s, run end %s (%s), %" PRIu64 " missing, %" PRIu64
                        " problem(s)\n",
                        zakcat::format_day(p.day).c_str(), p.antenna, p.band, zakcat::format_time(p.start).c_str(),
                        p.verdict.c_str(), p.run_end.c_str(), p.run_end_detail.c_str(), p.missing, p.problems);
            for (const auto &l : ip.losses)
                std::printf("  %s\n", loss_text(l).c_str());
            if (p.run_end == zakcat::RUN_CUT)
                std::printf("  %s\n", cut_text(p).c_str());
        }
    }
}

nlohmann::json time_json(const std::optional<zakcat::Ticks> &t)
{
    return t ? nlohmann::json(zakcat::format_time(*t)) : nlohmann::json(nullptr);
}

nlohmann::json pass_json(const zakcat::PassSummary &p)
{
    return {{"day", zakcat::format_day(p.day)},
            {"antenna", p.antenna},
            {"band", p.band},
            {"start", zakcat::format_time(p.start)},
            {"program", p.program},
            {"first_record", time_json(p.first_record)},
            {"last_record", time_json(p.last_record)},
            {"run_end", p.run_end},
            {"run_end_detail", p.run_end_detail},
            {"verdict", p.verdict},
            {"packets", p.packets},
            {"missing", p.missing},
            {"problems", p.problems}};
}

void print_json(const View &v, const std::string &where, int version, bool passes, bool coverage, bool days,
                bool incomplete)
{
    nlohmann::json j;
    j["schema_version"] = version;
    j["catalog"] = where;
    if (passes) {
        j["passes"] = nlohmann::json::array();
        for (const auto &p : v.passes)
            j["passes"].push_back(pass_json(p));
    }
    if (coverage) {
        j["coverage"] = nlohmann::json::array();
        for (const auto &c : v.coverage)
            j["coverage"].push_back({{"day", zakcat::format_day(c.day)},
                                     {"antenna", c.antenna},
                                     {"apid", hex4(c.apid)},
                                     {"held", c.held},
                                     {"expected", c.expected},
                                     {"share", c.share()}});
    }
    if (days) {
        j["days"] = nlohmann::json::array();
        for (const auto &[key, d] : v.days)
            j["days"].push_back({{"day", zakcat::format_day(key.first)},
                                 {"antenna", key.second},
                                 {"held", d.held},
                                 {"expected", d.expected},
                                 {"passes", d.passes},
                                 {"incomplete", d.incomplete}});
    }
    if (incomplete) {
        j["incomplete"] = nlohmann::json::array();
        for (const auto &ip : v.incomplete) {
            nlohmann::json p = pass_json(ip.pass);
            p["losses"] = nlohmann::json::array();
            for (const auto &l : ip.losses)
                p["losses"].push_back({{"apid", hex4(l.apid)},
                                       {"first_count", l.first_seq},
                                       {"last_count", l.last_seq},
                                       {"packets", l.count},
                                       {"first_time", time_json(l.before)},
                                       {"last_time", time_json(l.after)}});
            if (ip.pass.run_end == zakcat::RUN_CUT)
                p["cut_after"] = time_json(ip.pass.last_record);
            j["incomplete"].push_back(p);
        }
    }
    std::puts(j.dump(1).c_str());
}

constexpr const char *STYLE = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}h3{font-size:1em;margin:1.2em 0 .3em}
table.month{border-collapse:collapse;margin:0 1.5em 1.5em 0;display:inline-table;vertical-align:top}
table.month caption{font-weight:bold;text-align:left;padding:.2em 0}
table.month th{font-size:.75em;color:#666;font-weight:normal}
table.month td{border:1px solid #ddd;width:4.2em;height:3.4em;vertical-align:top;padding:2px}
td.day a.date{font-size:.8em;color:#222;text-decoration:none}
span.ants{display:flex;flex-wrap:wrap;gap:1px;margin-top:2px}
a.ant{display:inline-block;min-width:1.1em;height:1.1em;font-size:.65em;text-align:center;line-height:1.1em;
color:#fff;text-decoration:none;border-radius:2px}
a.ant.ok{background:#2e8b3a}a.ant.miss{background:#d22}span.ant.none{display:inline-block;min-width:1.1em;
height:1.1em;font-size:.65em;text-align:center;line-height:1.1em;background:#eee;color:#999;border-radius:2px}
table.passes{border-collapse:collapse;font-size:.85em;white-space:nowrap}table.passes td,table.passes th{border-bottom:1px solid #eee;
padding:2px 8px;text-align:left}tr.miss td.verdict{color:#d22;font-weight:bold}tr.ok td.verdict{color:#2e8b3a}
ul.losses{margin:.2em 0 .4em 1.5em;font-size:.85em;color:#a11}
.legend span{display:inline-block;width:1em;height:1em;vertical-align:middle;margin:0 .3em 0 1em;border-radius:2px}
)";

void write_html(std::FILE *out, const View &v, const std::string &where)
{
    std::map<std::int64_t, std::vector<const zakcat::PassSummary *>> by_day;
    for (const auto &p : v.passes)
        by_day[p.day].push_back(&p);
    std::map<std::int64_t, const zakcat::IncompletePass *> lossy; // by pass id
    for (const auto &ip : v.incomplete)
        lossy[ip.pass.id] = &ip;
    std::uint64_t held = 0, expected = 0, incomplete = 0;
    for (const auto &[k, d] : v.days) {
        held += d.held;
        expected += d.expected;
        incomplete += d.incomplete;
    }

    std::fputs("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>passcatalog</title>\n<style>",
               out);
    std::fputs(STYLE, out);
    std::fputs("</style></head><body>\n", out);
    std::fprintf(out, "<h1>Catalogue of passes</h1>\n<p id=\"summary\">%s: %zu pass(es), %" PRIu64
                      " incomplete; %" PRIu64 " of %" PRIu64 " expected packets held (%s)</p>\n",
                 html_text(where).c_str(), v.passes.size(), incomplete, held, expected,
                 percent(held, expected).c_str());
    std::fputs("<p class=\"legend\">Each day shows one square per antenna:<span style=\"background:#2e8b3a\"></span>"
               "everything held<span style=\"background:#d22\"></span>something missing"
               "<span style=\"background:#eee\"></span>no pass</p>\n",
               out);

    std::fputs("<h2>Coverage per day and antenna</h2>\n<div id=\"calendar\">\n", out);
    if (!v.days.empty()) {
        namespace ch = std::chrono;
        const std::int64_t first_day = v.days.begin()->first.first, last_day = v.days.rbegin()->first.first;
        const ch::year_month_day from{ch::sys_days{ch::days{first_day}}};
        const ch::year_month_day to{ch::sys_days{ch::days{last_day}}};
        ch::year_month ym{from.year(), from.month()};
        const ch::year_month last_ym{to.year(), to.month()};
        static constexpr std::array<const char *, 7> WEEK{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        for (; ym <= last_ym; ym += ch::months{1}) {
            const ch::sys_days start{ym / 1};
            const unsigned lead = (ch::weekday{start}.c_encoding() + 6) % 7; // Monday first
            const unsigned ndays = static_cast<unsigned>((ym / ch::last).day());
            std::fprintf(out, "<table class=\"month\"><caption>%04d-%02u</caption><tr>", static_cast<int>(ym.year()),
                         static_cast<unsigned>(ym.month()));
            for (const char *w : WEEK)
                std::fprintf(out, "<th>%s</th>", w);
            std::fputs("</tr>\n<tr>", out);
            for (unsigned i = 0; i < lead; ++i)
                std::fputs("<td></td>", out);
            unsigned col = lead;
            for (unsigned d = 1; d <= ndays; ++d, ++col) {
                if (col == 7) {
                    std::fputs("</tr>\n<tr>", out);
                    col = 0;
                }
                const std::int64_t day = (start + ch::days{d - 1}).time_since_epoch().count();
                const std::string name = zakcat::format_day(day);
                const bool any = by_day.count(day) != 0;
                std::fprintf(out, "<td class=\"day\" id=\"cal-%s\">", name.c_str());
                if (any)
                    std::fprintf(out, "<a class=\"date\" href=\"#d%s\">%u</a>", name.c_str(), d);
                else
                    std::fprintf(out, "<a class=\"date\">%u</a>", d);
                std::fputs("<span class=\"ants\">", out);
                for (const int ant : v.antennas) {
                    const auto it = v.days.find({day, ant});
                    if (it == v.days.end()) {
                        if (any)
                            std::fprintf(out, "<span class=\"ant none\" title=\"antenna %d: no pass\">%d</span>", ant,
                                         ant);
                        continue;
                    }
                    const DayCell &c = it->second;
                    std::fprintf(out,
                                 "<a class=\"ant %s\" href=\"#d%s\" title=\"antenna %d: %" PRIu64 " of %" PRIu64
                                 " expected packets held (%s), %" PRIu64 " pass(es), %" PRIu64
                                 " incomplete\">%d</a>",
                                 c.missing() ? "miss" : "ok", name.c_str(), ant, c.held, c.expected,
                                 percent(c.held, c.expected).c_str(), c.passes, c.incomplete, ant);
                }
                std::fputs("</span></td>", out);
            }
            std::fputs("</tr></table>\n", out);
        }
    } else {
        std::fputs("<p>No passes in the range.</p>\n", out);
    }
    std::fputs("</div>\n<h2>Passes by day</h2>\n<div id=\"days\">\n", out);
    for (const auto &[day, list] : by_day) {
        const std::string name = zakcat::format_day(day);
        std::fprintf(out, "<section id=\"d%s\"><h3>%s</h3>\n<table class=\"passes\"><tr><th>antenna</th><th>band</th>"
                          "<th>start</th><th>first record</th><th>last record</th><th>run end</th><th>packets</th>"
                          "<th>missing</th><th>verdict</th></tr>\n",
                     name.c_str(), name.c_str());
        for (const zakcat::PassSummary *p : list) {
            const bool ok = p->verdict == zakcat::COMPLETE;
            std::fprintf(out,
                         "<tr class=\"pass %s\"><td>%d</td><td>%d</td><td>%s</td><td>%s</td><td>%s</td>"
                         "<td title=\"%s\">%s</td><td>%" PRIu64 "</td><td>%" PRIu64
                         "</td><td class=\"verdict\">%s</td></tr>\n",
                         ok ? "ok" : "miss", p->antenna, p->band, zakcat::format_time(p->start).c_str(),
                         opt_time(p->first_record).c_str(), opt_time(p->last_record).c_str(),
                         html_text(p->run_end_detail).c_str(), html_text(p->run_end).c_str(), p->packets,
                         p->missing, html_text(p->verdict).c_str());
            const auto it = lossy.find(p->id);
            if (it != lossy.end() && (!it->second->losses.empty() || p->run_end == zakcat::RUN_CUT)) {
                std::fputs("<tr><td colspan=\"9\"><ul class=\"losses\">", out);
                for (const auto &l : it->second->losses)
                    std::fprintf(out, "<li>%s</li>", html_text(loss_text(l)).c_str());
                if (p->run_end == zakcat::RUN_CUT)
                    std::fprintf(out, "<li class=\"cut\">%s</li>", html_text(cut_text(*p)).c_str());
                std::fputs("</ul></td></tr>\n", out);
            }
        }
        std::fputs("</table></section>\n", out);
    }
    std::fputs("</div>\n</body></html>\n", out);
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    std::string db, from, to, html;
    bool passes = false, coverage = false, days = false, incomplete = false, json = false;
    CLI::App app{"passcatalog", "passcatalog"};
    tools::set_up(app, "passcatalog");
    app.add_option("db", db)->required();
    app.add_option("--from", from);
    app.add_option("--to", to);
    app.add_flag("--passes", passes);
    app.add_flag("--coverage", coverage);
    app.add_flag("--days", days);
    app.add_flag("--incomplete", incomplete);
    app.add_flag("--json", json);
    app.add_option("--html", html);
    // --version alone needs no catalogue.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("passcatalog %s\n", ZAK_VERSION);
        return EXIT_ALL_COMPLETE;
    }
    if (const int rc = tools::parse(app, argc, argv, HELP, usage); rc >= 0)
        return rc;
    if (!passes && !coverage && !days && !incomplete)
        passes = coverage = days = incomplete = true;

    View v;
    if (!from.empty()) {
        const auto d = zakcat::parse_day(from);
        if (!d)
            return usage("--from: not a day (YYYY-MM-DD): " + from);
        v.range.first = *d;
    }
    if (!to.empty()) {
        const auto d = zakcat::parse_day(to);
        if (!d)
            return usage("--to: not a day (YYYY-MM-DD): " + to);
        v.range.last = *d;
    }

    const bool url = db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
    struct stat st {};
    if (!url && ::stat(db.c_str(), &st) != 0) {
        std::fprintf(stderr, "passcatalog: catalogue %s: no such file\n", db.c_str());
        return EXIT_TROUBLE;
    }
    int schema = 0;
    try {
        auto cat = zakcat::Catalog::open(db);
        schema = cat.schema_version();
        v.passes = cat.passes(v.range);
        v.coverage = cat.coverage(v.range);
        v.incomplete = cat.incomplete(v.range);
        for (const auto &c : v.coverage) {
            DayCell &d = v.days[{c.day, c.antenna}];
            d.held += c.held;
            d.expected += c.expected;
        }
        for (const auto &c : cat.day_counts(v.range)) {
            DayCell &d = v.days[{c.day, c.antenna}];
            d.passes = c.passes;
            d.incomplete = c.incomplete;
        }
        for (const auto &[k, d] : v.days)
            v.antennas.insert(k.second);
    } catch (const zakcat::Error &e) {
        std::fprintf(stderr, "passcatalog: %s\n", e.what());
        return EXIT_TROUBLE;
    }
    const std::string where = zakcat::redact(db);

    if (json)
        print_json(v, where, schema, passes, coverage, days, incomplete);
    else
        print_text(v, passes, coverage, days, incomplete);
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!html.empty()) {
        std::FILE *out = std::fopen(html.c_str(), "we");
        if (out == nullptr) {
            std::perror(html.c_str());
            return EXIT_TROUBLE;
        }
        write_html(out, v, where);
        if (std::fclose(out) != 0) {
            std::perror(html.c_str());
            failed = true;
        }
    }
    if (failed)
        return EXIT_TROUBLE;
    return v.incomplete.empty() ? EXIT_ALL_COMPLETE : EXIT_INCOMPLETE;
}
