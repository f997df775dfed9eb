// archive_reader.h - the packets of one archive file, read in large chunks
// through one fixed buffer: memory does not grow with the file.
//
// An archive file holds CCSDS packets back to back (6-byte primary header,
// data length field + 7 bytes in all). Reading stops at the first bytes that
// cannot be a telemetry packet (version or type not 0) and at a last packet
// cut short (a torn tail); what is after is never guessed through.
//
// With digest on, the SHA-256 of the file's bytes is taken as they are read:
// after a stop the rest of the file is read for the digest only, so each
// byte is read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct evp_md_ctx_st;

namespace passcheck {

struct Packet {
    std::span<const std::uint8_t> bytes; // the whole packet
    unsigned apid = 0;
    unsigned flags = 0;     // sequence flags: 1 first, 0 continuation, 2 last, 3 standalone
    unsigned count = 0;     // 14-bit sequence count
    std::uint64_t offset = 0; // in the file
    std::uint64_t index = 0;  // packet index in the file, from 0
};

// How reading a file ended.
enum class End { whole, torn, not_ccsds, unreadable };

class ArchiveReader {
public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;

    // Opens path; false with errno set when it cannot be opened. digest:
    // take the SHA-256 of its bytes as they are read.
    bool open(const std::string &path, bool digest = false);
    void close();
    // The next whole packet, or false at the end (end() tells how).
    bool next(Packet &p);

    End end() const { return end_; }
    std::uint64_t end_offset() const { return end_offset_; } // where whole packets end
    std::size_t torn_have() const { return torn_have_; }      // bytes of the torn packet
    std::size_t torn_want() const { return torn_want_; }      // its length by its header
    int error() const { return errno_; }                      // unreadable: errno
    // After the end: the SHA-256 of the whole file as 64 hexadecimal
    // digits, or "" (no digest asked, or the file could not be read).
    const std::string &sha256() const { return sha256_; }

private:
    bool fill(std::size_t need);
    bool stop(End how, std::size_t torn_have = 0, std::size_t torn_want = 0);
    void digest(std::size_t from, std::size_t n);
    void finish_digest();

    int fd_ = -1;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0, used_ = 0;
    std::uint64_t base_ = 0; // file offset of buf_[0]
    bool eof_ = false;
    std::uint64_t index_ = 0;
    End end_ = End::whole;
    std::uint64_t end_offset_ = 0;
    std::size_t torn_have_ = 0, torn_want_ = 0;
    int errno_ = 0;
    struct CtxFree {
        void operator()(evp_md_ctx_st *c) const;
    };
    std::unique_ptr<evp_md_ctx_st, CtxFree> md_;
    bool md_ok_ = false;
    std::string sha256_;
};


} // namespace passcheck
