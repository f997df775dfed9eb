// passcatalog_station.cpp - passcatalog station: the station's page of now.
// One self-contained page (no script, nothing fetched): the passes running
// now (the programs' progress files, STATE/status/*.json), today's passes
// with their verdicts and shares (the catalogue, and the after-pass state of
// each pass checked, STATE/after/*.json), the passes not complete and where
// their refill stands, and the month's calendar, each square leading to its
// day's passes and each pass to its own page pages/KEY.html when that page
// is there. Everything read from a file is escaped; a file that cannot be
// read as a state is shown as such.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog.h"
#include "cli_options.h"
#include "html.h"
#include "passcatalog.h"

namespace passcatalog {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zakcat::element;
using zakcat::html_text;

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_TROUBLE = 2;

// A running program writes its progress file about once a second, also while
// the line is silent: one not updated for five minutes is no longer watched
// by anything, whatever its state says.
constexpr std::int64_t STALE_AFTER_SECONDS = 300;

// A state file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t MAX_STATE_BYTES = 64 * 1024;

constexpr const char *HELP =
    "Usage: passcatalog station [OPTIONS] DB\n"
    "\n"
    "Writes the station's page of now: the passes running (STATE/status/*.json), today's\n"
    "passes with their verdicts and shares (the catalogue DB and STATE/after/*.json),\n"
    "the passes not complete with where their refill stands, and the month's calendar.\n"
    "Each pass leads to its own page, pages/KEY.html beside the page, when it is there.\n"
    "\n"
    "Options:\n"
    "  --state DIR      the station's state folder (default: ZAKN_STATE, else /var/lib/zakn)\n"
    "  --html FILE      the page to write (default: DIR/station.html); replaced whole\n"
    "  --today DAY      the day shown as today (YYYY-MM-DD; default: today, UTC)\n"
    "  --help           this text\n"
    "\n"
    "Exit status: 0 the page is written, 2 the catalogue cannot be read, the page cannot\n"
    "be written or the command line is wrong.\n";

int usage(const std::string &why)
{
    std::fprintf(stderr, "passcatalog station: %s\n(passcatalog station --help tells the options)\n",
                 zakcat::printable(why).c_str());
    return EXIT_TROUBLE;
}

// One state or progress file: its name without ".json", and what it holds,
// or why it cannot be read.
struct StateFile {
    std::string name;
    json j;
    std::string fault;   // empty: j is an object
};

std::vector<StateFile> read_folder(const fs::path &dir)
{
    std::vector<StateFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        const std::string file = p.filename().string();
        if (p.extension() != ".json" || file.front() == '.')
            continue;
        StateFile f{p.stem().string(), {}, {}};
        std::error_code size_ec;
        const bool regular = fs::is_regular_file(p, size_ec);
        if (!regular || fs::file_size(p, size_ec) > MAX_STATE_BYTES || size_ec) {
            f.fault = "not a regular file of at most 64 KiB";
        } else {
            std::ifstream in(p, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            f.j = json::parse(text.str(), nullptr, false);
            if (f.j.is_discarded() || !f.j.is_object())
                f.fault = "not a JSON object";
        }
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const StateFile &a, const StateFile &b) { return a.name < b.name; });
    return files;
}

// A field as text: a string as it is, a number written out, "-" when absent
// or null (or of another kind).
std::string field(const json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end())
        return "-";
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    return "-";
}

std::int64_t number(const json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
}

// A pass's key from a state's start ("YYYY-MM-DD hh:mm:ss"), antenna and
// band; empty when they do not make one.
std::string key_of(const json &j)
{
    const std::string start = field(j, "start");
    const std::int64_t ant = number(j, "antenna");
    const std::string band = field(j, "band");
    if (start.size() < 16 || ant < 0 || (band != "S" && band != "X" && band != "all"))
        return {};
    return start.substr(0, 4) + start.substr(5, 2) + start.substr(8, 2) + "-" + start.substr(11, 2) +
           start.substr(14, 2) + "-a" + std::to_string(ant) + "-" + band;
}

// Seconds since the epoch of "YYYY-MM-DD hh:mm:ss" (UTC); nothing for other
// text.
std::optional<std::int64_t> seconds_of(const std::string &text)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    std::array<unsigned, 6> f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        const std::size_t at = i == 0 ? 0 : 2 + 3 * i;
        const std::size_t n = i == 0 ? 4 : 2;
        if (!tools::to_number(std::string_view(text).substr(at, n), 0U, 9999U, f[i]))
            return std::nullopt;
    }
    const auto t = zakcat::to_ticks(static_cast<int>(f[0]), f[1], f[2], f[3], f[4], f[5], 0);
    if (!t)
        return std::nullopt;
    return *t / zakcat::TICKS_PER_SECOND;
}

