// source.h - where the simulator's telemetry comes from: a generated pass,
// the packets of an archive file, or ready-made records. One item at a time,
// written into the caller's scratch space; nothing is allocated per packet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "options.h"
#include "pass_time.h"

namespace sim {

// Ground annotations of one record.
struct Annot {
    unsigned char vcid = 0, band = 0, brt = 0, ant = 0;
    std::array<unsigned char, 9> time{};
    std::array<unsigned char, 8> grt{};
    std::array<unsigned char, 6> aux{};
    std::array<unsigned char, 5> passno{};
};

// Band, bit-rate code and virtual channel by APID: status, housekeeping and
// dumps come down on S-band, mission data on X-band.
inline constexpr unsigned char BAND_S = 64, BAND_X = 128;
struct Family {
    unsigned char vcid, band, brt;
};
Family family_of(unsigned apid);

struct Item {
    bool raw = false;                      // a ready-made record (bytes = the whole record)
    std::span<const unsigned char> bytes;  // the packet, or the record when raw
    Annot annot;                           // not used when raw
};

// A generated pass: see --help for its make-up. Deterministic for a seed.
class Generator {
public:
    void reset(const Options &opt);
    // Writes the next packet into out (at least 65542 bytes) and returns its
    // length; 0 once the pass is over. t receives the packet's time.
    std::size_t next(std::span<unsigned char> out, PassTime &t);

private:
    std::uint64_t rand();
    unsigned below(unsigned n) { return static_cast<unsigned>(rand() % n); }
    std::size_t begin_packet(std::span<unsigned char> out, unsigned apid, unsigned flags, std::size_t len);
    std::size_t status(std::span<unsigned char> out, unsigned apid, std::size_t len);
    std::size_t mission(std::span<unsigned char> out);
    std::size_t dump(std::span<unsigned char> out);
    std::size_t plain(std::span<unsigned char> out, unsigned apid, std::size_t len);

    std::uint64_t state_ = 0;
    std::uint64_t total_ = 0, made_ = 0;
    std::uint32_t step_ = 625;
    PassTime t_{};
    std::array<std::uint16_t, 2048> seq_{};

    // an immediate repeat of the last status packet
    std::array<unsigned char, 512> last_{};
    std::size_t last_len_ = 0;
    bool repeat_ = false;

    // mission data: an observation of ngroups groups, each of npkts segments
    unsigned md_apid_ = 0x1CA;
    std::uint16_t mid_ = 0, rid_ = 0;
    int groups_ = 0, group_ = 0, npkts_ = 0, pkt_ = 0;
    int md_group_ = 0;  // --md-group

    // memory dump in progress
    int dump_parts_ = 0, dump_part_ = 0;
    std::uint16_t dump_no_ = 0;
    unsigned char memid_ = 1;
    std::uint32_t dump_addr_ = 0;

    unsigned hk_next_ = 0, odd_next_ = 0;
};

class Source {
public:
    // Reads the files a source needs; false with a message on failure.
    bool load(const Options &opt, std::string &err);
    // Back to the start of the telemetry, for a new client. `ant` is the
    // antenna that generated and replayed records carry unless --antenna.
    void reset(unsigned ant);
    // The next item; false at the end. `scratch` holds generated packets.
    bool next(Item &it, std::span<unsigned char> scratch);

private:
    const Options *opt_ = nullptr;
    std::vector<unsigned char> file_;
    std::size_t pos_ = 0;
    Generator gen_;
    PassTime t_{};
    unsigned ant_ = 0;

    void annotate(Item &it, unsigned apid, const PassTime &t) const;
};

} // namespace sim
