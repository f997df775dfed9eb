// request_options.cpp - the request as options and as a request file, read
// with CLI11 and checked by the dialogue's questions.
#include "dialogue/request_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli11.h"
#include "internal/tlm_envfile.h"
#include "record/prog_env.h"
#include "dialogue/program_info.h"
#include "dialogue/request_questions.h"
#include "output/run_log.h"

#ifndef ZAK_VERSION
#error "ZAK_VERSION is set by the build (the project version)"
#endif

namespace prog {

namespace {

namespace q = questions;

// A path that overrides an environment variable.
struct PathOption {
    std::string_view key;
    const char *variable;
    bool directory;
    std::string_view about;
};

constexpr std::array<PathOption, 5> kPaths{{
    {"tlmpath", "TLMPATH", false, "environment definition file (instead of TLMPATH)"},
    {"zakn-log", "ZAKN_LOG", true, "run log directory (instead of ZAKN_LOG)"},
    {"sband-archive", "SBAND_ARCHIVE", true, "S-band archive directory (instead of SBAND_ARCHIVE)"},
    {"xband-archive", "XBAND_ARCHIVE", true, "X-band archive directory (instead of XBAND_ARCHIVE)"},
    {"dump-archive", "DUMP_ARCHIVE", true, "memory-dump directory (instead of DUMP_ARCHIVE)"},
}};

constexpr std::string_view kRequestKey = "request";
constexpr std::string_view kDryRunKey = "dry-run";
constexpr std::string_view kAgainKey = "again";
constexpr std::string_view kStatusFileKey = "status-file";

// The flags of a request: on the command line or `key = true` in a file.
struct Flags {
    bool dry_run = false;
    // Run the pass again over a run log that holds a run which received
    // data: this run logs beside it (run_log.h). Without it such a run is
    // refused before it connects, so that a timer firing twice or a request
    // run once more never mixes a second run into a filed pass's account.
    bool again = false;
};

// The flag `key` names, or nullptr for another key.
bool *flag_of(Flags &flags, std::string_view key)
{
    return key == kDryRunKey ? &flags.dry_run : key == kAgainKey ? &flags.again : nullptr;
}

// One option's value and where it was given: a line of the request file, or
// the command line (no file).
struct Value {
    std::string text;
    std::string file;
    int line = 0;
    bool given = false;
};
using Values = std::map<std::string, Value, std::less<>>;

std::string selector_key(const q::SelectorQuestion &f, int n)
{
    return std::string(f.key) + static_cast<char>('0' + n);
}

// A refusal: the line to print (after "<program>: ").
struct Refusal {
    std::string line;
};

std::string shown(const std::string &text)
{
    return text.empty() || text.find(' ') != std::string::npos ? "\"" + text + "\"" : text;
}

// "--band 4" on the command line, "pass.conf:3: band = 4" from a file.
std::string where(std::string_view key, const Value &v)
{
    if (!v.file.empty())
        return v.file + ":" + std::to_string(v.line) + ": " + std::string(key) + " = " + shown(v.text);
    return "--" + std::string(key) + " " + shown(v.text);
}

Refusal refuse(std::string_view key, const Value &v, std::string_view allowed)
{
    return {where(key, v) + ": expected " + std::string(allowed)};
}

Refusal missing(std::string_view key, const std::string &request_file, std::string_view allowed)
{
    const std::string name = request_file.empty() ? "--" + std::string(key) : request_file + ": " + std::string(key);
    return {name + " missing: expected " + std::string(allowed)};
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool all_digits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

// A whole number in [0, max]: decimal, or hexadecimal after 0x.
std::optional<int> number_in(std::string_view s, int max)
{
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    int v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc{} || p != s.data() + s.size() || v < 0 || v > max)
        return std::nullopt;
    return v;
}

// A start a script gives: the dialogue's own time as 14 digits that name a
// real date and time of day, or a time relative to the clock read once, here
// (pass_time.h), in the same 14 digits.
std::optional<PassTime> script_start(const std::string &text)
{
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto digits = resolve_request_start(text, now);
    return digits ? PassTime::parse(*digits) : std::nullopt;
}

// An end a script gives, in 14 digits or after the start: not before it.
std::optional<PassTime> script_end(const std::string &text, const PassTime &start)
{
    const auto digits = resolve_request_end(text, start.text());
    if (!digits || *digits < start.text())
        return std::nullopt;
    return PassTime::parse(*digits);
}

std::string_view band_allowed(const DialogueSettings &settings)
{
    // The older dialogue refuses all bands.
    return settings.band_s_default ? "S or X (or 1, 2)" : q::band.allowed;
}

// The band: S, X or all, or the dialogue's 1, 2, 3, through the dialogue's
// conversion (so the older dialogue's refusal of all bands holds here too).
std::optional<Refusal> take_band(const DialogueSettings &settings, const Value &v, Request &req)
{
    const std::string_view allowed = band_allowed(settings);
    const std::string word = lower(v.text);
    char answer = '\0';
    if (word == "s" || word == "1")
        answer = '1';
    else if (word == "x" || word == "2")
        answer = '2';
    else if (word == "all" || word == "3")
        answer = '3';
    const auto band = q::band_code(settings, answer);
    if (!band)
        return refuse(q::band.key, v, allowed);
    req.band = *band;
    return std::nullopt;
}

std::optional<Refusal> take_times(const Values &values, const std::string &file, Request &req)
{
    const Value &start = values.find(q::start.key)->second;
    const Value &end = values.find(q::end.key)->second;
    if (!start.given)
        return missing(q::start.key, file, q::start.allowed);
    const auto start_time = script_start(start.text);
    if (!start_time)
        return refuse(q::start.key, start, q::start.allowed);
    req.start_tim = *start_time;
    if (!end.given)
        return missing(q::end.key, file, q::end.allowed);
    if (lower(end.text) == q::REST_OF_PASS) {
        req.end_tim = PassTime();  // the dialogue's blank end time: open-ended
    } else {
        const auto end_time = script_end(end.text, *start_time);
        if (!end_time)
            return refuse(q::end.key, end, q::end.allowed);
        req.end_tim = *end_time;
    }
    return std::nullopt;
}

// The keys a service's selectors take, for the error line.
std::string selector_keys(const q::Service &s)
{
    std::string keys;
    for (int n = 1; n <= s.sel_count; ++n) {
        const q::Fields &fields = n == 1 ? s.first : s.second;
        for (std::size_t i = 0; i < q::selector_questions.size(); ++i) {
            if (!fields[i])
                continue;
            keys.append(keys.empty() ? "" : ", ").append(selector_key(q::selector_questions[i], n));
        }
    }
    return keys.empty() ? "no selector" : keys;
}

std::optional<Refusal> take_service(const DialogueSettings &settings, const Values &values, Request &req)
{
    const Value &v = values.find(q::service.key)->second;
    // Not given: the dialogue's marked default, the packet service.
    const char answer = !v.given ? '1' : v.text.size() == 1 ? v.text[0] : '\0';
    const auto service = answer == '\n' ? std::nullopt : q::service_of(settings, answer);
    if (!service)
        return refuse(q::service.key, v, q::service.allowed);
    req.cpn_type = service->cpn_type;
    req.sel_count = service->sel_count;
    for (int n = 1; n <= 2; ++n) {
        const q::Fields &fields = n > service->sel_count ? q::NO_FIELDS : n == 1 ? service->first : service->second;
        for (std::size_t i = 0; i < q::selector_questions.size(); ++i) {
            const q::SelectorQuestion &f = q::selector_questions[i];
            const std::string key = selector_key(f, n);
            const Value &sv = values.find(key)->second;
            if (!sv.given)
                continue;  // not given: 0, as the dialogue's empty answer
            if (!fields[i])
                return Refusal{where(key, sv) + ": not asked with service " + service->answer + " (" +
                               std::string(service->name) + "), which takes " + selector_keys(*service)};
            const auto number = number_in(sv.text, f.max);
            if (!number)
                return refuse(key, sv, f.allowed);
            q::store(req.selectors[static_cast<std::size_t>(n - 1)], f.field, *number);
        }
    }
    return std::nullopt;
}

// Checks the path options and gives the directories their trailing "/".
std::optional<Refusal> take_paths(Values &values)
{
    for (const PathOption &p : kPaths) {
        Value &v = values.find(p.key)->second;
        if (!v.given)
            continue;
        if (!p.directory) {
            struct stat st{};
            if (v.text.empty() || ::stat(v.text.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                ::access(v.text.c_str(), R_OK) != 0)
                return refuse(p.key, v, "a readable file");
            continue;
        }
        if (!v.text.empty() && v.text.back() != '/')
            v.text.push_back('/');
        struct stat st{};
        if (v.text.empty() || ::stat(v.text.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            ::access(v.text.c_str(), W_OK | X_OK) != 0)
            return refuse(p.key, v, "an existing directory that can be written");
    }
    return std::nullopt;
}

// The progress file: a name in an existing directory that can be written
// (the file itself is made by the run).
std::optional<Refusal> take_status_file(const Values &values, Request &req)
{
    const Value &v = values.find(kStatusFileKey)->second;
    if (!v.given)
        return std::nullopt;
    const std::string::size_type slash = v.text.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : v.text.substr(0, slash);
    struct stat st{};
    if (v.text.empty() || v.text.back() == '/' || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(dir.c_str(), W_OK | X_OK) != 0)
        return refuse(kStatusFileKey, v, "a file in an existing directory that can be written");
    req.status_file = v.text;
    return std::nullopt;
}

// The keys of a request file as CLI11's reader finds them, with their line
// numbers: comment and blank lines skipped, the name before "=" (a line
// without "=" is a flag). Sections are not part of a request file.

std::string trimmed(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The line each key of the file is on, by key.
using KeyLines = std::unordered_map<std::string, int>;

// A byte-order mark some editors put first: not part of a key.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<Refusal> scan_file(const std::string &file, const std::string &text, KeyLines &keys)
{
    if (text.starts_with(kByteOrderMark))
        return Refusal{file + ":1: a byte-order mark before the first key: expected plain text"};
    std::istringstream in(text);
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::string l = trimmed(raw);
        if (l.size() < 3 || l.front() == '#' || l.front() == ';')
            continue;  // CLI11 skips lines shorter than 3 characters too
        const std::string where_line = file + ":" + std::to_string(line) + ": ";
        if (l.front() == '[')
            return Refusal{where_line + l + ": a request file has no sections"};
        std::string key = trimmed(l.substr(0, l.find('=')));
        if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front())
            key = key.substr(1, key.size() - 2);
        if (const auto [k, fresh] = keys.try_emplace(key, line); !fresh)
            return Refusal{where_line + key + ": given twice (first on line " + std::to_string(k->second) + ")"};
    }
    return std::nullopt;
}

bool flag_value(const std::string &text, bool &on)
{
    const std::string w = lower(text);
    if (w == "true" || w == "1" || w == "yes" || w == "on")
        on = true;
    else if (w == "false" || w == "0" || w == "no" || w == "off")
        on = false;
    else
        return false;
    return true;
}

// A request file is a few lines: anything larger is not one.
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

// Descriptor of an open file, closed with it.
struct OpenFile {
    int fd;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The whole request file, or the refusal naming the option.
std::optional<Refusal> request_text(const std::string &file, std::string &text)
{
    if (auto why = read_request_text(file, text))
        return Refusal{"--request " + shown(file) + ": " + *why};
    return std::nullopt;
}

// Reads the request file with CLI11's config reader; a value given on the
// command line too stays as given there.
std::optional<Refusal> read_request_file(const std::string &file, Values &values, Flags &flags)
{
    std::string text;
    if (auto r = request_text(file, text))
        return r;
    KeyLines keys;
    if (auto r = scan_file(file, text, keys))
        return r;
    std::istringstream config(text);
    const std::vector<CLI::ConfigItem> items = CLI::ConfigTOML().from_config(config);
    const std::vector<std::string> known = request_keys();
    for (const CLI::ConfigItem &item : items) {
        const std::string key = item.fullname();
        const auto at = keys.find(key);
        const int line = at == keys.end() ? 0 : at->second;
        Value from_file{item.inputs.empty() ? std::string() : item.inputs.back(), file, line, true};
        if (key == kRequestKey)
            return Refusal{where(key, from_file) + ": expected on the command line only"};
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            std::string list;
            for (const std::string &k : known)
                list.append(list.empty() ? "" : ", ").append(k);
            return Refusal{file + ":" + std::to_string(line) + ": " + key + ": expected one of " + list};
        }
        const auto today = key == q::start.key ? today_from_words(item.inputs) : std::nullopt;
        if (item.inputs.size() != 1 && !today)
            return Refusal{file + ":" + std::to_string(line) + ": " + key + ": expected one value"};
        if (today)
            from_file.text = *today;
        if (bool *flag = flag_of(flags, key)) {
            bool on = false;
            if (!flag_value(from_file.text, on))
                return refuse(key, from_file, "true or false");
            *flag = *flag || on;
            continue;
        }
        Value &v = values.find(key)->second;
        if (!v.given)
            v = from_file;
    }
    return std::nullopt;
}

// Text on standard output: 0, or 1 when it cannot be written.
int print_text(const std::string &text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

// The band as the request names it.
std::string band_word(int band)
{
    return band == BAND_S ? "S" : band == BAND_X ? "X" : band == BAND_ALL ? "all" : std::to_string(band);
}

// The dry run's look at the server definition file, read as the telemetry
// open reads it (the library's own reader, with this program's generation's
// fallback when TLMPATH is unset): the line that names the server for the
// request, or what is wrong; `opens` is false when the real run's open
// would fail there.
struct TlmPathCheck {
    std::string line;
    bool opens = false;
};

TlmPathCheck check_tlmpath(const ProgramInfo &program, const Request &req)
{
    namespace zi = zak::internal;
    enum : int { unset = 1, open_failed, unresolved, bad_content };
    const zi::EnvFileSettings settings{program.generation == Generation::older ? zi::kOlderFallbackPath : nullptr,
                                       unset, open_failed, unresolved, bad_content};
    const char *variable = std::getenv("TLMPATH");
    const std::string head = variable != nullptr ? "TLMPATH = " + std::string(variable) + ": "
                             : settings.fallback_path != nullptr
                                 ? "TLMPATH unset, " + std::string(settings.fallback_path) + ": "
                                 : std::string();
    const std::string type = "request type " + std::to_string(REQ_TYPE);
    zi::Server server;
    zi::EnvFileFailure why;
    switch (zi::select_server(REQ_TYPE, settings, server, why)) {
    case 0:
        return {head + "line " + std::to_string(server.line) + " for antenna " + std::to_string(req.ant) + " band " +
                    band_word(req.band),
                true};
    case unset: return {"TLMPATH unset: the telemetry open needs the server definition file (TLMPATH, or tlmpath)"};
    case open_failed:
        return {head + "cannot be read: " + std::strerror(why.number != 0 ? why.number : EIO)};
    case unresolved: return {head + "the host of the line for " + type + " is not known"};
    default: break;
    }
    // Compared as text: each translation unit may hold its own copy.
    if (why.text != nullptr && std::string_view(why.text) == zi::kNoEntryErrorText)
        return {head + "no line for " + type + " (antenna " + std::to_string(req.ant) + " band " +
                band_word(req.band) + ")"};
    return {head + "line " + std::to_string(why.number) + " for " + type +
            " is not usable: expected <type> <port> <sender id> <destination id> <host>"};
}

// What the run would use, on standard output: the request summary, the
// time range, the definition file, the run log and the archive names.
// Ends with the telemetry open's failure status when the definition file
// would fail the open: the line that says why goes to standard error too,
// where a unit's journal keeps it.
int print_dry_run(const ProgramInfo &program, const Request &req)
{
    const ArchiveKinds &files = program.archives;
    std::string t = request_summary(req);
    t += "Start " + req.start_tim.text() + ", end " + (req.end_tim.empty() ? "rest of the pass" : req.end_tim.text()) +
         "\n";
    const TlmPathCheck tlmpath = check_tlmpath(program, req);
    t += tlmpath.line + "\n";
    if (program.run_log != RunLogKeeping::none)
        t += "Run log: " + RunLog::file_name(env_or_empty("ZAKN_LOG"), req.start_tim) +
             (program.run_log == RunLogKeeping::appended_with_summary ? " (appended)\n" : " (recreated)\n");
    // The names the run gives its archive files: the record's date and time,
    // or with the operator's month and day (four digits of the start).
    const std::optional<MonthDay> &day = req.start_tim.month_day();
    const std::string names = program.operator_day_names && day
                                  ? "YYYY" + std::string(day->begin(), day->end()) + "_hhmmssffff"
                                  : std::string("YYYYMMDD_hhmmssffff");
    const auto archive = [&](bool used, const char *what, const char *variable) {
        if (used)
            t += std::string(what) + ": " + env_or_empty(variable) + names + "\n";
    };
    archive(files.sband, "S-band archive files", "SBAND_ARCHIVE");
    archive(files.xband, "X-band archive files", "XBAND_ARCHIVE");
    archive(files.dump, "Dump files", "DUMP_ARCHIVE");
    if (!req.status_file.empty())
        t += "Status file: " + req.status_file + "\n";
    const int printed = print_text(t);
    if (tlmpath.opens)
        return printed;
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.name.size()), program.name.data(),
                 tlmpath.line.c_str());
    return -1;  // the telemetry open's failure status
}

int refused(std::string_view program, const std::string &line)
{
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), line.c_str());
    return -4;  // the dialogue's input-error status
}

