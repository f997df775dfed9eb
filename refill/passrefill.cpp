// passrefill - asks again for what a pass lost, and brings what the refill
// got into the pass.
//
//   passrefill plan --request PASS --out DIR (--catalog DB | --cut-after TIME | --losses FILE)
//   passrefill join --request PASS [--rules merge|merge_hk|real|bandfold] REFILL...
//
// plan writes one request file per time range to ask for again, each with
// archive and log directories of its own (DIR/refill-<start>/); join checks
// that each refill is the pass's and brings the whole files of those
// directories into it, laying the pass's files out by the filing program's
// rules (join.h says how).
// Exit status: 0 done; 1 join: a refill file was not joined; 2 an input
// cannot be read or is not usable.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli11.h"
#include "archive.h"
#include "catalog_plan.h"
#include "join.h"
#include "losses_file.h"
#include "plan.h"
#include "refill_request.h"
#include "request_file.h"
#include "process_start.h"

namespace {

// The statuses that plan and join return and main passes on. Unusable input and output that cannot
// be flushed both give EXIT_UNUSABLE; EXIT_NOT_JOINED comes from join alone, which still works
// through the remaining refills.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_NOT_JOINED = 1;
constexpr int EXIT_UNUSABLE = 2;

using refill::ArchiveDirs;
using refill::RecordTime;
using refill::RequestFile;

// Prints the message and hands back the status, so a caller can end with `return fail(...)`. The
// message comes without a newline.
int fail(const std::string &msg)
{
    std::fprintf(stderr, "passrefill: %s\n", msg.c_str());
    return EXIT_UNUSABLE;
}

// The archive directories of a request: its keys, else the options, else the
// programs' environment variables; each ends with '/'.
struct DirOptions {
    std::string sband, xband, dump;
};

// Resolves the three directories in turn and stops at the first that fails, so err names that one
// and dirs may be left partly filled. A key present in the request decides even when its value is
// empty; an empty option falls through to the environment.
bool archive_dirs(const RequestFile &req, const DirOptions &opt, ArchiveDirs &dirs, std::string &err)
{
    auto one = [&](const char *key, const std::string &option, const char *env, std::string &out) {
        if (auto v = req.get(key))
            out = *v;
        else if (!option.empty())
            out = option;
        else if (const char *e = std::getenv(env); e != nullptr)
            out = e;
        // The empty test has to come first: back() on an empty string is undefined.
        if (out.empty() || out.back() != '/') {
            err = std::string("the ") + key + " directory must be given, ending with '/' (request key, --" + key +
                  " or " + env + ")";
            return false;
        }
        return true;
    };
    return one("sband-archive", opt.sband, "SBAND_ARCHIVE", dirs.sband) &&
           one("xband-archive", opt.xband, "XBAND_ARCHIVE", dirs.xband) &&
           one("dump-archive", opt.dump, "DUMP_ARCHIVE", dirs.dump);
}

// The pass's losses and cut as the catalogue has them; `incomplete`: the
// catalogue has the pass missing something.
bool read_catalog(const std::string &where, const RequestFile &pass, const DirOptions &opt, refill::PlanInput &in,
                  bool &incomplete, std::string &err)
{
    // Reading never makes a catalogue: a SQLite file must be there.
    const bool url = where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
    // A URL names no local file, so only a path is tested for existence.
    if (!url && !std::filesystem::exists(where)) {
        err = "catalogue " + where + ": no such file";
        return false;
    }
    // Exceptions thrown while the catalogue is opened or read end here as a false return with err
    // set, the way the other readers report failure.
    try {
        auto catalog = zakcat::Catalog::open(where);
        const auto rec = refill::find_pass(catalog, pass, err);
        if (!rec)
            return false;
        // Or-ed in, so that what a losses file already said is kept. An UNCHECKED pass does not
        // count as incomplete.
        incomplete = incomplete || (rec->verdict != zakcat::COMPLETE && rec->verdict != zakcat::UNCHECKED);
        ArchiveDirs dirs;
        return archive_dirs(pass, opt, dirs, err) && refill::catalog_plan_input(*rec, dirs, in, err);
    } catch (const std::exception &e) {
        // The catalogue's messages show a URL's password as ***.
        err = e.what();
        return false;
    }
}

struct PlanOptions {
    std::string request, out, cut_after, losses, catalog;
    DirOptions dirs;
};

// The losses file's losses, placed in the pass's archive files where the
// file is one of the station's reports.
bool read_losses(const std::string &path, const RequestFile &pass, const DirOptions &opt, refill::PlanInput &in,
                 bool &incomplete, std::string &err)
{
    refill::LossesFile file;
    if (!refill::read_losses_file(path, pass, file, err))
        return false;
    incomplete = incomplete || file.incomplete;
    // Losses given whole already carry their cut units, so this form needs no archive directories.
    // They are appended, since several sources may fill the same plan input.
    if (file.form == refill::LossesFile::Form::own) {
        in.losses.insert(in.losses.end(), file.own.losses.begin(), file.own.losses.end());
        in.cut.insert(in.cut.end(), file.own.cut.begin(), file.own.cut.end());
        return true;
    }
    ArchiveDirs dirs;
    // A report gives losses without the units they cut into; add_pass_losses finds those from the
    // pass's archive file names, hence the directories are resolved first.
    return archive_dirs(pass, opt, dirs, err) && refill::add_pass_losses(file.pass, dirs, in, err);
}

bool read_cut_after(const std::string &text, const RequestFile &pass, const DirOptions &opt, refill::PlanInput &in,
                    std::string &err)
{
    const auto t = refill::parse_record_time(text);
    if (!t) {
        err = "--cut-after: not a record time (YYYY/DDD hh:mm:ss.ffff or YYYY-MM-DD hh:mm:ss.ffff): " + text;
        return false;
    }
    ArchiveDirs dirs;
    if (!archive_dirs(pass, opt, dirs, err))
        return false;
    // The rest of the pass as one loss: no APID, so it can cut units of every APID, counts of
    // zero, and no end, so plan_ranges runs it to the request's end.
    in.losses.push_back({std::nullopt, 0, 0, 0, t, std::nullopt});
    for (const auto &u : refill::open_units_at_end(dirs, err))
        in.cut.push_back(u);
    // open_units_at_end returns the units and reports failure through err alone, so err must be
    // empty on entry and is tested after the call.
    return err.empty();
}

int plan(const PlanOptions &o)
{
    // Gathers losses and cut units from whichever sources were given into one PlanInput, lets
    // plan_ranges clip and merge them, then writes one request per range. Sources that name the
    // same loss do no harm, as overlapping ranges become one.
    RequestFile pass;
    std::string err;
    if (!refill::read_request_file(o.request, pass, err))
        return fail(err);
    refill::PlanInput in;
    // Takes for granted that a request accepted by read_request_file has a start that parses; the
    // messages below use the same key unchecked.
    in.request_start = *refill::parse_request_time(*pass.get("start"));
    // With no end, or "rest", request_end stays empty and plan_ranges sets no upper limit.
    if (auto end = pass.get("end"); end && *end != "rest")
        in.request_end = refill::parse_request_time(*end);
    bool incomplete = false;
    if (!o.losses.empty() && !read_losses(o.losses, pass, o.dirs, in, incomplete, err))
        return fail(err);
    if (!o.catalog.empty() && !read_catalog(o.catalog, pass, o.dirs, in, incomplete, err))
        return fail(err);
    if (!o.cut_after.empty()) {
        if (!read_cut_after(o.cut_after, pass, o.dirs, in, err))
            return fail(err);
        incomplete = true;
    }
    const auto ranges = refill::plan_ranges(in);
    // Ranges are clipped to the request, so a known loss can leave none. With an end of 13:00:00,
    // a cut after 13:00:05 and no unit open, the range would start after its clipped end and is
    // dropped. That must not be reported as nothing lost.
    if (ranges.empty() && incomplete)
        return fail("the pass lost packets, but none inside its request (" + *pass.get("start") + " to " +
                    pass.get("end").value_or("rest") + "): nothing of it to ask for again");
    if (ranges.empty()) {
        std::printf("Nothing to ask for again.\n");
        return EXIT_DONE;
    }
    // Ranges come sorted by start, so refills are numbered in time order. A failed write stops the
    // loop; requests already written stay where they are.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::string path;
        if (!refill::write_refill_request(pass, o.request, ranges[i], o.out, path, err))
            return fail(err);
        std::printf("Refill %zu: %s to %s: %s\n", i + 1, refill::request_text(ranges[i].start).c_str(),
                    ranges[i].end ? refill::request_text(*ranges[i].end).c_str() : "rest", path.c_str());
    }
    // Output is buffered, so a write error such as a full disk may only show at the flush.
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_UNUSABLE;
}

