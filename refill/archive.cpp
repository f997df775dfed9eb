/*
 * Loads archive files whole, finds the packets in them and works out which group or dump a cut may
 * have split. Packet bounds are offsets into the bytes read_file filled, so they hold only while
 * that buffer is unchanged. open_units_at_end looks inside the last file of a kind, while
 * unit_holding goes by file names alone. Both list through archive_names and report an unreadable
 * directory in err.
 */
#include "archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packet_header.h"
#include "record_time.h"
#include "record/tlm_record.h"

namespace refill {

namespace {

// Closes a descriptor or directory stream on every way out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
// The last packet of the last file (by name) of the kind in dir; false when
// there is none.
bool last_packet(const std::string &dir, Kind kind, std::string &name, std::vector<std::uint8_t> &bytes,
                 PacketSpan &last, std::string &err)
{
    std::vector<std::string> names;
    if (!archive_names(dir, names)) {
        err = dir + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    // Walks back from the last name, passing over files that cannot be read or whose first packet
    // is of another kind. bytes is overwritten by each candidate, so name, bytes and last belong
    // together only on true.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!read_file(dir + *it, bytes))
            continue;
        std::vector<PacketSpan> packets;
        std::size_t whole = 0;
        split_packets(bytes, packets, whole);
        if (packets.empty() || kind_of(station::packet_apid(std::span(bytes).subspan(packets.front().off, 6))) != kind)
            continue;
        name = *it;
        last = packets.back();
        return true;
    }
    return false;
}

} // namespace

// Steps from header to header by each packet's own length. With packets of 40 and 40 bytes and
// then 20 bytes of a third 40-byte one, out gets two spans, whole_end is 80 and the result is
// false. Empty input gives true with whole_end 0.
bool split_packets(std::span<const std::uint8_t> bytes, std::vector<PacketSpan> &out, std::size_t &whole_end)
{
    out.clear();
    std::size_t off = 0;
    while (off < bytes.size()) {
        // The length can be read only once a full primary header is there, so this test comes
        // first.
        if (bytes.size() - off < prog::rec::PKT_PRIMARY_LEN || (bytes[off] & 0xF0u) != 0)
            break;
        const std::size_t len = station::packet_length(bytes.subspan(off));
        if (bytes.size() - off < len)
            break;
        out.push_back({off, len});
        off += len;
    }
    whole_end = off;
    return off == bytes.size();
}

// An APID not named here counts as S-band.
Kind kind_of(unsigned apid)
{
    if (apid == prog::rec::APID_MD1 || apid == prog::rec::APID_MD2)
        return Kind::xband;
    return apid == prog::rec::APID_DUMP ? Kind::dump : Kind::sband;
}

bool read_file(const std::string &path, std::vector<std::uint8_t> &out)
{
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0)
        return false;
    // The type and size are taken from the open descriptor, so they describe the very file being
    // read.
    struct stat st {};
    if (::fstat(f.fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        // fstat succeeded, so errno has to be set by hand for the caller's message.
        errno = EINVAL;
        return false;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // A file that shrank since fstat ends early, and the zero bytes left over from the resize are
    // dropped.
    out.resize(got);
    return true;
}

bool archive_names(const std::string &dir, std::vector<std::string> &names)
{
    std::vector<std::string> all;
    names.clear();
    if (!directory_names(dir, all))
        return false;
    for (const std::string &name : all) {
        if (name.empty() || name[0] == '.')
            continue;
        struct stat st {};
        // lstat sees a symbolic link as a link, so it is left out; a file gone since the listing
        // is skipped without an error.
        if (::lstat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    return true;
}

// An unreadable directory sets err but does not stop the other kind, so units can come back
// together with an error.
std::vector<CutUnit> open_units_at_end(const ArchiveDirs &pass, std::string &err)
{
    std::vector<CutUnit> out;
    std::string name;
    std::vector<std::uint8_t> bytes;
    PacketSpan last;
    if (last_packet(pass.xband, Kind::xband, name, bytes, last, err)) {
        const auto p = std::span<const std::uint8_t>(bytes).subspan(last.off, last.len);
        const unsigned flags = station::packet_flags(p);
        const auto t = parse_archive_name(name);
        // Sequence flags 0 and 1 are a continuation and a first segment; 2 (last) and 3
        // (unsegmented) leave nothing open.
        if ((flags == 0 || flags == 1) && t)
            out.push_back({CutUnit::Kind::group, station::packet_apid(p), *t, std::nullopt});
    }
    if (last_packet(pass.dump, Kind::dump, name, bytes, last, err)) {
        const auto p = std::span<const std::uint8_t>(bytes).subspan(last.off, last.len);
        // The top two bits give the part: 0x45 yields 0x40, still open, and 0x85 yields 0x80,
        // closed. A packet too short to have the byte counts as closed.
        const unsigned part = p.size() > prog::rec::PKT_DUMP_SEQ ? p[prog::rec::PKT_DUMP_SEQ] & 0xC0u : 0xC0u;
        const auto t = parse_archive_name(name);
        if ((part == 0x40 || part == 0x00) && t)
            out.push_back({CutUnit::Kind::dump, station::packet_apid(p), *t, std::nullopt});
    }
    return out;
}

std::optional<CutUnit> unit_holding(const ArchiveDirs &pass, unsigned apid, const RecordTime &t, std::string &err)
{
    const Kind kind = kind_of(apid);
    if (kind == Kind::sband)
        return std::nullopt;
    const std::string &dir = kind == Kind::xband ? pass.xband : pass.dump;
    std::vector<std::string> names;
    if (!archive_names(dir, names)) {
        err = dir + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    std::optional<RecordTime> start;
    // Keeps the latest name time not after t: with files at 10:00, 10:05 and 10:12, a loss from
    // 10:07 gives 10:05. Names that do not parse are ignored.
    for (const std::string &name : names)
        if (const auto n = parse_archive_name(name); n && *n <= t && (!start || *n > *start))
            start = n;
    if (!start)
        return std::nullopt;
    return CutUnit{kind == Kind::xband ? CutUnit::Kind::group : CutUnit::Kind::dump, apid, *start, std::nullopt};
}

} // namespace refill
