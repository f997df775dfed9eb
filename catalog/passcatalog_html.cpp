// passcatalog_html.cpp - passcatalog --html: one self-contained page (no
// script, nothing fetched): the range's headline, a calendar per month with
// one square per antenna on each day (its share of the expected packets held
// and its colour: green whole, red something missing or a pass incomplete,
// amber everything held but a run's end not checked), each day leading to
// its section: a coverage line per antenna, its passes and their losses.
#include <array>
#include <chrono>
#include <cinttypes>

#include "html.h"
#include "passcatalog.h"

namespace passcatalog {

namespace {

using zakcat::element;
using zakcat::html_text;

constexpr const char *STYLE = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}h3{font-size:1em;margin:1.2em 0 .3em}
table.month{border-collapse:collapse;margin:0 1.5em 1.5em 0;display:inline-table;vertical-align:top}
table.month caption{font-weight:bold;text-align:left;padding:.2em 0}
table.month th{font-size:.75em;color:#666;font-weight:normal}
table.month td{border:1px solid #ddd;width:5.6em;height:3.4em;vertical-align:top;padding:2px}
td.day a.date{font-size:.8em;color:#222;text-decoration:none}
span.ants{display:flex;flex-direction:column;gap:1px;margin-top:2px}
a.ant,span.ant{display:block;font-size:.65em;line-height:1.3em;padding:0 3px;color:#fff;text-decoration:none;
border-radius:2px;white-space:nowrap}
a.ant b{display:inline-block;min-width:1.2em}
a.ant.ok{background:#2e8b3a}a.ant.miss{background:#d22}a.ant.unchecked{background:#c98a00}
span.ant.none{background:#eee;color:#999}
p.dayline{margin:.2em 0;font-size:.9em}p.dayline.miss{color:#a11}p.dayline.unchecked{color:#8a5f00}
table.passes{border-collapse:collapse;font-size:.85em;white-space:nowrap}table.passes td,table.passes th{border-bottom:1px solid #eee;
padding:2px 8px;text-align:left}tr.miss td.verdict{color:#d22;font-weight:bold}tr.ok td.verdict{color:#2e8b3a}
tr.unchecked td.verdict{color:#c98a00;font-weight:bold}
ul.losses{margin:.2em 0 .4em 1.5em;font-size:.85em;color:#a11}
.legend span{display:inline-block;width:1em;height:1em;vertical-align:middle;margin:0 .3em 0 1em;border-radius:2px}
)";

// The colour class of a tally: ok, unchecked or miss.
const char *colour(const Tally &t)
{
    return t.whole() ? "ok" : t.only_unchecked() ? "unchecked" : "miss";
}

const char *colour(const zakcat::PassSummary &p)
{
    return pass_whole(p) ? "ok" : p.verdict == zakcat::UNCHECKED && !ended_early(p) ? "unchecked" : "miss";
}

void head(std::FILE *out, const View &v, const std::string &where)
{
    std::fputs("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>passcatalog</title>\n<style>",
               out);
    std::fputs(STYLE, out);
    std::fputs("</style></head><body>\n<h1>Catalogue of passes</h1>\n", out);
    std::fprintf(out, "<p id=\"summary\" class=\"%s\">%s: %s</p>\n", colour(v.total), html_text(where).c_str(),
                 html_text(tally_text(v.total)).c_str());
    std::fputs("<p class=\"legend\">Each day shows one square per antenna with its share of the expected packets "
               "held:<span style=\"background:#2e8b3a\"></span>everything held, every pass complete"
               "<span style=\"background:#d22\"></span>something missing or a pass incomplete"
               "<span style=\"background:#c98a00\"></span>everything held, a run&#39;s end not checked"
               "<span style=\"background:#eee\"></span>no pass</p>\n",
               out);
}

// One antenna's square on a day that has passes.
std::string square(const View &v, std::int64_t day, const std::string &name, int ant)
{
    const auto it = v.days.find({day, ant});
    const std::string a = std::to_string(ant);
    if (it == v.days.end())
        return "<span class=\"ant none\" title=\"antenna " + a + ": no pass\">" + a + "</span>";
    const Tally &t = it->second;
    return element("a",
                   std::string("class=\"ant ") + colour(t) + "\" href=\"#d" + name + "\" title=\"antenna " + a + ": " +
                       html_text(tally_text(t)) + "\"",
                   element("b", "", a) + " " + share_text(t.held, t.expected, t.whole()));
}

void day_cell(std::FILE *out, const View &v, std::int64_t day, unsigned mday)
{
    const std::string name = zakcat::format_day(day);
    const bool any = v.by_day.count(day) != 0;
    std::fprintf(out, "<td class=\"day\" id=\"cal-%s\">", name.c_str());
    if (any)
        std::fprintf(out, "<a class=\"date\" href=\"#d%s\">%u</a>", name.c_str(), mday);
    else
        std::fprintf(out, "<a class=\"date\">%u</a>", mday);
    std::fputs("<span class=\"ants\">", out);
    if (any)
        for (const int ant : v.antennas)
            std::fputs(square(v, day, name, ant).c_str(), out);
    std::fputs("</span></td>", out);
}

void month(std::FILE *out, const View &v, std::chrono::year_month ym)
{
    namespace ch = std::chrono;
    static constexpr std::array<const char *, 7> WEEK{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const ch::sys_days start{ym / 1};
    const unsigned lead = (ch::weekday{start}.c_encoding() + 6) % 7;   // Monday first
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
        day_cell(out, v, (start + ch::days{d - 1}).time_since_epoch().count(), d);
    }
    std::fputs("</tr></table>\n", out);
}

void calendar(std::FILE *out, const View &v)
{
    namespace ch = std::chrono;
    std::fputs("<h2>Coverage per day and antenna</h2>\n", out);
    const station::ScopedElement div(out, "div", "id=\"calendar\"", "\n");
    std::fputc('\n', out);
    if (v.days.empty()) {
        std::fputs("<p>No passes in the range.</p>\n", out);
        return;
    }
    const ch::year_month_day from{ch::sys_days{ch::days{v.days.begin()->first.first}}};
    const ch::year_month_day to{ch::sys_days{ch::days{v.days.rbegin()->first.first}}};
    const ch::year_month last{to.year(), to.month()};
    for (ch::year_month ym{from.year(), from.month()}; ym <= last; ym += ch::months{1})
        month(out, v, ym);
}

void pass_row(std::FILE *out, const zakcat::PassSummary &p, const zakcat::IncompletePass *lossy)
{
    const std::string cells =
        element("td", "", std::to_string(p.antenna)) + element("td", "", zakcat::band_name(p.band)) +
        element("td", "", zakcat::format_time(p.start)) + element("td", "", opt_time(p.first_record)) +
        element("td", "", opt_time(p.last_record)) +
        element("td", "title=\"" + html_text(p.run_end_detail) + "\"", html_text(p.run_end)) +
        element("td", "", std::to_string(p.packets)) + element("td", "", html_text(missing_text(p))) +
        element("td", "", share_text(p.packets, p.packets + p.missing, pass_whole(p))) +
        element("td", "class=\"verdict\"", html_text(verdict_text(p.verdict)));
    std::fprintf(out, "%s\n", element("tr", std::string("class=\"pass ") + colour(p) + "\"", cells).c_str());
    std::string items;
    if (lossy != nullptr)
        for (const auto &l : lossy->losses)
            items += element("li", "", html_text(loss_text(l)));
    if (ended_early(p))
        items += element("li", "class=\"cut\"", html_text(cut_text(p) + " (run end: " + p.run_end + ")"));
    if (!items.empty())
        std::fprintf(out, "<tr><td colspan=\"10\"><ul class=\"losses\">%s</ul></td></tr>\n", items.c_str());
}

void day_section(std::FILE *out, const View &v, std::int64_t day, const std::vector<const zakcat::PassSummary *> &list,
                 const std::map<std::int64_t, const zakcat::IncompletePass *> &lossy)
{
    const std::string name = zakcat::format_day(day);
    const station::ScopedElement section(out, "section", "id=\"d" + name + "\"", "\n");
    std::fprintf(out, "<h3>%s</h3>\n", name.c_str());
    for (const int ant : v.antennas)
        if (const auto it = v.days.find({day, ant}); it != v.days.end())
            std::fprintf(out, "<p class=\"dayline %s\" id=\"d%s-a%d\">Antenna %d: %s</p>\n", colour(it->second),
                         name.c_str(), ant, ant, html_text(tally_text(it->second)).c_str());
    const station::ScopedElement table(out, "table", "class=\"passes\"");
    std::fputs("<tr><th>antenna</th><th>band</th><th>start</th><th>first record</th><th>last record</th>"
               "<th>run end</th><th>packets</th><th>missing</th><th>held</th><th>verdict</th></tr>\n",
               out);
    for (const zakcat::PassSummary *p : list) {
        const auto it = lossy.find(p->id);
        pass_row(out, *p, it == lossy.end() ? nullptr : it->second);
    }
}

} // namespace

void write_html(std::FILE *out, const View &v, const std::string &where)
{
    std::map<std::int64_t, const zakcat::IncompletePass *> lossy;   // by pass id
    for (const auto &ip : v.incomplete)
        lossy[ip.pass.id] = &ip;
    head(out, v, where);
    calendar(out, v);
    std::fputs("<h2>Passes by day</h2>\n<div id=\"days\">\n", out);
    for (const auto &[day, list] : v.by_day)
        day_section(out, v, day, list, lossy);
    std::fputs("</div>\n</body></html>\n", out);
}

} // namespace passcatalog
