// fuzz_sink - gaugeview_sink's capture of the monitor stream and its report
// of the packets in a capture.
//
// Input: byte 0 bit 0: a byte limit (--stop-after) follows in bytes 1-2 (big
// endian); bit 1: the stream comes over two connections, split where byte 3
// says (in 256ths of the stream); bits 2-7: the sender's write size, in
// multiples of 97 bytes (0: one write). The rest of the input is the stream.
//
// Each connection is a socket pair; what its buffer does not take at once a
// second thread writes while the capture reads. The
// oracles: the capture file holds exactly the bytes sent, cut at the limit;
// the capture stalls exactly when the limit is reached; and the report of the
// file counts, per APID, the packets that a walk by length fields finds, its
// per-APID counts add up to its total, and the bytes of an unfinished packet
// at the end are reported as incomplete.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "capture.h"
#include "fuzz_support.h"
#include "report.h"

namespace {

std::string path;
volatile std::sig_atomic_t never = 0;

// Sends `bytes` in writes of `chunk` bytes (0: one write) on the blocking
// socket `fd`, then closes it.
void send_all(int fd, std::span<const std::uint8_t> bytes, std::size_t chunk)
{
    while (!bytes.empty()) {
        const std::size_t n = chunk == 0 || chunk > bytes.size() ? bytes.size() : chunk;
        const ssize_t w = ::send(fd, bytes.data(), n, MSG_NOSIGNAL);
        if (w <= 0)
            break; // the reader stalled and hung up
        bytes = bytes.subspan(static_cast<std::size_t>(w));
    }
    ::close(fd);
}

// Sends what the socket takes at once, without waiting (most inputs fit),
// and leaves the rest to a thread that waits for the capture to read.
std::thread send_in_background(int fd, std::span<const std::uint8_t> bytes, std::size_t chunk)
{
    while (!bytes.empty()) {
        const std::size_t n = chunk == 0 || chunk > bytes.size() ? bytes.size() : chunk;
        const ssize_t w = ::send(fd, bytes.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w <= 0)
            break;
        bytes = bytes.subspan(static_cast<std::size_t>(w));
    }
    if (bytes.empty()) {
        ::close(fd);
        return {};
    }
    return std::thread(send_all, fd, bytes, chunk);
}

std::vector<std::uint8_t> read_back()
{
    std::vector<std::uint8_t> out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    fuzz::check(f != nullptr);
    std::array<std::uint8_t, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    std::fclose(f);
    return out;
}

// What the report must say about `bytes`: packets per APID by their length
// fields, and the bytes of a packet the file ends inside.
struct Expected {
    std::map<unsigned, unsigned long long> per_apid;
    unsigned long long total = 0, incomplete = 0;
};

Expected walk(std::span<const std::uint8_t> bytes)
{
    Expected e;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t left = bytes.size() - pos;
        if (left < 6) {
            e.incomplete = left;
            break;
        }
        const std::size_t len = (std::size_t{bytes[pos + 4]} << 8 | bytes[pos + 5]) + 7;
        if (len > left) {
            e.incomplete = left;
            break;
        }
        ++e.per_apid[(unsigned{bytes[pos]} & 7u) << 8 | bytes[pos + 1]];
        ++e.total;
        pos += len;
    }
    return e;
}

void check_report(const Expected &want)
{
    char *text = nullptr;
    std::size_t text_len = 0;
    std::FILE *out = ::open_memstream(&text, &text_len);
    fuzz::check(out != nullptr);
    const int rc = sink::report(path, out);
    std::fclose(out);
    fuzz::check(rc == 0);

    Expected got;
    bool have_total = false;
    unsigned long long sum = 0;
    int last_apid = -1;
    const char *p = text;
    while (*p != '\0') {
        const char *nl = std::strchr(p, '\n');
        fuzz::check(nl != nullptr); // every line ends
        const std::string line(p, nl);
        unsigned apid = 0;
        unsigned long long n = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "APID %4X %llu%c", &apid, &n, &tail) == 2) {
            // sorted, each APID once, no empty count, before the total
            fuzz::check(!have_total && static_cast<int>(apid) > last_apid && apid < 2048 && n > 0);
            last_apid = static_cast<int>(apid);
            got.per_apid[apid] = n;
            sum += n;
        } else if (std::sscanf(line.c_str(), "TOTAL %llu%c", &n, &tail) == 1) {
            fuzz::check(!have_total);
            have_total = true;
            got.total = n;
        } else if (std::sscanf(line.c_str(), "INCOMPLETE %llu bytes%c", &n, &tail) == 1) {
            fuzz::check(have_total && got.incomplete == 0 && n > 0);
            got.incomplete = n;
        } else {
            fuzz::check(false);
        }
        p = nl + 1;
    }
    std::free(text);
    fuzz::check(have_total && sum == got.total);
    fuzz::check(got.per_apid == want.per_apid && got.total == want.total && got.incomplete == want.incomplete);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    path = fuzz::scratch_dir() + "/capture.bin";
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Reader in(std::span<const std::uint8_t>(data, size));
    const unsigned how = in.byte();
    const unsigned hi = in.byte(), lo = in.byte();
    const long long limit = (how & 1) != 0 ? static_cast<long long>(hi << 8 | lo) : -1;
    const unsigned split = in.byte();
    const std::size_t chunk = (how >> 2) * std::size_t{97};
    const std::span<const std::uint8_t> stream = in.rest();

    std::vector<std::span<const std::uint8_t>> parts;
    if ((how & 2) != 0) {
        const std::size_t at = stream.size() * split / 256;
        parts = {stream.first(at), stream.subspan(at)};
    } else {
        parts = {stream};
    }

    const int fd_before = fuzz::lowest_free_fd();
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    fuzz::check(out >= 0);
    sink::Capture state;
    state.stop_after = limit;
    std::size_t sent = 0;
    for (const auto part : parts) {
        std::array<int, 2> sv{};
        fuzz::check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv.data()) == 0);
        std::thread sender = send_in_background(sv[1], part, chunk);
        const sink::CaptureEnd end = sink::capture(sv[0], out, state, never);
        ::close(sv[0]); // a sender still writing to a stalled capture gives up
        if (sender.joinable())
            sender.join();
        sent += part.size();
        const bool stalls = limit >= 0 && static_cast<std::size_t>(limit) <= sent;
        fuzz::check(end == (stalls ? sink::CaptureEnd::Stalled : sink::CaptureEnd::Closed));
        if (stalls)
            break; // a stalled monitor reads nothing more, from anyone
    }
    ::close(out);
    fuzz::check(fuzz::lowest_free_fd() == fd_before);

    // Everything sent, in order, up to the limit.
    const std::size_t kept = limit >= 0 && static_cast<std::size_t>(limit) < stream.size()
                                 ? static_cast<std::size_t>(limit) : stream.size();
    const std::vector<std::uint8_t> file = read_back();
    fuzz::check(state.received == static_cast<long long>(file.size()) && file.size() == kept &&
                std::equal(file.begin(), file.end(), stream.begin()));

    check_report(walk(file));
    return 0;
}
