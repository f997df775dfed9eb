// gaugeview_sink - a stand-in for the status monitor: accepts connections on
// 127.0.0.1 one after another and appends every byte it receives to a file.
// --report walks the packets of a capture or archive file instead.
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "capture.h"
#include "report.h"

namespace {

constexpr const char *kHelp = R"(Usage: gaugeview_sink [options]
       gaugeview_sink --report FILE

A stand-in for the status monitor. It listens on 127.0.0.1, prints
"gaugeview_sink listening on port N" when ready, accepts connections one
after another and appends every byte it receives to the output file. It ends
on SIGTERM or SIGINT, or with --once when the first connection closes.

  --port N           port to listen on (default 10006, 0 = any free port)
  --out FILE         where the received bytes go (appended across connections)
  --stop-after N     stop reading after N bytes in all, keeping the connection
                     open, like a monitor that stalls
  --rcvbuf N         socket receive buffer size in bytes (to make a stall bite
                     sooner)
  --once             end when the first connection closes
  --report FILE      print packets per APID of a capture or archive file:
                     "APID 05C4 123" lines sorted by APID, then "TOTAL n", and
                     "INCOMPLETE n bytes" when the file ends inside a packet
  --help             this text
)";

volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_signal(int) { g_stop = 1; }

bool to_num(std::string_view s, long long lo, long long hi, long long &out)
{
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int usage(const char *msg, const char *arg)
{
    std::fprintf(stderr, "gaugeview_sink: %s%s%s\n", msg, arg ? ": " : "", arg ? arg : "");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    long long port = 10006, stop_after = -1, rcvbuf = 0;
    bool once = false;
    std::string out_path;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--once") {
            once = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage(a.substr(0, 2) == "--" ? "missing value for" : "unexpected argument", argv[i]);
        std::string_view v = argv[++i];
        if (a == "--report")
            return sink::report(argv[i], stdout);
        if (a == "--port") {
            if (!to_num(v, 0, 65535, port)) return usage("bad port", argv[i]);
        } else if (a == "--out") {
            out_path = argv[i];
        } else if (a == "--stop-after") {
            if (!to_num(v, 0, INT64_MAX, stop_after)) return usage("bad byte count", argv[i]);
        } else if (a == "--rcvbuf") {
            if (!to_num(v, 1, 1 << 30, rcvbuf)) return usage("bad buffer size", argv[i]);
        } else {
            return usage("unknown option", argv[i - 1]);
        }
    }
    if (out_path.empty())
        return usage("--out FILE is needed", nullptr);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "gaugeview_sink: cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal; // no SA_RESTART: blocking calls return EINTR
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (rcvbuf > 0) {
        int sz = static_cast<int>(rcvbuf);
        setsockopt(ls, SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz); // inherited by accepted sockets
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof addr;
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(ls, 8) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) {
        std::fprintf(stderr, "gaugeview_sink: cannot listen on 127.0.0.1 port %lld: %s\n", port, std::strerror(errno));
        return 1;
    }
    std::printf("gaugeview_sink listening on port %u\n", unsigned{ntohs(addr.sin_port)});
    std::fflush(stdout);

    sink::Capture state;
    state.stop_after = stop_after;
    while (!g_stop) {
        pollfd lp{ls, POLLIN, 0};
        if (poll(&lp, 1, 200) <= 0)
            continue;
        int c = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        switch (sink::capture(c, out, state, g_stop)) {
        case sink::CaptureEnd::Stalled:
            // The connection stays open and nothing more is read.
            while (!g_stop)
                poll(nullptr, 0, 100);
            break;
        case sink::CaptureEnd::WriteFailed:
            std::fprintf(stderr, "gaugeview_sink: write %s: %s\n", out_path.c_str(), std::strerror(state.error));
            g_stop = 1;
            break;
        case sink::CaptureEnd::Closed:
        case sink::CaptureEnd::Stopped:
            break;
        }
        close(c);
        if (once)
            break;
    }
    close(ls);
    close(out);
    return 0;
}
