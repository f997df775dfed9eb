// passschedule - turns a station's schedule of passes into what runs them:
// for each pass NAME (YYYYMMDD-hhmm-aN-B) its dated request
// PASSES/NAME.conf, PASSES/NAME.env when the line names a program, the
// timer UNITS/zakn-pass@NAME.timer, and its archive and run-log directories
// under STATE/passes/NAME/. A schedule with a bad line, or whose files
// would replace different ones, writes nothing.
//
// Exit status: 0 every pass scheduled (or, with --dry-run, would be), 2 a
// bad line, a file that differs, a folder missing, a write or systemctl
// failed, or the command line is wrong.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cli_options.h"
#include "pass_files.h"
#include "process_start.h"
#include "dialogue/request_options.h"
#include "schedule_file.h"

// posix_spawnp gets this so that systemctl runs with the environment of passschedule.
extern char **environ;

namespace {

constexpr int EXIT_SCHEDULED = 0;
constexpr int EXIT_TROUBLE = 2;
constexpr const char *kDefaultTemplate = "/etc/zakn/pass-template.conf";

constexpr const char *HELP =
    "Usage: passschedule --schedule FILE [OPTIONS]\n"
    "\n"
    "Turns a schedule of passes into dated request files, per-pass directories and\n"
    "systemd timers that start zakn-pass@NAME.service a little before each pass.\n"
    "The schedule holds one pass a line: antenna band start end [program], fields\n"
    "separated by blanks or commas, # starting a comment; band S, X or all; times\n"
    "in UTC as YYYY-MM-DD hh:mm:ss, YYYY-MM-DDThh:mm:ssZ or YYYYMMDDhhmmss; program\n"
    ZAK_HELP_ONE_OF_PROGRAMS " (default: zakn-pass's, merge). A pass is named\n"
    "YYYYMMDD-hhmm-aN-B from its start, antenna and band.\n"
    "\n"
    "Options:\n"
    "  --schedule FILE  the schedule (required)\n"
    "  --passes DIR     where the requests go (ZAKN_PASSES, default /etc/zakn/passes)\n"
    "  --state DIR      the station's state (ZAKN_STATE, default /var/lib/zakn): each\n"
    "                   pass files into DIR/passes/NAME/{sband,xband,dump,log}/\n"
    "  --units DIR      where the timers go (default /etc/systemd/system)\n"
    "  --template FILE  request keys every pass gets: service, selectors, tlmpath\n"
    "                   (default /etc/zakn/pass-template.conf, when it is there)\n"
    "  --lead SECONDS   how long before its start a pass's timer fires (default 120)\n"
    "  --dry-run        print the passes and the files they would write; write nothing\n"
    "  --enable         then run systemctl daemon-reload and systemctl enable --now on\n"
    "                   the schedule's timers\n"
    "  --version        the version line\n"
    "  --help           this text\n"
    "\n"
    "A line is refused when a field is not one the format allows, when its end is\n"
    "not after its start, or when it overlaps another pass of its antenna (an\n"
    "antenna serves one pass at a time): one line each, FILE:LINE, and nothing is\n"
    "written. A file already there with the same text is left alone; one that\n"
    "differs is never overwritten (remove it to schedule that pass anew).\n"
    "\n"
    "Exit status: 0 every pass scheduled, 2 a line refused, a file that differs, a\n"
    "folder missing, a write or systemctl failed, or the command line is wrong.\n";

std::string readable(const std::string &s)
{
    return prog::printable_line(s);
}

int trouble(const std::string &why)
{
    std::fprintf(stderr, "passschedule: %s\n", readable(why).c_str());
    return EXIT_TROUBLE;
}

int usage(const std::string &why)
{
    std::fprintf(stderr, "passschedule: %s\n(passschedule --help tells the options)\n", readable(why).c_str());
    return EXIT_TROUBLE;
}

// A variable set to nothing counts as unset: with ZAKN_STATE= the state is still /var/lib/zakn.
std::string env_or(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

struct Options {
    std::string schedule, template_file;
    schedule::Places places;
    bool dry_run = false, enable = false;
};

// Fills o and returns -1 to go on, or an exit status of 0 or more that main returns at once. The
// directories are checked to exist and made absolute, without the trailing slash that Places rules
// out.
int read_options(int argc, char **argv, Options &o)
{
    CLI::App app{"passschedule", "passschedule"};
    tools::set_up(app, "passschedule");
    // Set before parsing, which writes only the options given: an option wins over the
    // environment, and that over the built-in default.
    o.places.passes = env_or("ZAKN_PASSES", "/etc/zakn/passes");
    o.places.state = env_or("ZAKN_STATE", "/var/lib/zakn");
    o.places.units = "/etc/systemd/system";
    app.add_option("--schedule", o.schedule)->required();
    app.add_option("--passes", o.places.passes);
    app.add_option("--state", o.places.state);
    app.add_option("--units", o.places.units);
    app.add_option("--template", o.template_file);
    app.add_option("--lead", o.places.lead)->check(tools::in_range(0, 86400, "not a number of seconds, 0 to 86400"));
    app.add_flag("--dry-run", o.dry_run);
    app.add_flag("--enable", o.enable);
    if (const int rc = tools::parse(app, argc, argv, HELP, usage); rc >= 0)
        return rc;
    // Together they would have enable_timers work on timers that were not written.
    if (o.dry_run && o.enable)
        return usage("--enable with --dry-run: a dry run changes nothing");
    for (std::string *dir : {&o.places.passes, &o.places.state, &o.places.units}) {
        // The size test keeps a lone / whole; without it the root would turn into an empty name
        // and be refused.
        while (dir->size() > 1 && dir->back() == '/')
            dir->pop_back();
        struct stat st{};
        if (dir->empty() || ::stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return trouble(*dir + ": no such directory");
        // The requests and timers run from elsewhere: whole paths in them.
        std::error_code ec;
        *dir = std::filesystem::absolute(*dir, ec).lexically_normal().string();
        // Normalising can bring a slash back: /etc/zakn/passes/. becomes /etc/zakn/passes/, so the
        // end is stripped again.
        while (dir->size() > 1 && dir->back() == '/')
            dir->pop_back();
    }
    return -1;
}

// The template's keys; false (said) when it cannot be read or sets a pass's
// own key. No --template and no default template: no keys.
bool read_template(Options &o, refill::RequestFile &tmpl)
{
    struct stat st{};
    // Only the default may be missing; a file named with --template is read in any case and fails
    // when it is not there.
    if (o.template_file.empty() && ::stat(kDefaultTemplate, &st) != 0)
        return true;
    const std::string path = o.template_file.empty() ? kDefaultTemplate : o.template_file;
    std::string err;
    if (!refill::read_request_keys(path, tmpl, err) || !schedule::check_template(tmpl, err)) {
        // read_request_keys puts the path before its message and check_template does not, so it is
        // added only where it is lacking.
        trouble("template " + (err.starts_with(path) ? err : path + ": " + err));
        return false;
    }
    return true;
}

bool read_schedule_file(const std::string &path, schedule::Schedule &s)
{
    std::string text;
    if (!schedule::read_file(path, text)) {
        trouble(path + ": expected a readable schedule file");
        return false;
    }
    s = schedule::read_schedule(path, text);
    // Each error the reader gathered is told, not only the first, before the schedule is refused.
    for (const std::string &e : s.errors)
        trouble(e);
    return s.errors.empty();
}

// Every pass's plan; false (said) when a file differs from what it would be.
bool plan_all(const schedule::Schedule &s, const Options &o, const refill::RequestFile &tmpl,
              std::vector<schedule::PassPlan> &plans)
{
    // Remembered rather than returned at once, so that one run tells of every pass that cannot be
    // planned and every file that differs.
    bool ok = true;
    for (const schedule::Pass &p : s.passes) {
        schedule::PassPlan plan;
        std::string err;
        if (!schedule::plan_pass(p, o.places, tmpl, plan, err)) {
            trouble(o.schedule + ":" + std::to_string(p.line) + ": " + err);
            ok = false;
            continue;
        }
        for (const schedule::PassFile &f : plan.files) {
            if (f.found != schedule::PassFile::Found::different)
                continue;
            trouble(f.path + " is there and differs from the pass of " + o.schedule + ":" + std::to_string(p.line) +
                    ": not overwritten (remove it to schedule the pass anew)");
            ok = false;
        }
        // A plan with a differing file is kept here too, but the false result makes main stop
        // before anything uses it.
        plans.push_back(std::move(plan));
    }
    return ok;
}

// A file's text as a dry run shows it: each line indented, made readable.
std::string indented(const std::string &text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        out += "    " + readable(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at)) + "\n";
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

std::string pass_line(const schedule::PassPlan &plan)
{
    const schedule::Pass &p = plan.pass;
    return p.name() + ": antenna " + std::to_string(p.antenna) + ", " + schedule::band_words(p.band) + ", " +
           schedule::time_text(p.start) + " to " + schedule::time_text(p.end) + ", timer at " +
           schedule::time_text(plan.timer) + " UTC";
}

// Runs a command without a shell; its exit status, or -1.
int run_command(const std::vector<std::string> &args)
{
    std::printf("passschedule: running");
    for (const std::string &a : args)
        std::printf(" %s", a.c_str());
    std::printf("\n");
    // Sent out now, or the line could come after the command's own output when stdout is a file or
    // a pipe and so buffered.
    std::fflush(stdout);
    std::vector<char *> argv;
    // posix_spawnp asks for non-const pointers but does not write through them. They point into
    // args, which outlives the call, and the null after them ends the list.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns an error number, not -1 with errno, so anything but 0 means that the command was not
    // started.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A command ended by a signal has no exit status and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Covers every pass of the schedule, also those written by an earlier run, so running again with
// --enable turns on timers that were only written before.
int enable_timers(const std::vector<schedule::PassPlan> &plans)
{
    // systemctl enable without a unit would be an error, while having no passes is not a failure
    // here.
    if (plans.empty())
        return EXIT_SCHEDULED;
    std::vector<std::string> enable{"systemctl", "enable", "--now"};
    for (const schedule::PassPlan &p : plans)
        enable.push_back(p.unit);
    // The reload comes first so that systemd knows the timers just written before they are
    // started; when it fails, enable is not run.
    for (const auto &command : {std::vector<std::string>{"systemctl", "daemon-reload"}, enable})
        if (const int rc = run_command(command); rc != 0)
            return trouble(command[0] + " " + command[1] +
                           (rc < 0 ? " could not be run" : " failed: status " + std::to_string(rc)));
    return EXIT_SCHEDULED;
}

// Prints each pass (and, in a dry run, its files) and writes what is not
// there yet.
int schedule_passes(const std::vector<schedule::PassPlan> &plans, const Options &o)
{
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    int fresh = 0;
    for (const schedule::PassPlan &plan : plans) {
        std::printf("%s\n", pass_line(plan).c_str());
        // A pass with any file missing is new. Differing files were refused in plan_all, so the
        // other passes are wholly there and the two counts add up to the number of plans.
        fresh += plan.all_there() ? 0 : 1;
        // Files already there with the same text are not shown, so a dry run over a schedule in
        // place lists its passes alone.
        for (const schedule::PassFile &f : plan.files)
            if (o.dry_run && f.found == schedule::PassFile::Found::none)
                std::printf("  would write %s:\n%s", f.path.c_str(), indented(f.text).c_str());
        std::string err;
        // Called also for a pass whose files are all there, which makes a missing directory again.
        // A failure ends the run with the earlier passes written; the next run finds those the
        // same and goes on from there.
        if (!o.dry_run && !schedule::write_pass(plan, o.places, err))
            return trouble(err);
        // A warning that does not change the exit status; the pass is written all the same. With a
        // start of 12:00:00 and a lead of 120, a run at 11:59:00 warns, as 11:58:00 has gone by
        // though the pass has not begun.
        if (plan.timer <= now)
            std::fprintf(stderr, "passschedule: %s: the timer's time %s UTC is past: the timer will not start it\n",
                         plan.pass.name().c_str(), schedule::date_time_text(plan.timer).c_str());
    }
    std::printf("passschedule: %zu passes, %d new, %zu already scheduled as written%s\n", plans.size(), fresh,
                plans.size() - static_cast<std::size_t>(fresh), o.dry_run ? " (dry run: nothing written)" : "");
    // Checked before the timers are enabled: when the listing could not be written out the run
    // ends with 2, though outside a dry run the files are in place by then.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        return EXIT_TROUBLE;
    return o.enable ? enable_timers(plans) : EXIT_SCHEDULED;
}

} // namespace

// Each stage must succeed before the next starts, and of them schedule_passes alone writes. By
// then the whole schedule has been read and every pass planned, so a bad line or a differing file
// leaves the disk as it was.
int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    Options o;
    if (const int rc = read_options(argc, argv, o); rc >= 0)
        return rc;
    refill::RequestFile tmpl;
    if (!read_template(o, tmpl))
        return EXIT_TROUBLE;
    schedule::Schedule s;
    if (!read_schedule_file(o.schedule, s))
        return EXIT_TROUBLE;
    std::vector<schedule::PassPlan> plans;
    if (!plan_all(s, o, tmpl, plans))
        return EXIT_TROUBLE;
    return schedule_passes(plans, o);
}
