// archive_file.cpp - open_file, doy2sensible_values and the archive stream.
#include "archive_file.h"

#include <array>
#include <cstdlib>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace prog {

namespace {

// Names of the files this process has created. A later start under the same
// name in the same run (two packets with one record time, or two kinds
// sharing a directory) continues that file instead of emptying it, so no
// packet filed earlier in the run is lost. Files left by earlier runs are
// still replaced.
std::set<std::string> &created_this_run()
{
    static std::set<std::string> names;
    return names;
}

// Creates (or empties) a file whose writes always go to its end. For one
// writer this is the same as "w"; when two kinds of this run share the file,
// neither stream overwrites what the other has written.
std::FILE *create_for_append(const std::string &path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, "a");
    if (f == nullptr)
        ::close(fd);
    return f;
}

bool four_digits(std::string_view s)
{
    if (s.size() < 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Reads hexadecimal text of BCD bytes back as a decimal number: "2006" from
// 0x20 0x06.
int decimal_of(const char *text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

} // namespace

std::size_t ArchiveFile::write(std::span<const unsigned char> bytes)
{
    if (!stream || bytes.empty())
        return 0;
    return std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
}

void ArchiveFile::flush()
{
    if (stream)
        std::fflush(stream.get());
}

void doy2sensible_values(int year, int doy, std::uint8_t &month, std::uint8_t &day)
{
    std::array<int, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year % 4 == 0)
        lengths[1] = 29;
    int before = 0;
    int m = 1;
    for (int len : lengths) {
        if (before + len >= doy)
            break;
        before += len;
        ++m;
    }
    month = static_cast<std::uint8_t>(m);
    day = static_cast<std::uint8_t>(doy - before);
}

std::string archive_name(const rec::Record &r, std::string_view operator_start)
{
    const auto t = [&r](std::size_t i) { return unsigned{r.at(rec::OFF_TIME + i)}; };
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%2x%02x", t(0), t(1));
    const int year = decimal_of(text.data());
    std::snprintf(text.data(), text.size(), "%.2x%02x", t(2), t(3));
    const int doy = decimal_of(text.data());
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    doy2sensible_values(year, doy, month, day);

    std::array<char, 64> name{};
    // The operator's month and day are used only when they are four digits:
    // typed text never becomes part of a path. Otherwise the record's own
    // month and day name the file.
    if (operator_start.size() >= 8 && four_digits(operator_start.substr(4))) {
        const std::string_view md = operator_start.substr(4, 4);
        std::snprintf(name.data(), name.size(), "%.2x%.2x%.2s%.2s_%.2x%.2x%.2x%.2x%.2x", t(0), t(1),
                      md.data(), md.data() + 2, t(4), t(5), t(6), t(7), t(8));
    } else {
        std::snprintf(name.data(), name.size(), "%.2x%.2x%02u%02u_%.2x%.2x%.2x%.2x%.2x", t(0), t(1),
                      unsigned{month}, unsigned{day}, t(4), t(5), t(6), t(7), t(8));
    }
    return std::string(name.data());
}

void open_file(ArchiveFile &file, const std::string &prefix, const rec::Record &r,
               std::string_view operator_start)
{
    const std::string name = archive_name(r, operator_start);
    // The previous file is closed before the new one is tried, so a failed
    // creation leaves the kind without a file rather than with the old one.
    if (file.stream) {
        std::fflush(file.stream.get());
        file.stream.reset();
    }
    file.name.clear();
    file.name = prefix + name;
    std::fprintf(stderr, "FILENAME = %s\n", file.name.c_str());
    std::fflush(stderr);

    auto &created = created_this_run();
    std::FILE *f = created.contains(file.name) ? std::fopen(file.name.c_str(), "a")
                                               : create_for_append(file.name);
    if (f == nullptr) {
        std::fprintf(stderr, "Bad file open\n");
        return;
    }
    created.insert(file.name);
    file.stream.reset(f);
}

} // namespace prog
