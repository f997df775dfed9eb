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
#include <fstream>
#include <string>
#include <vector>


// CLI11's string splitting, once inlined at -O2, trips GCC 12's
// -Wnull-dereference inside std::string (a false positive in the library
// headers); the warning is off for this file only.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "archive.h"
#include "catalog_plan.h"
#include "join.h"
#include "plan.h"
#include "refill_request.h"
#include "request_file.h"
#include "process_start.h"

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

std::optional<RecordTime> json_time(const nlohmann::json &j, const char *key)
{
    if (!j.contains(key) || j[key].is_null())
        return std::nullopt;
    if (!j[key].is_string())
        throw std::runtime_error(std::string(key) + " must be a record time text");
    auto t = refill::parse_record_time(j[key].get<std::string>());
    if (!t)
        throw std::runtime_error(std::string(key) + ": not a record time YYYY/DDD hh:mm:ss.ffff: " +
                                 j[key].get<std::string>());
    return t;
}

unsigned json_apid(const nlohmann::json &j)
{
    const auto &a = j.at("apid");
    unsigned long v = 0;
    if (a.is_number_unsigned()) {
        v = a.get<unsigned long>();
    } else {
        const std::string s = a.get<std::string>();
        char *end = nullptr;
        v = std::strtoul(s.c_str(), &end, 16);
        if (s.empty() || *end != '\0')
            throw std::runtime_error("apid: not hexadecimal: " + s);
    }
    if (v > 0x7FF)
        throw std::runtime_error("apid out of range");
    return static_cast<unsigned>(v);
}

// The losses file: {"losses": [{"apid": "01CA" (or absent: every APID),
// "first_count", "last_count", "count", "before", "after"}], "cut": [{"kind":
// "group"|"dump", "apid", "first_part", "last_part"}]}, times as record time
// texts, "before"/"after" null or absent at the ends of the pass.
bool read_losses(const std::string &path, refill::PlanInput &in, std::string &err)
{
    std::ifstream f(path);
    if (!f) {
        err = path + ": cannot be read";
        return false;
    }
    try {
        const nlohmann::json j = nlohmann::json::parse(f);
        for (const auto &l : j.value("losses", nlohmann::json::array())) {
            refill::Loss loss;
            if (l.contains("apid") && !l["apid"].is_null())
                loss.apid = json_apid(l);
            loss.first_count = l.value("first_count", 0u);
            loss.last_count = l.value("last_count", 0u);
            loss.count = l.value("count", std::uint64_t{0});
            loss.before = json_time(l, "before");
            loss.after = json_time(l, "after");
            in.losses.push_back(loss);
        }
        for (const auto &c : j.value("cut", nlohmann::json::array())) {
            refill::CutUnit u;
            const std::string kind = c.at("kind").get<std::string>();
            if (kind != "group" && kind != "dump")
                throw std::runtime_error("cut kind must be group or dump: " + kind);
            u.kind = kind == "group" ? refill::CutUnit::Kind::group : refill::CutUnit::Kind::dump;
            u.apid = json_apid(c);
            auto first = json_time(c, "first_part");
            if (!first)
                throw std::runtime_error("a cut group or dump needs its first_part");
            u.first_part = *first;
            u.last_part = json_time(c, "last_part");
            in.cut.push_back(u);
        }
    } catch (const std::exception &e) {
        err = path + ": " + e.what();
        return false;
    }
    return true;
}

// The pass's losses and cut as the catalogue has them.
bool read_catalog(const std::string &where, const RequestFile &pass, const DirOptions &opt, refill::PlanInput &in,
                  std::string &err)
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
    if (!o.losses.empty() && !read_losses(o.losses, in, err))
        return fail(err);
    if (!o.catalog.empty() && !read_catalog(o.catalog, pass, o.dirs, in, err))
        return fail(err);
    if (!o.cut_after.empty()) {
        const auto t = refill::parse_record_time(o.cut_after);
        if (!t)
            return fail("--cut-after: not a record time YYYY/DDD hh:mm:ss.ffff: " + o.cut_after);
        ArchiveDirs dirs;
        if (!archive_dirs(pass, o.dirs, dirs, err))
            return fail(err);
        in.losses.push_back({std::nullopt, 0, 0, 0, t, std::nullopt});
        for (const auto &u : refill::open_units_at_end(dirs, err))
            in.cut.push_back(u);
        if (!err.empty())
            return fail(err);
    }
    const auto ranges = refill::plan_ranges(in);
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
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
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
                                     "The run was cut after the record of this time (YYYY/DDD hh:mm:ss.ffff): the\n"
                                     "rest of the pass is asked for, and the group and dump its last files left\n"
                                     "open from their start");
    auto *losses = plan_cmd->add_option("--losses", p.losses,
                                        "The pass's losses and the groups and dumps they cut, as JSON");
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
