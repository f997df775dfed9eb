// archive_file.cpp - open_file (ArchiveFile::start), doy2sensible_values
// and the writing of whole packets.
#include "filing/archive_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "output/gathered_output.h"
#include "output/held_file.h"
#include "record/prog_env.h"
#include "output/run_log.h"

namespace prog {

namespace {

// The names of the files this run has opened (created, or emptied as an
// earlier run's): a later start under one of them in the same run (two
// packets with one record time, or two kinds sharing a directory) continues
// that file instead of emptying it, so no packet filed earlier in the run is
// lost. A file that is not among them is an earlier run's, or another
// running program's. Kept as a set of 64-bit hashes of the names (8 to 16
// bytes per file of the run: 1-2 MB for a pass of a million packets), so
// that a start costs no look at the file.
class CreatedNames {
public:
    bool contains(const std::string &name) const
    {
        if (table_.empty())
            return false;
        const std::uint64_t h = key(name);
        for (std::size_t i = h & (table_.size() - 1);; i = (i + 1) & (table_.size() - 1)) {
            if (table_[i] == h)
                return true;
            if (table_[i] == 0)
                return false;
        }
    }
    void insert(const std::string &name)
    {
        if (4 * (used_ + 1) > 3 * table_.size())
            grow();
        if (place(key(name)))
            ++used_;
    }
    // Forgets every name and keeps the table's storage for the next run.
    void clear()
    {
        std::fill(table_.begin(), table_.end(), 0);
        used_ = 0;
    }

private:
    static std::uint64_t key(const std::string &name)
    {
        const std::uint64_t h = std::hash<std::string>{}(name);
        return h != 0 ? h : 1;  // 0 marks a free slot
    }
    // Puts h in the table; false when it was there already.
    bool place(std::uint64_t h)
    {
        for (std::size_t i = h & (table_.size() - 1);; i = (i + 1) & (table_.size() - 1)) {
            if (table_[i] == h)
                return false;
            if (table_[i] == 0) {
                table_[i] = h;
                return true;
            }
        }
    }
    void grow()
    {
        std::vector<std::uint64_t> old(std::max<std::size_t>(64, 2 * table_.size()), 0);
        old.swap(table_);
        for (const std::uint64_t h : old)
            if (h != 0)
                place(h);
    }

