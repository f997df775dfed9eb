// archive_file.cpp - open_file, doy2sensible_values and the archive stream.
#include "archive_file.h"

#include <algorithm>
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

// The stream of an archive file: a buffered stream over the descriptor that
// writes straight to it, made without a system call (a stream from fdopen
// asks for the descriptor's flags and position, and for its block size at
// the first write). Its buffer has the size the C library would give the
// file, learnt once per directory, so its writes happen where they always
// did. Eight at a time (three kinds are open at most); beyond that, fdopen.
struct ArchiveStream {
    bool used = false;
    int fd = -1;
    std::array<char, BUFSIZ> buffer{};
};
std::array<ArchiveStream, 8> archive_streams;

ssize_t archive_stream_write(void *cookie, const char *buf, std::size_t size)
{
    const int fd = static_cast<ArchiveStream *>(cookie)->fd;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;  // errno tells why
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int archive_stream_close(void *cookie)
{
    auto &s = *static_cast<ArchiveStream *>(cookie);
    const int rc = ::close(s.fd);
    s.fd = -1;
    s.used = false;
    return rc;
}

// The buffer size for files under a directory prefix: the block size of the
// first file opened there when it is below BUFSIZ (as the C library picks).
std::size_t buffer_size_for(const std::string &prefix, int fd)
{
    struct Known {
        std::string prefix;
        std::size_t size = 0;
    };
    static std::array<Known, 4> known;
    for (const Known &k : known)
        if (k.size != 0 && k.prefix == prefix)
            return k.size;
    struct stat st{};
    std::size_t size = BUFSIZ;
    if (::fstat(fd, &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ)
        size = static_cast<std::size_t>(st.st_blksize);
    for (Known &k : known)
        if (k.size == 0) {
            k = Known{prefix, size};
            break;
        }
    return size;
}

std::FILE *archive_stream(int fd, const std::string &prefix)
{
    const auto it = std::find_if(archive_streams.begin(), archive_streams.end(),
                                 [](const ArchiveStream &s) { return !s.used; });
    std::FILE *f = nullptr;
    if (it != archive_streams.end()) {
        const cookie_io_functions_t io{nullptr, archive_stream_write, nullptr, archive_stream_close};
        f = ::fopencookie(&*it, "a", io);
        if (f != nullptr) {
            it->used = true;
            it->fd = fd;
            if (std::setvbuf(f, it->buffer.data(), _IOFBF, buffer_size_for(prefix, fd)) != 0) {
                std::fclose(f);  // closes fd
                return nullptr;
            }
            return f;
        }
    }
    f = ::fdopen(fd, "a");
    if (f == nullptr)
        ::close(fd);
    return f;
}

// Opens an archive file whose writes always go to its end: so when two kinds
// of this run share a file, neither stream overwrites what the other has
// written. `ours`: a file this run made, continued. Otherwise a new file
// is created; a file of that name left by an earlier run is emptied, one
// this run made longer ago than the remembered names is continued (its
// change time tells, so the file is looked at only when it exists).
std::FILE *open_archive(const std::string &path, const std::string &prefix, bool ours)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    int fd = ::open(path.c_str(), ours ? flags : flags | O_EXCL, 0666);
    if (fd < 0 && !ours && errno == EEXIST)
        fd = ::open(path.c_str(), changed_in_this_run(path) ? flags : flags | O_TRUNC, 0666);
    if (fd < 0)
        return nullptr;
    return archive_stream(fd, prefix);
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
    std::FILE *f = open_archive(file.name, prefix, created.contains(file.name));
    if (f == nullptr) {
        std::fprintf(stderr, "Bad file open\n");
        return;
    }
    created.insert(file.name);
    open_archives()[f] = OpenArchive{file.name, false};
    file.stream.reset(f);
}

} // namespace prog
