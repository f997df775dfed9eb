/*
 * Hands the simulator's session one item at a time, from a generated pass, a file of packets or a
 * file of finished records. Source::load checks the file once, Source::reset goes back to the
 * start of the pass, and Source::next then gives items until it returns false. For packets it also
 * makes up the annotations that the session tests against the request; records go out as they
 * stand in the file. The generator's counters, clock and random state all start afresh at a reset,
 * so the same options give the same pass again.
 */
#include "source.h"

#include <cstdio>
#include <cstring>

#include "packet_header.h"
#include "record/tlm_record.h"

namespace sim {

namespace {

constexpr std::size_t kMaxPacket = 65542; // data length field 0xFFFF + 7

// Only the low 16 bits of v are kept, which is why dump() writes its 24-bit fields as a top byte
// and a put16.
void put16(std::span<unsigned char> p, std::size_t off, std::size_t v)
{
    prog::rec::put_be16(p, off, static_cast<std::uint16_t>(v));
}

// The packet's APID, from its identification field.

// The generated packets' fill, v + 31 k (mod 256) for byte k, is the table
// 31 j (mod 256) read from j = k + 223 v on: 31 x 223 = 1 (mod 256). The
// table repeats every 256 bytes, so one copy from the right place fills a
// whole packet.
constexpr unsigned kInverse31 = 223;
static_assert((31 * kInverse31) % 256 == 1);
using FillTable = std::array<unsigned char, kMaxPacket + 256>;

// Built on the first call and shared from then on. The 256 spare bytes leave room for the largest
// start offset, 255, ahead of the longest fill.
const FillTable &fill_table()
{
    static const FillTable table = [] {
        FillTable t{};
        for (std::size_t j = 0; j < t.size(); ++j)
            t[j] = static_cast<unsigned char>(j * 31);
        return t;
    }();
    return table;
}

bool read_whole(const std::string &path, std::vector<unsigned char> &out, std::string &err)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        err = "cannot read " + path;
        return false;
    }
    out.clear();
    std::array<unsigned char, 65536> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before fclose.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok)
        err = "cannot read " + path;
    return ok;
}

} // namespace

Family family_of(unsigned apid)
{
    switch (apid) {
    case prog::rec::APID_MD1: case prog::rec::APID_MD2:
        return {4, BAND_X, 0x0C};
    case prog::rec::APID_DUMP:
        return {3, BAND_S, 0x04};
    default:
        return {1, BAND_S, 0x04};
    }
}

// ---------------------------------------------------------------------------
// Generated pass
// ---------------------------------------------------------------------------