    std::vector<std::uint64_t> table_;
    std::size_t used_ = 0;
};

CreatedNames &created_this_run()
{
    static CreatedNames names;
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

// Files an earlier run left are kept, not emptied (keep_earlier_files).
bool keep_earlier = false;

// Was the file changed since this run started? A file this run did not open
// that was changed since is another running program's, even when that
// program has closed it by now; one of an earlier run that nothing has
// touched since is not. Strictly later: a file last changed within the clock
// tick in which the run began counts as an earlier run's (a program creates
// its first archive seconds after it starts, after the telemetry open).
bool changed_in_this_run(const struct stat &st)
{
    return st.st_ctim.tv_sec > run_start.tv_sec ||
           (st.st_ctim.tv_sec == run_start.tv_sec && st.st_ctim.tv_nsec > run_start.tv_nsec);
}

// The archive directories this run files into. A run holds each of them
// (flock, shared, on a descriptor of the directory) from before its first
// file there to its end, so a run that starts meanwhile knows it is not
// alone. The first time a run files into a directory it looks, with an
// exclusive lock it tries and at once turns into its shared hold, whether
// another run already holds it; when one does, every existing file there
// that this run did not open may be that running run's (open or closed by
// now) and is never emptied: this run files beside it. A run that begins
// filing there after this one creates all its files later than this run's
// start, and those are caught by changed_in_this_run. A run that has ended
// holds nothing, so runs one after another behave as ever. Nothing is
// written into the directory: the hold is the kernel's, and goes with the
// process however it ends.
struct HeldDirectory {
    std::string path;  // as named by the run's files (prefix up to its last '/')
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    bool others_running = false;
};
std::vector<HeldDirectory> &held_directories()
{
    static std::vector<HeldDirectory> held;
    return held;
}

// Turns the look into the run's shared hold, waiting out another run's
// look of the moment (its exclusive lock lasts two system calls). False when
// no hold could be had.
bool hold_shared(int fd)
{
    for (int tries = 0; tries < 1000; ++tries) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// Holds the directory `dir` names for the run and tells whether another run
// held it when this one first came to file there (or whether that cannot be
// known: no hold could be had). A directory that cannot be opened holds
// nothing to protect.
bool others_filing_in(const std::string &dir)
{
    auto &held = held_directories();
    for (const HeldDirectory &h : held)
        if (h.path == dir)
            return h.others_running;
    HeldDirectory h{dir};
    h.fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st{};
    if (h.fd < 0 || ::fstat(h.fd, &st) != 0) {
        if (h.fd >= 0)
            ::close(h.fd);
        return false;  // not remembered: looked at again at the next start there
    }
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    for (const HeldDirectory &same : held)
        if (same.dev == h.dev && same.ino == h.ino) {
            // Another name of a directory this run holds already.
            ::close(h.fd);
            h.fd = -1;
            h.others_running = same.others_running;
            held.push_back(std::move(h));
            return held.back().others_running;
        }
    h.others_running = ::flock(h.fd, LOCK_EX | LOCK_NB) != 0;
    if (!hold_shared(h.fd))
        h.others_running = true;
    held.push_back(std::move(h));
    return held.back().others_running;
}

// Lets go of every directory this run holds (a new run in the same process).
void release_directories()
{
    for (HeldDirectory &h : held_directories())
        if (h.fd >= 0)
            ::close(h.fd);
    held_directories().clear();
}

// The directory part of an archive file's name, up to its last '/'.
std::string directory_of(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The archive files this process has open, one entry per file: its one
// descriptor, which holds the file's lock. Two kinds of one run that start
// the same file share the entry (descriptor and lock) rather than lock each
// other out; the file is closed when the last of them lets go. The identity
// of a file this run created is looked up only when another start finds an
// existing file and needs to know whether it is one of these.
struct OpenArchive {
    int fd = -1;
    int users = 0;
    bool known = false;  // dev and ino are set
    dev_t dev = 0;
    ino_t ino = 0;
};
std::array<OpenArchive, 16> open_archives{};

OpenArchive *open_archive_of(const struct stat &st)
{
    for (OpenArchive &a : open_archives) {
        if (a.users == 0)
            continue;
        if (!a.known) {
            struct stat own{};
            if (::fstat(a.fd, &own) != 0)
                continue;
            a = OpenArchive{a.fd, a.users, true, own.st_dev, own.st_ino};
        }
        if (a.dev == st.st_dev && a.ino == st.st_ino)
            return &a;
    }
    return nullptr;
}

OpenArchive *free_entry()
{
    const auto a = std::find_if(open_archives.begin(), open_archives.end(), [](const OpenArchive &e) { return e.users == 0; });
    return a == open_archives.end() ? nullptr : &*a;
}

// The one open of an archive file: for writing, every write going to the
// file's end (when two kinds of this run share the file, neither overwrites
// what the other has written); never through a symbolic link in the last
// component of the path, and never a FIFO, a device or anything but a regular
// file, nor a file with another name besides (a hard link: neither emptied
// nor continued). Returns the descriptor, shared with the other kind that
// has the file open, or -1 with errno set; EWOULDBLOCK when the file is
// another running program's.
//
// A new file (the usual case) costs its create and its lock: an exclusive
// create that succeeds made a regular file of this run, with no look at the
// name before nor at the file after. An existing file is continued when this
// run opened it before (`ours`), left alone when another running program
// holds it open (every filing program holds an advisory lock, flock, on its
// archive file while it is open) or created or changed it since this run
// began, and otherwise it is an earlier run's and emptied, once its lock is
// held.
//
// `others` tells that another run was filing into the file's directory when
// this run came to it: an existing file this run did not open is then left
// to it as well (others_filing_in). A run that keeps earlier runs' files
// (keep_earlier_files) leaves an earlier run's file as it is too (errno
// EEXIST).
int open_archive(const std::string &path, bool ours, bool others)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    OpenArchive *a = free_entry();
    if (a == nullptr) {
        errno = EMFILE;
        return -1;
    }
    int fd = ours ? -1 : ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        if (!hold_file(fd)) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        *a = OpenArchive{fd, 1};
        return fd;
    }
    if (!ours && errno != EEXIST)
        return -1;
    fd = ::open(path.c_str(), flags | O_CREAT, 0666);
    if (fd < 0)
        return -1;
    const auto fail = [fd](int err) {
        ::close(fd);
        errno = err;
        return -1;
    };
    struct stat st{};
    if (!lone_regular_file(fd, st))
        return fail(errno);
    if (OpenArchive *shared = open_archive_of(st)) {
        // Another kind of this run has it open: one descriptor serves both.
        ::close(fd);
        ++shared->users;
        return shared->fd;
    }
    if (!hold_file(fd))
        return fail(errno);
    if (!ours) {
        if (others || changed_in_this_run(st))
            return fail(EWOULDBLOCK);
        if (keep_earlier)
            return fail(EEXIST);
        if (::ftruncate(fd, 0) != 0)
            return fail(errno);
    }
    *a = OpenArchive{fd, 1, true, st.st_dev, st.st_ino};
    return fd;
}

// Lets go of an archive file this process had open: the file is closed,
// and its lock goes, with the last user. False when that close failed.
bool release_archive(int fd)
{
    for (OpenArchive &a : open_archives)
        if (a.users > 0 && a.fd == fd) {
            if (--a.users > 0)
                return true;
            a = OpenArchive{};
            return ::close(fd) == 0 || errno == EINTR;
        }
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

std::string archive_name(const rec::Record &r, const std::optional<MonthDay> &operator_day)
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
    // The operator's month and day are four digits (PassTime::month_day):
    // typed text never becomes part of a path. Without them the record's own
    // month and day name the file.
    if (operator_day) {
        const MonthDay &md = *operator_day;
        std::snprintf(name.data(), name.size(), "%.2x%.2x%.2s%.2s_%.2x%.2x%.2x%.2x%.2x", t(0), t(1),
                      md.data(), md.data() + 2, t(4), t(5), t(6), t(7), t(8));
    } else {
        std::snprintf(name.data(), name.size(), "%.2x%.2x%02u%02u_%.2x%.2x%.2x%.2x%.2x", t(0), t(1),
                      unsigned{month}, unsigned{day}, t(4), t(5), t(6), t(7), t(8));
    }
    return std::string(name.data());
}

void keep_earlier_files(bool keep)
{
    keep_earlier = keep;
}

void begin_archive_run()
{
    created_this_run().clear();
    release_directories();
    run_start = now_coarse();
}

ArchiveFile::ArchiveFile(std::string prefix, RunLog *errors, const char *kind)
    : prefix_(std::move(prefix)), errors_(errors), kind_(kind)
{
}

void ArchiveFile::start(const rec::Record &r, const std::optional<MonthDay> &operator_day)
{
    const std::string name = archive_name(r, operator_day);
    // The previous file is closed before the new one is tried, so a failed
    // creation leaves the kind without a file rather than with the old one.
    close();
    name_ = prefix_ + name;
    std::fprintf(stderr, "FILENAME = %s\n", name_.c_str());
    std::fflush(stderr);

    // A file another running program is filing into, or has created or
    // changed since this run began, is left to it: this run files under a
    // name of its own beside it, <name>.<process id>, and says so. A name
    // this run has used is continued, whichever of the two it is.
    auto &created = created_this_run();
    const bool others = others_filing_in(directory_of(name_));
    int fd = open_archive(name_, created.contains(name_), others);
    if (fd < 0 && (errno == EWOULDBLOCK || errno == EEXIST)) {
        file_beside(errno == EWOULDBLOCK ? "Archive file in use by another program"
                                         : "Archive file of an earlier run kept");
        // A name of this process's own: no running run has created it.
        fd = open_archive(name_, created.contains(name_), false);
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

// Files under <name>.<process id> instead of name_, and says why on
// standard error and in the run log.
void ArchiveFile::file_beside(const char *why)
{
    const std::string own = name_ + "." + std::to_string(::getpid());
    std::fprintf(stderr, "%s: %s; filing into %s\n", why, name_.c_str(), own.c_str());
    std::fflush(stderr);
    if (errors_ != nullptr && errors_->is_open()) {
        errors_->printf("%s: %s; filing into %s\n", why, name_.c_str(), own.c_str());
        errors_->flush();
    }
    name_ = own;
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
    if (fd_ < 0 || used_ == 0 || flush_put_off_)
        return;  // nothing to write, or already asked for: the first one's place counts
    flush_put_off_ = true;
    put_off_at_ = streams_ != nullptr ? streams_->mark() : StreamMark{};
}

void ArchiveFile::settle()
{
    if (!flush_put_off_)
        return;
    flush_put_off_ = false;
    if (streams_ != nullptr)
        streams_->at_mark(put_off_at_, [this] { flush(); });
    else
        flush();
}

void ArchiveFile::close()
{
    settle();  // a flush put off to the wait, done first, placed where it was asked for
    if (fd_ < 0)
        return;
    flush();
    if (!release_archive(fd_) && !failed_)
        failed(errno);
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

ArchiveSet::ArchiveSet(RunLog *errors, StandardStreams *streams)
    : sband(env_or_empty("SBAND_ARCHIVE"), errors, "S-band archive"),
      xband(env_or_empty("XBAND_ARCHIVE"), errors, "X-band archive"),
      dump(env_or_empty("DUMP_ARCHIVE"), errors, "dump archive")
{
    for (ArchiveFile *kind : {&sband, &xband, &dump})
        kind->place_reports_in(streams);
}

void ArchiveSet::settle()
{
    sband.settle();
    xband.settle();
    dump.settle();
}

void ArchiveSet::flush()
{
    sband.flush();
    xband.flush();
    dump.flush();
}

void ArchiveSet::close()
{
    sband.close();
    xband.close();
    dump.close();
}

} // namespace prog
