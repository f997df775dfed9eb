// passcatalog.h - what passcatalog's three outputs (text, JSON, the page)
// share: the passes, coverage and losses of the range read once, summed per
// day and antenna, and the words every output says them in, so that the text,
// the JSON and the page never disagree on whether a pass or a day is whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog.h"

namespace passcatalog {

// Passes and coverage summed over some scope (a day at one antenna, or the
// whole range).
struct Tally {
    std::uint64_t held = 0, expected = 0;
    std::uint64_t passes = 0;
    std::uint64_t incomplete = 0;   // passes not COMPLETE, the UNCHECKED among them
    std::uint64_t unchecked = 0;    // of those: UNCHECKED
    std::vector<const zakcat::PassSummary *> cut;   // passes whose run ended before the pass did
    void add(const zakcat::PassSummary &p);
    // Everything expected held, and every pass complete.
    bool whole() const { return held >= expected && incomplete == 0 && cut.empty(); }
    // Everything expected held and nothing incomplete but runs whose end was
    // not checked.
    bool only_unchecked() const { return held >= expected && incomplete == unchecked && cut.empty(); }
};
using DayKey = std::pair<std::int64_t, int>;   // day, antenna

struct View {
    View() = default;
    // The tallies point into `passes`: a view is not copied.
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    zakcat::DayRange range;
    std::vector<zakcat::PassSummary> passes;
    std::vector<zakcat::CoverageCell> coverage;
    std::vector<zakcat::IncompletePass> incomplete;   // every pass not COMPLETE, with its losses
    std::map<DayKey, Tally> days;
    std::map<std::int64_t, std::vector<const zakcat::PassSummary *>> by_day;
    std::set<int> antennas;
    Tally total;
    // Reads the range from the catalogue (throws zakcat::Error).
    void load(zakcat::Catalog &cat);
    // Exit status 1 is given when this is false.
    bool all_complete() const;
};

// Which parts an output shows.
struct Parts {
    bool passes = false, coverage = false, days = false, incomplete = false;
};

// ---- words shared by the outputs (passcatalog_words.cpp)

// "99.80%": held of expected to two decimals, rounded down, and never
// 100.00% unless `whole` (then capped at 99.99%).
std::string share_text(std::uint64_t held, std::uint64_t expected, bool whole);
// The same share as a number for JSON, capped at 0.9999 unless whole.
double share_value(std::uint64_t held, std::uint64_t expected, bool whole);
std::string hex4(unsigned apid);
std::string opt_time(const std::optional<zakcat::Ticks> &t);   // "-" when not known
// A run that ended before the pass did: cut, interrupted or failed.
bool ended_early(const zakcat::PassSummary &p);
bool pass_whole(const zakcat::PassSummary &p);
// "INCOMPLETE", "UNCHECKED (the run's end not checked)"
std::string verdict_text(const std::string &verdict);
// "20", or for a run that ended early ">=20" (a lower bound) or "unknown".
std::string missing_text(const zakcat::PassSummary &p);
// "at least 25 missing after 2006-09-04 14:16:18.9375" or "an unknown
// number missing after ..." for a run that ended early.
std::string cut_text(const zakcat::PassSummary &p);
// "APID 05C4: 2 packets lost, counts 3-4, between the held packets at ...
// and ... (file-name bounds)"
std::string loss_text(const zakcat::Loss &l);
// "1242 of 1262 expected packets held (98.41%), 1 pass(es), 1 incomplete
// (...); 1 run ended early: ..."
std::string tally_text(const Tally &t);
// "2006-09-02 antenna 1 band all start ..., program merge: INCOMPLETE, run
// end cut (...), ..."
std::string pass_line(const zakcat::PassSummary &p);

// ---- the catalogue and the outputs
// The range of `v` read from the catalogue DB (a SQLite file, which is never
// made here, or a postgresql:// URL); false (said) when it cannot be.
bool read_catalogue(const std::string &db, View &v, int &schema);
// passcatalog station ...: the station's page of now (passcatalog_station.cpp).
int station_main(int argc, char **argv);
void print_text(const View &v, const Parts &parts);
void print_json(const View &v, const std::string &where, int version, const Parts &parts);
// The page; a pass whose page pages/KEY.html is in page_dir (the page's own
// folder; empty: none looked for) leads to it.
void write_html(std::FILE *out, const View &v, const std::string &where, const std::string &page_dir);

// ---- the page's parts (passcatalog_html.cpp), the station page's too
// The colour class of a pass: ok, unchecked or miss.
const char *pass_colour(const zakcat::PassSummary &p);
// The folder a page is written into ("." for a bare name).
std::string page_folder(const std::string &page);
// The page written by `write` into a temporary file beside `path`, then
// renamed over it; false (said on standard error) when it cannot be.
bool write_page_file(const std::string &path, const std::function<void(std::FILE *)> &write);
// "<!DOCTYPE html>...<body>" with the pages' style and extra_style after it.
void page_start(std::FILE *out, const std::string &title, const char *extra_style);
// The calendar's colours explained.
void legend(std::FILE *out);
// The months of the view's days, one square per antenna on each day with its
// share, each day leading to its section (#dYYYY-MM-DD).
void calendar(std::FILE *out, const View &v);
// "Passes by day": a section per day with its passes and their losses.
void day_sections(std::FILE *out, const View &v, const std::string &page_dir);
// A pass's key, "YYYYMMDD-hhmm-aN-B" from its start, antenna and band: its
// page is pages/KEY.html.
std::string pass_key(const zakcat::PassSummary &p);
// `content` (HTML) as a link to pages/KEY.html when page_dir holds that
// file; else `content` alone. A key that is not a plain name never links.
std::string pass_page_link(const std::string &page_dir, const std::string &key, const std::string &content);

} // namespace passcatalog
