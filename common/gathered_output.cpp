// gathered_output.cpp - gathers, the gathered streams (C library cookie
// streams), standard output and standard error.
#include "gathered_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace prog {

bool write_all(int fd, std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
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
            return write_all(fd_, bytes);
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
    const bool ok = write_all(fd_, std::span<const char>(buf_).first(k));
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
    if (s.failed == 0 && !(s.direct ? write_all(s.gather.fd(), bytes) : s.gather.add(bytes)))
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
// does the order of their bytes show, and standard output is settled before
// each write to standard error.
bool one_file_with_error = true;

// While a put-off flush runs: how far standard output had come when it was
// asked for.
std::uint64_t report_mark = 0;
bool reporting_at_mark = false;

// Standard error: unbuffered as ever (one write per call), after what
// standard output had handed on at the time (see flush_at_next_wait).
ssize_t error_write(void *, const char *buf, std::size_t size)
{
    if (standard_output != nullptr && one_file_with_error) {
        Gather &g = standard_output->gather;
        if (!reporting_at_mark)
            g.settle();
        else if (report_mark > g.written())
            g.settle(static_cast<std::size_t>(report_mark - g.written()));
    }
    return write_all(STDERR_FILENO, std::span<const char>(buf, size)) ? static_cast<ssize_t>(size) : -1;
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
}

namespace {

void (*wait_hook)() = nullptr;

struct PutOff {
    void (*fn)(void *) = nullptr;
    void *ctx = nullptr;
    std::uint64_t mark = 0;  // standard output's bytes handed on when asked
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
    *free_slot = PutOff{fn, ctx, standard_output_mark()};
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

bool gather_standard_output()
{
    if (standard_output != nullptr)
        return true;
    struct stat st{};
    if (::isatty(STDOUT_FILENO) || ::fstat(STDOUT_FILENO, &st) != 0)
        return false;
    Slot *out = open_slot(STDOUT_FILENO, false);
    if (out == nullptr)
        return false;
    const cookie_io_functions_t io{nullptr, error_write, nullptr, nullptr};
    std::FILE *err = ::fopencookie(nullptr, "w", io);
    if (err == nullptr || std::setvbuf(err, nullptr, _IONBF, 0) != 0) {
        if (err != nullptr)
            std::fclose(err);
        std::fclose(out->file);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    struct stat err_st{};
    one_file_with_error = ::fstat(STDERR_FILENO, &err_st) != 0 ||
                          (err_st.st_dev == st.st_dev && err_st.st_ino == st.st_ino);
    standard_output = out;
    stdout = out->file;
    stderr = err;
    // Registered now, before any later exit handler (the archives' flush at
    // exit among them), so it runs after them all.
    [[maybe_unused]] static const bool hooked = std::atexit(end_gathering) == 0;
    return true;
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
}

} // namespace prog
