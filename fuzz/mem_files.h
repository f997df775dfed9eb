// mem_files.h - the archive directories, the run log's directory and the
// monitor link of the record-handling fuzz targets, held in memory.
//
// A fuzz input makes and fills a handful of files and sends to the monitor;
// done through the kernel, those calls and the emptying and re-reading of the
// directories after each input cost many times what the code under test
// does. Here the C library's file calls (open, write, fstat, lstat, flock,
// fcntl, ftruncate, close, send, poll, unlink) are replaced, for the one
// process of a fuzz target, by calls that serve every path under one root
// directory, and every descriptor they hand out, from memory. Any other path
// and descriptor goes on to the C library as before.
//
// What the programs rely on is kept: O_CREAT with O_EXCL fails with EEXIST
// on an existing name, O_TRUNC and ftruncate empty or cut a file, O_APPEND
// writes at the end whatever other descriptor wrote, an open file stays
// readable after its name is gone, flock locks belong to the open file
// (shared by its duplicates, and a second open of the same file is refused
// a lock another one holds), fstat gives the file's identity, size, block
// size and change time (from the clock that stamps real files), and a
// "disk" of a set size fills up: a write that does not fit writes what does
// and then fails with ENOSPC. A call on a file in memory that this file does
// not serve (read, lseek, rename, a record lock, ...) stops the process with
// a message naming it, so new file handling in the programs is noticed here
// instead of silently failing with EBADF; fuzz_support.h's cross-check runs
// inputs on real files too and compares.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz::mem {

// Serves every path that starts with root (which ends with '/') from memory,
// with the given subdirectories (each "root + name + '/'") present. On from
// here; nothing is created on disk.
void install(const std::string &root, std::span<const std::string> subdirs);

// While off, every call goes to the C library (the files in memory stay as
// they are). On after install.
void set_active(bool on);
bool active();

// Forgets every file; keeps the storage for the next input. Descriptors
// still open stay open (and count in open_descriptors()).
void reset();

// Total bytes the files may hold; 0 for no limit. Applies from the next write.
void set_capacity(std::size_t bytes);

// A connected stream socket whose peer keeps everything sent to it: the
// monitor's end of a link. Each call makes a new one with nothing received.
int socket();
// Bytes sent on the latest socket(), in order.
const std::vector<unsigned char> &received();
// At most this many bytes are taken by one send on the socket (0 for no
// limit): a monitor that reads slowly. The peer reads it all at each poll.
void set_send_limit(std::size_t bytes);

// Where a call this file does not serve is named before the process stops
// (a descriptor of the real standard error: the code under test's is
// usually quieted).
void report_to(int fd);

// Descriptors in memory now open.
std::size_t open_descriptors();

// Every file that has a name, with its path and bytes, in creation order.
std::size_t file_count();
const std::string &file_path(std::size_t i);
std::span<const unsigned char> file_bytes(std::size_t i);
template <typename Fn>
void for_each_file(Fn &&fn)
{
    for (std::size_t i = 0, n = file_count(); i < n; ++i)
        if (!file_path(i).empty())
            fn(file_path(i), file_bytes(i));
}

} // namespace fuzz::mem
