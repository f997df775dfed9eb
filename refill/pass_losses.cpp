#include "pass_losses.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "dir_list.h"

namespace refill {

namespace {

std::string hex4(unsigned apid)
{
    std::array<char, 8> buf{};
    std::snprintf(buf.data(), buf.size(), "%04X", apid & 0xFFFFu);
    return buf.data();
}

// The loss as a range from a time at or before the held packet before it
// to one at or after the held packet after it.
bool place(const PassLoss &l, const PassLosses &p, ArchiveIndex &index, Loss &loss, std::string &err)
{
    loss = Loss{l.apid, l.first_count, l.last_count, l.count, l.before, l.after};
    switch (l.times) {
    case LossTimes::held:
        break;
    case LossTimes::bounds:
        // The held packet after the loss is in the file that starts at
        // `after`, so before the next file of its kind; in the last file,
        // before the pass's last record (or its end when that is not known).
        if (l.after) {
            std::optional<RecordTime> next;
            if (!index.next_start(l.apid, *l.after, next, err))
                return false;
            loss.after = next ? next : p.last_record;
            if (loss.after && *loss.after < *l.after)
                loss.after = l.after;
        }
        break;
    case LossTimes::lost:
        // The held packets around the lost ones are not known: a second on
        // either side brings them at the rates the passes have; what the
        // refill brings that the pass holds, the join drops.
        if (l.before)
            loss.before = add_seconds(*l.before, -1);
        if (l.after)
            loss.after = add_seconds(*l.after, 1);
        break;
    }
    return true;
}

} // namespace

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

bool pass_key(const RequestFile &pass, PassKey &key, std::string &err)
{
    const auto band_text = pass.get("band");
    const auto ant_text = pass.get("antenna");
    const auto band = band_text ? catalog_band(*band_text) : std::nullopt;
    if (!band) {
        err = "the pass's request names no band (S, X or all)";
        return false;
    }
    int antenna = -1;
    if (ant_text && !ant_text->empty() && ant_text->size() <= 3 &&
        ant_text->find_first_not_of("0123456789") == std::string::npos)
        antenna = std::stoi(*ant_text);
    if (antenna < 0 || antenna > 255) {
        err = "the pass's request names no antenna (0 to 255)";
        return false;
    }
    const auto start = parse_request_time(pass.get("start").value_or(""));
    if (!start) {
        err = "the pass's request has no start time YYYYMMDDhhmmss";
        return false;
    }
    key = PassKey{antenna, *band, *start};
    return true;
}

bool same_minute(const RecordTime &a, const RecordTime &b)
{
    return a.year == b.year && a.doy == b.doy && a.sec / 60 == b.sec / 60;
}

const std::vector<RecordTime> *ArchiveIndex::starts(Kind k, std::string &err)
{
    auto &slot = k == Kind::sband ? sband_ : k == Kind::xband ? xband_ : dump_;
    if (slot)
        return &*slot;
    const std::string &dir = k == Kind::sband ? dirs_.sband : k == Kind::xband ? dirs_.xband : dirs_.dump;
    std::vector<std::string> names;
    if (!list_files(dir, names, err))
        return nullptr;
    std::vector<RecordTime> times;
    for (const std::string &name : names)
        if (const auto t = parse_archive_name(name))
            times.push_back(*t);
    std::sort(times.begin(), times.end());
    slot = std::move(times);
    return &*slot;
}

bool ArchiveIndex::unit_holding(unsigned apid, const RecordTime &t, std::optional<CutUnit> &unit, std::string &err)
{
    unit.reset();
    const Kind kind = kind_of(apid);
    if (kind == Kind::sband)
        return true;
    const auto *times = starts(kind, err);
    if (times == nullptr)
        return false;
    const auto it = std::upper_bound(times->begin(), times->end(), t);
    if (it != times->begin())
        unit = CutUnit{kind == Kind::xband ? CutUnit::Kind::group : CutUnit::Kind::dump, apid, *std::prev(it),
                       std::nullopt};
    return true;
}

bool ArchiveIndex::next_start(unsigned apid, const RecordTime &t, std::optional<RecordTime> &next, std::string &err)
{
    next.reset();
    const auto *times = starts(kind_of(apid), err);
    if (times == nullptr)
        return false;
    const auto it = std::upper_bound(times->begin(), times->end(), t);
    if (it != times->end())
        next = *it;
    return true;
}

bool ArchiveIndex::last_start(Kind kind, std::optional<RecordTime> &last, std::string &err)
{
    last.reset();
    const auto *times = starts(kind, err);
    if (times == nullptr)
        return false;
    if (!times->empty())
        last = times->back();
    return true;
}

bool add_pass_losses(const PassLosses &p, const ArchiveDirs &dirs, PlanInput &in, std::string &err)
{
    ArchiveIndex index(dirs);
    for (const PassLoss &l : p.losses) {
        Loss loss;
        if (!place(l, p, index, loss, err))
            return false;
        in.losses.push_back(loss);
        // A group or dump the loss cut into is asked for from its file's
        // start; past the cut, the cut's own units below hold them.
        if (!loss.before || (p.cut_after && *loss.before > *p.cut_after))
            continue;
        std::optional<CutUnit> unit;
        if (!index.unit_holding(l.apid, *loss.before, unit, err))
            return false;
        if (unit)
            in.cut.push_back(*unit);
    }
    if (p.cut_after) {
        in.losses.push_back({std::nullopt, 0, 0, 0, p.cut_after, std::nullopt});
        std::optional<RecordTime> sband;
        if (p.sband_rollover && !index.last_start(Kind::sband, sband, err))
            return false;
        if (sband)
            in.cut.push_back({CutUnit::Kind::sband_file, 0, *sband, std::nullopt});
        for (const auto &u : open_units_at_end(dirs, err))
            in.cut.push_back(u);
        if (!err.empty())
            return false;
    }
    return true;
}

std::string loss_text(const PassLoss &l)
{
    return "APID " + hex4(l.apid) + " counts " + std::to_string(l.first_count) + "-" + std::to_string(l.last_count) +
           " (" + std::to_string(l.count) + " packets)";
}

} // namespace refill