// A description for the help, in lines of at most `width` characters after
// CLI11's first column.
std::string wrapped(const std::string &text, std::size_t width = 48)
{
    std::string out;
    std::size_t line = 0;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        if (line > 0 && line + 1 + w.size() > width) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += w;
        line += w.size();
    }
    return out;
}

// The command line's options, CLI11's help built from the same tables.
struct CommandLine {
    CLI::App app;
    Values values;
    std::string request_file;
    Flags flags;

    explicit CommandLine(const ProgramInfo &program)
        : app(std::string(program.help.what), std::string(program.name))
    {
        const DialogueSettings &settings = program.dialogue;
        app.set_help_flag("--help", "Print this help message and exit");
        app.set_version_flag("--version", std::string(program.name) + " " ZAK_VERSION, "Print the version and exit");
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.footer(program_footer(program));
        app.add_option("--request", request_file,
                       wrapped("Read the request from FILE: key = value lines, the keys are the options without --"))
            ->type_name("FILE");
        app.add_flag("--dry-run", flags.dry_run,
                     wrapped("Print the request summary and the files the run would use, then exit 0 without "
                             "connecting (255 when TLMPATH names no server for the request)"));
        app.add_flag("--again", flags.again,
                     wrapped("Run the pass again although its run log holds a run that received data: that "
                             "run's files are kept, this run logs into <log>.<pid>"));

        const std::string group = "Request (instead of the dialogue)";
        const auto question = [&](const q::Question &qu, const std::string &allowed, std::string_view value) {
            app.add_option("--" + std::string(qu.key), values[std::string(qu.key)].text, wrapped(allowed))
                ->type_name(std::string(value))
                ->group(group);
        };
        question(q::band, "Required: " + std::string(band_allowed(settings)),
                 settings.band_s_default ? "S|X" : q::band.value);
        question(q::antenna, "Required: " + std::string(q::antenna.allowed), q::antenna.value);
        question(q::start, "Required: " + std::string(q::start.allowed), q::start.value);
        question(q::end, "Required: " + std::string(q::end.allowed) + " (the rest of the pass)", q::end.value);
        question(q::service, std::string(q::service.allowed) + " (default 1)", q::service.value);
        for (int n = 1; n <= 2; ++n)
            for (const q::SelectorQuestion &f : q::selector_questions) {
                const std::string key = selector_key(f, n);
                app.add_option("--" + key, values[key].text,
                               wrapped("Selector " + std::to_string(n) + ": " + std::string(f.allowed) + ", default 0"))
                    ->type_name("N")
                    ->group(group);
            }
        for (const PathOption &p : kPaths)
            app.add_option("--" + std::string(p.key), values[std::string(p.key)].text, wrapped(std::string(p.about)))
                ->type_name(p.directory ? "DIR" : "FILE")
                ->group("Paths (override the environment)");
        app.add_option("--" + std::string(kStatusFileKey), values[std::string(kStatusFileKey)].text,
                       wrapped("Write the run's progress into FILE (JSON, replaced about once a second)"))
            ->type_name("FILE");
    }

