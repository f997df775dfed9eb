// gathered_output.cpp - gathers, the gathered streams (C library cookie
// streams), standard output and standard error.
#include "output/gathered_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "internal/write_all.h"

namespace prog {

bool write_all(int fd, std::span<const char> bytes)
{
    return zak::internal::write_all(fd, std::as_bytes(bytes));
}

bool Gather::write_out(std::span<const char> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            // Back to the end of the last whole line (where this gather's
            // unfinished line began).
            struct stat st{};
            if (whole_lines_ && line_written_ > 0 && ::fstat(fd_, &st) == 0 &&
                static_cast<std::uint64_t>(st.st_size) >= line_written_ &&
                ::ftruncate(fd_, st.st_size - static_cast<off_t>(line_written_)) == 0)
                line_written_ = 0;
            errno = err;
            return false;
        }
        const auto went = bytes.subspan(done, static_cast<std::size_t>(n));
        const auto nl = std::find(went.rbegin(), went.rend(), '\n');
        line_written_ = nl != went.rend() ? static_cast<std::uint64_t>(nl - went.rbegin())
                                          : line_written_ + went.size();
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Gather::add(std::span<const char> bytes)
{
    total_ += bytes.size();
    if (bytes.size() > buf_.size() - n_) {
        if (!settle())
            return false;
        if (bytes.size() > buf_.size())
            return write_out(bytes);
    }
    std::copy(bytes.begin(), bytes.end(), buf_.begin() + static_cast<std::ptrdiff_t>(n_));
    n_ += bytes.size();
    return true;
}

bool Gather::settle(std::size_t upto)
{
    const std::size_t k = std::min(upto, n_);
    if (k == 0)
        return true;
    const bool ok = write_out(std::span<const char>(buf_).first(k));
    const int err = errno;
    // What failed is dropped like what went: a stream that cannot write
    // does not hold its later bytes back.
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(k), buf_.begin() + static_cast<std::ptrdiff_t>(n_),
              buf_.begin());
    n_ -= k;
    errno = err;
    return ok;
}

namespace {

// The buffer size the C library gives a stream on fd: the file's block
// size when it is smaller than BUFSIZ, else BUFSIZ.
std::size_t buffer_size_for(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ)
        return static_cast<std::size_t>(st.st_blksize);
    return BUFSIZ;
}

} // namespace

GatheredStream::GatheredStream(int fd, bool owns_fd) : owns_fd_(owns_fd), gather_(fd)
{
    const cookie_io_functions_t io{nullptr, write_cookie, nullptr, close_cookie};
    std::FILE *f = ::fopencookie(this, "w", io);
    if (f == nullptr)
        return;
    if (std::setvbuf(f, buffer_.data(), _IOFBF, buffer_size_for(fd)) != 0) {
        owns_fd_ = false;  // the descriptor stays the caller's
        std::fclose(f);
        return;
    }
    file_ = f;
}

GatheredStream::~GatheredStream()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

ssize_t GatheredStream::write_cookie(void *cookie, const char *buf, std::size_t size)
{
    GatheredStream &s = *static_cast<GatheredStream *>(cookie);
    const std::span<const char> bytes(buf, size);
    // A write that failed at a settle shows at the stream's next write (its
    // flush), where its owner sees an error as with a plain stream.
    if (s.failed_ == 0 && !(s.direct_ ? s.gather_.write_through(bytes) : s.gather_.add(bytes)))
        s.failed_ = errno != 0 ? errno : EIO;
    if (s.failed_ == 0)
        return static_cast<ssize_t>(size);
    errno = s.failed_;
    return -1;
}

int GatheredStream::close_cookie(void *cookie)
{
    GatheredStream &s = *static_cast<GatheredStream *>(cookie);
    bool ok = s.failed_ == 0 && s.gather_.settle();
    if (s.owns_fd_ && s.gather_.fd() >= 0 && ::close(s.gather_.fd()) != 0)
        ok = false;
    const int err = s.failed_;
    s.failed_ = 0;
    s.file_ = nullptr;
    s.gather_.reset(-1);
    if (!ok && err != 0)
        errno = err;
    return ok ? 0 : -1;
}

void GatheredStream::settle()
{
    if (file_ != nullptr && failed_ == 0 && !gather_.settle())
        failed_ = errno != 0 ? errno : EIO;
}

void GatheredStream::write_straight_through()
{
    if (file_ == nullptr)
        return;
    std::fflush(file_);
    settle();
    direct_ = true;
}

int GatheredStream::close()
{
    return file_ != nullptr ? std::fclose(file_) : 0;
}

namespace {

// The streams that gather now: the abort handler's way to them.
StandardStreams *gathering = nullptr;

// Do descriptors 1 and 2, on one file, reach it so that only the order of
// their bytes shows? So it is with one open file description (2>&1), and
// with a file without offsets (a pipe, a socket, a device) or one that both
// append to; two descriptions of one regular file, each with an offset of
// its own, overwrite each other where they write.
bool order_alone_shows(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return true;
    if (::syscall(SYS_kcmp, ::getpid(), ::getpid(), KCMP_FILE, STDOUT_FILENO, STDERR_FILENO) == 0)
        return true;
    const int out_flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    const int err_flags = ::fcntl(STDERR_FILENO, F_GETFL);
    return out_flags >= 0 && err_flags >= 0 && (out_flags & O_APPEND) != 0 && (err_flags & O_APPEND) != 0;
}

} // namespace

