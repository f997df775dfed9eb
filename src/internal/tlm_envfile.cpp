// The environment definition file and the choice of server (see
// internal/tlm_envfile.h for the format).
#include "internal/tlm_envfile.h"

#include "ZAK_all.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace zak::internal {

namespace {

// One read of the file: at most 127 characters and the terminating zero.
constexpr int kReadLen = 128;
constexpr std::size_t kFields = 5;
constexpr std::size_t kIdDigits = 12;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The value of a field read like atoi: leading white space, a sign, the
// leading decimal digits; anything after them is ignored. Values beyond the
// range of an int are held at its ends.
int atoi_field(std::string_view f)
{
    std::size_t i = 0;
    while (i < f.size() && (f[i] == ' ' || (f[i] >= '\t' && f[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) {
        neg = f[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        v = v * 10 + (f[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

// Twelve hexadecimal digits, exactly, to six bytes.
bool parse_id(std::string_view f, std::array<unsigned char, 6> &id)
{
    if (f.size() != kIdDigits)
        return false;
    const int ndig = static_cast<int>(kIdDigits);
    const int one = 1;
    int rc = 0;
    std::array<unsigned char, 6> bytes{};
    if (com_aschex_(f.data(), bytes.data(), &ndig, &rc, &one, &one) != 0)
        return false;
    id = bytes;
    return true;
}

// Splits a line (without its newline) at runs of spaces. Returns the number of
// fields found, at most kFields; later fields are ignored.
std::size_t split_fields(std::string_view line, std::array<std::string_view, kFields> &fields)
{
    std::size_t n = 0;
    std::size_t i = 0;
    while (n < kFields) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i == line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        fields[n++] = line.substr(start, i - start);
    }
    return n;
}

} // namespace

int select_server(int req_type, const EnvFileSettings &settings, Server &out,
                  EnvFileFailure &why)
{
    why = {};
    const char *path = std::getenv("TLMPATH");
    if (path == nullptr) {
        if (settings.fallback_path == nullptr)
            return settings.unset;
        path = settings.fallback_path;
    }
    // A name longer than we read lines is refused rather than cut short.
    if (std::strlen(path) > kTlmPathMax) {
        why = {kOpenErrorText, ENAMETOOLONG};
        return settings.open_failed;
    }

    File file(std::fopen(path, "r"));
    if (!file) {
        why = {kOpenErrorText, errno};
        return settings.open_failed;
    }

    Server found;
    bool have = false;
    int line_no = 0;
    std::array<char, kReadLen> buf{};
    while (std::fgets(buf.data(), kReadLen, file.get()) != nullptr) {
        ++line_no;
        std::string_view line(buf.data());
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '#')
            continue;

        std::array<std::string_view, kFields> f{};
        const std::size_t n = split_fields(line, f);
        if (n == 0) // blank line
            continue;
        if (atoi_field(f[0]) != req_type)
            continue;

        // A line for our type must be complete and well formed: we have no
        // other server to fall back on, and a session must never be opened
        // with made-up values.
        Server s;
        s.port = n == kFields ? atoi_field(f[1]) : 0;
        if (n < kFields || s.port < 1 || s.port > 65535 || !parse_id(f[2], s.send_id1) ||
            !parse_id(f[3], s.send_id2)) {
            why = {kFormatErrorText, line_no};
            return settings.bad_content;
        }

        std::array<char, kReadLen> host{};
        f[4].copy(host.data(), host.size() - 1);
        errno = 0;
        const hostent *he = gethostbyname(host.data());
        if (he == nullptr || he->h_addrtype != AF_INET || he->h_length != 4 ||
            he->h_addr_list[0] == nullptr) {
            const int err = errno;
            file.reset();
            why = {kResolveErrorText, err};
            return settings.unresolved;
        }
        std::memcpy(&s.ip_addr, he->h_addr_list[0], 4);

        found = s; // a later line for the same type replaces this one
        have = true;
    }
    if (std::ferror(file.get())) {
        why = {kOpenErrorText, errno};
        return settings.open_failed;
    }
    if (!have) {
        why = {kNoEntryErrorText, req_type};
        return settings.bad_content;
    }
    out = found;
    return 0;
}

} // namespace zak::internal