    void note_given()
    {
        for (auto &[key, v] : values)
            v.given = app.get_option("--" + key)->count() > 0;
    }
};

std::string explain(const CLI::ParseError &e, const CLI::App &app, std::string_view program)
{
    const std::string see = " (see " + std::string(program) + " --help)";
    if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr) {
        const auto extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        return (first.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + first + see;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
        // CLI11 says "--band: 1 required S|X|all missing".
        const std::string what = e.what();
        return what.substr(0, what.find(':')) + ": value missing" + see;
    }
    return e.what() + see;
}

// A refusal line made fit for a terminal: the text it quotes from a file or
// the command line may hold any byte; a control character (a NUL too, which
// would end the line early) is shown as \xNN.
std::string readable(const std::string &line)
{
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        std::array<char, 5> hex{};
        std::snprintf(hex.data(), hex.size(), "\\x%02X", unsigned{u});
        out += hex.data();
    }
    return out;
}

CommandLineReading answer(CommandLineReading::Kind kind, std::string text)
{
    CommandLineReading r;
    r.kind = kind;
    r.text = kind == CommandLineReading::Kind::refused ? readable(text) : std::move(text);
    return r;
}

} // namespace

std::vector<std::string> request_keys()
{
    std::vector<std::string> keys;
    for (const q::Question *question : {&q::band, &q::antenna, &q::start, &q::end, &q::service})
        keys.emplace_back(question->key);
    for (int n = 1; n <= 2; ++n)
        for (const q::SelectorQuestion &f : q::selector_questions)
            keys.push_back(selector_key(f, n));
    for (const PathOption &p : kPaths)
        keys.emplace_back(p.key);
    keys.emplace_back(kStatusFileKey);
    keys.emplace_back(kDryRunKey);
    keys.emplace_back(kAgainKey);
    return keys;
}

