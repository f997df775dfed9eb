// schedule_file.cpp - the schedule's lines read and checked.
#include "schedule_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <sstream>

#include "record/pass_time.h"

namespace schedule {

namespace {

// Turns a schedule's text into passes and error lines. Each line is cut into fields, and read_line
// checks them from left to right, with one index moving past a time of one or two fields. The
// first fault ends the line with a reason, and a refused line yields no pass. Once the lines are
// read, check_antennas compares the accepted passes, and the errors of both stages are merged by
// line number. Times are shown by cutting one fourteen-digit text by position.
constexpr std::string_view kTimeForms = "a date and time (UTC): YYYY-MM-DD hh:mm:ss, YYYY-MM-DDThh:mm:ssZ or "
                                        "YYYYMMDDhhmmss";

// Separators in a row count as one, so "3,,X" gives two fields and an empty field cannot mark a
// missing value. Without a "#", find returns npos and substr keeps the whole line.
std::vector<std::string> fields_of(std::string_view line)
{
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line.substr(0, line.find('#'))) {
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            if (!field.empty())
                fields.push_back(std::move(field));
            // After the move the string's content is unspecified, so it must be cleared before
            // reuse.
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty())
        fields.push_back(std::move(field));
    return fields;
}

// In `shape`, "d" stands for one digit and other characters for themselves; the equal lengths
// checked first keep shape[i] in range.
bool shaped(std::string_view s, std::string_view shape)
{
    if (s.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i])
            return false;
    return true;
}

std::string without(std::string_view s, std::string_view drop)
{
    std::string out;
    for (const char c : s)
        if (drop.find(c) == std::string_view::npos)
            out += c;
    return out;
}

// The time at fields[at] (two fields for "YYYY-MM-DD hh:mm:ss"); `at` moved
// past it. Its text in `shown` for the error line.
std::optional<Seconds> take_time(const std::vector<std::string> &fields, std::size_t &at, std::string &shown)
{
    if (at >= fields.size())
        return std::nullopt;
    const std::string &f = fields[at++];
    shown = f;
    std::string digits;
    // The bound on `at` must be tested before fields[at] is read. "2024-05-01" and "10:20:30"
    // together become "20240501102030"; a date with no clock time after it goes on as a single
    // field.
    if (shaped(f, "dddd-dd-dd") && at < fields.size() && shaped(fields[at], "dd:dd:dd")) {
        shown += " " + fields[at];
        digits = without(f + fields[at++], "-:");
    } else if (shaped(f, "dddd-dd-ddTdd:dd:ddZ")) {
        digits = without(f, "-:TZ");
    } else {
        digits = f;
    }
    return prog::calendar_seconds(digits);
}

std::optional<int> antenna_of(const std::string &s)
{
    int n = -1;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars stops at the first character that does not fit, so p must reach the end: "12a" is
    // refused. The length limit refuses "0012", while "012" is 12.
    if (ec != std::errc{} || p != s.data() + s.size() || n < 0 || n > 255 || s.size() > 3)
        return std::nullopt;
    return n;
}

std::optional<std::string> band_of(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "s" || s == "x")
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
    if (s == "all")
        return s;
    return std::nullopt;
}

std::string programs_list()
{
    std::string list;
    for (const station::TelemetryProgram &p : station::telemetry_programs)
        list.append(list.empty() ? "" : ", ").append(p.name);
    return list;
}

// One line's pass, or the reason it is none.
std::optional<Pass> read_line(const std::vector<std::string> &f, std::string &why)
{
    Pass p;
    if (f.size() < 4) {
        why = "expected antenna band start end [program]";
        return std::nullopt;
    }
    const auto ant = antenna_of(f[0]);
    const auto band = band_of(f[1]);
    if (!ant || !band) {
        why = !ant ? "antenna " + f[0] + ": expected an antenna number, 0 to 255"
                   : "band " + f[1] + ": expected S, X or all";
        return std::nullopt;
    }
    p.antenna = *ant;
    p.band = *band;
    std::size_t at = 2;
    std::string shown;
    // A split start can use up all four fields: in "3 X 2024-05-01 10:20:30" the end finds none
    // left, `shown` stays empty and the general message is given.
    for (auto [what, t] : {std::pair{"start", &p.start}, std::pair{"end", &p.end}}) {
        const auto time = take_time(f, at, shown);
        if (!time) {
            why = shown.empty() ? std::string("expected antenna band start end [program]")
                                : std::string(what) + " " + shown + ": expected " + std::string(kTimeForms);
            return std::nullopt;
        }
        *t = *time;
        // Otherwise a missing end would be reported with the start's text.
        shown.clear();
    }
    if (p.end <= p.start) {
        why = "end " + date_time_text(p.end) + ": expected a time after the start, " + date_time_text(p.start);
        return std::nullopt;
    }
    if (at < f.size()) {
        p.program = f[at++];
        if (!station::telemetry_program(p.program)) {
            why = "program " + p.program + ": expected one of " + programs_list();
            return std::nullopt;
        }
    }
    if (at < f.size()) {
        why = "unexpected " + f[at] + " after the program: expected antenna band start end [program]";
        return std::nullopt;
    }
    return p;
}

