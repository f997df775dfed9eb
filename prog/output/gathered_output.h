// gathered_output.h - the same output bytes with far fewer system calls.
//
// What anyone can observe of the programs' output streams is what the files
// hold at the moments a program waits (for the server, for the operator) or
// ends, and the order in which the bytes of standard output and standard
// error reach one file when both go there. A gathered stream keeps exactly
// that and nothing more:
//
// - It is an ordinary buffered stream (std::FILE) with the buffer size the C
//   library would give the descriptor, so it hands its bytes on at exactly
//   the places where a plain stream would call write(2): at each flush and
//   whenever its buffer fills. Each such place is a mark.
// - Instead of writing at a mark, the bytes up to the mark are kept (the
//   gather), and the run's settle before a wait (run_outputs.h) writes
//   what every gathered stream keeps, one write(2) each. The bytes after
//   the latest mark stay in the stream's buffer exactly as they would have.
// - When standard output and standard error go to one file, standard output
//   is settled also before anything is written to standard error, so that
//   the file is byte for byte what plain streams would have left there.
//   (Sent to two files, the order of their bytes does not show: each file
//   holds at every wait what it always did.)
//
// The programs settle before every wait (each receive, the telemetry open
// and close, each read of an operator's answer) and at the end. A gather
// whose buffer fills settles itself early: writing earlier than a wait is
// what plain streams do anyway.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <memory>
#include <span>

#include <sys/types.h>

namespace prog {

// The bytes kept for one descriptor.
class Gather {
public:
    static constexpr std::size_t CAPACITY = 64 * 1024;

    explicit Gather(int fd = -1) : fd_(fd) {}
    Gather(const Gather &) = delete;
    Gather &operator=(const Gather &) = delete;

    int fd() const { return fd_; }
    void reset(int fd)
    {
        fd_ = fd;
        whole_lines_ = false;
        n_ = 0;
        total_ = 0;
        line_written_ = 0;
    }
    // Bytes kept and not yet written.
    std::size_t kept() const { return n_; }
    // Bytes handed over since reset, written or kept, and those written.
    std::uint64_t total() const { return total_; }
    std::uint64_t written() const { return total_ - n_; }

    // Keeps the bytes. When they do not fit, what is kept is written first,
    // and bytes larger than the whole buffer are written at once. False when
    // a write failed (errno tells why; what failed is dropped).
    bool add(std::span<const char> bytes);
    // Writes the first `upto` kept bytes (all by default) in one write(2)
    // and keeps the rest. False when the write failed.
    bool settle(std::size_t upto = static_cast<std::size_t>(-1));
    // Writes bytes at once, after all that is kept (a stream that writes
    // straight through). False when the write failed.
    bool write_through(std::span<const char> bytes)
    {
        return settle() && (total_ += bytes.size(), write_out(bytes));
    }

    // A text file whose lines are written whole or not at all (the run
    // log): when a write fails part of the way (a full disk, the file-size
    // limit), the file is cut back to the end of its last whole line, so
    // that no torn line is left at its end. Only what this gather wrote is
    // ever cut.
    void keep_lines_whole() { whole_lines_ = true; }

private:
    bool write_out(std::span<const char> bytes);

    int fd_;
    bool whole_lines_ = false;
    std::size_t n_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t line_written_ = 0;  // bytes of the unfinished last line written
    std::array<char, CAPACITY> buf_;  // read only up to n_: not cleared, so untouched until used
};

// Writes all of bytes to fd, going on after short writes and interruptions.
// False when a write fails (errno set).
bool write_all(int fd, std::span<const char> bytes);

// A buffered output stream over fd whose writes are gathered (the run log,
// standard output). Its bytes reach fd at settle(), one write for all that
// is kept, or earlier when the gather fills. The stream is the object's:
// the cookie the C library calls back is this object, so it stays where it
// is made (hold it by std::unique_ptr).
class GatheredStream {
public:
    // owns_fd: fclose closes fd too. file() is nullptr when the C library
    // refuses the stream.
    GatheredStream(int fd, bool owns_fd);
    ~GatheredStream();
    GatheredStream(const GatheredStream &) = delete;
    GatheredStream &operator=(const GatheredStream &) = delete;

    // The stream, until it is closed (std::fclose on it, or close()).
    std::FILE *file() const { return file_; }
    Gather &gather() { return gather_; }
    const Gather &gather() const { return gather_; }
    // A write of this stream failed (it takes nothing more).
    bool failed() const { return failed_ != 0; }
    void fail(int err) { failed_ = err; }
    // Writes straight through from now on (after the end).
    bool direct() const { return direct_; }