GatheredStream *StandardStreams::output() const
{
    return output_ != nullptr && output_->file() != nullptr ? output_.get() : nullptr;
}

// The gather standard error writes into now, or nullptr to write at once.
Gather *StandardStreams::error_target()
{
    if (error_direct_)
        return nullptr;
    if (error_mode_ == ErrorMode::own)
        return error_failed_ == 0 ? &error_gather_ : nullptr;
    GatheredStream *out = output();
    if (error_mode_ == ErrorMode::shared && out != nullptr && !out->failed() && !out->direct())
        return &out->gather();
    return nullptr;
}

// Standard error: unbuffered as ever (each call hands its bytes on), after
// what standard output had handed on at the time. A failure report of a
// flush put off to the wait (at_mark) goes where the flush was asked for:
// when something came after that place, what came before it is written,
// then the report, at once.
ssize_t StandardStreams::error_write(void *cookie, const char *buf, std::size_t size)
{
    StandardStreams &s = *static_cast<StandardStreams *>(cookie);
    const std::span<const char> bytes(buf, size);
    if (Gather *g = s.error_target()) {
        const std::uint64_t mark = s.error_mode_ == ErrorMode::own ? s.report_at_.error : s.report_at_.output;
        if (!s.reporting_at_mark_ || mark >= g->total()) {
            if (!g->add(bytes)) {
                const int err = errno != 0 ? errno : EIO;
                if (g == &s.error_gather_)
                    s.error_failed_ = err;
                else if (GatheredStream *out = s.output())
                    out->fail(err);
            }
            return static_cast<ssize_t>(size);
        }
        if (mark > g->written())
            g->settle(static_cast<std::size_t>(mark - g->written()));
        return write_all(STDERR_FILENO, bytes) ? static_cast<ssize_t>(size) : -1;
    }
    if (GatheredStream *out = s.output(); out != nullptr && s.one_file_with_error_) {
        Gather &g = out->gather();
        if (!s.reporting_at_mark_)
            g.settle();
        else if (s.report_at_.output > g.written())
            g.settle(static_cast<std::size_t>(s.report_at_.output - g.written()));
    }
    return write_all(STDERR_FILENO, bytes) ? static_cast<ssize_t>(size) : -1;
}

void StandardStreams::on_abort(int sig)
{
    if (StandardStreams *s = gathering) {
        if (GatheredStream *out = s->output(); out != nullptr && !out->failed())
            out->gather().settle();
        if (s->error_failed_ == 0)
            s->error_gather_.settle();
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

StandardStreams::StandardStreams(bool gather)
{
    if (!gather || gathering != nullptr)
        return;
    struct stat out_st{};
    struct stat err_st{};
    const bool out_open = !::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out_st) == 0;
    const bool err_stat = ::fstat(STDERR_FILENO, &err_st) == 0;
    const bool err_open = err_stat && !::isatty(STDERR_FILENO);
    std::unique_ptr<GatheredStream> out;
    if (out_open) {
        out = std::make_unique<GatheredStream>(STDOUT_FILENO, false);
        if (out->file() == nullptr)
            out.reset();
    }
    const bool one_file = out != nullptr && (!err_stat || (err_st.st_dev == out_st.st_dev &&
                                                           err_st.st_ino == out_st.st_ino));
    ErrorMode mode = ErrorMode::plain;
    if (err_open)
        mode = !one_file                   ? ErrorMode::own
               : order_alone_shows(out_st) ? ErrorMode::shared
                                           : ErrorMode::plain;
    if (out == nullptr && mode == ErrorMode::plain)
        return;  // nothing to gather: both as they were
    const cookie_io_functions_t io{nullptr, error_write, nullptr, nullptr};
    std::FILE *err = ::fopencookie(this, "w", io);
    if (err == nullptr || std::setvbuf(err, nullptr, _IONBF, 0) != 0) {
        if (err != nullptr)
            std::fclose(err);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    one_file_with_error_ = one_file;
    error_mode_ = mode;
    error_gather_.reset(mode == ErrorMode::own ? STDERR_FILENO : -1);
    c_stdout_ = stdout;
    c_stderr_ = stderr;
    output_ = std::move(out);
    if (output_ != nullptr)
        stdout = output_->file();
    error_file_ = err;
    stderr = err;
    gathering = this;
    struct sigaction sa{};
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGABRT, &sa, &abort_before_);
}

StandardStreams::~StandardStreams()
{
    end();
    if (gathering != this)
        return;
    // The C library's own streams again: nothing is left in the gathered
    // ones, and whatever writes after this run writes as it always did.
    stdout = c_stdout_;
    stderr = c_stderr_;
    output_.reset();
    std::fclose(error_file_);
    ::sigaction(SIGABRT, &abort_before_, nullptr);
    gathering = nullptr;
}

StreamMark StandardStreams::mark() const
{
    const GatheredStream *out = output();
    return {out != nullptr ? out->gather().total() : 0, error_gather_.total()};
}

void StandardStreams::settle_output()
{
    if (GatheredStream *out = output())
        out->settle();
}

void StandardStreams::settle_error()
{
    if (error_failed_ == 0 && !error_gather_.settle())
        error_failed_ = errno != 0 ? errno : EIO;
}

void StandardStreams::end()
{
    if (ended_ || gathering != this)
        return;
    ended_ = true;
    if (GatheredStream *out = output())
        out->write_straight_through();
    if (error_failed_ == 0)
        error_gather_.settle();
    error_direct_ = true;
}

} // namespace prog
