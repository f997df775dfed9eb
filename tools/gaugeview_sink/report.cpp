/*
 * Steps through a file packet by packet, reading a header and then as many bytes as that header
 * announces, and counts the whole packets per APID. The counts are printed after the walk, also
 * when the file ends inside a packet, which still returns 0.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

#include "packet_header.h"

namespace sink {

int report(const std::string &path, std::FILE *out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "gaugeview_sink: cannot read %s\n", path.c_str());
        return 1;
    }
    // A CCSDS APID has 11 bits, hence 2048 slots; printing by index gives sorted lines without a
    // sort.
    std::array<std::uint64_t, 2048> per_apid{};
    std::uint64_t total = 0;
    std::array<char, station::PACKET_HEADER_LEN> hdr{};
    // A CCSDS length field of 65535 stands for 65536 bytes after the header, the largest rest to
    // hold.
    std::vector<char> skip(65536);
    std::uint64_t incomplete = 0;
    for (;;) {
        f.read(hdr.data(), hdr.size());
        std::streamsize got = f.gcount();
        if (got == 0)
            break;
        if (got < static_cast<std::streamsize>(hdr.size())) {
            incomplete = static_cast<std::uint64_t>(got);
            break;
        }
        std::array<std::uint8_t, station::PACKET_HEADER_LEN> h{};
        std::transform(hdr.begin(), hdr.end(), h.begin(), [](char c) { return static_cast<std::uint8_t>(c); });
        unsigned apid = station::packet_apid(h);
        std::streamsize rest = static_cast<std::streamsize>(station::packet_length(h) - h.size());
        f.read(skip.data(), rest);
        if (f.gcount() < rest) {
            // The header was read whole, so it counts too.
            incomplete = hdr.size() + static_cast<std::uint64_t>(f.gcount());
            break;
        }
        ++per_apid[apid];
        ++total;
    }
    for (unsigned apid = 0; apid < per_apid.size(); ++apid)
        if (per_apid[apid] != 0)
            std::fprintf(out, "APID %04X %llu\n", apid, static_cast<unsigned long long>(per_apid[apid]));
    std::fprintf(out, "TOTAL %llu\n", static_cast<unsigned long long>(total));
    if (incomplete != 0)
        std::fprintf(out, "INCOMPLETE %llu bytes\n", static_cast<unsigned long long>(incomplete));
    return 0;
}

} // namespace sink
