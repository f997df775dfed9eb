// archive_file.h - the archive files of the programs: S-band, X-band and dump
// files, each holding raw CCSDS packets back to back, named after the record
// time of the packet that started the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tlm_record.h"

namespace prog {

struct FileCloser {
    void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A write to an archive that fails (a full disk, an I/O error) is reported
// once per file, on standard error and in the run log when one is open:
// "Archive write error: <file>: <system's error text>". The file then takes
// nothing more, so it holds what was filed before the failure with no gap
// inside; the run goes on. Buffered streams fail at a flush or a close as
// often as at a write, so all three are checked, and the files still open at
// process exit are flushed and checked then too.
struct ArchiveCloser {
    void operator()(std::FILE *f) const noexcept;
};
using ArchivePtr = std::unique_ptr<std::FILE, ArchiveCloser>;

// The current file of one kind and its name holder. No file at start.
struct ArchiveFile {
    ArchivePtr stream;
    std::string name;

    bool is_open() const { return stream != nullptr; }
    // Writes the bytes when a file is open (left to the stream's buffering);
    // returns the number of bytes written (0 once a write to the file failed).
    std::size_t write(std::span<const unsigned char> bytes);
    void flush();
};

// The run log that archive write errors are reported to besides standard
// error; nullptr for none.
void report_archive_errors_to(std::FILE *log);

// Month and day of a day of the year. Every year divisible by 4 is a leap
// year. Day 0 gives month 1, day 0; a day beyond the year's last gives month
// 13 and the excess.
void doy2sensible_values(int year, int doy, std::uint8_t &month, std::uint8_t &day);

// The 19-character name YYYYMMDD_hhmmssffff for a file started by record r.
// With operator_start (a start time YYYYMMDDhhmmss) the month and day are
// its characters 4-7 instead of those of the record's day of year.
std::string archive_name(const rec::Record &r, std::string_view operator_start = {});

// How many of its latest file starts a run remembers by name. A start under
// a name this run has used continues that file: a recent name is known from
// this list, an older one from the file's change time (changed since the run
// began). A start under any other name creates the file or empties one left
// by an earlier run.
inline constexpr std::size_t ARCHIVE_RECENT_NAMES = 1024;

// Begins a new run of archive files: what exists now counts as left by an
// earlier run. The program's start does this by itself; tests call it.
void begin_archive_run();

// Ends the current file of a kind and starts the next: flushes and closes
// the previous file, names the new one prefix + archive_name(r, ...), reports
// "FILENAME = ..." on standard error and creates the file. On failure
// ("Bad file open") the kind is left without a file.
void open_file(ArchiveFile &file, const std::string &prefix, const rec::Record &r,
               std::string_view operator_start = {});

} // namespace prog
