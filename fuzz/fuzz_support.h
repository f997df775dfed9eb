// fuzz_support.h - small pieces shared by the fuzz targets: a scratch
// directory made once per process and removed at exit, standard output sent
// to /dev/null, a descriptor leak check, and reading numbers from the
// fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

// Standard output goes to /dev/null: the targets print per-record lines.
inline void quiet_stdout()
{
    std::fflush(stdout);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
}

// A scratch directory for this process, removed when the process exits.
inline const std::string &scratch_dir()
{
    static const std::string dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "zak_fuzz.XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return templ;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

// A subdirectory of the scratch directory, created; ends with '/'.
inline std::string scratch_subdir(const char *name)
{
    const std::string d = scratch_dir() + "/" + name + "/";
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return d;
}

// Removes every file in dir (not the directory).
inline void empty_dir(const std::string &dir)
{
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(e.path(), ec);
}

// The lowest free descriptor number. Taken before and after an input, the two
// are equal when the code under test left no descriptor open.
inline int lowest_free_fd()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd;
}

// Stops the fuzzer when the condition does not hold.
inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Takes bytes off the front of the fuzzer's input; reads 0 once it is used up.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    std::uint8_t byte()
    {
        if (in_.empty())
            return 0;
        const std::uint8_t b = in_.front();
        in_ = in_.subspan(1);
        return b;
    }
    // Signed 16-bit, big-endian.
    int i16()
    {
        const unsigned hi = byte();
        const unsigned lo = byte();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(hi << 8 | lo));
    }
    // Signed 32-bit, big-endian.
    int i32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return static_cast<std::int32_t>(v);
    }
    std::span<const std::uint8_t> rest() const { return in_; }

private:
    std::span<const std::uint8_t> in_;
};

} // namespace fuzz