    // Writes what is kept (at a wait).
    void settle();
    // Flushes and settles, and writes straight through from now on.
    void write_straight_through();
    // Closes the stream as std::fclose does: what is kept written, fd
    // closed when the stream owns it. 0, or EOF with errno set.
    int close();

private:
    static ssize_t write_cookie(void *cookie, const char *buf, std::size_t size);
    static int close_cookie(void *cookie);

    bool owns_fd_;
    bool direct_ = false;
    int failed_ = 0;  // errno of a write that failed: the stream takes nothing more
    std::FILE *file_ = nullptr;
    Gather gather_;
    std::array<char, BUFSIZ> buffer_;  // the C library's buffer for the stream
};

// Where standard output and standard error stood at a moment: the place a
// report of something put off to the wait belongs (below).
struct StreamMark {
    std::uint64_t output = 0;  // standard output's gather (with standard error's bytes when shared)
    std::uint64_t error = 0;   // standard error's own gather
};

// Standard output and standard error, gathered for one run. The C
// library's stdout and stderr are the process's: while this object lives
// they are its gathered streams (each unless it is a terminal, an operator
// watching gets the lines as before, or not open); when it ends everything
// is written and the C library's own streams are back. One at a time in a
// process; a second one, or gather = false, leaves the streams as they are.
//
// Standard error is gathered under the same rule as standard output: its
// file holds at every wait what it always did. When the two go to one file
// (one open file, or a pipe, a device or a file both append to, where only
// the order of the bytes shows) standard error's bytes join standard
// output's gather after what standard output has handed on, so the file
// gets both in today's order with one write at the wait. When the two go to
// one file through two descriptors with offsets of their own, standard
// error is not gathered: each of its writes settles standard output first
// and goes at once, as before.
//
// A program that aborts (a broken invariant) leaves through no destructor:
// a SIGABRT handler writes what is gathered first, so its last report is
// not lost nor put before what came earlier. That handler is the one piece
// that finds the streams through the process (a signal handler has no
// other way); it is set while this object gathers.
class StandardStreams {
public:
    explicit StandardStreams(bool gather = true);
    ~StandardStreams();
    StandardStreams(const StandardStreams &) = delete;
    StandardStreams &operator=(const StandardStreams &) = delete;

    // Standard output is gathered.
    bool output_gathered() const { return output_ != nullptr; }

    // Where the streams stand now.
    StreamMark mark() const;
    // Runs fn (a flush put off to the wait) with standard error placed at
    // mark: what it reports there goes where the flush was asked for, never
    // after a line it came before; standard error settling standard output
    // only up to where it stood then.
    template <class Fn>
    void at_mark(const StreamMark &m, Fn &&fn)
    {
        report_at_ = m;
        reporting_at_mark_ = true;
        fn();
        reporting_at_mark_ = false;
    }

    // Writes what standard output keeps.
    void settle_output();
    // Writes what standard error keeps (when it is gathered on its own).
    void settle_error();
    // Everything written, and both streams write straight through from now
    // on: the end of the run.
    void end();

private:
    GatheredStream *output() const;
    Gather *error_target();
    static ssize_t error_write(void *cookie, const char *buf, std::size_t size);
    static void on_abort(int sig);

    // How standard error is written:
    // - plain: at once, one write per call, after settling standard output
    //   when both go to one file (a terminal; two descriptors of one file
    //   with offsets of their own);
    // - own: gathered on its own (a file of its own);
    // - shared: gathered in standard output's gather (one file where only
    //   the order of the bytes shows).
    // After the end every mode writes straight through.
    enum class ErrorMode { plain, own, shared };

    std::unique_ptr<GatheredStream> output_;  // standard output's, when gathered
    std::FILE *error_file_ = nullptr;         // standard error's, when replaced
    std::FILE *c_stdout_ = nullptr;           // the C library's own streams, given back at the end
    std::FILE *c_stderr_ = nullptr;
    bool one_file_with_error_ = true;  // both go to the same file (2>&1): only then does the order show
    ErrorMode error_mode_ = ErrorMode::plain;
    bool error_direct_ = false;
    int error_failed_ = 0;  // errno of a failed write of standard error's own gather
    StreamMark report_at_{};
    bool reporting_at_mark_ = false;
    bool ended_ = false;
    struct sigaction abort_before_{};  // SIGABRT's handling before this object gathered
    Gather error_gather_;
};

} // namespace prog