// Each pass that starts before an earlier-starting pass of its antenna
// ends, or has the name of another: one line each.
void check_antennas(const std::string &file, const std::vector<Pass> &passes,
                    std::vector<std::pair<int, std::string>> &errors)
{
    std::vector<const Pass *> order;
    for (const Pass &p : passes)
        order.push_back(&p);
    // Equal starts keep the file's order, so the later line is the one reported.
    std::stable_sort(order.begin(), order.end(), [](const Pass *a, const Pass *b) {
        return a->antenna != b->antenna ? a->antenna < b->antenna : a->start < b->start;
    });
    std::map<std::string, const Pass *> names;
    const Pass *busy = nullptr;  // the pass of the antenna that ends last so far
    for (const Pass *p : order) {
        if (busy != nullptr && busy->antenna != p->antenna)
            busy = nullptr;
        const std::string at = file + ":" + std::to_string(p->line) + ": ";
        // A start equal to the earlier end is allowed. An overlapping pass is reported once, and
        // its name is not entered in `names`.
        if (busy != nullptr && p->start < busy->end)
            errors.emplace_back(p->line, at + "antenna " + std::to_string(p->antenna) + " is busy from " +
                                             time_text(busy->start) + " to " + time_text(busy->end) +
                                             " with the pass of line " + std::to_string(busy->line) + " (" +
                                             busy->name() + "): an antenna serves one pass at a time");
        else if (const auto [it, fresh] = names.try_emplace(p->name(), p); !fresh)
            errors.emplace_back(p->line, at + "pass " + p->name() + ": the name of the pass of line " +
                                             std::to_string(it->second->line) + ": expected passes a minute apart");
        // The latest end counts, not the last pass: after 10:00-12:00 and 10:10-10:20, a pass at
        // 11:00 still collides with the first.
        if (busy == nullptr || p->end > busy->end)
            busy = p;
    }
}

} // namespace

// Seconds are dropped, so two starts within the same minute on one antenna and band share a name,
// such as "20240501-1020-a3-X".
std::string Pass::name() const
{
    return digits_text(start).substr(0, 8) + "-" + digits_text(start).substr(8, 4) + "-a" + std::to_string(antenna) +
           "-" + band;
}

// A time without calendar digits becomes fourteen zeros, which keeps the callers' substr positions
// in range.
std::string digits_text(Seconds t)
{
    return prog::calendar_digits(t).value_or("00000000000000");
}

std::string date_time_text(Seconds t)
{
    const std::string d = digits_text(t);
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + time_text(t);
}

std::string time_text(Seconds t)
{
    const std::string d = digits_text(t);
    return d.substr(8, 2) + ":" + d.substr(10, 2) + ":" + d.substr(12, 2);
}

std::string band_words(const std::string &band)
{
    return band == "all" ? "all bands" : band + "-band";
}

Schedule read_schedule(const std::string &file, std::string_view text)
{
    Schedule s;
    std::vector<std::pair<int, std::string>> errors;
    std::istringstream in{std::string(text)};
    std::string raw;
    // Skipped blank and comment lines still count, so the numbers match the file.
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::vector<std::string> fields = fields_of(raw);
        if (fields.empty())
            continue;
        std::string why;
        if (auto p = read_line(fields, why)) {
            p->line = line;
            s.passes.push_back(*p);
        } else {
            errors.emplace_back(line, file + ":" + std::to_string(line) + ": " + why);
        }
    }
    // Runs after the loop because it keeps pointers into s.passes, which a push_back could
    // invalidate. Passes it reports stay in the result beside their errors.
    check_antennas(file, s.passes, errors);
    std::stable_sort(errors.begin(), errors.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &e : errors)
        s.errors.push_back(std::move(e.second));
    return s;
}

} // namespace schedule
