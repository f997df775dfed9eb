// archive_file.cpp - open_file (ArchiveFile::start), doy2sensible_values
// and the writing of whole packets.
#include "archive_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "gathered_output.h"
#include "prog_env.h"
#include "run_log.h"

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
    // Forgets every name, at the cost of the slots used only.
    void clear()
    {
        for (std::size_t i = 0; i < used_; ++i)
            names_[i] = std::string();
        next_ = 0;
        used_ = 0;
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
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // Strictly later: a file last changed within the clock tick in which the
    // run began counts as an earlier run's (a program creates its first
    // archive seconds after it starts, after the telemetry open).
    return st.st_ctim.tv_sec > run_start.tv_sec ||
           (st.st_ctim.tv_sec == run_start.tv_sec && st.st_ctim.tv_nsec > run_start.tv_nsec);
}

// The archive files this process has open, one entry per file, each with a
// descriptor of its own that holds the file's lock. Two kinds of one run
// that start the same file share it (and its lock) rather than lock each
// other out; the lock goes when the last of them closes the file.
struct OpenArchive {
    dev_t dev = 0;
    ino_t ino = 0;
    int lock_fd = -1;
    int users = 0;
};
std::array<OpenArchive, 16> open_archives{};

OpenArchive *open_archive_of(const struct stat &st)
{
    for (OpenArchive &a : open_archives)
        if (a.users > 0 && a.dev == st.st_dev && a.ino == st.st_ino)
            return &a;
    return nullptr;
}

// The one open of an archive file: for writing, every write going to the
// file's end (when two kinds of this run share the file, neither overwrites
// what the other has written); never through a symbolic link in the last
// component of the path, and never a FIFO, a device or anything but a regular
// file. A new file (the usual case) is created in one call with no look at
// the name first; an existing one is continued when this run started it
// (`recent`) or changed it, else emptied. A file that another running program
// has open for filing is left alone (errno EWOULDBLOCK): every filing program
// holds an advisory lock (flock) on its archive file while it is open, and a
// file is emptied only once its lock is held.
int open_archive(const std::string &path, bool recent, struct stat &st)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    bool keep = true;
    int fd = recent ? -1 : ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        if (!recent && errno != EEXIST)
            return -1;
        keep = recent || changed_in_this_run(path);
        fd = ::open(path.c_str(), flags | O_CREAT, 0666);
        if (fd < 0)
            return -1;
    }
    const auto fail = [fd](int err) {
        ::close(fd);
        errno = err;
        return -1;
    };
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    OpenArchive *a = open_archive_of(st);
    if (a == nullptr) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return fail(errno == EINTR ? EWOULDBLOCK : errno);
        a = std::find_if(open_archives.begin(), open_archives.end(), [](const OpenArchive &e) { return e.users == 0; });
        if (a == open_archives.end())
            return fail(EMFILE);
        const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_fd < 0)
            return fail(errno);
        *a = OpenArchive{st.st_dev, st.st_ino, lock_fd, 0};
    }
    ++a->users;
    if (!keep && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        --a->users;
        if (a->users == 0)
            ::close(a->lock_fd);
        return fail(err);
    }
    return fd;
}

// Lets go of an archive file this process had open: its lock goes with the
// last user.
void release_archive(dev_t dev, ino_t ino)
{
    for (OpenArchive &a : open_archives)
        if (a.users > 0 && a.dev == dev && a.ino == ino) {
            if (--a.users == 0) {
                ::close(a.lock_fd);
                a.lock_fd = -1;
            }
            return;
        }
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
    created_this_run().clear();
    run_start = now_coarse();
}

ArchiveFile::ArchiveFile(std::string prefix, RunLog *errors, const char *kind)
    : prefix_(std::move(prefix)), errors_(errors), kind_(kind)
{
}