CommandLineReading parse_command_line(int argc, const char *const *argv, const ProgramInfo &program)
{
    using enum CommandLineReading::Kind;
    const DialogueSettings &settings = program.dialogue;
    CommandLine cl(program);
    try {
        cl.app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        return answer(help, cl.app.help());
    } catch (const CLI::CallForVersion &) {
        return answer(version, std::string(program.name) + " " ZAK_VERSION "\n");
    } catch (const CLI::ParseError &e) {
        return answer(refused, explain(e, cl.app, program.name));
    }
    cl.note_given();
    const auto stop = [](const Refusal &r) { return answer(refused, r.line); };
    if (cl.app.get_option("--request")->count() > 0)
        if (auto r = read_request_file(cl.request_file, cl.values, cl.flags))
            return stop(*r);

    CommandLineReading reading = answer(request, {});
    Request &req = reading.request;
    const Value &band = cl.values.find(q::band.key)->second;
    if (!band.given)
        return stop(missing(q::band.key, cl.request_file, band_allowed(settings)));
    if (auto r = take_band(settings, band, req))
        return stop(*r);
    const Value &ant = cl.values.find(q::antenna.key)->second;
    if (!ant.given)
        return stop(missing(q::antenna.key, cl.request_file, q::antenna.allowed));
    const auto ant_number = all_digits(ant.text) ? number_in(ant.text, 255) : std::nullopt;
    if (!ant_number)
        return stop(refuse(q::antenna.key, ant, q::antenna.allowed));
    req.ant = *ant_number;
    if (auto r = take_times(cl.values, cl.request_file, req))
        return stop(*r);
    if (auto r = take_service(settings, cl.values, req))
        return stop(*r);
    if (auto r = take_paths(cl.values))
        return stop(*r);
    if (auto r = take_status_file(cl.values, req))
        return stop(*r);
    for (const PathOption &p : kPaths)
        if (const Value &v = cl.values.find(p.key)->second; v.given)
            reading.environment.emplace_back(p.variable, v.text);
    reading.dry_run = cl.flags.dry_run;
    // A run from options or a request file never empties what an earlier
    // run of the pass filed.
    req.earlier = cl.flags.again ? EarlierRuns::again : EarlierRuns::kept;
    return reading;
}