struct JoinOptions {
    std::string request, rules = "merge";
    std::vector<std::string> refills;
    DirOptions dirs;
};

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A refill belongs to the pass when it asks the same antenna, band and
// service for a range inside the pass's request; anything else is another
// pass's refill.
bool same_pass(const RequestFile &pass, const RequestFile &r, std::string &why)
{
    // Compared as text without regard to case; a key missing on one side equals an empty one on
    // the other.
    for (const char *key : {"antenna", "band", "service"}) {
        const auto a = pass.get(key), b = r.get(key);
        if (lower(a.value_or("")) != lower(b.value_or(""))) {
            why = std::string("it names ") + key + " " + b.value_or("(none)") + ", the pass " + a.value_or("(none)");
            return false;
        }
    }
    const auto start = refill::parse_request_time(*pass.get("start")), r_start = refill::parse_request_time(*r.get("start"));
    const auto end = pass.get("end"), r_end = r.get("end");
    // Kept apart from the parsed times: an empty end_t alone could mean either an open end or one
    // that does not parse, and the latter must not pass as open.
    const bool open_end = !end || *end == "rest", r_open_end = !r_end || *r_end == "rest";
    const auto end_t = open_end ? std::nullopt : refill::parse_request_time(*end);
    const auto r_end_t = r_open_end ? std::nullopt : refill::parse_request_time(*r_end);
    // Equal bounds count as inside, since plan clips refills to exactly those. For a pass from
    // 10:00:00 to 10:10:00, a refill from 10:05:00 to 10:10:00 fits, while one to "rest" does not;
    // a pass with an open end takes any refill end.
    const bool inside = start && r_start && *r_start >= *start && (open_end || (end_t && !r_open_end && r_end_t &&
                                                                                  *r_end_t <= *end_t && *r_start <= *end_t));
    if (!inside) {
        why = "its range " + *r.get("start") + " to " + r_end.value_or("rest") + " is not inside the pass's " +
              *pass.get("start") + " to " + end.value_or("rest");
        return false;
    }
    return true;
}

