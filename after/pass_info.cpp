/*
 * Turns a pass's name into the PassInfo that the check and the refills work from. read_pass reads
 * NAME.conf and then NAME.env, and only afterwards looks up the program and the archive
 * directories, since those lookups search the variables just read. The first step that fails puts
 * its reason in err and ends the reading, leaving info partly filled.
 */
#include "pass_info.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "rec_time.h"
#include "zak_programs.h"

namespace after {

// The name becomes part of file paths, so a slash is refused and the name cannot lead out of the
// passes directory.
bool valid_pass_name(std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && std::strchr("._@:+-", c) == nullptr)
            return false;
    return true;
}

// A program that is unknown and one that is known but has no rules give the same answer, nothing;
// read_pass refuses both.
std::optional<std::string> rules_of_program(std::string_view program)
{
    const auto p = station::telemetry_program(program);
    if (!p || p->rules.empty())
        return std::nullopt;
    return std::string(p->rules);
}

namespace {

std::string trim(std::string s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool env_name(std::string_view n)
{
    if (n.empty() || std::isdigit(static_cast<unsigned char>(n.front())) != 0)
        return false;
    for (const char c : n)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_')
            return false;
    return true;
}

// "merge, merge_brief, ... and real": the programs whose filing the
// station's tools check.
std::string checked_programs()
{
    std::vector<std::string_view> names;
    for (const station::TelemetryProgram &p : station::telemetry_programs)
        if (!p.rules.empty())
            names.push_back(p.name);
    std::string text;
    // Three names a, b and c come out as "a, b and c": the last one gets " and " before it, the
    // first gets nothing.
    for (std::size_t i = 0; i < names.size(); ++i)
        text.append(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ").append(names[i]);
    return text;
}

} // namespace

// A file that does not exist counts as one with no variables. On a bad line the reading stops, but
// the variables before it stay in vars.
bool read_env_file(const std::string &path, std::vector<std::pair<std::string, std::string>> &vars, std::string &err)
{
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT)
            return true;
        err = path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    for (int number = 1; std::getline(in, line); ++number) {
        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // Only the first equals sign divides the line: A=b=c sets A to "b=c".
        const auto eq = line.find('=');
        const std::string name = eq == std::string::npos ? line : trim(line.substr(0, eq));
        if (eq == std::string::npos || !env_name(name)) {
            err = path + ":" + std::to_string(number) + ": not a line NAME=value";
            return false;
        }
        std::string value = trim(line.substr(eq + 1));
        // One matching pair of quotes is taken off after trimming, so blanks inside them survive.
        // A lone quote has size 1 and stays, and backslashes are not interpreted.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        vars.emplace_back(name, value);
    }
    if (in.bad()) {
        err = path + ": cannot be read";
        return false;
    }
    return true;
}

std::optional<std::string> band_letter(std::string_view band)
{
    std::string b;
    for (const char c : band)
        b += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (b == "s" || b == "1")
        return "S";
    if (b == "x" || b == "2")
        return "X";
    if (b == "all" || b == "3")
        return "all";
    return std::nullopt;
}

// Ticks are ten-thousandths of a second, so 25000 ticks give 2 and the fraction is dropped. A time
// that cannot be converted gives 0, the start of 1970.
std::int64_t epoch_seconds(const refill::RecordTime &t)
{
    return station::to_ticks(t).value_or(0) / 10000;
}

// Formats in UTC, whatever the local time zone is.
std::string clock_text(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    std::array<char, 32> b{};
    std::strftime(b.data(), b.size(), "%Y-%m-%d %H:%M:%S", &tm);
    return b.data();
}

// A start on 5 March 2024 at 12:34 gives 20240305_1234.log; seconds play no part.
std::string PassInfo::run_log_name() const
{
    const std::string s = refill::request_text(start);
    return s.substr(0, 8) + "_" + s.substr(8, 4) + ".log";
}

std::string PassInfo::start_text() const { return clock_text(epoch_seconds(start)); }

std::string PassInfo::end_text() const { return end ? clock_text(epoch_seconds(*end)) : "rest"; }

// The refill window is counted from the pass's end, or from its start when no end is set.
std::int64_t PassInfo::window_base() const { return epoch_seconds(end.value_or(start)); }

namespace {

// A variable as the pass's run had it: NAME.env's, else the environment's.
std::optional<std::string> pass_env(const PassInfo &info, const std::string &name)
{
    // Searched from the back, so the last of several assignments to a name wins. An empty value is
    // still a hit and hides the environment's.
    for (auto it = info.env.rbegin(); it != info.env.rend(); ++it)
        if (it->first == name)
            return it->second;
    if (const char *v = std::getenv(name.c_str()); v != nullptr)
        return std::string(v);
    return std::nullopt;
}

// The request's own key comes before the variable. The result ends in a slash, which lets callers
// append a file name directly.
bool directory(const PassInfo &info, const char *key, const char *env, std::string &out, std::string &err)
{
    out = info.request.get(key).value_or(pass_env(info, env).value_or(""));
    if (out.empty()) {
        err = info.request_path + ": no " + key + " (nor " + env + " in the environment)";
        return false;
    }
    if (out.back() != '/')
        out += '/';
    return true;
}

// To be called only after read_request_file has succeeded: start is dereferenced here without a
// test, so it must be present and valid by then.
bool request_fields(PassInfo &info, std::string &err)
{
    const auto band = band_letter(info.request.get("band").value_or(""));
    if (!band) {
        err = info.request_path + ": band must be S, X or all";
        return false;
    }
    info.band = *band;
    const std::string antenna = info.request.get("antenna").value_or("");
    char *stop = nullptr;
    const long a = std::strtol(antenna.c_str(), &stop, 10);
    // The test on stop refuses trailing text such as "12x"; a number too large for long comes back
    // as the largest long and fails the range.
    if (antenna.empty() || *stop != '\0' || a < 0 || a > 255) {
        err = info.request_path + ": antenna must be 0 to 255";
        return false;
    }
    info.antenna = static_cast<int>(a);
    info.start = *refill::parse_request_time(*info.request.get("start"));
    // With "rest", or no end at all, info.end stays unset, which end_text shows as "rest".
    if (const auto end = info.request.get("end"); end && *end != "rest")
        info.end = refill::parse_request_time(*end);
    const std::string s = refill::request_text(info.start);
    // The key names the pass's page. Antenna 5 in band S, starting on 5 March 2024 at 12:34, gives
    // 20240305-1234-a5-S.
    info.key = s.substr(0, 8) + "-" + s.substr(8, 4) + "-a" + std::to_string(info.antenna) + "-" + info.band;
    return true;
}

} // namespace

bool read_pass(const std::string &passes_dir, const std::string &name, PassInfo &info, std::string &err)
{
    if (!valid_pass_name(name)) {
        err = "bad pass name '" + name + "': letters, digits and . _ @ : + - only, not starting with a dot";
        return false;
    }
    info.name = name;
    const std::string base = passes_dir.empty() || passes_dir.back() == '/' ? passes_dir : passes_dir + "/";
    info.request_path = base + name + ".conf";
    struct stat st {};
    if (::stat(info.request_path.c_str(), &st) != 0) {
        err = "no request file " + info.request_path;
        return false;
    }
    // The order matters: request_fields needs the parsed request, and pass_env below needs
    // info.env filled.
    if (!refill::read_request_file(info.request_path, info.request, err) || !request_fields(info, err) ||
        !read_env_file(base + name + ".env", info.env, err))
        return false;
    info.program = pass_env(info, "ZAKN_PROGRAM").value_or(std::string(station::default_program));
    // value_or covers only a variable that is not set; one set to nothing gets the default program
    // here.
    if (info.program.empty())
        info.program = station::default_program;
    const auto rules = rules_of_program(info.program);
    if (!rules) {
        err = "ZAKN_PROGRAM=" + info.program + ": the station's tools check passes of " + checked_programs() + " only";
        return false;
    }
    info.rules = *rules;
    return directory(info, "sband-archive", "SBAND_ARCHIVE", info.sband, err) &&
           directory(info, "xband-archive", "XBAND_ARCHIVE", info.xband, err) &&
           directory(info, "dump-archive", "DUMP_ARCHIVE", info.dump, err) &&
           directory(info, "zakn-log", "ZAKN_LOG", info.log_dir, err);
}

} // namespace after