void ArchiveFile::start(const rec::Record &r, std::string_view operator_start)
{
    const std::string name = archive_name(r, operator_start);
    // The previous file is closed before the new one is tried, so a failed
    // creation leaves the kind without a file rather than with the old one.
    close();
    name_ = prefix_ + name;
    std::fprintf(stderr, "FILENAME = %s\n", name_.c_str());
    std::fflush(stderr);

    // A file another running program is filing into is left to it: this run
    // files under a name of its own beside it, <name>.<process id>, and says
    // so. A name this run has used is continued, whichever of the two it is.
    auto &created = created_this_run();
    const auto open_named = [&created, this](const std::string &path) {
        struct stat st{};
        const int fd = open_archive(path, created.contains(path), st);
        if (fd >= 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
        return fd;
    };
    int fd = open_named(name_);
    if (fd < 0 && errno == EWOULDBLOCK) {
        const std::string own = name_ + "." + std::to_string(::getpid());
        std::fprintf(stderr, "Archive file in use by another program: %s; filing into %s\n", name_.c_str(),
                     own.c_str());
        std::fflush(stderr);
        if (errors_ != nullptr && errors_->is_open()) {
            errors_->printf("Archive file in use by another program: %s; filing into %s\n", name_.c_str(),
                            own.c_str());
            errors_->flush();
        }
        name_ = own;
        fd = open_named(name_);
    }
    if (fd < 0) {
        std::fprintf(stderr, "Bad file open\n");
        open_failed_ = true;
        ever_failed_ = true;
        return;
    }
    created.insert(name_);
    fd_ = fd;
    failed_ = false;
    open_failed_ = false;
}

std::size_t ArchiveFile::write(std::span<const unsigned char> packet)
{
    if (packet.empty())
        return 0;
    if (fd_ < 0 || failed_) {
        // Lost for the archive: the file could not be opened or written.
        // (With no file started, or a kind whose rules file nothing now,
        // nothing was due.)
        if (failed_ || open_failed_)
            ++lost_;
        return 0;
    }
    if (packet.size() > buf_.size() - used_ || packets_ == ends_.size()) {
        flush();
        if (failed_) {
            ++lost_;
            return 0;
        }
    }
    if (packet.size() > buf_.size()) {
        // Larger than the whole buffer: written out at once, as one packet.
        // A failure counts it as lost.
        const std::array<std::uint32_t, 1> end{static_cast<std::uint32_t>(packet.size())};
        return write_out(packet, end) ? packet.size() : 0;
    }
    std::memcpy(buf_.data() + used_, packet.data(), packet.size());
    used_ += packet.size();
    ends_[packets_++] = static_cast<std::uint32_t>(used_);
    return packet.size();
}

void ArchiveFile::flush()
{
    if (fd_ < 0 || used_ == 0)
        return;
    write_out(std::span<const unsigned char>(buf_).first(used_),
              std::span<const std::uint32_t>(ends_).first(packets_));
    used_ = 0;
    packets_ = 0;
}

void ArchiveFile::flush_at_next_wait()
{
    if (fd_ >= 0 && used_ > 0)
        prog::flush_at_next_wait([](void *f) { static_cast<ArchiveFile *>(f)->flush(); }, this);
}

void ArchiveFile::close()
{
    run_flushes_of(this);
    if (fd_ < 0)
        return;
    flush();
    if (::close(fd_) != 0 && !failed_ && errno != EINTR)
        failed(errno);
    release_archive(dev_, ino_);
    fd_ = -1;
    used_ = 0;
    packets_ = 0;
}

// Writes whole packets (bytes, with the end of each packet in ends) to the
// end of the file. When the write fails part of the way, the file is cut
// back to the end of the last packet that went out whole: the file's size
// before this write is a packet boundary, since every write to an archive
// file (of this kind, or of another kind sharing the file) ends on one.
bool ArchiveFile::write_out(std::span<const unsigned char> bytes, std::span<const std::uint32_t> ends)
{
    if (failed_)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            std::size_t whole = 0;
            for (const std::uint32_t e : ends)
                if (e <= done)
                    whole = e;
            // The file's size before this write: its size now less what
            // went of it (looked at only now, when it failed).
            struct stat st{};
            if (whole < done && ::fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(done))
                (void)::ftruncate(fd_, st.st_size - static_cast<off_t>(done - whole));
            // the packets that did not go out whole are lost for the archive
            lost_ += static_cast<unsigned long>(
                std::count_if(ends.begin(), ends.end(), [whole](std::uint32_t e) { return e > whole; }));
            failed(err);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// "Archive write error: <file>: <text>", once per file, on standard error
// and in the run log. The file takes nothing after the failure, so no later
// write can leave a gap inside it.
void ArchiveFile::failed(int err)
{
    if (failed_)
        return;
    failed_ = true;
    ever_failed_ = true;
    used_ = 0;
    packets_ = 0;
    const char *text = std::strerror(err != 0 ? err : EIO);
    std::fprintf(stderr, "Archive write error: %s: %s\n", name_.c_str(), text);
    std::fflush(stderr);
    if (errors_ != nullptr && errors_->is_open()) {
        errors_->printf("Archive write error: %s: %s\n", name_.c_str(), text);
        errors_->flush();
    }
}

ArchiveSet::ArchiveSet(RunLog *errors)
    : sband(env_or_empty("SBAND_ARCHIVE"), errors, "S-band archive"),
      xband(env_or_empty("XBAND_ARCHIVE"), errors, "X-band archive"),
      dump(env_or_empty("DUMP_ARCHIVE"), errors, "dump archive")
{
}

void ArchiveSet::close()
{
    sband.close();
    xband.close();
    dump.close();
}

} // namespace prog