// The refills' archive directories, each checked to be the pass's refill.
bool refill_dirs(const RequestFile &pass, const std::vector<std::string> &paths, std::vector<ArchiveDirs> &out,
                 std::string &err)
{
    for (const std::string &path : paths) {
        RequestFile r;
        ArchiveDirs dirs;
        if (!refill::read_request_file(path, r, err))
            return false;
        // A refill names its own directories; those of the environment are
        // the pass's.
        if (!r.get("sband-archive") || !r.get("xband-archive") || !r.get("dump-archive")) {
            err = path + ": a refill request names its sband-archive, xband-archive and dump-archive";
            return false;
        }
        std::string why;
        if (!same_pass(pass, r, why)) {
            err = path + ": not a refill of this pass: " + why;
            return false;
        }
        // Empty options suffice: all three keys are known to be present, so neither options nor
        // environment are consulted and only the form of the values can fail.
        if (!archive_dirs(r, {}, dirs, err)) {
            err = path + ": " + err;
            return false;
        }
        out.push_back(dirs);
    }
    return true;
}

void print_join(const refill::JoinResult &res)
{
    using What = refill::JoinOutcome::What;
    // Refusals go to stderr and everything else to stdout. One refill file may have been split
    // over several pass files, hence a line for each placement.
    for (const auto &f : res.files) {
        if (f.what == What::refused)
            std::fprintf(stderr, "passrefill: %s: not joined: %s\n", f.refill_file.c_str(), f.why.c_str());
        else if (f.what == What::nothing_new)
            std::printf("%s: nothing new (%zu packets, all held)\n", f.refill_file.c_str(), f.packets);
        for (const auto &p : f.placed)
            std::printf("%s: %zu packets %s %s\n", f.refill_file.c_str(), p.packets,
                        p.new_file ? "filed as" : "added to", p.pass_file.c_str());
    }
    for (const auto &m : res.moved)
        std::printf("%s: %zu packets moved to %s\n", m.from.c_str(), m.packets, m.to.c_str());
    for (const auto &r : res.removed)
        std::printf("%s: removed, its packets are in other files\n", r.c_str());
}

