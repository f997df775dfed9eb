// passrefill - asks again for what a pass lost, and brings what the refill
// got into the pass.
//
//   passrefill plan --request PASS --out DIR (--catalog DB | --cut-after TIME | --losses FILE)
//   passrefill join --request PASS REFILL...
//
// plan writes one request file per time range to ask for again, each with
// archive and log directories of its own (DIR/refill-<start>/); join brings
// the whole files of those directories into the pass (join.h says how).
// Exit status: 0 done; 1 join: a refill file was not joined; 2 an input
// cannot be read or is not usable.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


// CLI11's string splitting, once inlined at -O2, trips GCC 12's
// -Wnull-dereference inside std::string (a false positive in the library
// headers); the warning is off for this file only.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>

#include "archive.h"
#include "catalog_plan.h"
#include "join.h"
#include "losses_file.h"
#include "plan.h"
#include "refill_request.h"
#include "request_file.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_NOT_JOINED = 1;
constexpr int EXIT_UNUSABLE = 2;

using refill::ArchiveDirs;
using refill::RecordTime;
using refill::RequestFile;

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

bool archive_dirs(const RequestFile &req, const DirOptions &opt, ArchiveDirs &dirs, std::string &err)
{
    auto one = [&](const char *key, const std::string &option, const char *env, std::string &out) {
        if (auto v = req.get(key))
            out = *v;
        else if (!option.empty())
            out = option;
        else if (const char *e = std::getenv(env); e != nullptr)
            out = e;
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
    if (!url && !std::filesystem::exists(where)) {
        err = "catalogue " + where + ": no such file";
        return false;
    }
    try {
        auto catalog = zakcat::Catalog::open(where);
        const auto rec = refill::find_pass(catalog, pass, err);
        if (!rec)
            return false;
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
    if (file.form == refill::LossesFile::Form::own) {
        in.losses.insert(in.losses.end(), file.own.losses.begin(), file.own.losses.end());
        in.cut.insert(in.cut.end(), file.own.cut.begin(), file.own.cut.end());
        return true;
    }
    ArchiveDirs dirs;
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
    in.losses.push_back({std::nullopt, 0, 0, 0, t, std::nullopt});
    for (const auto &u : refill::open_units_at_end(dirs, err))
        in.cut.push_back(u);
    return err.empty();
}

int plan(const PlanOptions &o)
{
    RequestFile pass;
    std::string err;
    if (!refill::read_request_file(o.request, pass, err))
        return fail(err);
    refill::PlanInput in;
    in.request_start = *refill::parse_request_time(*pass.get("start"));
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
    if (ranges.empty() && incomplete)
        return fail("the pass lost packets, but none inside its request (" + *pass.get("start") + " to " +
                    pass.get("end").value_or("rest") + "): nothing of it to ask for again");
    if (ranges.empty()) {
        std::printf("Nothing to ask for again.\n");
        return EXIT_DONE;
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::string path;
        if (!refill::write_refill_request(pass, o.request, ranges[i], o.out, path, err))
            return fail(err);
        std::printf("Refill %zu: %s to %s: %s\n", i + 1, refill::request_text(ranges[i].start).c_str(),
                    ranges[i].end ? refill::request_text(*ranges[i].end).c_str() : "rest", path.c_str());
    }
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_UNUSABLE;
}

struct JoinOptions {
    std::string request;
    std::vector<std::string> refills;
    DirOptions dirs;
};

int join(const JoinOptions &o)
{
    RequestFile pass;
    std::string err;
    if (!refill::read_request_file(o.request, pass, err))
        return fail(err);
    ArchiveDirs pass_dirs;
    if (!archive_dirs(pass, o.dirs, pass_dirs, err))
        return fail(err);
    int status = EXIT_DONE;
    for (const std::string &path : o.refills) {
        RequestFile r;
        ArchiveDirs dirs;
        if (!refill::read_request_file(path, r, err))
            return fail(err);
        // A refill names its own directories; those of the environment are
        // the pass's.
        if (!r.get("sband-archive") || !r.get("xband-archive") || !r.get("dump-archive"))
            return fail(path + ": a refill request names its sband-archive, xband-archive and dump-archive");
        if (!archive_dirs(r, {}, dirs, err))
            return fail(path + ": " + err);
        const refill::JoinResult res = refill::join_refill(pass_dirs, dirs);
        for (const auto &f : res.files) {
            using What = refill::JoinOutcome::What;
            if (f.what == What::refused) {
                std::fprintf(stderr, "passrefill: %s: not joined: %s\n", f.refill_file.c_str(), f.why.c_str());
                continue;
            }
            if (f.what == What::nothing_new) {
                std::printf("%s: nothing new (%zu packets, all held)\n", f.refill_file.c_str(), f.packets);
                continue;
            }
            for (const auto &p : f.placed)
                std::printf("%s: %zu packets %s %s\n", f.refill_file.c_str(), p.packets,
                            p.new_file ? "filed as" : "added to", p.pass_file.c_str());
        }
        if (!res.unreadable.empty()) {
            std::fprintf(stderr, "passrefill: %s\n", res.unreadable.c_str());
            return EXIT_UNUSABLE;
        }
        if (!res.all_joined())
            status = EXIT_NOT_JOINED;
    }
    if (std::fflush(stdout) != 0)
        return EXIT_UNUSABLE;
    return status;
}

void dir_options(CLI::App *app, DirOptions &d)
{
    app->add_option("--sband-archive", d.sband, "The pass's S-band directory when its request names none");
    app->add_option("--xband-archive", d.xband, "The pass's X-band directory when its request names none");
    app->add_option("--dump-archive", d.dump, "The pass's dump directory when its request names none");
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"passrefill: asks again for what a pass lost, and brings what the refill got into the pass.\n"
                 "Exit status: 0 done; 1 (join) a refill file was not joined; 2 an input cannot be read\n"
                 "or is not usable.",
                 "passrefill"};
    app.set_version_flag("--version", std::string("passrefill ") + ZAK_VERSION);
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
        if (cut->count() + losses->count() + catalog->count() == 0)
            throw CLI::ValidationError("plan needs --catalog, --cut-after or --losses");
    });
    dir_options(plan_cmd, p.dirs);

    JoinOptions j;
    CLI::App *join_cmd = app.add_subcommand(
        "join", "Brings the whole files of each refill into the pass; a packet the pass holds is never\n"
                "emptied, replaced or filed twice.");
    join_cmd->add_option("--request", j.request, "The pass's request file")->required();
    join_cmd->add_option("refills", j.refills, "The refills' request files")->required();
    dir_options(join_cmd, j.dirs);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? EXIT_DONE : EXIT_UNUSABLE;
    }
    return plan_cmd->parsed() ? plan(p) : join(j);
}
