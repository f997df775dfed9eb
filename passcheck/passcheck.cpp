// passcheck - did we get the whole pass? Checks archive files (S-band,
// X-band, dump) packet by packet, optionally against the run log and the
// simulator's list of served packets, and reports what is there and what is
// missing: a table on standard output, JSON, or an HTML page with plots.
//
// Exit status: 0 complete (also complete as far as the archives show when
// no run log told the run's end), 1 something missing or torn or a run that
// did not end with the server's close, 2 an input cannot be read. One line
// per problem on standard error.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli11.h"
#include "catalog_record.h"
#include "check.h"
#include "reports.h"
#include "process_start.h"
#include "zak_programs.h"

namespace {

constexpr int EXIT_COMPLETE = 0;
constexpr int EXIT_INCOMPLETE = 1;
constexpr int EXIT_UNREADABLE = 2;
constexpr int GO_ON = -1;

struct Options {
    passcheck::Settings settings;
    bool json = false, all_files = false;
    std::string html, catalog;
};

// The command line into o: GO_ON, or the exit status when the run ends here
// (--help, --version, an option refused).
int parse(int argc, char **argv, Options &o)
{
    const std::map<std::string, passcheck::Rules> rules{{"merge", passcheck::Rules::merge},
                                                        {"merge_hk", passcheck::Rules::merge_hk},
                                                        {"real", passcheck::Rules::real},
                                                        {"bandfold", passcheck::Rules::bandfold}};

    CLI::App app{"passcheck: did we get the whole pass? Checks archive files packet by packet and\n"
                 "reports, per file, per APID, per dump and per mission-data group, what arrived\n"
                 "and what is missing; with --packet-list it accounts for every packet served.\n"
                 "Exit status: 0 complete (without --log: complete as far as the archives show,\n"
                 "the run's end not checked), 1 something missing or torn, or a run that did not\n"
                 "end with the server's close, 2 an input cannot be read; one line per problem on\n"
                 "standard error.",
                 "passcheck"};
    app.add_option("inputs", o.settings.inputs,
                   "Archive files and archive directories (S-band, X-band, dump; the files directly\n"
                   "inside a directory), in any mix. The kind of a file is told by its first packet.")
        ->required();
    app.add_option("--log", o.settings.log,
                   "The run log of the same run: the files it names are checked against the files\n"
                   "found, and whether the run ended with the server's close.");
    app.add_option("--refill-log", o.settings.refill_logs,
                   "With --log: the run log of a refill joined into the pass (passrefill join), once\n"
                   "per refill, the refill of the rest last: the files it names count as named, and\n"
                   "when the last ended with the server's close so did the pass's run.")
        ->needs("--log");
    app.add_option("--packet-list", o.settings.packet_list,
                   "The simulator's --packet-list of the same run: every packet served is accounted\n"
                   "for (filed, repeat not archived, APID not routed, not dump data, dropped as\n"
                   "unsound, missing), and a sequence gap the list explains is not missing.");
    app.add_option("--accounting", o.settings.accounting,
                   "With --packet-list: write one line per served packet to FILE, \"<list line>\n"
                   "<delivery> <APID> <count> <fate> [file]\".");
    app.add_option("--rules", o.settings.rules,
                   "Filing rules of the program that wrote the archives: " ZAK_HELP_RULES)
        ->transform(CLI::CheckedTransformer(rules, CLI::ignore_case))
        ->option_text("RULES");
    app.add_flag("--json", o.json, "Write the report as JSON on standard output instead of the table.");
    app.add_option("--html", o.html,
                   "Also write the report as a self-contained HTML page with plots to FILE.");
    app.add_option("--catalog", o.catalog,
                   "Record the pass in the station's catalogue DB: a SQLite file (created when\n"
                   "missing) or a postgresql:// URL. The same pass recorded again replaces its entry.\n"
                   "A pass whose run log or archives cannot be read is not recorded (status 2).");
    app.add_flag("--files", o.all_files, "In the table, a row for every file (default: only files with problems).");
    app.set_version_flag("--version", std::string(ZAK_PROGRAM_NAME) + " " + ZAK_VERSION);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? EXIT_COMPLETE : EXIT_UNREADABLE;
    }
    return GO_ON;
}

// The pass recorded in the catalogue; false when that failed (told on
// standard error).
bool record_in_catalog(const std::string &catalog, passcheck::CatalogRecorder &recorder)
{
    if (recorder.record().verdict == zakcat::UNREADABLE) {
        std::fprintf(stderr, "passcheck: the pass is not recorded in the catalogue: an input cannot be read\n");
        return false;
    }
    try {
        auto db = zakcat::Catalog::open(catalog);
        // A pass recorded COMPLETE keeps that entry: the check's own verdict
        // and exit status stand, only its entry is not recorded.
        if (db.record(recorder.record()) == zakcat::Catalog::Recorded::kept_complete)
            std::fprintf(stderr,
                         "passcheck: the catalogue keeps the pass's COMPLETE entry; this check's %s entry is not "
                         "recorded\n",
                         recorder.record().verdict.c_str());
    } catch (const zakcat::Error &e) {
        std::fprintf(stderr, "passcheck: %s\n", e.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    Options o;
    if (const int rc = parse(argc, argv, o); rc != GO_ON)
        return rc;

    std::FILE *html_out = nullptr;
    if (!o.html.empty()) {
        html_out = std::fopen(o.html.c_str(), "we");
        if (html_out == nullptr) {
            std::perror(o.html.c_str());
            return EXIT_UNREADABLE;
        }
    }
    std::vector<std::unique_ptr<passcheck::Reporter>> owned;
    owned.push_back(o.json ? passcheck::json_reporter(stdout) : passcheck::text_reporter(stdout, o.all_files));
    if (html_out != nullptr)
        owned.push_back(passcheck::html_reporter(html_out));
    std::vector<passcheck::Reporter *> reporters;
    for (auto &r : owned)
        reporters.push_back(r.get());
    std::unique_ptr<passcheck::CatalogRecorder> recorder;
    if (!o.catalog.empty()) {
        o.settings.digest = true;
        recorder = std::make_unique<passcheck::CatalogRecorder>(o.settings);
        reporters.push_back(recorder.get());
    }

    // The summary holds fixed tables for every APID: not on the stack.
    auto summary = std::make_unique<passcheck::Summary>();
    passcheck::run_check(o.settings, reporters, *summary);

    bool write_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (html_out != nullptr && std::fclose(html_out) != 0) {
        std::perror(o.html.c_str());
        write_failed = true;
    }
    if (recorder && !record_in_catalog(o.catalog, *recorder))
        write_failed = true;
    if (summary->unreadable || write_failed)
        return EXIT_UNREADABLE;
    const passcheck::Verdict v = summary->account.verdict;
    return v == passcheck::Verdict::complete || v == passcheck::Verdict::unchecked ? EXIT_COMPLETE
                                                                                   : EXIT_INCOMPLETE;
}