int join(const JoinOptions &o)
{
    RequestFile pass;
    std::string err;
    if (!refill::read_request_file(o.request, pass, err))
        return fail(err);
    const auto rules = refill::rules_named(o.rules);
    if (!rules)
        return fail("--rules: merge, merge_hk, real or bandfold, not " + o.rules);
    ArchiveDirs pass_dirs;
    std::vector<ArchiveDirs> refills;
    // Every refill is checked before anything is touched.
    if (!archive_dirs(pass, o.dirs, pass_dirs, err) || !refill_dirs(pass, o.refills, refills, err))
        return fail(err);
    int status = EXIT_DONE;
    // Refills are joined in the order given, each into the pass as the one before left it. An
    // error stops the run, and refills already joined stay joined.
    for (const ArchiveDirs &dirs : refills) {
        const refill::JoinResult res = refill::join_refill(pass_dirs, dirs, *rules);
        // Printed before the error test, so that what was done up to the error is still reported.
        print_join(res);
        if (!res.error.empty()) {
            // Flushed first so that the report comes before the error message when both streams go
            // to the same place.
            std::fflush(stdout);
            return fail(res.error);
        }
        // Never set back to done: one refused file decides the status even if later refills join
        // fully.
        if (!res.all_joined())
            status = EXIT_NOT_JOINED;
    }
    if (std::fflush(stdout) != 0)
        return EXIT_UNUSABLE;
    return status;
}

// The parser writes into d while parsing, so d must outlive the parse; both callers pass members
// of locals in main.
void dir_options(CLI::App *app, DirOptions &d)
{
    app->add_option("--sband-archive", d.sband, "The pass's S-band directory when its request names none");
    app->add_option("--xband-archive", d.xband, "The pass's X-band directory when its request names none");
    app->add_option("--dump-archive", d.dump, "The pass's dump directory when its request names none");
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    CLI::App app{"passrefill: asks again for what a pass lost, and brings what the refill got into the pass.\n"
                 "Exit status: 0 done; 1 (join) a refill file was not joined; 2 an input cannot be read\n"
                 "or is not usable.",
                 "passrefill"};
    app.set_version_flag("--version", std::string("passrefill ") + ZAK_VERSION);
    // Exactly one subcommand, which is why main may take "not plan" to mean join.
    app.require_subcommand(1);

    PlanOptions p;
    CLI::App *plan_cmd = app.add_subcommand(
        "plan", "Writes a request file for each time range to ask for again, each filing into directories\n"
                "of its own (OUT/refill-<start>/: sband/, xband/, dump/, log/ and the request file).");
    plan_cmd->add_option("--request", p.request, "The pass's request file")->required();
    plan_cmd->add_option("--out", p.out, "Where the refills' directories go")->required();
    auto *cut = plan_cmd->add_option("--cut-after", p.cut_after,
                                     "The run was cut after the record of this time (YYYY/DDD hh:mm:ss.ffff or\n"
                                     "YYYY-MM-DD hh:mm:ss.ffff): the rest of the pass is asked for, and the\n"
                                     "group and dump its last files left open from their start");
    auto *losses = plan_cmd->add_option(
        "--losses", p.losses,
        "The pass's losses as JSON: passcatalog --json (the request's pass among its incomplete\n"
        "passes), passcheck --json, or {\"losses\": [...], \"cut\": [...]}");
    auto *catalog = plan_cmd->add_option(
        "--catalog", p.catalog,
        "The catalogue of passes (SQLite file or postgresql:// URL) that passcheck --catalog recorded\n"
        "the pass in: its losses, its cut, and the groups and dumps they cut into, asked for whole");
    plan_cmd->callback([&] {
        // The callback runs inside app.parse, so this error reaches the catch below like any other
        // usage error. The three options may be combined; only giving none is refused.
        if (cut->count() + losses->count() + catalog->count() == 0)
            throw CLI::ValidationError("plan needs --catalog, --cut-after or --losses");
    });
    dir_options(plan_cmd, p.dirs);

    JoinOptions j;
    CLI::App *join_cmd = app.add_subcommand(
        "join", "Brings the whole files of each refill of the pass into it and lays out the pass's files\n"
                "as an uncut run of the filing program would have; a packet the pass holds is never lost\n"
                "or filed twice. A refill request of another antenna, band, service or range is refused.");
    join_cmd->add_option("--request", j.request, "The pass's request file")->required();
    join_cmd->add_option("refills", j.refills, "The refills' request files")->required();
    join_cmd->add_option("--rules", j.rules,
                         "The filing program that made the pass, whose rules lay out its files:\n"
                         "merge (the default), merge_hk, real or bandfold");
    dir_options(join_cmd, j.dirs);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version also arrive as exceptions, with exit code 0. The library's own
        // nonzero codes are folded into EXIT_UNUSABLE to keep to the documented statuses.
        const int rc = app.exit(e);
        return rc == 0 ? EXIT_DONE : EXIT_UNUSABLE;
    }
    return plan_cmd->parsed() ? plan(p) : join(j);
}