struct Context {
    fs::path state;
    std::string page_dir;     // the page's folder: pages/KEY.html is looked for there
    std::int64_t today = 0;   // day number
    std::int64_t now = 0;     // seconds since the epoch
};

// Why a "running" progress file is no longer running, or empty.
std::string stale_reason(const Context &c, const json &j)
{
    const std::int64_t pid = number(j, "pid");
    if (pid <= 0 || pid > 0x3FFFFFFF)
        return "no process named";
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return "process " + std::to_string(pid) + " gone";
    const auto updated = seconds_of(field(j, "updated"));
    if (!updated)
        return "no time of update";
    if (c.now - *updated > STALE_AFTER_SECONDS)
        return "not updated since " + field(j, "updated");
    return {};
}

std::string cells(std::initializer_list<std::string> texts)
{
    std::string row;
    for (const std::string &t : texts)
        row += element("td", "", t);
    return row;
}

std::string header(std::initializer_list<const char *> names)
{
    std::string row;
    for (const char *n : names)
        row += element("th", "", n);
    return element("tr", "", row);
}

std::string fault_row(const StateFile &f, int columns)
{
    return element("tr", "class=\"malformed\"",
                   element("td", "", html_text(f.name)) +
                       element("td", "colspan=\"" + std::to_string(columns - 1) + "\"",
                               "unreadable state file: " + html_text(f.fault)));
}

void running_section(std::FILE *out, const Context &c)
{
    std::fputs("<h2>Running now</h2>\n<table class=\"passes\" id=\"running\">\n", out);
    std::fputs(header({"pass", "program", "antenna", "band", "start", "end", "records", "last record", "updated",
                       "state"})
                   .c_str(),
               out);
    int shown = 0;
    for (const StateFile &f : read_folder(c.state / "status")) {
        if (!f.fault.empty()) {
            std::fprintf(out, "%s\n", fault_row(f, 10).c_str());
            ++shown;
            continue;
        }
        if (field(f.j, "state") != "running")
            continue;
        const std::string why = stale_reason(c, f.j);
        const std::string state = why.empty() ? "running" : "stale (" + why + ")";
        const std::string row =
            element("td", "", pass_page_link(c.page_dir, key_of(f.j), html_text(f.name))) +
            cells({html_text(field(f.j, "program")), html_text(field(f.j, "antenna")), html_text(field(f.j, "band")),
                   html_text(field(f.j, "start")), html_text(field(f.j, "end")), html_text(field(f.j, "records")),
                   html_text(field(f.j, "last_record")), html_text(field(f.j, "updated"))}) +
            element("td", "class=\"verdict\"", html_text(state));
        std::fprintf(out, "%s\n", element("tr", why.empty() ? "class=\"running\"" : "class=\"stale\"", row).c_str());
        ++shown;
    }
    std::fputs("</table>\n", out);
    if (shown == 0)
        std::fputs("<p class=\"none\">Nothing is running.</p>\n", out);
}

// The after-pass states by the key of their pass.
struct AfterStates {
    std::vector<StateFile> files;
    const StateFile *find(const std::string &key) const
    {
        for (const StateFile &f : files)
            if (f.fault.empty() && key_of(f.j) == key)
                return &f;
        return nullptr;
    }
};

std::string refill_text(const json &j)
{
    return html_text(field(j, "state")) + " (" + html_text(field(j, "tries")) + "/" +
           html_text(field(j, "max_tries")) + ")";
}

void today_section(std::FILE *out, const Context &c, const View &v, const AfterStates &after)
{
    std::fprintf(out, "<h2>Today, %s</h2>\n<table class=\"passes\" id=\"today\">\n",
                 zakcat::format_day(c.today).c_str());
    std::fputs(header({"pass", "antenna", "band", "start", "packets", "missing", "held", "verdict", "after the pass"})
                   .c_str(),
               out);
    std::vector<std::string> listed;
    if (const auto it = v.by_day.find(c.today); it != v.by_day.end())
        for (const zakcat::PassSummary *p : it->second) {
            const std::string key = pass_key(*p);
            listed.push_back(key);
            const StateFile *a = after.find(key);
            const std::string row =
                element("td", "", pass_page_link(c.page_dir, key, key)) +
                cells({std::to_string(p->antenna), zakcat::band_name(p->band), zakcat::format_time(p->start),
                       std::to_string(p->packets), html_text(missing_text(*p)),
                       share_text(p->packets, p->packets + p->missing, pass_whole(*p))}) +
                element("td", "class=\"verdict\"", html_text(verdict_text(p->verdict))) +
                element("td", "", a != nullptr ? refill_text(a->j) : "-");
            std::fprintf(out, "%s\n", element("tr", std::string("class=\"pass ") + pass_colour(*p) + "\"", row).c_str());
        }
    // Passes of today checked after the pass but not (yet) in the catalogue.
    for (const StateFile &f : after.files) {
        const std::string key = key_of(f.j);
        if (!f.fault.empty() || key.empty() || std::find(listed.begin(), listed.end(), key) != listed.end() ||
            zakcat::parse_day(field(f.j, "start").substr(0, 10)) != c.today)
            continue;
        const std::string row = element("td", "", pass_page_link(c.page_dir, key, html_text(key))) +
                                cells({html_text(field(f.j, "antenna")), html_text(field(f.j, "band")),
                                       html_text(field(f.j, "start")), "-", "-", "-"}) +
                                element("td", "class=\"verdict\"", html_text(field(f.j, "verdict"))) +
                                element("td", "", refill_text(f.j));
        std::fprintf(out, "%s\n", element("tr", "class=\"pass unrecorded\"", row).c_str());
    }
    std::fputs("</table>\n", out);
}

