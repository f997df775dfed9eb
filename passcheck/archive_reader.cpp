// archive_reader.cpp - streaming packet reader of an archive file.
#include "archive_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "packet_header.h"
#include "record/tlm_record.h"

namespace passcheck {

namespace {
constexpr std::size_t CHUNK = std::size_t{1} << 20;     // read size
constexpr std::size_t MAX_PACKET = 65535 + 7;           // longest packet
} // namespace

ArchiveReader::ArchiveReader() : buf_(CHUNK + MAX_PACKET) {}

ArchiveReader::~ArchiveReader() { close(); }

void ArchiveReader::CtxFree::operator()(evp_md_ctx_st *c) const { EVP_MD_CTX_free(c); }

void ArchiveReader::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool ArchiveReader::open(const std::string &path, bool digest)
{
    close();
    sha256_.clear();
    md_.reset();
    md_ok_ = false;
    if (digest) {
        md_.reset(EVP_MD_CTX_new());
        md_ok_ = md_ != nullptr && EVP_DigestInit_ex(md_.get(), EVP_sha256(), nullptr) == 1;
    }
    pos_ = used_ = 0;
    base_ = 0;
    eof_ = false;
    index_ = 0;
    end_ = End::whole;
    end_offset_ = 0;
    torn_have_ = torn_want_ = 0;
    errno_ = 0;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        errno_ = errno;
        return false;
    }
    return true;
}

// Makes at least `need` bytes available from pos_, unless the file ends
// first. False on a read error.
bool ArchiveReader::fill(std::size_t need)
{
    if (used_ - pos_ >= need || eof_)
        return true;
    // Move what is left to the front; it is less than one packet.
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, used_ - pos_);
        base_ += pos_;
        used_ -= pos_;
        pos_ = 0;
    }
    while (used_ < need && !eof_) {
        const std::size_t room = std::min(CHUNK, buf_.size() - used_);
        const ssize_t n = ::read(fd_, buf_.data() + used_, room);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errno_ = errno;
            return false;
        }
        if (n == 0)
            eof_ = true;
        digest(used_, static_cast<std::size_t>(n));
        used_ += static_cast<std::size_t>(n);
    }
    return true;
}

// The file ends here (at the packet now at pos_), as `how` says: false,
// for next() to return.
bool ArchiveReader::stop(End how, std::size_t torn_have, std::size_t torn_want)
{
    end_ = how;
    end_offset_ = base_ + pos_;
    torn_have_ = torn_have;
    torn_want_ = torn_want;
    if (how != End::unreadable)
        finish_digest();
    close();
    return false;
}

// n bytes just read into buf_ at `from`, into the digest.
void ArchiveReader::digest(std::size_t from, std::size_t n)
{
    if (md_ok_ && n > 0)
        md_ok_ = EVP_DigestUpdate(md_.get(), buf_.data() + from, n) == 1;
}

// The rest of the file (after where its packets end) into the digest, and
// the digest as hexadecimal digits.
void ArchiveReader::finish_digest()
{
    if (!md_ok_)
        return;
    while (!eof_) {
        const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        eof_ = n == 0;
        digest(0, static_cast<std::size_t>(n));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned len = 0;
    if (!md_ok_ || EVP_DigestFinal_ex(md_.get(), md.data(), &len) != 1)
        return;
    static constexpr char HEX[] = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) {
        sha256_ += HEX[md[i] >> 4];
        sha256_ += HEX[md[i] & 15u];
    }
}

bool ArchiveReader::next(Packet &p)
{
    if (fd_ < 0)
        return false;
    if (!fill(prog::rec::PKT_PRIMARY_LEN))
        return stop(End::unreadable);
    const std::size_t left = used_ - pos_;
    if (left == 0)
        return stop(End::whole);
    const std::uint8_t *h = buf_.data() + pos_;
    // Version (3 bits) and type (1 bit) are 0 in every telemetry packet.
    if ((h[0] & 0xF0u) != 0)
        return stop(End::not_ccsds);
    if (left < prog::rec::PKT_PRIMARY_LEN)
        return stop(End::torn, left, 0); // the header itself is cut
    const std::size_t len = station::packet_length(std::span(h, station::PACKET_HEADER_LEN));
    if (!fill(len))
        return stop(End::unreadable);
    if (used_ - pos_ < len)
        return stop(End::torn, used_ - pos_, len);
    h = buf_.data() + pos_;
    p.bytes = std::span<const std::uint8_t>(h, len);
    const station::PacketHeader head = station::packet_header(p.bytes);
    p.apid = head.apid;
    p.flags = head.flags;
    p.count = head.count;
    p.offset = base_ + pos_;
    p.index = index_++;
    pos_ += len;
    return true;
}

} // namespace passcheck