std::uint64_t Generator::rand()
{
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void Generator::reset(const Options &opt)
{
    *this = Generator{};
    state_ = opt.seed;
    total_ = opt.generate;
    step_ = opt.step;
    md_group_ = opt.md_group;
    t_ = opt.start;
    // These draws and the one for mid_ move the same random state on, so a draw added or moved
    // here changes the rest of the pass for a given seed.
    for (auto &s : seq_)
        s = static_cast<std::uint16_t>(rand() & 0x3FFF);
    mid_ = static_cast<std::uint16_t>(rand());
    md_apid_ = prog::rec::APID_MD2; // the first observation switches to 0x1CA
}

// Uses up one sequence count of the APID. Callers must set their own fields from byte 10 on after
// this call, or the fill overwrites them. The length field holds len - 7, 121 for a packet of 128
// bytes, so a len below 7 would wrap.
std::size_t Generator::begin_packet(std::span<unsigned char> out, unsigned apid, unsigned flags, std::size_t len)
{
    std::uint16_t count = seq_[apid & 0x7FF];
    // Wraps from 16383 to 0, so count >> 8 stays within six bits and leaves the top two bits of
    // byte 2 to the flags.
    seq_[apid & 0x7FF] = static_cast<std::uint16_t>((count + 1) & 0x3FFF);
    out[0] = static_cast<unsigned char>(0x08 | ((apid >> 8) & 0x07)); // version 0, TM, secondary header
    out[1] = static_cast<unsigned char>(apid);
    out[2] = static_cast<unsigned char>(flags << 6 | count >> 8);
    out[3] = static_cast<unsigned char>(count);
    put16(out, prog::rec::PKT_LEN, len - 7);
    prog::rec::put_be32(out, prog::rec::PKT_SECHDR, obt_seconds(t_));
    // A cheap, packet-dependent fill: enough to tell packets apart. Byte k is
    // v + 31 k (mod 256), copied from a window of the fill table.
    const unsigned char v = static_cast<unsigned char>(count * 7 + apid);
    if (len > 10) {
        const auto &table = fill_table();
        // For v = 1, from is (10 + 223) % 256 = 233, and table[233] is 7223 mod 256 = 55, the same
        // as v + 31 x 10 = 311 mod 256.
        const std::size_t from = (10 + kInverse31 * v) % 256;
        std::memcpy(out.data() + 10, table.data() + from, len - 10);
    }
    return len;
}

// Keeps a copy of the packet in last_ for next() to send again when repeat_ is set. The repeat has
// the same sequence count and on-board time.
std::size_t Generator::status(std::span<unsigned char> out, unsigned apid, std::size_t len)
{
    begin_packet(out, apid, 3, len);
    std::memcpy(last_.data(), out.data(), len);
    last_len_ = len;
    // Now and then the same packet comes again at once; at least once in
    // every 512 packets (the STS1 packet at 80), so that short passes have one.
    repeat_ = below(24) == 0 || made_ % 512 == 80;
    return len;
}

std::size_t Generator::plain(std::span<unsigned char> out, unsigned apid, std::size_t len)
{
    return begin_packet(out, apid, 3, len);
}

// An observation consists of groups, and a group of packets. rid_ moves on with each group, while
// mid_ and the APID hold for the whole observation. The APID flips at each new observation, so two
// in a row differ even when mid_ stays.
std::size_t Generator::mission(std::span<unsigned char> out)
{
    if (npkts_ == 0 || pkt_ >= npkts_) {
        if (groups_ == 0 || group_ + 1 >= groups_) {
            // a new observation, mostly under a new mid
            groups_ = 1 + static_cast<int>(below(3));
            group_ = 0;
            md_apid_ = md_apid_ == prog::rec::APID_MD1 ? prog::rec::APID_MD2 : prog::rec::APID_MD1;
            if (below(4) != 0)
                ++mid_;
        } else {
            ++group_;
        }
        npkts_ = md_group_ > 0 ? md_group_ + static_cast<int>(below(static_cast<unsigned>(md_group_)))
                               : 1 + static_cast<int>(below(8));
        pkt_ = 0;
        ++rid_;
    }
    // 3 stands for the only item, 1 for the first, 2 for the last and 0 for one in between: four
    // packets get 1, 0, 0, 2. It serves both the packet in its group and the group in its
    // observation.
    auto position = [](int i, int n) -> unsigned { return n == 1 ? 3 : i == 0 ? 1 : i == n - 1 ? 2 : 0; };
    unsigned flags = position(pkt_, npkts_);
    unsigned msf = position(group_, groups_);
    std::size_t len = (flags == 2 || flags == 3) ? 200 + below(825) : 1024;
    begin_packet(out, md_apid_, flags, len);
    put16(out, prog::rec::PKT_MD_MID, mid_);
    out[prog::rec::PKT_MD_MSF] = static_cast<unsigned char>(msf << 6 | (out[prog::rec::PKT_MD_MSF] & 0x3F));
    out[prog::rec::PKT_MD_SSF] = static_cast<unsigned char>(flags << 6 | (out[prog::rec::PKT_MD_SSF] & 0x3F));
    put16(out, prog::rec::PKT_MD_RID, rid_);
    ++pkt_;
    return len;
}

// Writes one part of a dump per call. The memory id and start address are drawn at the first part;
// dump_parts_ stays above 0 until the last, which tells next() to keep calling.
std::size_t Generator::dump(std::span<unsigned char> out)
{
    if (dump_parts_ == 0) {
        dump_parts_ = 1 + static_cast<int>(below(6));
        dump_part_ = 0;
        ++dump_no_;
        memid_ = static_cast<unsigned char>(1 + below(4));
        dump_addr_ = static_cast<std::uint32_t>(rand() & 0xFFFF00);
    }
    unsigned char flag = dump_parts_ == 1 ? 0xC0
                       : dump_part_ == 0 ? 0x40
                       : dump_part_ == dump_parts_ - 1 ? 0x80 : 0x00;
    std::size_t len = begin_packet(out, prog::rec::APID_DUMP, 3, 256);
    const std::size_t data_len = len - 23;
    // Dump identification, packet bytes 10-22: b1 (the dump number), the
    // configuration flags, the sequence flags (the dump mark's byte 12),
    // the part number, the number of memory bytes that follow, b3, the memory
    // kind 0xE with the memory id, and the 24-bit address.
    out[prog::rec::PKT_DUMP_MEMID] = memid_;
    out[10] = static_cast<unsigned char>(dump_no_);
    out[11] = 0;
    out[prog::rec::PKT_DUMP_SEQ] = flag;
    put16(out, 13, static_cast<std::size_t>(dump_part_));
    out[15] = static_cast<unsigned char>(data_len >> 16);
    put16(out, 16, data_len & 0xFFFF);
    out[18] = 0;
    out[prog::rec::PKT_DUMP_MARK] = static_cast<unsigned char>(0xE0 | memid_);
    out[20] = static_cast<unsigned char>(dump_addr_ >> 16);
    put16(out, 21, dump_addr_ & 0xFFFF);
    // Each part covers 256 - 23 = 233 bytes, so 0x012300 is followed by 0x0123E9. Only 24 bits are
    // written, so an address past 0xFFFFFF goes on from 0.
    dump_addr_ += static_cast<std::uint32_t>(data_len);
    if (++dump_part_ == dump_parts_)
        dump_parts_ = 0;
    return len;
}

// The index i decides the kind of packet, and the first test that matches wins, so their order
// matters. Index 37 meets the 101 rule but also i % 32 == 5, and becomes an STS2 packet; the first
// odd-APID packet falls on 138, unless a repeat takes that place.
std::size_t Generator::next(std::span<unsigned char> out, PassTime &t)
{
    if (made_ >= total_)
        return 0;
    static constexpr unsigned kHk[] = {prog::rec::APID_HK1, prog::rec::APID_HK2, prog::rec::APID_HK3, prog::rec::APID_QEL, prog::rec::APID_MDP};
    static constexpr std::size_t kHkLen[] = {80, 120, 64, 180, 240};
    static constexpr unsigned kOdd[] = {0x321, 0x0FF, 0x7FF};
    static constexpr std::size_t kOddLen[] = {64, 100, 32};

    const std::uint64_t i = made_;
    std::size_t n = 0;
    // A repeat takes the place of the packet due at this index and counts towards total_.
    if (repeat_) {
        repeat_ = false;
        std::memcpy(out.data(), last_.data(), last_len_);
        n = last_len_;
    } else if (i % 16 == 0) {
        n = status(out, prog::rec::APID_STS1, 128);
    } else if (i % 32 == 5) {
        n = status(out, prog::rec::APID_STS2, 200);
    } else if (i % 64 == 9) {
        n = status(out, prog::rec::APID_STS3, 96);
    } else if (i % 24 == 13) {
        unsigned k = hk_next_++ % 5;
        n = (kHk[k] == prog::rec::APID_QEL || kHk[k] == prog::rec::APID_MDP) ? status(out, kHk[k], kHkLen[k])
                                                                : plain(out, kHk[k], kHkLen[k]);
    } else if (i % 101 == 37) {
        unsigned k = odd_next_++ % 3;
        n = plain(out, kOdd[k], kOddLen[k]);
    } else if (i % 256 == 60) {
        // a dump-APID packet without the dump mark
        n = plain(out, prog::rec::APID_DUMP, 64);
        out[prog::rec::PKT_DUMP_MEMID] = memid_;
        out[prog::rec::PKT_DUMP_SEQ] = 0xC0;
        out[prog::rec::PKT_DUMP_MARK] = 0xD5;
    } else if ((dump_parts_ > 0 && i % 4 == 2) || (i % 256 == 20 && (i < 256 || below(2) == 0))) {
        n = dump(out);
    } else {
        n = mission(out);
    }
    // This is the time begin_packet() used, so a new packet's annotation and on-board time agree;
    // a repeat gets the later time of its own place.
    t = t_;
    advance(t_, step_);
    ++made_;
    return n;
}

// ---------------------------------------------------------------------------
// Source
// ---------------------------------------------------------------------------

bool Source::load(const Options &opt, std::string &err)
{
    // Only the address is kept, so opt must outlive this object.
    opt_ = &opt;
    if (opt.source == SourceKind::Generate)
        return true;
    if (!read_whole(opt.source_file, file_, err))
        return false;
    std::size_t pos = 0;
    if (opt.source == SourceKind::Replay) {
        while (pos + prog::rec::PKT_PRIMARY_LEN <= file_.size()) {
            std::size_t len = station::packet_length(std::span<const unsigned char>(file_).subspan(pos));
            if (len > file_.size() - pos)
                break;
            pos += len;
        }
        if (pos != file_.size())
            std::fprintf(stderr, "tovane_sim: %s: the last %zu bytes are not a whole packet; not served\n",
                         opt.source_file.c_str(), file_.size() - pos);
        // With the cut-off end gone, next() can rely on each packet's stated length without
        // checking it again.
        file_.resize(pos);
        return true;
    }
    while (pos < file_.size()) {
        if (file_.size() - pos < prog::rec::HDR_LEN) {
            err = opt.source_file + ": a record header is cut short at byte " + std::to_string(pos);
            return false;
        }
        std::size_t len = prog::rec::HDR_LEN + prog::rec::get_be32(file_, pos + prog::rec::OFF_LENGTH);
        // A record above the receive buffer's size would fit in no delivery, and Session::fill
        // would hold it back each time without getting further.
        if (len > file_.size() - pos || len > prog::rec::RECV_BUF_LEN) {
            err = opt.source_file + ": the record at byte " + std::to_string(pos) +
                  " runs past the file or past 164600 bytes";
            return false;
        }
        pos += len;
    }
    return true;
}

// Must come after load(), which sets opt_, and before the first next().
void Source::reset(unsigned ant)
{
    pos_ = 0;
    t_ = opt_->start;
    ant_ = ant;
    if (opt_->source == SourceKind::Generate)
        gen_.reset(*opt_);
}

void Source::annotate(Item &it, unsigned apid, const PassTime &t) const
{
    Family f = family_of(apid);
    Annot &a = it.annot;
    a.vcid = f.vcid;
    a.band = f.band;
    a.brt = f.brt;
    // An antenna set in the options wins; otherwise this is the one the client asked for, or 0 if
    // it named none.
    a.ant = static_cast<unsigned char>(opt_->antenna >= 0 ? static_cast<unsigned>(opt_->antenna) : ant_);
    a.time = bcd9(t);
    a.grt = bcd8(t);
    // on-board time: seconds, then the fraction
    prog::rec::put_be32(a.aux, 0, obt_seconds(t));
    prog::rec::put_be16(a.aux, 4, obt_fraction(t));
    a.passno = opt_->passno;
}

// it.bytes is a view, into scratch for a generated packet and into file_ otherwise. The next call
// may overwrite scratch, so the caller must be done with the item by then; Session::fill uses up
// its pending item before it asks for another. scratch must hold at least kMaxPacket bytes.
bool Source::next(Item &it, std::span<unsigned char> scratch)
{
    it.raw = false;
    switch (opt_->source) {
    case SourceKind::Generate: {
        PassTime t;
        std::size_t n = gen_.next(scratch.first(kMaxPacket), t);
        if (n == 0)
            return false;
        it.bytes = scratch.first(n);
        annotate(it, station::packet_apid(it.bytes), t);
        return true;
    }
    case SourceKind::Replay: {
        if (pos_ >= file_.size())
            return false;
        std::size_t len = station::packet_length(std::span<const unsigned char>(file_).subspan(pos_));
        it.bytes = std::span<const unsigned char>(file_).subspan(pos_, len);
        pos_ += len;
        annotate(it, station::packet_apid(it.bytes), t_);
        // The clock moves for each packet read, wanted or not, so a packet's time depends on its
        // place in the file and not on the request.
        advance(t_, opt_->step);
        return true;
    }
    case SourceKind::Records: {
        if (pos_ >= file_.size())
            return false;
        std::size_t len = prog::rec::HDR_LEN + prog::rec::get_be32(file_, pos_ + prog::rec::OFF_LENGTH);
        // annot is not filled for a raw item; next_wanted() passes it on without testing it
        // against the request.
        it.raw = true;
        it.bytes = std::span<const unsigned char>(file_).subspan(pos_, len);
        pos_ += len;
        return true;
    }
    }
    return false;
}

} // namespace sim