void incomplete_section(std::FILE *out, const Context &c, const AfterStates &after)
{
    std::fputs("<h2>Not complete: refills</h2>\n<table class=\"passes\" id=\"refills\">\n", out);
    std::fputs(header({"pass", "verdict", "state", "tries", "next try", "window end", "summary", "updated"}).c_str(),
               out);
    for (const StateFile &f : after.files) {
        if (!f.fault.empty()) {
            std::fprintf(out, "%s\n", fault_row(f, 8).c_str());
            continue;
        }
        const std::string state = field(f.j, "state");
        if (state == "complete")
            continue;
        const std::string key = key_of(f.j);
        const std::string row =
            element("td", "", pass_page_link(c.page_dir, key, html_text(f.name))) +
            cells({html_text(field(f.j, "verdict")), html_text(state),
                   html_text(field(f.j, "tries")) + "/" + html_text(field(f.j, "max_tries")),
                   html_text(field(f.j, "next_try")), html_text(field(f.j, "window_end")),
                   html_text(field(f.j, "summary")), html_text(field(f.j, "updated"))});
        std::fprintf(out, "%s\n", element("tr", "class=\"refill\"", row).c_str());
    }
    std::fputs("</table>\n", out);
}

constexpr const char *STATION_STYLE = R"(tr.running td.verdict{color:#2e8b3a;font-weight:bold}
tr.stale td.verdict,tr.malformed td{color:#c98a00;font-weight:bold}p.none{color:#666}
)";

void write_station(std::FILE *out, const Context &c, const View &v)
{
    page_start(out, "station", STATION_STYLE);
    std::fprintf(out, "<h1>Station, %s</h1>\n", zakcat::format_day(c.today).c_str());
    running_section(out, c);
    AfterStates after{read_folder(c.state / "after")};
    today_section(out, c, v, after);
    incomplete_section(out, c, after);
    calendar(out, v);
    legend(out);
    day_sections(out, v, c.page_dir);
    std::fputs("</body></html>\n", out);
}

struct StationOptions {
    std::string db, state, html, today;
};

int read_station_options(int argc, char **argv, StationOptions &o)
{
    CLI::App app{"passcatalog station", "passcatalog station"};
    tools::set_up(app, "passcatalog");
    app.add_option("db", o.db)->required();
    app.add_option("--state", o.state);
    app.add_option("--html", o.html);
    app.add_option("--today", o.today);
    if (const int rc = tools::parse(app, argc, argv, HELP, usage); rc >= 0)
        return rc;
    if (o.state.empty()) {
        const char *env = std::getenv("ZAKN_STATE");
        o.state = env != nullptr && *env != '\0' ? env : "/var/lib/zakn";
    }
    if (o.html.empty())
        o.html = (fs::path(o.state) / "station.html").string();
    return -1;
}

} // namespace

int station_main(int argc, char **argv)
{
    StationOptions o;
    if (const int rc = read_station_options(argc, argv, o); rc >= 0)
        return rc;
    Context c;
    c.state = o.state;
    c.page_dir = page_folder(o.html);
    c.now = static_cast<std::int64_t>(std::time(nullptr));
    c.today = c.now / 86400;
    if (!o.today.empty()) {
        const auto d = zakcat::parse_day(o.today);
        if (!d)
            return usage("--today: not a day (YYYY-MM-DD): " + o.today);
        c.today = *d;
    }
    // The month of today.
    namespace ch = std::chrono;
    const ch::year_month_day ymd{ch::sys_days{ch::days{c.today}}};
    View v;
    v.range.first = ch::sys_days{ymd.year() / ymd.month() / 1}.time_since_epoch().count();
    v.range.last = ch::sys_days{ymd.year() / ymd.month() / ch::last}.time_since_epoch().count();
    int schema = 0;
    if (!read_catalogue(o.db, v, schema))
        return EXIT_TROUBLE;
    if (!write_page_file(o.html, [&](std::FILE *out) { write_station(out, c, v); }))
        return EXIT_TROUBLE;
    return EXIT_WRITTEN;
}

} // namespace passcatalog
