// process_start.cpp - the standard descriptors made safe and SIGXFSZ
// ignored at a program's start.
#include "process_start.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace prog {

namespace {

bool stdout_closed = false;

bool is_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Opens /dev/null as descriptor fd, which is not open. The lowest free
// number is taken, so the descriptors below fd being open, the open gives
// fd itself; otherwise it is moved there.
void open_null_as(int fd, const char *device = "/dev/null")
{
    const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    int got = ::open(device, flags);
    if (got < 0)
        got = ::open("/dev/null", flags);
    if (got < 0 || got == fd)
        return;
    (void)::dup2(got, fd);
    if (got > STDERR_FILENO)
        ::close(got);
}

} // namespace

void prepare_process(ClosedOutput closed)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (is_open(fd))
            continue;
        if (fd == STDOUT_FILENO) {
            stdout_closed = true;
            if (closed == ClosedOutput::failing) {
                open_null_as(fd, "/dev/full");
                continue;
            }
        }
        open_null_as(fd);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

bool standard_output_was_closed()
{
    return stdout_closed;
}

} // namespace prog
