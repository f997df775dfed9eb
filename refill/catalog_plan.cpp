#include "catalog_plan.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "record_time.h"

namespace refill {

namespace {

zakcat::Ticks ticks_of(const RecordTime &t)
{
    const auto jan1 = zakcat::to_ticks(t.year, 1, 1, 0, 0, 0, 0).value_or(0);
    return jan1 + zakcat::Ticks{t.doy - 1} * zakcat::TICKS_PER_DAY + zakcat::Ticks{t.sec} * zakcat::TICKS_PER_SECOND +
           t.frac;
}

std::string hex4(unsigned apid)
{
    std::array<char, 8> buf{};
    std::snprintf(buf.data(), buf.size(), "%04X", apid & 0xFFFFu);
    return buf.data();
}

std::string loss_text(const zakcat::Loss &l)
{
    return "APID " + hex4(l.apid) + " counts " + std::to_string(l.first_seq) + "-" + std::to_string(l.last_seq) +
           " (" + std::to_string(l.count) + " packets)";
}

} // namespace

RecordTime record_time_of(zakcat::Ticks t)
{
    using namespace std::chrono;
    const std::int64_t day = zakcat::day_of(t);
    const year_month_day ymd{sys_days{days{day}}};
    const std::int64_t jan1 = sys_days{ymd.year() / January / 1}.time_since_epoch().count();
    const zakcat::Ticks in_day = t - day * zakcat::TICKS_PER_DAY;
    return RecordTime{static_cast<int>(ymd.year()), static_cast<int>(day - jan1 + 1),
                      static_cast<int>(in_day / zakcat::TICKS_PER_SECOND),
                      static_cast<int>(in_day % zakcat::TICKS_PER_SECOND)};
}

std::optional<int> catalog_band(const std::string &band)
{
    // The request's codes of S-band, X-band and all bands.
    std::string word = band;
    for (char &c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "s" || word == "1")
        return 64;
    if (word == "x" || word == "2")
        return 128;
    if (word == "all" || word == "3")
        return 241;
    return std::nullopt;
}

std::optional<zakcat::PassRecord> find_pass(zakcat::Catalog &catalog, const RequestFile &pass, std::string &err)
{
    const auto band_text = pass.get("band");
    const auto ant_text = pass.get("antenna");
    const auto band = band_text ? catalog_band(*band_text) : std::nullopt;
    if (!band) {
        err = "the pass's request names no band (S, X or all)";
        return std::nullopt;
    }
    int antenna = -1;
    if (ant_text && !ant_text->empty() && ant_text->size() <= 3 &&
        ant_text->find_first_not_of("0123456789") == std::string::npos)
        antenna = std::stoi(*ant_text);
    if (antenna < 0 || antenna > 255) {
        err = "the pass's request names no antenna (0 to 255)";
        return std::nullopt;
    }
    const auto start = parse_request_time(pass.get("start").value_or(""));
    if (!start) {
        err = "the pass's request has no start time YYYYMMDDhhmmss";
        return std::nullopt;
    }
    RecordTime minute = *start;
    minute.sec -= minute.sec % 60;
    for (const RecordTime &t : {minute, *start}) {
        if (auto rec = catalog.find(antenna, *band, ticks_of(t)))
            return rec;
    }
    err = catalog.where() + " has no pass of antenna " + std::to_string(antenna) + ", band " +
          std::to_string(*band) + " starting " + zakcat::format_time(ticks_of(minute)).substr(0, 16) +
          " (record it with passcheck --catalog)";
    return std::nullopt;
}

bool catalog_plan_input(const zakcat::PassRecord &rec, const ArchiveDirs &dirs, PlanInput &in, std::string &err)
{
    const bool cut = rec.run_end == zakcat::RUN_CUT;
    if (cut && !rec.last_record) {
        err = "the catalogue has the pass cut, but no time of its last record to ask for the rest from";
        return false;
    }
    for (const zakcat::Loss &l : rec.losses) {
        if (!l.before || !l.after) {
            err = "the catalogue has no record times for the loss of " + loss_text(l) +
                  ": the pass was checked without its packet list; check it again with --packet-list, or plan "
                  "with --losses or --cut-after";
            return false;
        }
        Loss loss{l.apid, l.first_seq, l.last_seq, l.count, record_time_of(*l.before),
                  record_time_of(*l.after)};
        in.losses.push_back(loss);
        // A group or dump the loss cut into is asked for from its file's
        // start; past the cut, the cut's own units below hold them.
        if (cut && *l.before > *rec.last_record)
            continue;
        if (auto u = unit_holding(dirs, l.apid, *loss.before, err))
            in.cut.push_back(*u);
        if (!err.empty())
            return false;
    }
    if (cut) {
        in.losses.push_back({std::nullopt, 0, 0, 0, record_time_of(*rec.last_record), std::nullopt});
        for (const auto &u : open_units_at_end(dirs, err))
            in.cut.push_back(u);
        if (!err.empty())
            return false;
    }
    if (rec.losses.empty() && !cut && rec.verdict != zakcat::COMPLETE) {
        err = "the catalogue has the pass " + rec.verdict +
              " with no lost packets and no cut to ask for again (passcheck's report says why)";
        return false;
    }
    return true;
}

} // namespace refill
