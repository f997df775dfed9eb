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
//   gather), and settle_gathered_outputs() writes what every gathered stream
//   keeps, one write(2) each. The bytes after the latest mark stay in the
//   stream's buffer exactly as they would have.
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
#include <span>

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
    std::array<char, CAPACITY> buf_{};
};

// Writes all of bytes to fd, going on after short writes and interruptions.
// False when a write fails (errno set).
bool write_all(int fd, std::span<const char> bytes);

// A buffered output stream over fd whose writes are gathered. The stream
// owns fd (fclose closes it, after writing what is kept). nullptr when no
// stream is free (four at a time) or the C library refuses.
std::FILE *open_gathered(int fd);

// The gather behind a gathered stream; nullptr for any other stream.
Gather *gather_of(std::FILE *f);

// Writes what every gathered stream keeps: standard output first, standard
// error last. Call before every wait and at the end.
void settle_gathered_outputs();

// A flush put off to the next wait (the dump file's): fn(ctx) runs there
// before anything else is settled, with standard error settling standard
// output only up to where it stood when the flush was asked for. So a
// failure the flush reports on standard error comes where the flush was
// asked for (for several flushes of one owner, the first), never after a
// line it came before. Eight owners at a time; beyond that a flush runs at
// once.
void flush_at_next_wait(void (*fn)(void *), void *ctx);
// Runs now, placed as at the wait, the flush ctx put off (its owner closes
// the file before the wait).
void run_flushes_of(void *ctx);

// Something more to do before each wait: the monitor link sends the
// packets it keeps. One hook; nullptr for none.
void set_wait_hook(void (*hook)());

// What a program does before every wait (a receive, the telemetry open or
// close, reading an answer) and at the end: the wait hook run, the flushes
// put off run and every gathered output settled.
void settle_before_wait();

// Gathers standard output and standard error from now on, each unless it is
// a terminal (an operator watching gets the lines as before) or not open:
// returns whether standard output is gathered.
//
// Standard error is gathered under the same rule as standard output: its
// file holds at every wait what it always did. When the two go to one file
// (one open file, or a pipe, a device or a file both append to, where only
// the order of the bytes shows) standard error's bytes join standard
// output's gather after what standard output has handed on, so the file
// gets both in today's order with one write at the wait. When the two go to
// one file through two descriptors with offsets of their own, standard
// error is not gathered: each of its writes settles standard output first
// and goes at once, as before. A program that aborts writes what is gathered
// first. At process exit everything is written, after every other exit
// handler registered later has run.
bool gather_standard_output();

// Everything flushed and written, and every gathered stream writes straight
// through from now on: for the end of the run (also run at process exit).
void end_gathering();

} // namespace prog
