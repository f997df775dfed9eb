// fuzz_support.h - small pieces shared by the fuzz targets: a scratch
// directory made once per process and removed at exit, standard output sent
// to /dev/null, a descriptor leak check, and reading numbers from the
// fuzzer's bytes. (The record-handling targets' setting and oracle are in
// record_runs.h.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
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

// Several deliveries from the fuzzer's bytes: each is a 2-byte big-endian
// length and that many bytes (fewer at the end of the input). Each delivery
// is held in a buffer of exactly its length, so a read past it is caught.
inline std::vector<std::vector<unsigned char>> deliveries(std::span<const std::uint8_t> in, std::size_t max_len)
{
    std::size_t count = 0;
    for (auto rest = in; rest.size() >= 2; ++count)
        rest = rest.subspan(2 + std::min(rest.size() - 2, std::size_t{rest[0]} << 8 | rest[1]));
    std::vector<std::vector<unsigned char>> v;
    v.reserve(count);
    while (in.size() >= 2) {
        std::size_t n = std::size_t{in[0]} << 8 | in[1];
        in = in.subspan(2);
        if (n > in.size())
            n = in.size();
        if (n > max_len)
            n = max_len;
        v.emplace_back(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
        in = in.subspan(n);
    }
    return v;
}

// True when the bytes are whole CCSDS packets end to end: each packet's
// header is all there and its length field (+ 7) ends exactly where the next
// packet, or the bytes, begin.
inline bool whole_packets(std::span<const unsigned char> bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 6)
            return false;
        pos += (std::size_t{bytes[pos + 4]} << 8 | bytes[pos + 5]) + 7;
    }
    return pos == bytes.size();
}

// The monitor's end of a link: a connected pair of local stream sockets,
// with room for more than one delivery's packets, so that the link never
// waits. link_fd() goes to MonitorLink::adopt (which owns it from then);
// drain() takes what the link has sent so far.
class MonitorCapture {
public:
    MonitorCapture()
    {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            std::abort();
        const int size = 4 << 20;
        ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        link_ = sv[0];
        own_ = sv[1];
    }
    ~MonitorCapture() { ::close(own_); }
    MonitorCapture(const MonitorCapture &) = delete;
    MonitorCapture &operator=(const MonitorCapture &) = delete;

    int link_fd() const { return link_; }
    void drain()
    {
        unsigned char buf[65536];
        ssize_t n;
        while ((n = ::recv(own_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            got_.insert(got_.end(), buf, buf + n);
    }
    const std::vector<unsigned char> &got() const { return got_; }

private:
    int link_ = -1, own_ = -1;
    std::vector<unsigned char> got_;
};

} // namespace fuzz
