// gathered_output.cpp - gathers, the gathered streams (C library cookie
// streams), standard output and standard error.
#include "gathered_output.h"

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

// One gathered stream. Four at a time: standard output, the run log, the
// dump file and one to spare.
struct Slot {
    bool used = false;
    bool owns_fd = true;
    bool direct = false;   // writes go straight through (after the end)
    int failed = 0;        // errno of a write that failed: the stream takes nothing more
    std::FILE *file = nullptr;
    Gather gather;
    std::array<char, BUFSIZ> buffer{};
};
std::array<Slot, 4> slots;
Slot *standard_output = nullptr;

ssize_t slot_write(void *cookie, const char *buf, std::size_t size)
{
    Slot &s = *static_cast<Slot *>(cookie);
    const std::span<const char> bytes(buf, size);
    // A write that failed at a settle shows at the stream's next write (its
    // flush), where its owner sees an error as with a plain stream.
    if (s.failed == 0 && !(s.direct ? s.gather.write_through(bytes) : s.gather.add(bytes)))
        s.failed = errno != 0 ? errno : EIO;
    if (s.failed == 0)
        return static_cast<ssize_t>(size);
    errno = s.failed;
    return -1;
}

int slot_close(void *cookie)
{
    Slot &s = *static_cast<Slot *>(cookie);
    bool ok = s.failed == 0 && s.gather.settle();
    if (s.owns_fd && ::close(s.gather.fd()) != 0)
        ok = false;
    if (&s == standard_output)
        standard_output = nullptr;
    const int err = s.failed;
    s.used = false;
    s.failed = 0;
    s.file = nullptr;
    s.gather.reset(-1);
    if (!ok && err != 0)
        errno = err;
    return ok ? 0 : -1;
}

// Standard output and standard error go to the same file (2>&1): only then
// does the order of their bytes show.
bool one_file_with_error = true;

// How standard error is written:
// - plain: at once, one write per call, after settling standard output
//   when both go to one file (a terminal; two descriptors of one file with
//   offsets of their own);
// - own: gathered on its own (a file of its own);
// - shared: gathered in standard output's gather (one file where only the
//   order of the bytes shows).
// After the end every mode writes straight through.
enum class ErrorMode { plain, own, shared };
ErrorMode error_mode = ErrorMode::plain;
bool error_direct = false;
Gather error_gather;
int error_failed = 0;  // errno of a failed write of standard error's own gather

// While a put-off flush runs: how far standard output's gather (with
// standard error's bytes when shared) and standard error's own gather had
// come when it was asked for.
std::uint64_t report_mark = 0;
std::uint64_t report_error_mark = 0;
bool reporting_at_mark = false;

// The gather standard error writes into now, or nullptr to write at once.
Gather *error_target()
{
    if (error_direct)
        return nullptr;
    if (error_mode == ErrorMode::own)
        return error_failed == 0 ? &error_gather : nullptr;
    if (error_mode == ErrorMode::shared && standard_output != nullptr && standard_output->failed == 0 &&
        !standard_output->direct)
        return &standard_output->gather;
    return nullptr;
}

// Standard error: unbuffered as ever (each call hands its bytes on), after
// what standard output had handed on at the time. A failure report of a
// flush put off to the wait (see flush_at_next_wait) goes where the flush
// was asked for: when something came after that place, what came before it
// is written, then the report, at once.
ssize_t error_write(void *, const char *buf, std::size_t size)
{
    const std::span<const char> bytes(buf, size);
    if (Gather *g = error_target()) {
        const std::uint64_t mark = error_mode == ErrorMode::own ? report_error_mark : report_mark;
        if (!reporting_at_mark || mark >= g->total()) {
            if (!g->add(bytes)) {
                const int err = errno != 0 ? errno : EIO;
                (g == &error_gather ? error_failed : standard_output->failed) = err;
            }
            return static_cast<ssize_t>(size);
        }
        if (mark > g->written())
            g->settle(static_cast<std::size_t>(mark - g->written()));
        return write_all(STDERR_FILENO, bytes) ? static_cast<ssize_t>(size) : -1;
    }
    if (standard_output != nullptr && one_file_with_error) {
        Gather &g = standard_output->gather;
        if (!reporting_at_mark)
            g.settle();
        else if (report_mark > g.written())
            g.settle(static_cast<std::size_t>(report_mark - g.written()));
    }
    return write_all(STDERR_FILENO, bytes) ? static_cast<ssize_t>(size) : -1;
}

// The buffer size the C library gives a stream on fd: the file's block
// size when it is smaller than BUFSIZ, else BUFSIZ.
std::size_t buffer_size_for(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ)
        return static_cast<std::size_t>(st.st_blksize);
    return BUFSIZ;
}

Slot *open_slot(int fd, bool owns_fd)
{
    const auto it = std::find_if(slots.begin(), slots.end(), [](const Slot &s) { return !s.used; });
    if (it == slots.end())
        return nullptr;
    Slot &s = *it;
    const cookie_io_functions_t io{nullptr, slot_write, nullptr, slot_close};
    std::FILE *f = ::fopencookie(&s, "w", io);
    if (f == nullptr)
        return nullptr;
    if (std::setvbuf(f, s.buffer.data(), _IOFBF, buffer_size_for(fd)) != 0) {
        std::fclose(f);
        return nullptr;
    }
    s.used = true;
    s.owns_fd = owns_fd;
    s.direct = false;
    s.failed = 0;
    s.file = f;
    s.gather.reset(fd);
    return &s;
}

} // namespace

