// log_check.cpp - reading the run log of merge, its editions and real.
#include "log_check.h"

#include "packet_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace passcheck {

namespace {

std::string base_name(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool digits(const std::string &s, std::size_t from, std::size_t n)
{
    if (s.size() < from + n)
        return false;
    for (std::size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The S-band file a "First packet" line starts, from the time t after
// "First packet ": "2006/0245 12:34:56:00:00]" (status) or
// "2006/0245-12:34:56:00:00" (spacecraft). False when t is not a time.
bool sband_file(const std::string &t, LoggedFile &lf)
{
    if (!digits(t, 0, 4) || t.size() < 24)
        return false;
    lf.kind = Kind::sband;
    lf.year = t.substr(0, 4);
    lf.time = "_" + t.substr(10, 2) + t.substr(13, 2) + t.substr(16, 2) + t.substr(19, 2) + t.substr(22, 2);
    return true;
}

// The X-band file a line names: "<X-band file> <MID 4 hex> <msf> <ssf>",
// the file's name an archive name, or one with the ".<process id>" of a run
// that filed beside another's file. False for another line.
bool xband_file(const std::string &line, LoggedFile &lf)
{
    const auto sp = line.find(' ');
    if (sp == std::string::npos || sp == 0)
        return false;
    const std::string name = base_name(line.substr(0, sp));
    if (archive_base(name).empty())
        return false;
    lf.kind = Kind::xband;
    lf.name = name;
    return true;
}

// A record time as the run log writes it: "2006/0245 12:34:56:06:25" (or
// "-" after the day); TIME_UNKNOWN for other text.
RecTime log_time(const std::string &t)
{
    if (t.size() < 24 || t[4] != '/' || !digits(t, 0, 4) || !digits(t, 6, 3) || !digits(t, 10, 2) ||
        !digits(t, 13, 2) || !digits(t, 16, 2) || !digits(t, 19, 2) || !digits(t, 22, 2))
        return TIME_UNKNOWN;
    const std::string clock = t.substr(10, 8) + "." + t.substr(19, 2) + t.substr(22, 2);
    return parse_time(t.substr(0, 5) + t.substr(6, 3), clock);
}

void widen(LogResult &r, RecTime t)
{
    if (t == TIME_UNKNOWN)
        return;
    if (r.first_record == TIME_UNKNOWN || t < r.first_record)
        r.first_record = t;
    r.last_record = std::max(r.last_record, t);
}

// The open line: the request's antenna, band, service and selectors.
bool open_line(const std::string &line, LogResult &r)
{
    int sat = 0, mode = 0, type = 0, ant = 0, band = 0, service = 0;
    if (std::sscanf(line.c_str(), "ZAK_tlm_open: sat %d, mode %d, type %d, ant %d, band %d, cpntype %d", &sat, &mode,
                    &type, &ant, &band, &service) != 6)
        return false;
    r.antenna = ant;
    r.band = band;
    r.service = service;
    const auto vc = line.find("vc [");
    r.selectors = vc == std::string::npos ? std::string() : line.substr(vc);
    return true;
}

// An error line of the run: a failed call, an archive that could not be
// written, packets that could not be filed.
bool error_line(const std::string &line)
{
    return line.find("Error [") != std::string::npos || line.rfind("Archive write error", 0) == 0 ||
           line.rfind("Run ended with output failures", 0) == 0;
}

// A line that tells the run filed beside a file it did not start: "Archive
// file in use by another program: <file>; filing into <own file>", or
// "Archive file of an earlier run kept: ...; filing into ...". The two
// names (base names) into result.diverted.
bool diversion_line(const std::string &line, LogResult &result)
{
    static constexpr std::array<std::string_view, 2> heads{"Archive file in use by another program: ",
                                                           "Archive file of an earlier run kept: "};
    static constexpr std::string_view into = "; filing into ";
    for (const std::string_view head : heads) {
        if (!line.starts_with(head))
            continue;
        const auto at = line.find(into, head.size());
        if (at == std::string::npos)
            return false;
        result.diverted.emplace_back(base_name(line.substr(head.size(), at - head.size())),
                                     base_name(line.substr(at + into.size())));
        return true;
    }
    return false;
}

// A failed telemetry open ends an attempt that received nothing: once a
// later attempt's open line follows (a retry appended to the same log), its
// error line is no error of the run. Older runs wrote the failed open's
// line without its newline, the next attempt's open line glued to it.
constexpr std::string_view kFailedOpen = "ZAK_tlm_open() Error [";

bool retry_line(const std::string &line, LogResult &result)
{
    if (!line.starts_with("ZAK_tlm_open: ") && !line.starts_with(kFailedOpen))
        return false;
    const auto glued = line.find("\tZAK_tlm_open: ");
    const bool opens = line.starts_with("ZAK_tlm_open: ") || glued != std::string::npos;
    if (!opens)
        return false;  // a failed open with nothing after it: an error line of the log
    std::erase_if(result.errors, [](const std::string &e) { return e.starts_with(kFailedOpen); });
    open_line(glued == std::string::npos ? line : line.substr(glued + 1), result);
    return true;
}

// One line of the log into result and files.
void log_line(const std::string &line, LogResult &result, std::vector<LoggedFile> &files)
{
    LoggedFile lf;
    if (diversion_line(line, result) || retry_line(line, result))
        return;
    if (line.rfind("First packet ", 0) == 0) {
        widen(result, log_time(line.substr(13)));
        if (sband_file(line.substr(13), lf)) {
            files.push_back(lf);
            ++result.named;
        }
    } else if (line.rfind("Last packet ", 0) == 0) {
        widen(result, log_time(line.substr(12)));
        result.last_packet = true;
    } else if (line.rfind("Run interrupted by ", 0) == 0) {
        result.interruption = line;
    } else if (error_line(line)) {
        if (result.errors.size() < 8)
            result.errors.push_back(line);
    } else if (!open_line(line, result) && xband_file(line, lf)) {
        files.push_back(lf);
        ++result.named;
    }
}

} // namespace

std::string archive_base(const std::string &name)
{
    const auto archive_name = [](const std::string &n) {
        return n.size() == 19 && n[8] == '_' && digits(n, 0, 8) && digits(n, 9, 10);
    };
    if (name.size() == 19)
        return archive_name(name) ? name : std::string();
    const std::string base = name.substr(0, 19);
    if (name.size() < 21 || name[19] != '.' || !digits(name, 20, name.size() - 20) || !archive_name(base))
        return {};
    return base;
}

bool read_run_log(const std::string &path, LogResult &result, std::vector<LoggedFile> &files)
{
    std::FILE *f = std::fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    result.given = true;
    result.path = path;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) {
        std::string line(buf.data());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        log_line(line, result, files);
    }
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    result.normal_end = result.last_packet && result.errors.empty() && result.interruption.empty();
    return !read_error;
}

} // namespace passcheck
