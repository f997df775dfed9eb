// micro_main.cpp - main of the micro-benchmarks. The code under measurement
// prints to standard output and standard error as the programs do; both go
// to /dev/null here, and the benchmark report goes to the original standard
// output instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const int report_fd = ::dup(STDOUT_FILENO);
    std::ofstream report("/proc/self/fd/" + std::to_string(report_fd));
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (report_fd < 0 || null_fd < 0 || !report) {
        std::perror("micro_bench: cannot set up the report stream");
        return 2;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::ConsoleReporter display(::isatty(report_fd) != 0
                                           ? benchmark::ConsoleReporter::OO_ColorTabular
                                           : benchmark::ConsoleReporter::OO_Tabular);
    display.SetOutputStream(&report);
    display.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&display);
    benchmark::Shutdown();
    return 0;
}