std::FILE *open_gathered(int fd)
{
    Slot *s = open_slot(fd, true);
    return s == nullptr ? nullptr : s->file;
}

Gather *gather_of(std::FILE *f)
{
    for (Slot &s : slots)
        if (s.used && s.file == f)
            return &s.gather;
    return nullptr;
}

namespace {
void settle_slot(Slot &s)
{
    if (s.failed == 0 && !s.gather.settle())
        s.failed = errno != 0 ? errno : EIO;
}
} // namespace

void settle_gathered_outputs()
{
    if (standard_output != nullptr)
        settle_slot(*standard_output);
    for (Slot &s : slots)
        if (s.used)
            settle_slot(s);
    if (error_failed == 0 && !error_gather.settle())
        error_failed = errno != 0 ? errno : EIO;
}

namespace {

void (*wait_hook)() = nullptr;

struct PutOff {
    void (*fn)(void *) = nullptr;
    void *ctx = nullptr;
    std::uint64_t mark = 0;        // standard output's gather when asked
    std::uint64_t error_mark = 0;  // standard error's own gather when asked
};
std::array<PutOff, 8> put_off;

std::uint64_t standard_output_mark()
{
    return standard_output != nullptr ? standard_output->gather.total() : 0;
}

void run_put_off(const void *only = nullptr)
{
    for (PutOff &p : put_off) {
        if (p.fn == nullptr || (only != nullptr && p.ctx != only))
            continue;
        const PutOff now = p;
        p = PutOff{};
        report_mark = now.mark;
        report_error_mark = now.error_mark;
        reporting_at_mark = true;
        now.fn(now.ctx);
        reporting_at_mark = false;
    }
}

} // namespace

void flush_at_next_wait(void (*fn)(void *), void *ctx)
{
    PutOff *free_slot = nullptr;
    for (PutOff &p : put_off) {
        if (p.ctx == ctx && p.fn == fn)
            return;  // already asked for: the first one's place counts
        if (p.fn == nullptr && free_slot == nullptr)
            free_slot = &p;
    }
    if (free_slot == nullptr) {
        fn(ctx);
        return;
    }
    *free_slot = PutOff{fn, ctx, standard_output_mark(), error_gather.total()};
}

void run_flushes_of(void *ctx)
{
    run_put_off(ctx);
}

void set_wait_hook(void (*hook)())
{
    wait_hook = hook;
}

void settle_before_wait()
{
    // The monitor first: it reads while the files are written.
    if (wait_hook != nullptr)
        wait_hook();
    run_put_off();
    settle_gathered_outputs();
}

namespace {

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

// A program that aborts (a broken invariant) leaves through no exit
// handler: what is gathered is written first, so its last report is not
// lost nor put before what came earlier.
void on_abort(int sig)
{
    if (standard_output != nullptr && standard_output->failed == 0)
        standard_output->gather.settle();
    if (error_failed == 0)
        error_gather.settle();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

bool gather_standard_output()
{
    static bool done = false;
    if (done)
        return standard_output != nullptr;
    struct stat out_st{};
    struct stat err_st{};
    const bool out_open = !::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out_st) == 0;
    const bool err_stat = ::fstat(STDERR_FILENO, &err_st) == 0;
    const bool err_open = err_stat && !::isatty(STDERR_FILENO);
    Slot *out = out_open ? open_slot(STDOUT_FILENO, false) : nullptr;
    const bool one_file = out != nullptr && (!err_stat || (err_st.st_dev == out_st.st_dev &&
                                                           err_st.st_ino == out_st.st_ino));
    ErrorMode mode = ErrorMode::plain;
    if (err_open)
        mode = !one_file                   ? ErrorMode::own
               : order_alone_shows(out_st) ? ErrorMode::shared
                                           : ErrorMode::plain;
    if (out == nullptr && mode == ErrorMode::plain)
        return false;  // nothing to gather: both as they were
    const cookie_io_functions_t io{nullptr, error_write, nullptr, nullptr};
    std::FILE *err = ::fopencookie(nullptr, "w", io);
    if (err == nullptr || std::setvbuf(err, nullptr, _IONBF, 0) != 0) {
        if (err != nullptr)
            std::fclose(err);
        if (out != nullptr)
            std::fclose(out->file);
        return false;
    }
    done = true;
    std::fflush(stdout);
    std::fflush(stderr);
    one_file_with_error = one_file;
    error_mode = mode;
    error_gather.reset(mode == ErrorMode::own ? STDERR_FILENO : -1);
    if (out != nullptr) {
        standard_output = out;
        stdout = out->file;
    }
    stderr = err;
    struct sigaction sa{};
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGABRT, &sa, nullptr);
    // Registered now, before any later exit handler (the archives' flush at
    // exit among them), so it runs after them all.
    [[maybe_unused]] static const bool hooked = std::atexit(end_gathering) == 0;
    return standard_output != nullptr;
}

void end_gathering()
{
    run_put_off();
    if (standard_output != nullptr) {
        std::fflush(standard_output->file);
        settle_slot(*standard_output);
        standard_output->direct = true;
    }
    for (Slot &s : slots) {
        if (!s.used)
            continue;
        std::fflush(s.file);
        settle_slot(s);
        s.direct = true;
    }
    if (error_failed == 0)
        error_gather.settle();
    error_direct = true;
}

} // namespace prog
