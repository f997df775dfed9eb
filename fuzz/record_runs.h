// record_runs.h - the setting and the oracle of the record-handling fuzz
// targets (fuzz_merge, fuzz_real, fuzz_passfold, fuzz_bandfold): one run of
// the program's record handling per input, its directories and monitor link
// in memory (mem_files.h), checked after each input.
//
// The oracle: every archive file the run wrote, and the monitor stream, is
// whole CCSDS packets end to end, read from what was written (the files in
// memory); no descriptor is left open, neither in memory nor a real one.
//
// The set-up byte of every target leaves bits 4-7 to the setting:
//   bit 4     the monitor reads slowly: a send takes at most 61 bytes and
//             the next finds no room until the link waits for it
//   bits 5-7  k: the disk holds 96 * k * k bytes (k = 0: no limit), so
//             that archive writes fail part of the way as on a full disk
//
// Cross-check: the first inputs of a process, and then one input in
// FUZZ_CROSS_CHECK (default 1000; 0: never), run a second time on real
// files in the scratch directory and a real socket pair, and what the two
// runs left must be the same, byte for byte (inputs with a full disk are not
// compared: the real disk is not full). So the files in memory stay true to
// the kernel's as the programs' file handling changes.
//
// Standard output and standard error of the code under test are dropped
// without a system call; FUZZ_VERBOSE=1 keeps standard error.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "filing/archive_file.h"
#include "fuzz_support.h"
#include "mem_files.h"

namespace fuzz {

class RecordRuns {
public:
    // A directory of the run: its name in the scratch directory, the variable
    // that names it to the program, and whether it holds archive files
    // (checked for whole packets) or not (the run log).
    struct Dir {
        const char *name;
        const char *env;
        bool archive;
    };

    explicit RecordRuns(std::initializer_list<Dir> dirs) : dirs_(dirs)
    {
        diag_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (diag_ < 0)
            diag_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        quiet_output();
        root_ = scratch_dir() + "/";
        std::vector<std::string> names;
        for (const Dir &d : dirs_) {
            names.emplace_back(d.name);
            const std::string path = scratch_subdir(d.name);
            ::setenv(d.env, path.c_str(), 1);
        }
        if (const char *e = std::getenv("FUZZ_CROSS_CHECK"))
            cross_every_ = std::strtoul(e, nullptr, 10);
        mem::install(root_, names);
        mem::report_to(diag_);
    }

    // Runs body(monitor_fd) once, in memory, with the setting of the set-up
    // byte, and checks what it left; now and then (see above) once more on
    // real files, and compares. body owns monitor_fd (MonitorLink::adopt).
    template <typename Body>
    void run(unsigned setup, Body &&body)
    {
        // The lowest free descriptor number, taken anew now and then (the
        // fuzzer may have let go of one below it).
        if (free_fd_ < 0 || count_ % 1024 == 0)
            free_fd_ = lowest_free();
        const unsigned k = (setup >> 5) & 7u;
        const std::size_t capacity = 96 * k * k;
        const auto once = [&] {
            mem::reset();
            mem::set_capacity(capacity);
            mem::set_send_limit((setup & 0x10u) != 0 ? 61 : 0);
            body(mem::socket());
        };
        once();
        if (mem::open_descriptors() != 0)
            fail("a file or the monitor link left open\n");
        if (!real_fds_closed()) {
            // Taken by the run, or by the fuzzer itself before it (its
            // symbolizer's pipes): the input runs once more from the lowest
            // number free now.
            free_fd_ = lowest_free();
            once();
            if (!real_fds_closed())
                fail("a descriptor left open\n");
        }
        mem::for_each_file([this](const std::string &path, std::span<const unsigned char> bytes) {
            if (is_archive(path) && !whole_packets(bytes))
                fail("not whole packets: " + path + " (" + std::to_string(bytes.size()) + " bytes)\n");
        });
        if (!whole_packets(mem::received()))
            fail("the monitor stream is not whole packets\n");

        ++count_;
        if (capacity == 0 && cross_every_ != 0 && (count_ <= 16 || count_ % cross_every_ == 0))
            cross_check(body);
    }

private:
    bool is_archive(const std::string &path) const
    {
        for (const Dir &d : dirs_)
            if (d.archive && path.compare(root_.size(), std::strlen(d.name), d.name) == 0 &&
                path[root_.size() + std::strlen(d.name)] == '/')
                return true;
        return false;
    }

