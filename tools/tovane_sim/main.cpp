// tovane_sim - a telemetry distribution server simulator on the session
// library's server role. See --help.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"
#include "options.h"
#include "server_session.h"
#include "source.h"
#include "process_start.h"

namespace {

// The packet list of client n (from 1): the first client's in --packet-list
// FILE, each later one's in FILE.n, so that the first client's list (the
// pass as its run was served) stays as it was when a refill is served after
// it.
std::string list_path(const sim::Options &opt, long client)
{
    return opt.packet_list.empty() || client == 1 ? opt.packet_list : opt.packet_list + "." + std::to_string(client);
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process(prog::ClosedOutput::failing);  // before anything is opened
    sim::Options opt;
    if (const int status = sim::parse_options(argc, argv, opt); status >= 0)
        return status;

    sim::Source src;
    std::string err;
    if (!src.load(opt, err)) {
        std::fprintf(stderr, "tovane_sim: %s\n", err.c_str());
        return 2;
    }
    sim::Trails trails;
    if (!trails.log.open(opt.log) || !trails.list.open(opt.packet_list)) {
        std::fprintf(stderr, "tovane_sim: cannot write %s: %s\n",
                     trails.log.on() || opt.log.empty() ? opt.packet_list.c_str() : opt.log.c_str(),
                     std::strerror(errno));
        return 2;
    }
    // A client that goes away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    unsigned bound = 0;
    const int ls = tools::listen_loopback(opt.port, 0, bound);
    if (ls < 0) {
        std::fprintf(stderr, "tovane_sim: cannot listen on 127.0.0.1 port %d: %s\n", opt.port, std::strerror(errno));
        return 1;
    }
    std::printf("tovane_sim listening on port %u\n", bound);
    if (!opt.packet_list.empty() && opt.clients != 1)
        std::printf("tovane_sim: packets served to the first client listed in %s, to client N after it in %s.N\n",
                    opt.packet_list.c_str(), opt.packet_list.c_str());
    std::fflush(stdout);

    for (long served = 0; opt.clients == 0 || served < opt.clients; ++served) {
        int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                --served;
                continue;
            }
            std::fprintf(stderr, "tovane_sim: accept: %s\n", std::strerror(errno));
            return 1;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (served > 0 && !trails.list.open(list_path(opt, served + 1))) {
            std::fprintf(stderr, "tovane_sim: cannot write %s: %s\n", list_path(opt, served + 1).c_str(),
                         std::strerror(errno));
            close(fd);
            return 2;
        }
        sim::serve_client(fd, opt, src, trails, served + 1);
    }
    close(ls);
    return 0;
}
