// run_log.cpp - the run log's name, open and writes.
#include "run_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gathered_output.h"

#include "prog_env.h"

namespace prog {

namespace {

// The log as a gathered stream (gathered_output.h): what it is flushed at
// reaches the file at the next wait or at the end, one write for all of it,
// and a line is written whole or not at all (a full disk cuts the file back
// to its last whole line). mode "a" appends, "w" starts from empty, as
// fopen's modes do. Never opened through a symbolic link in the last
// component of its name, nor as a file with another name besides (a hard
// link), and never anything but a regular file (nor waits on a FIFO): such a
// name cannot be opened, like any other.
//
// The log is locked (flock, advisory) while it is open: a log that another
// running program holds is neither appended to nor emptied (errno
// EWOULDBLOCK), and the caller writes one of its own beside it.
std::FILE *open_log_file(const std::string &name, const char *mode)
{
    const bool empty_it = mode[0] == 'w';
    const int how = empty_it ? 0 : O_APPEND;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | how, 0666);
    if (fd < 0)
        return nullptr;
    const auto fail = [fd](int err) -> std::FILE * {
        ::close(fd);
        errno = err;
        return nullptr;
    };
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
        return fail(EINVAL);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EINTR ? EWOULDBLOCK : errno);
    if (empty_it && ::ftruncate(fd, 0) != 0)
        return fail(errno);
    std::FILE *f = open_gathered(fd);
    if (f == nullptr)
        return ::fdopen(fd, mode);
    gather_of(f)->keep_lines_whole();
    return f;
}

} // namespace

RunLog &RunLog::operator=(RunLog &&o) noexcept
{
    if (this != &o) {
        close();
        file_ = std::move(o.file_);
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
    file_.reset();  // takes nothing more
}

void RunLog::close()
{
    if (!file_)
        return;
    std::FILE *f = file_.release();
    errno = 0;
    const bool bad = std::fflush(f) != 0 || std::ferror(f) != 0;
    const int err = errno;
    if (std::fclose(f) != 0 || bad) {
        const int e = bad ? err : errno;
        std::fprintf(stderr, "Run log write error: %s: %s\n", name_.c_str(), std::strerror(e != 0 ? e : EIO));
        std::fflush(stderr);
        failed_ = true;
    }
}

void RunLog::printf(const char *fmt, ...)
{
    if (!file_)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(file_.get(), fmt, ap);
    va_end(ap);
}

void RunLog::flush()
{
    if (!file_)
        return;
    errno = 0;
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0)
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
    RunLog log;
    log.name_ = file_name(env_or_empty("ZAKN_LOG"), start_tim);
    // The operator's start time steers only digits into the name: with any
    // other character there (a short answer keeps its newline) the log is
    // not opened, so typed text never picks a path.
    const bool digits = start_tim.log_name_digits();
    if (digits) {
        log.file_.reset(open_log_file(log.name_, mode));
        if (!log.file_ && errno == EWOULDBLOCK) {
            // Another running program writes this log: this run keeps one
            // of its own beside it and says so.
            const std::string own = log.name_ + "." + std::to_string(::getpid());
            std::fprintf(stderr, "Run log in use by another program: %s; writing into %s\n", log.name_.c_str(),
                         own.c_str());
            log.name_ = own;
            log.file_.reset(open_log_file(log.name_, mode));
        }
    }
    if (!log.file_) {
        std::fprintf(stderr, "Bad log file fopen\n");
        log.failed_ = digits;
    }
    std::fprintf(stderr, "ZAKN_LOG = %s\n", log.name_.c_str());
    return log;
}

} // namespace prog
