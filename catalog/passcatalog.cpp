// passcatalog - reads the station's catalogue of passes: the passes of a
// time range with their verdicts, coverage per day x antenna x APID (the
// share of the expected packets held), the passes not complete with what
// they miss; as text, --json, or --html: a self-contained page with a
// calendar of coverage per day and antenna. What every output says is
// worded once (passcatalog_words.cpp); a day or a pass is never shown whole
// (100%, green) while a pass in it is incomplete, cut short or unchecked.
//
// passcatalog station ... writes the station's page of now instead
// (passcatalog_station.cpp).
//
// Exit status: 0 every pass of the range is COMPLETE, 1 some pass is not
// (INCOMPLETE, UNREADABLE or UNCHECKED), 2 the catalogue cannot be read or
// the command line is wrong.
#include <cstdio>
#include <span>
#include <string>

#include <sys/stat.h>

#include "catalog.h"
#include "cli_options.h"
#include "html.h"
#include "passcatalog.h"
#include "process_start.h"

namespace {

constexpr int EXIT_ALL_COMPLETE = 0;
constexpr int EXIT_INCOMPLETE = 1;
constexpr int EXIT_TROUBLE = 2;

constexpr const char *HELP =
    "Usage: passcatalog [OPTIONS] DB\n"
    "       passcatalog station DB [--state DIR] [--html FILE] [--today DAY]\n"
    "\n"
    "Reads the station's catalogue of checked passes (passcheck --catalog DB): DB is a\n"
    "SQLite file or a postgresql:// URL (its password is never shown; PGPASSWORD or\n"
    "~/.pgpass keep it off the command line).\n"
    "\n"
    "Options:\n"
    "  --from DAY       the first day of the range (YYYY-MM-DD; default: the first pass)\n"
    "  --to DAY         the last day of the range, included (default: the last pass)\n"
    "  --passes         the passes of the range with their verdicts and the share of\n"
    "                   their expected packets held\n"
    "  --coverage       coverage per day x antenna x APID: the share of the expected\n"
    "                   packets held (expected = held + lost + dropped as unsound)\n"
    "  --days           one coverage line per day and antenna\n"
    "  --incomplete     the passes not complete with what they miss: each loss (APID,\n"
    "                   lost or dropped, counts, the held packets around it) and, for a\n"
    "                   run that ended early, at least how many are missing after it\n"
    "                   (none of the four: all of them)\n"
    "  --json           write JSON on standard output instead of text\n"
    "  --html FILE      also write a self-contained page: a calendar of coverage per day\n"
    "                   and antenna (green whole, red something missing or a pass\n"
    "                   incomplete, amber a run's end not checked), each day leading to\n"
    "                   its passes and their losses\n"
    "  --version        the version line\n"
    "  --help           this text\n"
    "\n"
    "passcatalog station writes the station's page of now: the passes running, today's\n"
    "passes with their verdicts, the refills and the month (passcatalog station --help).\n"
    "\n"
    "A share is never shown as 100.00% while a pass in its scope is incomplete, cut\n"
    "short or unchecked: it stops at 99.99% and the line says why.\n"
    "\n"
    "Exit status: 0 every pass of the range is COMPLETE, 1 some pass is not\n"
    "(INCOMPLETE, UNREADABLE, or UNCHECKED: the run's end not checked), 2 the\n"
    "catalogue cannot be read or the command line is wrong.\n";

int usage(const std::string &why)
{
    std::fprintf(stderr, "passcatalog: %s\n(passcatalog --help tells the options)\n", zakcat::printable(why).c_str());
    return EXIT_TROUBLE;
}

struct Options {
    std::string db, from, to, html;
    passcatalog::Parts parts;
    bool json = false;
};

// The command line read into `o`; a status to exit with when the run is over
// (help, version, a wrong option), else -1.
int read_options(int argc, char **argv, Options &o)
{
    CLI::App app{"passcatalog", "passcatalog"};
    tools::set_up(app, "passcatalog");
    app.add_option("db", o.db)->required();
    app.add_option("--from", o.from);
    app.add_option("--to", o.to);
    app.add_flag("--passes", o.parts.passes);
    app.add_flag("--coverage", o.parts.coverage);
    app.add_flag("--days", o.parts.days);
    app.add_flag("--incomplete", o.parts.incomplete);
    app.add_flag("--json", o.json);
    app.add_option("--html", o.html);
    // --version alone needs no catalogue.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("passcatalog %s\n", ZAK_VERSION);
        return EXIT_ALL_COMPLETE;
    }
    if (const int rc = tools::parse(app, argc, argv, HELP, usage); rc >= 0)
        return rc;
    auto &p = o.parts;
    if (!p.passes && !p.coverage && !p.days && !p.incomplete)
        p.passes = p.coverage = p.days = p.incomplete = true;
    return -1;
}

// --from and --to as days; false (said) when one is not a day.
bool read_range(const Options &o, zakcat::DayRange &range)
{
    for (const auto &[text, option, day] : {std::tuple{&o.from, "--from", &range.first},
                                            std::tuple{&o.to, "--to", &range.last}}) {
        if (text->empty())
            continue;
        const auto d = zakcat::parse_day(*text);
        if (!d) {
            usage(std::string(option) + ": not a day (YYYY-MM-DD): " + *text);
            return false;
        }
        *day = *d;
    }
    return true;
}

} // namespace

bool passcatalog::read_catalogue(const std::string &db, passcatalog::View &v, int &schema)
{
    const bool url = db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
    struct stat st {};
    if (!url && ::stat(db.c_str(), &st) != 0) {
        std::fprintf(stderr, "passcatalog: catalogue %s: no such file\n", zakcat::printable(db).c_str());
        return false;
    }
    try {
        auto cat = zakcat::Catalog::open(db, zakcat::Access::read);
        schema = cat.schema_version();
        v.load(cat);
    } catch (const zakcat::Error &e) {
        std::fprintf(stderr, "passcatalog: %s\n", zakcat::printable(e.what()).c_str());
        return false;
    }
    return true;
}

namespace {

// The page into `path`, replaced whole; false (said) when it cannot be
// written. A pass whose page is beside it (pages/KEY.html) leads to it.
bool write_page(const std::string &path, const passcatalog::View &v, const std::string &where)
{
    const std::string folder = passcatalog::page_folder(path);
    return passcatalog::write_page_file(path, [&](std::FILE *out) { passcatalog::write_html(out, v, where, folder); });
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    const std::span<char *> args(argv, static_cast<std::size_t>(argc));
    if (args.size() >= 2 && std::string(args[1]) == "station")
        return passcatalog::station_main(argc - 1, args.subspan(1).data());
    Options o;
    if (const int rc = read_options(argc, argv, o); rc >= 0)
        return rc;
    passcatalog::View v;
    if (!read_range(o, v.range))
        return EXIT_TROUBLE;
    int schema = 0;
    if (!read_catalogue(o.db, v, schema))
        return EXIT_TROUBLE;
    const std::string where = zakcat::redact(o.db);
    if (o.json)
        passcatalog::print_json(v, where, schema, o.parts);
    else
        passcatalog::print_text(v, o.parts);
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!o.html.empty() && !write_page(o.html, v, where))
        failed = true;
    if (failed)
        return EXIT_TROUBLE;
    return v.all_complete() ? EXIT_ALL_COMPLETE : EXIT_INCOMPLETE;
}
