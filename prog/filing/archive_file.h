// archive_file.h - the archive files of the programs: S-band, X-band and dump
// files, each holding raw CCSDS packets back to back, named after the record
// time of the packet that started the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "output/gathered_output.h"
#include "record/pass_time.h"
#include "record/tlm_record.h"

namespace prog {

class RunLog;
class StandardStreams;

// Month and day of a day of the year. Every year divisible by 4 is a leap
// year. Day 0 gives month 1, day 0; a day beyond the year's last gives month
// 13 and the excess.
void doy2sensible_values(int year, int doy, std::uint8_t &month, std::uint8_t &day);

// The 19-character name YYYYMMDD_hhmmssffff for a file started by record r.
// With operator_day (the month and day of the operator's start time) the
// month and day are those instead of the record's day of year.
std::string archive_name(const rec::Record &r, const std::optional<MonthDay> &operator_day = std::nullopt);

// A start under a name this run has used (created, or emptied as an
// earlier run's file) continues that file, however long ago. A start under
// any other name creates the file, or empties one left by an earlier run;
// a file of that name that another running program holds, or has created or
// changed since this run began, is left to it (below).
// Begins a new run of archive files: what exists now counts as left by an
// earlier run, and the archive directories the last run held are let go.
// The program's start does this by itself; tests call it.
void begin_archive_run();

// Whether this run keeps the archive files earlier runs left (a run from
// options or a request file) instead of emptying them (the dialogue's, as
// ever). A start whose file an earlier run left is then filed under
// <name>.<process id> beside it, with "Archive file of an earlier run kept:
// <name>; filing into <own name>" (standard error, and the run log when
// one is given): a timer that fires twice, or yesterday's request run once
// more, never empties a filed pass. Set by the run once it has its request.
void keep_earlier_files(bool keep);

// The current file of one kind: its directory prefix, the name of the file
// it writes, the file, and the packets not yet written out.
//
// Every archive file holds whole packets only. Packets are gathered whole and
// written out at a flush, at a file change and at close. A write that fails
// (a full disk, an I/O error) is reported once per file, on standard error
// and in the run log when one is given: "Archive write error: <file>:
// <system's error text>"; the file is then cut back to the end of its last
// whole packet and takes nothing more, so it holds what was filed before the
// failure with no gap and no torn packet inside. The run goes on.
//
// A file is never opened through a symbolic link (its last path component)
// nor when it has more than one link, and never one that another running
// program is filing into or has filed into during this run: each file is
// locked (flock, advisory) while it is open, and a start whose file is locked
// by another program, or was created or changed by one since this run
// began, or lies in a directory that another running program was filing
// into when this run first came to it (each run holds a shared flock on
// every archive directory it files into, to its end), files under
// <name>.<process id> instead and reports "Archive file in use by another
// program: <name>; filing into <own name>" (standard error, and the run log
// when one is given). A new file costs four system calls: its create, its
// lock, its write (one per 64 KiB) and its close; the run's first file in a
// directory four more (the directory's open, fstat and two locks).
//
// The kind keeps count, over the whole run, of the packets it could not file
// (its file could not be opened, or a write failed) for the run's end.
class ArchiveFile {
public:
    // Room for packets waiting to be written out, and for their ends.
    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;
    static constexpr std::size_t BUFFER_PACKETS = 1024;

    explicit ArchiveFile(std::string prefix = {}, RunLog *errors = nullptr, const char *kind = "archive");
    ~ArchiveFile() { close(); }
    ArchiveFile(const ArchiveFile &) = delete;
    ArchiveFile &operator=(const ArchiveFile &) = delete;

    // Where write errors are reported besides standard error (nullptr: none).
    void report_errors_to(RunLog *log) { errors_ = log; }

    bool is_open() const { return fd_ >= 0; }
    const std::string &name() const { return name_; }
    const std::string &prefix() const { return prefix_; }
    // "S-band archive", "X-band archive", "dump archive".
    const char *kind() const { return kind_; }
    // A file of this kind could not be opened or written during the run.
    bool ever_failed() const { return ever_failed_; }
    // Packets given to the kind that it could not file, over the run.
    unsigned long lost() const { return lost_; }

    // Ends the current file and starts the next (open_file): writes out and
    // closes the current file, names the new one prefix + archive_name(r,
    // operator_day), reports "FILENAME = ..." on standard error and creates
    // the file. On failure ("Bad file open") the kind is left without a file.
    void start(const rec::Record &r, const std::optional<MonthDay> &operator_day = std::nullopt);

    // Takes one whole packet when a file is open; returns the number of bytes
    // taken (0 with no file, and once a write to the file has failed).
    std::size_t write(std::span<const unsigned char> packet);
    // Writes out what the file has taken.
    void flush();
    // Writes out what the file has taken at the next wait (or when the file
    // is closed first): the dump file's flush after each packet. A failure
    // is reported where this was asked for (the first time, when asked
    // again before the wait): with the run's standard streams given
    // (place_reports_in), its line on standard error goes there.
    void flush_at_next_wait();
    // The flush put off, done now: the file's part of the settle at a wait.
    void settle();
    // The streams where a put-off flush's failure report is placed
    // (nullptr: standard error as it comes).
    void place_reports_in(StandardStreams *streams) { streams_ = streams; }
    // Writes out and closes the file; a failure is reported.
    void close();

private:
    bool write_out(std::span<const unsigned char> bytes, std::span<const std::uint32_t> ends);
    void failed(int err);
    void file_beside(const char *why);

    std::string prefix_;
    RunLog *errors_ = nullptr;
    StandardStreams *streams_ = nullptr;
    // A flush put off to the next wait, and where the streams stood when
    // it was asked for.
    bool flush_put_off_ = false;
    StreamMark put_off_at_{};
    const char *kind_;
    std::string name_;
    int fd_ = -1;            // shared with another kind of the run that has the file open
    bool failed_ = false;       // a write to the current file failed
    bool open_failed_ = false;  // the last start could not open its file
    bool ever_failed_ = false;
    unsigned long lost_ = 0;
    // Packets taken and not yet written out, and where each of them ends.
    std::array<unsigned char, BUFFER_BYTES> buf_;
    std::size_t used_ = 0;
    std::array<std::uint32_t, BUFFER_PACKETS> ends_;
    std::size_t packets_ = 0;
};

// The kinds of archive file a program files into.
struct ArchiveKinds {
    bool sband = false;
    bool xband = false;
    bool dump = false;
};

// The archive files of one run: S-band, X-band and dump, in the directories
// named by SBAND_ARCHIVE, XBAND_ARCHIVE and DUMP_ARCHIVE (unset: the current
// directory), with their write errors reported to the run log. A program
// uses the kinds it files. A put-off flush's report is placed in `streams`
// (nullptr: as it comes).
class ArchiveSet {
public:
    explicit ArchiveSet(RunLog *errors, StandardStreams *streams = nullptr);
    ArchiveFile sband, xband, dump;
    // Writes out what every file has taken.
    void flush();
    // Does the flushes put off to this wait (the dump file's).
    void settle();
    // Writes out and closes every file of the run.
    void close();
};

} // namespace prog
