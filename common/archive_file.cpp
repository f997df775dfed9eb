// archive_file.cpp - open_file, doy2sensible_values and the archive stream.
#include "archive_file.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace prog {

namespace {

// Names of the files this run has created, the most recent ones. A later
// start under the same name in the same run (two packets with one record
// time, or two kinds sharing a directory) continues that file instead of
// emptying it, so no packet filed earlier in the run is lost. Files left by
// earlier runs are still replaced. Only the last RECENT_NAMES starts are
// remembered, so that memory does not grow with the length of the pass;
// an older name of this run is still known by its change time
// (changed_in_this_run below).
class RecentNames {
public:
    static constexpr std::size_t RECENT_NAMES = ARCHIVE_RECENT_NAMES;

    bool contains(const std::string &name) const
    {
        const std::size_t h = std::hash<std::string>{}(name);
        for (std::size_t i = 0; i < used_; ++i)
            if (hashes_[i] == h && names_[i] == name)
                return true;
        return false;
    }
    void insert(const std::string &name)
    {
        hashes_[next_] = std::hash<std::string>{}(name);
        names_[next_] = name;  // reuses the slot's storage once the ring is full
        next_ = (next_ + 1) % RECENT_NAMES;
        used_ = used_ < RECENT_NAMES ? used_ + 1 : RECENT_NAMES;
    }

private:
    std::array<std::size_t, RECENT_NAMES> hashes_{};
    std::array<std::string, RECENT_NAMES> names_{};
    std::size_t next_ = 0;
    std::size_t used_ = 0;
};

RecentNames &created_this_run()
{
    static RecentNames names;
    return names;
}

// The archive streams open now, with the name of each and whether a write
// to it has failed. Filled by open_file, emptied by ArchiveCloser.
struct OpenArchive {
    std::string name;
    bool failed = false;
};
using OpenArchives = std::map<std::FILE *, OpenArchive>;

void flush_open_archives_at_exit();

OpenArchives &open_archives()
{
    static OpenArchives streams;
    // Registered after the table exists, so it runs before the table goes;
    // process exit flushes and closes the streams only after it.
    [[maybe_unused]] static const bool hooked = std::atexit(flush_open_archives_at_exit) == 0;
    return streams;
}

std::FILE *error_log = nullptr;

// "Archive write error: <file>: <text>", once per file, on standard error
// and in the run log. What the stream still holds is dropped: the file takes
// nothing after the failure, so no later write can leave a gap inside it.
void write_failed(std::FILE *f, OpenArchive &a, int err)
{
    if (a.failed)
        return;
    a.failed = true;
    if (f != nullptr)
        ::__fpurge(f);
    const char *text = std::strerror(err != 0 ? err : EIO);
    std::fprintf(stderr, "Archive write error: %s: %s\n", a.name.c_str(), text);
    std::fflush(stderr);
    if (error_log != nullptr) {
        std::fprintf(error_log, "Archive write error: %s: %s\n", a.name.c_str(), text);
        std::fflush(error_log);
    }
}

OpenArchive *entry_of(std::FILE *f)
{
    auto &streams = open_archives();
    const auto it = streams.find(f);
    return it == streams.end() ? nullptr : &it->second;
}

// Archive files that are open when the process ends are not closed by the
// programs; their last buffered packets are written here, where a failure
// can still be reported.
void flush_open_archives_at_exit()
{
    for (auto &[f, a] : open_archives())
        if (!a.failed && std::fflush(f) != 0)
            write_failed(f, a, errno);
}

// When this run started, on the clock that stamps file changes (taken as the
// program starts, before it creates any archive).
timespec now_coarse()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}
timespec run_start = now_coarse();

// Has the file been changed since this run started? A name this run created
// longer ago than the remembered starts is still recognised by this, so it is
// continued rather than emptied; a file of an earlier run that nothing has
// touched since is not.
bool changed_in_this_run(const std::string &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Strictly later: a file last changed within the clock tick in which the
    // run began counts as an earlier run's (a program creates its first
    // archive seconds after it starts, after the telemetry open).
    return st.st_ctim.tv_sec > run_start.tv_sec ||
           (st.st_ctim.tv_sec == run_start.tv_sec && st.st_ctim.tv_nsec > run_start.tv_nsec);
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

void ArchiveCloser::operator()(std::FILE *f) const noexcept
{
    auto node = open_archives().extract(f);
    OpenArchive a = node.empty() ? OpenArchive{{}, true} : std::move(node.mapped());
    int err = 0;
    if (!a.failed && std::fflush(f) != 0)
        err = errno;
    if (std::fclose(f) != 0 && err == 0)
        err = errno;
    if (err != 0)
        write_failed(nullptr, a, err);
}

void report_archive_errors_to(std::FILE *log)
{
    error_log = log;
}

std::size_t ArchiveFile::write(std::span<const unsigned char> bytes)
{
    if (!stream || bytes.empty())
        return 0;
    OpenArchive *a = entry_of(stream.get());
    if (a != nullptr && a->failed)
        return 0;
    errno = 0;
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
    if (n == bytes.size() && std::ferror(stream.get()) == 0)
        return n;
    if (a != nullptr)
        write_failed(stream.get(), *a, errno);
    return 0;
}

void ArchiveFile::flush()
{
    if (!stream)
        return;
    OpenArchive *a = entry_of(stream.get());
    if ((a == nullptr || !a->failed) && std::fflush(stream.get()) != 0 && a != nullptr)
        write_failed(stream.get(), *a, errno);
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

void begin_archive_run()
{
    created_this_run() = RecentNames{};
    run_start = now_coarse();
}

void open_file(ArchiveFile &file, const std::string &prefix, const rec::Record &r,
               std::string_view operator_start)
{
    const std::string name = archive_name(r, operator_start);
    // The previous file is closed before the new one is tried, so a failed
    // creation leaves the kind without a file rather than with the old one.
    file.stream.reset();  // flushed and closed; a failure is reported
    file.name.clear();
    file.name = prefix + name;
    std::fprintf(stderr, "FILENAME = %s\n", file.name.c_str());
    std::fflush(stderr);

    auto &created = created_this_run();
    const bool ours = created.contains(file.name) || changed_in_this_run(file.name);
    std::FILE *f = ours ? std::fopen(file.name.c_str(), "a") : create_for_append(file.name);
    if (f == nullptr) {
        std::fprintf(stderr, "Bad file open\n");
        return;
    }
    created.insert(file.name);
    open_archives()[f] = OpenArchive{file.name, false};
    file.stream.reset(f);
}

} // namespace prog
