#include "after_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "catalog.h"
#include "catalog_plan.h"
#include "child.h"
#include "dir_names.h"
#include "notify.h"
#include "rec_time.h"

namespace after {

namespace {

bool is_url(const std::string &where)
{
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

// What one check of the pass found.
struct Check {
    std::string verdict;          // COMPLETE, INCOMPLETE, UNCHECKED, UNREADABLE; empty: not checked
    std::string result;           // passcheck's "Result: ..." line
    std::optional<zakcat::PassRecord> entry;   // the catalogue's entry after it
    std::string failure;          // why the check could not be made or recorded
};

// The number at the end of "try-N", or 0.
int try_number(const std::string &name)
{
    if (name.rfind("try-", 0) != 0 || name.size() == 4)
        return 0;
    int n = 0;
    for (std::size_t i = 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 100000)
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// "YYYY-MM-DD hh:mm:ss.ffff" of a catalogue time.
std::string tick_text(zakcat::Ticks t)
{
    return station::calendar_text(station::from_ticks(t));
}

class AfterRun {
public:
    AfterRun(const Settings &s, const PassInfo &p, const Clock &c);
    Outcome run();

private:
    std::optional<Outcome> prepare();
    std::optional<Outcome> already_complete();
    Check check();
    void read_result(const ChildResult &r, Check &c);
    std::optional<zakcat::PassRecord> entry(std::string &err);
    bool refill_round(int number, std::string &why);
    bool run_refills(const std::string &out, std::vector<std::string> &requests, std::string &why);
    std::vector<std::string> refill_logs() const;
    std::string find_run_log() const;
    int last_try() const;
    std::string counts(const Check &c) const;
    void save(const std::string &state, const std::string &summary);
    Outcome end(int status, const std::string &state, const std::string &line);
    Outcome refills(Check c);
    ChildResult tool(const std::string &name, const std::vector<std::string> &args, Output output = Output::log);
    void append_log(const std::string &text);

    const Settings &s_;
    const PassInfo &p_;
    Clock clock_;
    std::string catalog_, refill_dir_;
    AfterState st_;
    Fd log_;
    bool state_failed_ = false;
};

AfterRun::AfterRun(const Settings &s, const PassInfo &p, const Clock &c) : s_(s), p_(p), clock_(c)
{
    catalog_ = s.catalog.empty() ? s.state + "/catalog.db" : s.catalog;
    refill_dir_ = s.state + "/refill/" + p.name;
    st_.pass = p.name;
    st_.key = p.key;
    st_.request = p.request_path;
    st_.antenna = p.antenna;
    st_.band = p.band;
    st_.start = p.start_text();
    st_.end = p.end_text();
    st_.max_tries = s.tries;
    st_.window_end = clock_text(p.window_base() + s.window);
    st_.page = "pages/" + p.key + ".html";
}

void AfterRun::save(const std::string &state, const std::string &summary)
{
    st_.state = state;
    st_.summary = summary;
    st_.updated = clock_text(clock_.now());
    std::string err;
    if (!write_state(s_.state + "/after/" + p_.name + ".json", st_, err) && !state_failed_) {
        std::fprintf(stderr, "passafter: the state file cannot be written: %s\n", err.c_str());
        state_failed_ = true;
    }
    notify_status(summary);
}

Outcome AfterRun::end(int status, const std::string &state, const std::string &line)
{
    st_.next_try.reset();
    save(state, line);
    return {status, line};
}

// The after-log is the operator's record of what was run; a write to it
// that fails loses that record, never the pass.
void AfterRun::append_log(const std::string &text)
{
    if (log_.open() && !text.empty() && ::write(log_.get(), text.data(), text.size()) < 0)
        log_.reset();
}

ChildResult AfterRun::tool(const std::string &name, const std::vector<std::string> &args, Output output)
{
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    // A catalogue URL's password is never written (shown as ***).
    std::string line = "[" + clock_text(clock_.now()) + "] $";
    for (const std::string &a : argv)
        line += " " + zakcat::redact(a);
    append_log(line + "\n");
    ChildResult r = run_child(s_.tools + "/" + name, argv, log_, output);
    if (output == Output::keep)
        append_log(r.out);
    if (r.status < 0)
        append_log("cannot run " + name + ": " + r.error + "\n");
    return r;
}

// The folders passafter writes into, its log, and the tools it runs.
std::optional<Outcome> AfterRun::prepare()
{
    for (const std::string &dir : {s_.state + "/after", s_.state + "/pages"}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "passafter: %s: %s\n", dir.c_str(), ec.message().c_str());
            return Outcome{EXIT_CANNOT_RUN, p_.name + ": cannot run: " + dir + ": " + ec.message()};
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(s_.logs, ec);
    const std::string log = s_.logs + "/" + p_.name + ".after";
    log_ = Fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!log_.open())
        std::fprintf(stderr, "passafter: %s: %s (the tools' output is not kept)\n", log.c_str(), std::strerror(errno));
    for (const std::string &t : {std::string("passcheck"), std::string("passrefill"), p_.program}) {
        const std::string path = s_.tools + "/" + t;
        if (::access(path.c_str(), X_OK) != 0) {
            const std::string line = p_.name + ": cannot run: " + path + ": " + std::strerror(errno);
            return end(EXIT_CANNOT_RUN, "failed", line);
        }
    }
    return std::nullopt;
}

std::optional<zakcat::PassRecord> AfterRun::entry(std::string &err)
{
    if (!is_url(catalog_) && !std::filesystem::exists(catalog_)) {
        err = "catalogue " + catalog_ + ": no such file";
        return std::nullopt;
    }
    try {
        auto db = zakcat::Catalog::open(catalog_, zakcat::Access::read);
        return refill::find_pass(db, p_.request, err);
    } catch (const std::exception &e) {
        err = e.what();
        return std::nullopt;
    }
}

std::string AfterRun::counts(const Check &c) const
{
    if (!c.entry)
        return "";
    std::string out = ", " + std::to_string(c.entry->packets) + " packets held";
    if (c.verdict != zakcat::COMPLETE && c.entry->missing > 0)
        out += ", " + std::to_string(c.entry->missing) + " missing";
    if (c.entry->cut_after)
        out += ", the run ended early (" + c.entry->run_end + ") after " + tick_text(*c.entry->cut_after);
    return out;
}

// A pass the catalogue already has COMPLETE is reported and left alone.
std::optional<Outcome> AfterRun::already_complete()
{
    std::string err;
    Check c;
    c.entry = entry(err);
    if (!c.entry || c.entry->verdict != zakcat::COMPLETE)
        return std::nullopt;
    c.verdict = zakcat::COMPLETE;
    st_.verdict = c.verdict;
    return end(EXIT_COMPLETE, "complete", p_.name + ": COMPLETE" + counts(c) + " (already so in the catalogue)");
}

void AfterRun::read_result(const ChildResult &r, Check &c)
{
    for (std::size_t at = 0; at < r.out.size();) {
        const auto nl = r.out.find('\n', at);
        const std::string line = r.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (line.rfind("Result: ", 0) == 0)
            c.result = line.substr(8);
        at = nl == std::string::npos ? r.out.size() : nl + 1;
    }
    if (r.status == 0)
        c.verdict = c.result.rfind("COMPLETE as far as", 0) == 0 ? zakcat::UNCHECKED : zakcat::COMPLETE;
    else if (r.status == 1)
        c.verdict = zakcat::INCOMPLETE;
    else if (c.result.rfind("UNREADABLE", 0) == 0)
        c.verdict = zakcat::UNREADABLE;
    else
        c.failure = r.status < 0 ? r.error : "passcheck ended with status " + std::to_string(r.status);
}

// passcheck of the pass's directories with its run log (and the refills'),
// recorded in the catalogue, its page written.
Check AfterRun::check()
{
    std::vector<std::string> args{p_.sband, p_.xband, p_.dump};
    if (const std::string run_log = find_run_log(); !run_log.empty()) {
        args.insert(args.end(), {"--log", run_log});
        for (const std::string &r : refill_logs())
            args.insert(args.end(), {"--refill-log", r});
    }
    // The page is written beside its place and renamed over it, so that the
    // station page never links to half a page.
    const std::string page = s_.state + "/pages/" + p_.key + ".html";
    const std::string new_page = s_.state + "/pages/." + p_.key + ".html.new";
    args.insert(args.end(), {"--rules", p_.rules, "--catalog", catalog_, "--html", new_page});
    Check c;
    read_result(tool("passcheck", args, Output::keep), c);
    std::error_code ec;
    std::filesystem::rename(new_page, page, ec);
    std::filesystem::remove(new_page, ec);
    std::string err;
    if (c.failure.empty() && c.verdict != zakcat::UNREADABLE)
        c.entry = entry(err);
    st_.verdict = c.verdict.empty() ? std::nullopt : std::optional(c.verdict);
    return c;
}

// The pass's run log: YYYYMMDD_hhmm.log by its start, or the one a run
// wrote beside it with its process id (YYYYMMDD_hhmm.log.PID, when another
// program held that name), the last in name order; empty when there is none.
std::string AfterRun::find_run_log() const
{
    const std::string name = p_.run_log_name();
    if (::access((p_.log_dir + name).c_str(), F_OK) == 0)
        return p_.log_dir + name;
    std::vector<std::string> names;
    std::string found;
    if (station::directory_names(p_.log_dir, names))
        for (const std::string &n : names)
            if (n.rfind(name + ".", 0) == 0)
                found = p_.log_dir + n;
    return found;
}

// The highest try number under the pass's refill folder.
int AfterRun::last_try() const
{
    std::vector<std::string> names;
    if (!station::directory_names(refill_dir_, names))
        return 0;
    int last = 0;
    for (const std::string &n : names)
        last = std::max(last, try_number(n));
    return last;
}

// Every refill run log of every try, in the order of the refills' starts
// (the refill of the rest, which starts last, comes last), a later try
// after an earlier one.
std::vector<std::string> AfterRun::refill_logs() const
{
    std::vector<std::tuple<std::string, int, std::string>> found;
    std::vector<std::string> tries;
    if (!station::directory_names(refill_dir_, tries))
        return {};
    for (const std::string &t : tries) {
        const int n = try_number(t);
        std::vector<std::string> refills;
        if (n == 0 || !station::directory_names(refill_dir_ + "/" + t, refills))
            continue;
        for (const std::string &r : refills) {
            const std::string dir = refill_dir_ + "/" + t + "/" + r + "/log/";
            std::vector<std::string> logs;
            if (r.rfind("refill-", 0) == 0 && station::directory_names(dir, logs))
                for (const std::string &l : logs)
                    found.emplace_back(r, n, dir + l);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (const auto &f : found)
        out.push_back(std::get<2>(f));
    return out;
}

// The program on each refill request the plan wrote into out (each files
// into its own directories); a refill that fails is joined as far as it got.
bool AfterRun::run_refills(const std::string &out, std::vector<std::string> &requests, std::string &why)
{
    std::vector<std::string> names;
    if (!station::directory_names(out, names)) {
        why = out + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string &n : names) {
        if (n.rfind("refill-", 0) != 0)
            continue;
        const std::string request = out + "/" + n + "/request";
        requests.push_back(request);
        const ChildResult r = tool(p_.program, {"--request", request}, Output::discard);
        if (r.status != 0)
            std::fprintf(stderr, "passafter: %s: the refill %s ended with status %d\n", p_.name.c_str(),
                         request.c_str(), r.status);
    }
    return true;
}

// One round: plan from the catalogue's entry, the refills, the join. False
// with the reason when the round cannot go on.
bool AfterRun::refill_round(int number, std::string &why)
{
    const std::string out = refill_dir_ + "/try-" + std::to_string(number);
    const ChildResult plan = tool("passrefill", {"plan", "--request", p_.request_path, "--catalog", catalog_,
                                                 "--out", out});
    if (plan.status != 0) {
        why = "the refill could not be planned (passrefill plan: status " + std::to_string(plan.status) + ")";
        return false;
    }
    std::vector<std::string> requests;
    if (!run_refills(out, requests, why))
        return false;
    if (requests.empty()) {
        why = "the plan found nothing to ask for again";
        return false;
    }
    std::vector<std::string> args{"join", "--request", p_.request_path, "--rules", p_.rules};
    args.insert(args.end(), requests.begin(), requests.end());
    const ChildResult join = tool("passrefill", args);
    if (join.status == 2) {
        why = "the refill could not be joined (passrefill join: status 2)";
        return false;
    }
    return true;
}

// Refill rounds while the pass is incomplete, tries are left and the
// server still keeps the pass.
Outcome AfterRun::refills(Check c)
{
    const std::int64_t window_end = p_.window_base() + s_.window;
    const int first = last_try() + 1;
    std::string why;
    for (int round = 1; c.verdict == zakcat::INCOMPLETE; ++round) {
        if (round > s_.tries) {
            why = s_.tries == 0 ? "no refill asked for (--tries 0)"
                                : "gave up after " + std::to_string(s_.tries) + " refill tr" +
                                      (s_.tries == 1 ? "y" : "ies");
            return end(EXIT_INCOMPLETE, "gave up", p_.name + ": INCOMPLETE" + counts(c) + "; " + why);
        }
        if (round > 1 && s_.wait > 0) {
            st_.next_try = clock_text(clock_.now() + s_.wait);
            save("waiting", p_.name + ": INCOMPLETE" + counts(c) + "; refill try " + std::to_string(round) + " at " +
                                *st_.next_try);
            clock_.sleep(s_.wait);
        }
        st_.next_try.reset();
        // Stopped (systemctl stop): the pass stays as the last check found it.
        if (const std::string sig = clock_.stopped(); !sig.empty())
            return end(EXIT_INCOMPLETE, "incomplete",
                       p_.name + ": INCOMPLETE" + counts(c) + "; stopped by " + sig + " before refill try " +
                           std::to_string(round));
        if (clock_.now() >= window_end)
            return end(EXIT_INCOMPLETE, "incomplete",
                       p_.name + ": INCOMPLETE" + counts(c) + "; the server's window closed at " +
                           clock_text(window_end) + ", no refill");
        st_.tries = round;
        save("refilling", p_.name + ": INCOMPLETE" + counts(c) + "; refill try " + std::to_string(round) + " of " +
                              std::to_string(s_.tries));
        if (!refill_round(first + round - 1, why))
            return end(EXIT_INCOMPLETE, "incomplete", p_.name + ": INCOMPLETE" + counts(c) + "; " + why);
        save("checking", p_.name + ": checking after refill try " + std::to_string(round));
        c = check();
    }
    const std::string refilled =
        st_.tries == 0 ? "" : " (refilled in " + std::to_string(st_.tries) + " tr" + (st_.tries == 1 ? "y)" : "ies)");
    if (c.verdict == zakcat::COMPLETE)
        return end(EXIT_COMPLETE, "complete", p_.name + ": COMPLETE" + counts(c) + refilled);
    if (!c.failure.empty())
        return end(EXIT_CANNOT_RUN, "failed", p_.name + ": cannot be checked: " + c.failure);
    // UNCHECKED: passcheck had no run log to tell the run's end by.
    why = c.verdict == zakcat::UNCHECKED ? "no run log " + p_.log_dir + p_.run_log_name() : c.result;
    return end(EXIT_INCOMPLETE, "incomplete",
               p_.name + ": " + c.verdict + counts(c) + (why.empty() ? "" : "; " + why) + refilled);
}

Outcome AfterRun::run()
{
    if (auto o = prepare())
        return *o;
    save("checking", p_.name + ": checking");
    if (auto o = already_complete())
        return *o;
    return refills(check());
}

} // namespace

Outcome run_after(const Settings &settings, const PassInfo &pass, const Clock &clock)
{
    AfterRun run(settings, pass, clock);
    return run.run();
}

} // namespace after
