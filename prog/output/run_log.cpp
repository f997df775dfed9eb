// run_log.cpp - the run log's name, open and writes.
#include "output/run_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <array>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/gathered_output.h"
#include "output/held_file.h"

#include "record/prog_env.h"

namespace prog {

namespace {

// The log's descriptor, for a gathered stream (gathered_output.h): what it
// is flushed at reaches the file at the next wait or at the end, one write
// for all of it, and a line is written whole or not at all (a full disk
// cuts the file back to its last whole line). -1 with errno when it cannot
// be opened. mode "a" appends, "w" starts from empty, as
// fopen's modes do. Never opened through a symbolic link in the last
// component of its name, nor as a file with another name besides (a hard
// link), and never anything but a regular file (nor waits on a FIFO): such a
// name cannot be opened, like any other.
//
// The log is locked (flock, advisory) while it is open: a log that another
// running program holds is neither appended to nor emptied (errno
// EWOULDBLOCK), and the caller writes one of its own beside it.
int open_log_file(const std::string &name, const char *mode)
{
    const bool empty_it = mode[0] == 'w';
    const int how = empty_it ? 0 : O_APPEND;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | how, 0666);
    if (fd < 0)
        return -1;
    const auto fail = [fd](int err) {
        ::close(fd);
        errno = err;
        return -1;
    };
    struct stat st{};
    if (!lone_regular_file(fd, st) || !hold_file(fd))
        return fail(errno);
    if (empty_it && ::ftruncate(fd, 0) != 0)
        return fail(errno);
    return fd;
}

} // namespace

bool RunLog::open_file(const std::string &name, const char *mode)
{
    const int fd = open_log_file(name, mode);
    if (fd < 0)
        return false;
    gathered_ = std::make_unique<GatheredStream>(fd, true);
    if (gathered_->file() != nullptr) {
        gathered_->gather().keep_lines_whole();
        return true;
    }
    gathered_.reset();
    plain_.reset(::fdopen(fd, mode));
    return plain_ != nullptr;
}

RunLog &RunLog::operator=(RunLog &&o) noexcept
{
    if (this != &o) {
        close();
        gathered_ = std::move(o.gathered_);
        plain_ = std::move(o.plain_);
        name_ = std::move(o.name_);
        failed_ = o.failed_;
    }
    return *this;
}

void RunLog::failed(int err)
{
    std::fprintf(stderr, "Run log write error: %s: %s\n", name_.c_str(), std::strerror(err != 0 ? err : EIO));
    std::fflush(stderr);
    failed_ = true;
    // takes nothing more
    gathered_.reset();
    plain_.reset();
}

void RunLog::close()
{
    std::FILE *f = file();
    if (f == nullptr)
        return;
    errno = 0;
    const bool bad = std::fflush(f) != 0 || std::ferror(f) != 0;
    const int err = errno;
    const bool closed = gathered_ != nullptr ? gathered_->close() == 0 : std::fclose(plain_.release()) == 0;
    gathered_.reset();
    if (!closed || bad) {
        const int e = bad ? err : errno;
        std::fprintf(stderr, "Run log write error: %s: %s\n", name_.c_str(), std::strerror(e != 0 ? e : EIO));
        std::fflush(stderr);
        failed_ = true;
    }
}

void RunLog::settle()
{
    if (gathered_ != nullptr)
        gathered_->settle();
}

void RunLog::printf(const char *fmt, ...)
{
    std::FILE *f = file();
    if (f == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
}

void RunLog::flush()
{
    std::FILE *f = file();
    if (f == nullptr)
        return;
    errno = 0;
    if (std::fflush(f) != 0 || std::ferror(f) != 0)
        failed(errno);
}

std::string RunLog::file_name(const std::string &prefix, const PassTime &start_tim)
{
    std::string name = prefix;
    name += start_tim.log_date();
    name += '_';
    name += start_tim.log_hhmm();
    name += ".log";
    return name;
}

RunLog RunLog::open(const PassTime &start_tim, const char *mode)
{
    return open(start_tim, mode, EarlierRuns::replaced);
}

RunLog RunLog::open(const PassTime &start_tim, const char *mode, EarlierRuns earlier)
{
    RunLog log;
    log.name_ = file_name(env_or_empty("ZAKN_LOG"), start_tim);
    // The operator's start time steers only digits into the name: with any
    // other character there (a short answer keeps its newline) the log is
    // not opened, so typed text never picks a path.
    const bool digits = start_tim.log_name_digits();
    if (digits)
        log.open_named(mode, earlier);
    if (!log.is_open()) {
        std::fprintf(stderr, "Bad log file fopen\n");
        log.failed_ = digits;
    }
    std::fprintf(stderr, "ZAKN_LOG = %s\n", log.name_.c_str());
    return log;
}

// Opens the log under name_, or under a name of this run's own beside it
// when the log is another running program's, or an earlier run's that this
// run keeps.
void RunLog::open_named(const char *mode, EarlierRuns earlier)
{
    const auto beside = [this](const char *why, const char *how) {
        const std::string own = name_ + "." + std::to_string(::getpid());
        std::fprintf(stderr, "%s: %s; writing into %s\n", why, name_.c_str(), own.c_str());
        name_ = own;
        open_file(name_, how);
    };
    if (earlier != EarlierRuns::replaced) {
        // Nothing an earlier run wrote is emptied: passfold's log, recreated
        // by a run from the dialogue, is appended to. A log that holds a run
        // which received data is that run's account of the pass (passcheck
        // reads it): it is left whole, and this run keeps its own.
        mode = "a";
        if (holds_received_run(name_)) {
            beside("Run log of an earlier run kept", mode);
            return;
        }
    }
    // Another running program writes this log: this run keeps one of its
    // own beside it and says so.
    if (!open_file(name_, mode) && errno == EWOULDBLOCK)
        beside("Run log in use by another program", mode);
}

namespace {

struct DescriptorCloser {
    int fd;
    ~DescriptorCloser() { ::close(fd); }
};

// A line of a run log that only a run whose telemetry open succeeded
// writes: anything but a request summary and a failed open (which older
// runs wrote without its newline, the next attempt's summary glued to it).
bool received_run_line(std::string_view line)
{
    return !line.empty() && !line.starts_with("ZAK_tlm_open: ") && !line.starts_with("ZAK_tlm_open() Error [");
}

} // namespace

bool RunLog::holds_received_run(const std::string &name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    const DescriptorCloser closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;  // not a log this run could open either
    std::array<char, 64 * 1024> buf{};
    std::string line;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return received_run_line(line);
        for (const char c : std::span<const char>(buf).first(static_cast<std::size_t>(n))) {
            if (c != '\n') {
                // Enough of a line to tell it by its start.
                if (line.size() < 64)
                    line += c;
                continue;
            }
            if (received_run_line(line))
                return true;
            line.clear();
        }
    }
}

std::optional<std::string> RunLog::refusal(const PassTime &start_tim, EarlierRuns earlier)
{
    if (earlier != EarlierRuns::kept || !start_tim.log_name_digits())
        return std::nullopt;
    const std::string name = file_name(env_or_empty("ZAKN_LOG"), start_tim);
    if (!holds_received_run(name))
        return std::nullopt;
    return "run log " + name +
           " holds a run of this pass that received data; its files are kept: to run the pass again beside it, "
           "add --again (again = true in a request file)";
}

} // namespace prog
