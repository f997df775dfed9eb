// log_check.cpp - reading the run log of merge, its editions and real.
#include "log_check.h"

#include <array>
#include <cstdio>
#include <cstring>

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

// The X-band file a line names: "<X-band file> <MID 4 hex> <msf> <ssf>".
// False for another line.
bool xband_file(const std::string &line, LoggedFile &lf)
{
    const auto sp = line.find(' ');
    if (sp == std::string::npos || sp == 0)
        return false;
    const std::string name = base_name(line.substr(0, sp));
    if (name.size() != 19 || name[8] != '_' || !digits(name, 0, 8) || !digits(name, 9, 10))
        return false;
    lf.kind = Kind::xband;
    lf.name = name;
    return true;
}

} // namespace

bool read_run_log(const std::string &path, LogResult &result, std::vector<LoggedFile> &files)
{
    std::FILE *f = std::fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    result.given = true;
    result.path = path;
    bool last_packet = false, errors = false;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) {
        std::string line(buf.data());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        LoggedFile lf;
        if (line.rfind("First packet ", 0) == 0) {
            if (sband_file(line.substr(13), lf)) {
                files.push_back(lf);
                ++result.named;
            }
            continue;
        }
        if (line.rfind("Last packet ", 0) == 0) {
            last_packet = true;
            continue;
        }
        if (line.find("Error [") != std::string::npos || line.rfind("Archive write error", 0) == 0) {
            errors = true;
            if (result.errors.size() < 8)
                result.errors.push_back(line);
            continue;
        }
        if (xband_file(line, lf)) {
            files.push_back(lf);
            ++result.named;
        }
    }
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    result.normal_end = last_packet && !errors;
    result.last_packet = last_packet;
    return !read_error;
}

} // namespace passcheck
