// fuzz_envfile - the environment definition file parser.
//
// Input: the content of the file that TLMPATH names. It is written to a
// scratch file and parsed for request types 1, 2 and 3 as the telemetry open
// does.
//
// Host names are resolved by a stand-in for gethostbyname defined here:
// "localhost" and dotted IPv4 addresses resolve, every other name is unknown.
// The fuzzer thus never waits on, nor sends anything to, a name server.
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ZAK_all.h"
#include "fuzz_support.h"
#include "internal/tlm_envfile.h"

namespace {

// The settings of the current library generation.
constexpr zak_tlm::EnvFileSettings settings{
    .fallback_path = nullptr,
    .unset = ZAK_ERR_ENVFILE,
    .open_failed = ZAK_ERR_ENVFILE,
    .unresolved = ZAK_ERR_ENVFILE,
    .bad_content = ZAK_ERR_ENVFILE,
};

std::string path;

in_addr resolved{};
std::array<char *, 2> addr_list{};
std::array<char *, 1> no_aliases{};
hostent entry{};
std::array<char, 16> entry_name{};

} // namespace

extern "C" hostent *gethostbyname(const char *name)
{
    if (std::strcmp(name, "localhost") == 0)
        resolved.s_addr = htonl(INADDR_LOOPBACK);
    else if (::inet_pton(AF_INET, name, &resolved) != 1) {
        h_errno = HOST_NOT_FOUND;
        return nullptr;
    }
    addr_list = {reinterpret_cast<char *>(&resolved), nullptr};
    entry.h_name = entry_name.data();
    entry.h_aliases = no_aliases.data();
    entry.h_addrtype = AF_INET;
    entry.h_length = 4;
    entry.h_addr_list = addr_list.data();
    return &entry;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    path = fuzz::scratch_dir() + "/tlmpath.def";
    ::setenv("TLMPATH", path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        return 0;

    const int fd_before = fuzz::lowest_free_fd();
    for (int req_type = 1; req_type <= 3; ++req_type) {
        zak_tlm::Server server;
        zak_tlm::EnvFileFailure why;
        const int rc = zak_tlm::select_server(req_type, settings, server, why);
        // A server is handed on only whole, with a port a socket can use;
        // every failure of this step has the one code.
        fuzz::check(rc == 0 ? server.port >= 1 && server.port <= 65535 : rc == ZAK_ERR_ENVFILE);
    }
    // The file is closed on every way out.
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    return 0;
}