Invocation read_command_line(int argc, const char *const *argv, const ProgramInfo &program)
{
    if (argc <= 1 || argv == nullptr)
        return {};  // the dialogue, as ever
    const CommandLineReading r = parse_command_line(argc, argv, program);
    switch (r.kind) {
    case CommandLineReading::Kind::help:
    case CommandLineReading::Kind::version: return {print_text(r.text), std::nullopt};
    case CommandLineReading::Kind::refused: return {refused(program.name, r.text), std::nullopt};
    case CommandLineReading::Kind::request: break;
    }
    for (const auto &[variable, value] : r.environment)
        ::setenv(variable, value.c_str(), 1);
    if (r.dry_run)
        return {print_dry_run(program, r.request), std::nullopt};
    if (program.run_log != RunLogKeeping::none)
        if (const auto line = RunLog::refusal(r.request.start_tim, r.request.earlier))
            return {refused(program.name, *line), std::nullopt};
    return {std::nullopt, r.request};
}

std::optional<std::string> read_request_text(const std::string &file, std::string &text)
{
    const OpenFile f{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat st{};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0)
        return std::string("expected a readable request file");
    if (!S_ISREG(st.st_mode))
        return std::string("not a regular file: expected a readable request file");
    if (st.st_size > static_cast<off_t>(kMaxRequestBytes))
        return std::string("larger than 1 MiB: expected a request file of key = value lines");
    text.resize(kMaxRequestBytes + 1);
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string("expected a readable request file");
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxRequestBytes)
        return std::string("larger than 1 MiB: expected a request file of key = value lines");
    text.resize(got);
    return std::nullopt;
}

std::string printable_line(const std::string &line)
{
    return readable(line);
}

} // namespace prog
