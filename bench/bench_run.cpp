// bench_run - runs one command and reports, for the benchmark script, the
// monotonic clock at its end (the clock of tovane_sim's --log time stamps),
// its wall-clock time, its CPU time and its peak resident memory.
//
//   bench_run REPORT_FILE COMMAND [ARGS...]
//
// The command inherits standard input, output and error. REPORT_FILE gets
// one line: "end S wall S cpu S rss KB status N" (seconds with microseconds;
// status is the exit status, or 128 + the signal that ended it). The exit
// status of bench_run is the command's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now_monotonic()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds(const timeval &tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const std::span<char *> args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 3) {
        std::fputs("usage: bench_run REPORT_FILE COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    const double start = now_monotonic();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench_run: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(args[2], args.subspan(2).data());
        std::fprintf(stderr, "bench_run: %s: %s\n", args[2], std::strerror(errno));
        _exit(127);
    }
    int st = 0;
    rusage ru{};
    while (wait4(pid, &st, 0, &ru) < 0) {
        if (errno != EINTR) {
            std::perror("bench_run: wait4");
            return 2;
        }
    }
    const double end = now_monotonic();
    const int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::FILE *out = std::fopen(args[1], "w");
    if (out == nullptr) {
        std::perror("bench_run: report file");
        return 2;
    }
    std::fprintf(out, "end %.6f wall %.6f cpu %.6f rss %ld status %d\n", end, end - start,
                 seconds(ru.ru_utime) + seconds(ru.ru_stime), ru.ru_maxrss, status);
    std::fclose(out);
    return status;
}
