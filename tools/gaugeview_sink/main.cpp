// gaugeview_sink - a stand-in for the status monitor: accepts connections on
// 127.0.0.1 one after another and appends every byte it receives to a file.
// --report walks the packets of a capture or archive file instead.
#include <cerrno>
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

#include "cli_options.h"
#include "loopback.h"

#include "capture.h"
#include "report.h"
#include "process_start.h"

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
  --version          the version line
)";

volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_signal(int) { g_stop = 1; }

int usage(const std::string &msg)
{
    std::fprintf(stderr, "gaugeview_sink: %s\n", msg.c_str());
    return 2;
}

struct Settings {
    long long port = 10006, stop_after = -1, rcvbuf = 0;
    bool once = false;
    std::string out_path;
    std::string report_path;
};

// A number option checked against its range; `bad` names a value outside it.
void number(CLI::App &app, const char *name, long long &to, long long lo, long long hi, const char *bad)
{
    app.add_option_function<std::string>(name, [&to, lo, hi](const std::string &v) { tools::to_number(v, lo, hi, to); })
        ->check(tools::in_range(lo, hi, bad));
}

// Reads the command line into `s`. Returns -1 to go on, otherwise the exit
// status (0 after --help or --version, 2 on a usage error).
int parse_options(int argc, char **argv, Settings &s)
{
    CLI::App app("gaugeview_sink");
    tools::set_up(app, "gaugeview_sink");
    number(app, "--port", s.port, 0, 65535, "bad port");
    number(app, "--stop-after", s.stop_after, 0, INT64_MAX, "bad byte count");
    number(app, "--rcvbuf", s.rcvbuf, 1, 1 << 30, "bad buffer size");
    app.add_option("--out", s.out_path);
    app.add_option("--report", s.report_path);
    app.add_flag("--once", s.once);
    if (const int status = tools::parse(app, argc, argv, kHelp, usage); status >= 0)
        return status;
    if (s.report_path.empty() && s.out_path.empty())
        return usage("--out FILE is needed");
    return -1;
}

// The listening socket on 127.0.0.1, or -1 (said on standard error).
int listen_on(const Settings &s)
{
    unsigned bound = 0;
    const int ls = tools::listen_loopback(static_cast<int>(s.port), static_cast<int>(s.rcvbuf), bound);
    if (ls < 0) {
        std::fprintf(stderr, "gaugeview_sink: cannot listen on 127.0.0.1 port %lld: %s\n", s.port, std::strerror(errno));
        return -1;
    }
    std::printf("gaugeview_sink listening on port %u\n", bound);
    std::fflush(stdout);
    return ls;
}

// Accepts connections one after another and captures what they send into
// `out` until a signal (or, with --once, the end of the first connection).
void serve(int ls, int out, const Settings &s)
{
    sink::Capture state;
    state.stop_after = s.stop_after;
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
            std::fprintf(stderr, "gaugeview_sink: write %s: %s\n", s.out_path.c_str(), std::strerror(state.error));
            g_stop = 1;
            break;
        case sink::CaptureEnd::Closed:
        case sink::CaptureEnd::Stopped:
            break;
        }
        close(c);
        if (s.once)
            break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    Settings s;
    if (const int status = parse_options(argc, argv, s); status >= 0)
        return status;
    if (!s.report_path.empty())
        return sink::report(s.report_path, stdout);
    int out = open(s.out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "gaugeview_sink: cannot write %s: %s\n", s.out_path.c_str(), std::strerror(errno));
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal; // no SA_RESTART: blocking calls return EINTR
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const int ls = listen_on(s);
    if (ls < 0) {
        close(out);
        return 1;
    }
    serve(ls, out, s);
    close(ls);
    close(out);
    return 0;
}
