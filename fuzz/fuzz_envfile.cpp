// fuzz_envfile - the environment definition file parser.
//
// Input: the content of the file that TLMPATH names. It is written to a
// scratch file and parsed for request types 1, 2 and 3 as the telemetry open
// does; then again with every comment line padded beyond one 127-character
// read, which must give the same outcome for each type.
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
#include <span>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ZAK_all.h"
#include "fuzz_support.h"
#include "internal/tlm_envfile.h"

namespace {

// The settings of the current library generation.
constexpr zak::internal::EnvFileSettings settings{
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

namespace {

struct Outcome {
    int rc = 0;
    zak::internal::Server server;
    const char *text = nullptr;
    int number = 0;

    bool operator==(const Outcome &o) const
    {
        const bool same_text = text == nullptr ? o.text == nullptr : o.text != nullptr && std::strcmp(text, o.text) == 0;
        return rc == o.rc && same_text && number == o.number && server.port == o.server.port &&
               server.ip_addr == o.server.ip_addr && server.send_id1 == o.server.send_id1 &&
               server.send_id2 == o.server.send_id2;
    }
};

// Writes `content` as the definition file and runs the step for request
// types 1, 2 and 3; false when the file cannot be written.
bool select_all(std::span<const std::uint8_t> content, std::array<Outcome, 3> &out)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    if (std::fclose(f) != 0 || !written)
        return false;

    const int fd_before = fuzz::lowest_free_fd();
    for (int req_type = 1; req_type <= 3; ++req_type) {
        Outcome &o = out[static_cast<std::size_t>(req_type - 1)];
        zak::internal::EnvFileFailure why;
        o.rc = zak::internal::select_server(req_type, settings, o.server, why);
        o.text = why.text;
        o.number = why.number;
        // A server is handed on only whole, with a port a socket can use;
        // every failure of this step has the one code.
        fuzz::check(o.rc == 0 ? o.server.port >= 1 && o.server.port <= 65535 : o.rc == ZAK_ERR_ENVFILE);
    }
    // The file is closed on every way out.
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    return true;
}

// The same file with every comment line made longer than one read: blanks
// go right after the '#' that begins the line, so that what the comment said
// lands, after blanks, in the line's second read.
std::vector<std::uint8_t> lengthen_comments(std::span<const std::uint8_t> in)
{
    constexpr std::size_t kPad = 150;
    std::vector<std::uint8_t> out;
    out.reserve(in.size() + kPad * 8);
    bool line_start = true;
    for (std::uint8_t b : in) {
        out.push_back(b);
        if (line_start && b == '#')
            out.insert(out.end(), kPad, ' ');
        line_start = b == '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> in(data, size);
    std::array<Outcome, 3> plain{};
    if (!select_all(in, plain))
        return 0;
    // A comment line is skipped whole, however long: making the comments
    // longer changes nothing, as long as the file stays within what is read.
    const std::vector<std::uint8_t> longer = lengthen_comments(in);
    std::array<Outcome, 3> lengthened{};
    if (longer.size() != size && longer.size() <= 64 * 1024 && select_all(longer, lengthened))
        fuzz::check(plain == lengthened);
    return 0;
}