    // The lowest descriptor number free before the input is free after it:
    // the code under test left none open (it would have taken that number).
    int lowest_free() const
    {
        const int fd = ::fcntl(diag_, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0)
            ::close(fd);
        return fd;
    }
    bool real_fds_closed() const { return ::fcntl(free_fd_, F_GETFD) == -1 && errno == EBADF; }

    // Standard output and standard error go nowhere, without a system call
    // (the bytes were checked where they were made).
    static void quiet_output()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const cookie_io_functions_t drop{nullptr, [](void *, const char *, std::size_t n) {
                                             return static_cast<ssize_t>(n);
                                         },
                                         nullptr, nullptr};
        if (std::FILE *out = ::fopencookie(nullptr, "w", drop))
            stdout = out;
        const char *verbose = std::getenv("FUZZ_VERBOSE");
        if (verbose == nullptr || *verbose == '0') {
            if (std::FILE *err = ::fopencookie(nullptr, "w", drop)) {
                std::setvbuf(err, nullptr, _IONBF, 0);
                stderr = err;
            }
        }
    }

    using Files = std::map<std::string, std::vector<unsigned char>>;

    template <typename Body>
    void cross_check(Body &body)
    {
        Files in_memory;
        mem::for_each_file([&in_memory](const std::string &path, std::span<const unsigned char> bytes) {
            in_memory[path].assign(bytes.begin(), bytes.end());
        });
        const std::vector<unsigned char> sent_in_memory = mem::received();

        mem::set_active(false);
        Files on_disk;
        std::vector<unsigned char> sent_on_disk;
        {
            MonitorCapture capture;
            body(capture.link_fd());
            capture.drain();
            sent_on_disk = capture.got();
        }
        // A run holds its archive directories until the process ends or
        // the next run begins; here the next run is the fuzzer's next input.
        prog::begin_archive_run();
        for (const Dir &d : dirs_) {
            const std::string dir = root_ + d.name + "/";
            std::error_code ec;
            for (const auto &e : std::filesystem::directory_iterator(dir, ec))
                on_disk[e.path().string()] = read_file(e.path().string());
            empty_dir(dir);
        }
        check(real_fds_closed());
        mem::set_active(true);

        if (in_memory != on_disk)
            differ("files", in_memory, on_disk);
        if (sent_in_memory != sent_on_disk)
            fail("cross-check: the monitor stream differs: " + std::to_string(sent_in_memory.size()) +
                 " bytes in memory, " + std::to_string(sent_on_disk.size()) + " on a real socket\n");
    }

    static std::vector<unsigned char> read_file(const std::string &path)
    {
        std::vector<unsigned char> bytes;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return bytes;
        unsigned char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        ::close(fd);
        return bytes;
    }

    void differ(const char *what, const Files &in_memory, const Files &on_disk)
    {
        std::string text = std::string("cross-check: the ") + what + " differ (memory | disk):\n";
        for (const auto &[path, bytes] : in_memory) {
            const auto it = on_disk.find(path);
            text += "  " + path + ": " + std::to_string(bytes.size()) + " | " +
                    (it == on_disk.end() ? std::string("none") : std::to_string(it->second.size())) +
                    (it != on_disk.end() && it->second != bytes ? " (bytes differ)" : "") + "\n";
        }
        for (const auto &[path, bytes] : on_disk)
            if (in_memory.find(path) == in_memory.end())
                text += "  " + path + ": none | " + std::to_string(bytes.size()) + "\n";
        fail(text);
    }

    // Says why on the standard error the process started with, and stops.
    [[noreturn]] void fail(const std::string &why) const
    {
        const std::string text = "record_runs: " + why;
        if (diag_ >= 0)
            (void)::write(diag_, text.data(), text.size());
        __builtin_trap();
    }

    std::vector<Dir> dirs_;
    std::string root_;
    int diag_ = -1;
    int free_fd_ = -1;
    unsigned long cross_every_ = 1000;
    unsigned long count_ = 0;
};

} // namespace fuzz
