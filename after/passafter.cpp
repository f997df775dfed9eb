// passafter - after a pass, by itself: checks the pass of
// PASSES/NAME.conf (passcheck of its directories and run log, recorded in
// the catalogue, its page written), and while it is incomplete and the
// server still keeps it, plans what it lost (passrefill plan), fetches it
// with the pass's program and joins it (passrefill join), then checks again;
// at most --tries rounds, --wait seconds apart. One verdict line on
// standard output; the state in STATE/after/NAME.json at each step; the
// station page made anew at the end (passcatalog station).
//
// Exit status: 0 complete, 1 incomplete (given up, the window closed, or it
// cannot be refilled), 2 cannot run (a bad name, no request, a tool missing,
// the catalogue cannot be written).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

// CLI11's string splitting, once inlined at -O2, trips GCC 12's
// -Wnull-dereference inside std::string (a false positive in the library
// headers); the warning is off for this file only.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>

#include "after_run.h"
#include "child.h"
#include "fd.h"
#include "notify.h"
#include "pass_info.h"
#include "process_start.h"
#include "program_errors.h"

namespace {

using after::Settings;

constexpr int GO_ON = -1;

int parse(int argc, char **argv, Settings &s, std::string &name)
{
    CLI::App app{"passafter: after a pass, by itself. Checks the pass of PASSES/NAME.conf (passcheck of\n"
                 "its directories and run log, recorded in the catalogue, its page in STATE/pages/KEY.html);\n"
                 "while it is incomplete and the server still keeps it (until --window seconds after its\n"
                 "end), plans what it lost, fetches it again with the pass's program (ZAKN_PROGRAM of\n"
                 "PASSES/NAME.env, default merge) and joins it into the pass, then checks again: at most\n"
                 "--tries rounds, --wait seconds apart. Prints one verdict line; keeps its state in\n"
                 "STATE/after/NAME.json, the tools' output in LOGS/NAME.after, and puts the pass's program's\n"
                 "standard error (LOGS/NAME.err) but its FILENAME lines on standard error.\n"
                 "Exit status: 0 complete, 1 incomplete (given up, the window closed, or nothing more\n"
                 "to ask for), 2 cannot run (a bad name, no request file, a tool missing, the catalogue\n"
                 "cannot be written).",
                 "passafter"};
    app.add_option("name", name, "The pass's name: PASSES/NAME.conf is its request")->required();
    app.add_option("--passes", s.passes, "The folder of the request files (default /etc/zakn/passes)")->envname("ZAKN_PASSES");
    app.add_option("--state", s.state, "The station's state folder: after/, pages/, refill/ (default /var/lib/zakn)")->envname("ZAKN_STATE");
    app.add_option("--catalog", s.catalog,
                   "The catalogue of passes: a SQLite file or a postgresql:// URL (default STATE/catalog.db)")
        ->envname("ZAKN_CATALOG");
    app.add_option("--logs", s.logs, "Where the units keep what is not for the journal (default /var/log/zakn)")->envname("ZAKN_LOGS");
    app.add_option("--tries", s.tries, "Refill rounds at most (default 3)")->envname("ZAKN_REFILL_TRIES")
        ->check(CLI::Range(0, 100));
    app.add_option("--wait", s.wait, "Seconds between refill rounds (default 300)")->envname("ZAKN_REFILL_WAIT")
        ->check(CLI::Range(0, 86400 * 7));
    app.add_option("--window", s.window, "Seconds after its end (its start for the rest of the pass) that the\n"
                                         "server keeps a pass (default 86400)")
        ->envname("ZAKN_REFILL_WINDOW")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{86400} * 366 * 100));
    app.set_version_flag("--version", std::string("passafter ") + ZAK_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? after::EXIT_COMPLETE : after::EXIT_CANNOT_RUN;
    }
    return GO_ON;
}

// The pass's program's standard error, but its FILENAME lines.
void program_lines(const Settings &s, const std::string &name)
{
    const std::string path = s.logs + "/" + name + ".err";
    std::ifstream in(path);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    const after::ProgramErrors e = after::program_errors(text.str());
    for (const std::string &line : e.lines)
        std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
    if (e.filenames > 0)
        std::fprintf(stderr, "%s: (%zu FILENAME lines in %s)\n", name.c_str(), e.filenames, path.c_str());
}

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop(int sig) { stop_signal = sig; }

// SIGTERM (systemctl stop), SIGINT and SIGHUP end the wait between tries
// and stop the refills before the next round; a tool running then gets the
// signal too (from systemd, which signals the unit's every process, or from
// the terminal) and ends as it does on it.
void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

std::string stopped_by()
{
    switch (stop_signal) {
    case 0: return "";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "SIGHUP";
    }
}

// The station page made anew (passcatalog station, installed beside
// passafter); a page that cannot be made is said, the pass's verdict stands.
void station_page(const Settings &s)
{
    const after::Fd none;
    const std::string passcatalog = s.tools + "/passcatalog";
    const std::string db = s.catalog.empty() ? s.state + "/catalog.db" : s.catalog;
    const after::ChildResult r = after::run_child(
        passcatalog, {"passcatalog", "station", db, "--state", s.state, "--html", s.state + "/station.html"}, none);
    if (r.status != 0 && r.status != 1)
        std::fprintf(stderr, "passafter: the station page was not made (passcatalog station: status %d)\n",
                     r.status);
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    Settings s;
    std::string name;
    if (const int rc = parse(argc, argv, s, name); rc != GO_ON)
        return rc;
    s.tools = after::own_folder();
    after::PassInfo pass;
    std::string err;
    if (!after::read_pass(s.passes, name, pass, err)) {
        std::printf("%s: cannot run: %s\n", name.c_str(), err.c_str());
        std::fprintf(stderr, "passafter: %s\n", err.c_str());
        after::notify_status(name + ": cannot run: " + err);
        std::fflush(stdout);
        return after::EXIT_CANNOT_RUN;
    }
    // The refills run in the pass's own environment, as its unit ran it.
    for (const auto &[var, value] : pass.env)
        ::setenv(var.c_str(), value.c_str(), 1);
    program_lines(s, name);
    catch_stop_signals();
    const after::Clock clock{[] { return static_cast<std::int64_t>(std::time(nullptr)); },
                             [](int seconds) {
                                 for (int i = 0; i < seconds && stop_signal == 0; ++i)
                                     ::sleep(1);
                             },
                             stopped_by};
    const after::Outcome o = after::run_after(s, pass, clock);
    std::printf("%s\n", o.line.c_str());
    std::fflush(stdout);
    station_page(s);
    return std::ferror(stdout) != 0 ? after::EXIT_CANNOT_RUN : o.status;
}
