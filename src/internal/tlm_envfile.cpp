// The environment definition file and the choice of server (see
// internal/tlm_envfile.h for the format).
#include "internal/tlm_envfile.h"

#include "ZAK_all.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The most bytes read from a definition file. A definition file has a line
// per request type and perhaps some comments, a few hundred bytes; 64 KiB
// leaves room for generous comments, and keeps a TLMPATH that names the wrong
// file (a log, a core file, a file that keeps growing) from being read at
// length. A longer file is refused (EFBIG) rather than read in part: the
// last line for a type wins, so a part could name another server.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// One read of the file into buf, as fgets does it: characters up to and
// including a newline, at most kReadLen - 1 of them, then a zero. Returns
// the number of bytes taken from the file (0 at its end or on an error) and
// adds it to `total`. A zero byte in the file ends the text of the piece
// there (as it does for fgets), but the bytes after it are still taken.
std::size_t read_piece(std::FILE *f, std::array<char, kReadLen> &buf, std::size_t &total)
{
    std::size_t n = 0;
    while (n < buf.size() - 1) {
        const int c = std::getc(f);
        if (c == EOF)
            break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buf[n] = '\0';
    total += n;
    return n;
}

// Opens the definition file for reading. Only a regular file is read: a
// directory, a device (/dev/zero never ends), a FIFO (whose open waits for a
// writer) or a socket is refused like a file that cannot be opened, with
// EISDIR for a directory and EINVAL for the others. The name is looked at
// before the open, so that no device is ever opened, and the open file again
// (the name may have been replaced in between); the open itself does not
// wait (O_NONBLOCK, which means nothing for a regular file).
File open_definition_file(const char *path, int &err)
{
    const auto refused = [&err](const struct stat &st) {
        if (S_ISREG(st.st_mode))
            return false;
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return true;
    };
    struct stat st {};
    if (::stat(path, &st) != 0) {
        err = errno;
        return nullptr;
    }
    if (refused(st))
        return nullptr;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        return nullptr;
    }
    if (refused(st)) {
        ::close(fd);
        return nullptr;
    }
    // A file that holds more than we read is refused before a byte is read.
    if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
        err = EFBIG;
        ::close(fd);
        return nullptr;
    }
    File file(::fdopen(fd, "r"));
    if (!file) {
        err = errno;
        ::close(fd);
    }
    return file;
}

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

// What one line of the file is to a request of type `req_type`.
enum class Entry { other, taken, failed };

// Reads one line (without its newline): a blank line or one of another type
// is `other`; a line of our type is `taken` into `out`, or has `failed` with
// the status in `rc` and the failure in `why`.
Entry read_entry(std::string_view line, int line_no, int req_type, const EnvFileSettings &settings, Server &out,
                 int &rc, EnvFileFailure &why)
{
    std::array<std::string_view, kFields> f{};
    const std::size_t n = split_fields(line, f);
    if (n == 0 || atoi_field(f[0]) != req_type)
        return Entry::other;

    // A line for our type must be complete and well formed: we have no
    // other server to fall back on, and a session must never be opened
    // with made-up values.
    Server s;
    s.port = n == kFields ? atoi_field(f[1]) : 0;
    if (n < kFields || s.port < 1 || s.port > 65535 || !parse_id(f[2], s.send_id1) ||
        !parse_id(f[3], s.send_id2)) {
        why = {kFormatErrorText, line_no};
        rc = settings.bad_content;
        return Entry::failed;
    }

    std::array<char, kReadLen> host{};
    f[4].copy(host.data(), host.size() - 1);
    errno = 0;
    const hostent *he = gethostbyname(host.data());
    if (he == nullptr || he->h_addrtype != AF_INET || he->h_length != 4 || he->h_addr_list[0] == nullptr) {
        why = {kResolveErrorText, errno};
        rc = settings.unresolved;
        return Entry::failed;
    }
    std::memcpy(&s.ip_addr, he->h_addr_list[0], 4);
    s.line = line_no;
    out = s;
    return Entry::taken;
}

// Opens the definition file TLMPATH names (or the generation's fallback).
// False with the status in `rc` and the failure in `why` when there is none.
bool open_tlmpath(const EnvFileSettings &settings, File &file, int &rc, EnvFileFailure &why)
{
    const char *path = std::getenv("TLMPATH");
    if (path == nullptr) {
        rc = settings.unset;
        if (settings.fallback_path == nullptr)
            return false;
        path = settings.fallback_path;
    }
    rc = settings.open_failed;
    // A name longer than we read lines is refused rather than cut short.
    if (std::strlen(path) > kTlmPathMax) {
        why = {kOpenErrorText, ENAMETOOLONG};
        return false;
    }
    int open_err = 0;
    file = open_definition_file(path, open_err);
    if (!file) {
        why = {kOpenErrorText, open_err};
        return false;
    }
    return true;
}

} // namespace

int select_server(int req_type, const EnvFileSettings &settings, Server &out,
                  EnvFileFailure &why)
{
    why = {};
    File file;
    if (int rc = 0; !open_tlmpath(settings, file, rc, why))
        return rc;

    Server found;
    bool have = false;
    int line_no = 0;          // of the line the piece belongs to, from 1
    bool line_start = true;   // the next piece begins a line
    bool skip_rest = false;   // the pieces left of an over-long comment line
    std::size_t total = 0;
    std::array<char, kReadLen> buf{};
    while (std::size_t taken = read_piece(file.get(), buf, total)) {
        if (total > kMaxFileBytes) {
            why = {kOpenErrorText, EFBIG};
            return settings.open_failed;
        }
        const bool begins_line = line_start;
        line_start = buf[taken - 1] == '\n';
        if (begins_line) {
            ++line_no;
            skip_rest = false;
        }
        // A comment line longer than one read is skipped whole: its tail is
        // no line of its own. Every other long line is taken 127 characters
        // at a time, each piece a line of its own.
        if (skip_rest)
            continue;
        std::string_view line(buf.data());
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '#') {
            skip_rest = begins_line && !line_start;
            continue;
        }

        int rc = 0;
        switch (read_entry(line, line_no, req_type, settings, found, rc, why)) {
        case Entry::other:
            break;
        case Entry::taken:
            have = true; // a later line for the same type replaces this one
            break;
        case Entry::failed:
            return rc;
        }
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
