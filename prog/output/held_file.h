// held_file.h - how the run's files (archive files and run logs) are taken:
// only a regular file with no other name, and only once this process holds
// its lock, so that two running programs never write into one file.
#pragma once

#include <cerrno>

#include <sys/file.h>
#include <sys/stat.h>

namespace prog {

// Fills st for fd; false (errno EINVAL) when fd is not a regular file or the
// file has another name besides (a hard link), or when fstat fails (its
// errno).
inline bool lone_regular_file(int fd, struct stat &st)
{
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Takes the file's advisory lock (flock) without waiting; false when
// another running program holds it (errno EWOULDBLOCK) or flock fails.
inline bool hold_file(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EINTR)
        errno = EWOULDBLOCK;
    return false;
}

} // namespace prog
