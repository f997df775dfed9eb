/*
 * Builds one line of text per PDU or packet and appends it to an optional file. Both logging
 * functions return at once when the file is off; otherwise they fill a Line on the stack, whose
 * end() hands the text to TextFile. Long data dumps leave in several writes, because Line spills
 * whenever its buffer fills up. Line has no destructor that spills, so text added without a final
 * end() would be lost.
 */
#include "pdu_log.h"

#include <array>
#include <charconv>
#include <ctime>

#include "fnv1a.h"
#include "internal/pdu_header.h"
#include "packet_header.h"
#include "record/tlm_record.h"

namespace sim {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// A small fixed line buffer: numbers and hex without formatted printing.
struct Line {
    std::array<char, 256> buf{};
    std::size_t n = 0;
    TextFile &out;

    explicit Line(TextFile &f) : out(f) {}
    void spill()
    {
        out.write(std::span<const char>(buf.data(), n));
        n = 0;
    }
    void text(std::string_view s)
    {
        for (char c : s) {
            // Checked for each character, so text longer than the whole buffer still gets through
            // in pieces.
            if (n == buf.size())
                spill();
            buf[n++] = c;
        }
    }
    void num(std::uint64_t v)
    {
        // A 64-bit value has at most 20 digits, so with 24 bytes free to_chars cannot run out of
        // room and its error code needs no check.
        if (buf.size() - n < 24)
            spill();
        auto r = std::to_chars(buf.data() + n, buf.data() + buf.size(), v);
        n = static_cast<std::size_t>(r.ptr - buf.data());
    }
    void hex(unsigned v, int digits, const char *set = kHex)
    {
        // Eight free bytes cover the widest value, a 32-bit hash; a caller asking for more digits
        // would need a larger reserve.
        if (buf.size() - n < 8)
            spill();
        for (int d = digits - 1; d >= 0; --d)
            buf[n++] = set[(v >> (4 * d)) & 0xF];
    }
    void end()
    {
        text("\n");
        spill();
    }
};

} // namespace

TextFile::~TextFile()
{
    if (f_ != nullptr)
        std::fclose(f_);
}

bool TextFile::open(const std::string &path)
{
    // The old file is closed before the path is looked at, so an empty path also switches off a
    // log that was on.
    if (f_ != nullptr) {
        std::fclose(f_);
        f_ = nullptr;
    }
    if (path.empty())
        return true;
    f_ = std::fopen(path.c_str(), "w");
    return f_ != nullptr;
}

void TextFile::write(std::span<const char> text)
{
    if (f_ != nullptr)
        std::fwrite(text.data(), 1, text.size(), f_);
}

void TextFile::flush()
{
    if (f_ != nullptr)
        std::fflush(f_);
}

void log_pdu(TextFile &log, bool sent, std::span<const unsigned char> hdr, std::span<const unsigned char> data,
             long cut, bool flush)
{
    if (!log.on())
        return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    Line l(log);
    l.num(static_cast<std::uint64_t>(ts.tv_sec));
    l.text(".");
    std::uint64_t us = static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
    // The microseconds go out digit by digit to keep their leading zeros: 1234 is written as
    // 001234, where a plain num() would give 1234.
    for (std::uint64_t d = 100000; d > 0; d /= 10)
        l.num(us / d % 10);
    // first<>() requires hdr to hold at least ZAK_HEAD_LEN bytes; the caller must ensure this.
    const zak::internal::PduHeader h = zak::internal::decode_header(hdr.first<ZAK_HEAD_LEN>());
    l.text(sent ? " send kind " : " recv kind ");
    l.num(h.pdu_kind);
    l.text(" len ");
    l.num(h.pdu_len);
    l.text(" rec ");
    l.num(h.rec_num);
    l.text(" sid ");
    l.num(h.session_id);
    l.text(" dk ");
    l.num(h.data_kind);
    l.text(" seq ");
    l.num(h.send_seq_cnt);
    // Zero is a real cut, meaning that nothing was written, so only negative values leave the
    // field out.
    if (cut >= 0) {
        l.text(" cut ");
        l.num(static_cast<std::uint64_t>(cut));
    }
    if (h.pdu_kind != 0) {
        l.text(" data ");
        for (unsigned char b : data)
            l.hex(b, 2);
    }
    l.end();
    if (flush)
        log.flush();
}

void list_packet(TextFile &list, std::uint64_t delivery, std::span<const unsigned char> packet,
                 const unsigned char *time9, const char *mark)
{
    if (!list.on())
        return;
    Line l(list);
    // A packet too short for its id or sequence field is listed with zeros there instead of being
    // read past its end.
    const bool has_id = packet.size() >= prog::rec::PKT_ID + 2, has_seq = packet.size() >= prog::rec::PKT_SEQ + 2;
    const unsigned id = has_id ? station::packet_apid(packet) : 0;
    l.num(delivery);
    l.text(" ");
    l.hex(id, 4, kHexUpper);
    l.text(" ");
    l.num(has_seq ? station::packet_flags(packet) : 0);
    l.text(" ");
    l.num(has_seq ? station::packet_count(packet) : 0);
    l.text(" ");
    l.num(packet.size());
    l.text(" ");
    // BCD time: yyyy/ddd hh:mm:ss.ffff
    l.hex(time9[0], 2);
    l.hex(time9[1], 2);
    l.text("/");
    // The day's first byte carries only the hundreds digit, so one nibble is printed: 0x02 0x45
    // becomes 245.
    l.hex(time9[2] & 0x0Fu, 1);
    l.hex(time9[3], 2);
    l.text(" ");
    l.hex(time9[4], 2);
    l.text(":");
    l.hex(time9[5], 2);
    l.text(":");
    l.hex(time9[6], 2);
    l.text(".");
    l.hex(time9[7], 2);
    l.hex(time9[8], 2);
    l.text(" ");
    l.hex(station::fnv1a32(packet), 8);
    if (mark != nullptr) {
        l.text(" ");
        l.text(mark);
    }
    l.end();
}

} // namespace sim
