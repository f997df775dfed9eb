// fault_chain.h - what the fault and load tests check whole runs (whole_run.h)
// against: what the program must have filed and forwarded, worked out from
// the simulator's packet list by merge's routing rules, and packets compared
// by length and hash.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chain.h"
#include "process.h"
#include "records.h"
#include "whole_run.h"

namespace ft {

// A packet as the checks compare it: its length and a hash of its bytes.
struct Pkt {
    std::size_t length = 0;
    std::uint32_t fnv = 0;
    bool operator==(const Pkt &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Pkt &p)
{
    return os << "{" << p.length << " bytes, " << std::hex << p.fnv << std::dec << "}";
}

// The packets of back-to-back CCSDS packets (an archive or a capture); a
// cut-short tail counts as a packet of the bytes that are there, so that a
// torn packet shows in a comparison.
inline std::vector<Pkt> packets_of(std::span<const unsigned char> bytes)
{
    std::vector<Pkt> v;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t len = bytes.size() - pos;
        if (len >= 6)
            len = std::min(len, (std::size_t{bytes[pos + 4]} << 8 | bytes[pos + 5]) + 7);
        v.push_back({len, zt::fnv1a32(bytes.subspan(pos, len))});
        pos += len;
    }
    return v;
}

inline std::vector<Pkt> packets_of_file(const std::string &path)
{
    const std::string s = zt::read_file(path);
    return packets_of({reinterpret_cast<const unsigned char *>(s.data()), s.size()});
}

// The packets filed in a directory: its files in name order (the names are
// the times of the files' first packets), each file's packets in order.
inline std::vector<Pkt> filed(const std::string &dir)
{
    std::vector<Pkt> v;
    for (const auto &name : zt::list_dir(dir)) {
        const auto p = packets_of_file(dir + name);
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

// What merge files and forwards of the packets a server served.
struct Expected {
    std::vector<Pkt> sband, xband, dump, monitor;
};

// merge's routing rules over the packet list, deliveries up to `last`:
// status (0x5C4, 0x5C6, 0x5C8) and the instrument packets (0x542, 0x5C2)
// are filed unless they repeat the last accepted count of their APID, the
// other spacecraft packets (0x420, 0x428, 0x440) always; all of them are
// forwarded, repeats included. Mission data (0x1CA, 0x1CB) goes to the
// X-band files and is not forwarded. Dump data (0x320) goes to the dump files
// and is forwarded; the generator's dump-APID packets without the dump mark
// are its 64-byte ones. Other APIDs are neither filed nor forwarded.
// (The generated pass begins every dump with its first part, and its first
// mission-data packet opens an X-band file, so nothing is left out for want
// of an open file.)
inline Expected merge_filing(const std::vector<zt::ListedPacket> &list, unsigned last = UINT_MAX)
{
    Expected e;
    std::map<unsigned, long> previous{{0x5C4, -1}, {0x5C6, -1}, {0x5C8, -1}, {0x542, -1}, {0x5C2, -1}};
    for (const auto &p : list) {
        if (p.delivery > last)
            break;
        const Pkt k{p.length, p.fnv};
        switch (p.apid) {
        case 0x5C4: case 0x5C6: case 0x5C8: case 0x542: case 0x5C2: {
            long &prev = previous[p.apid];
            if (static_cast<long>(p.count) != prev) {
                prev = static_cast<long>(p.count);
                e.sband.push_back(k);
            }
            e.monitor.push_back(k);
            break;
        }
        case 0x420: case 0x428: case 0x440:
            e.sband.push_back(k);
            e.monitor.push_back(k);
            break;
        case 0x1CA: case 0x1CB:
            e.xband.push_back(k);
            break;
        case 0x320:
            if (p.length != 64) {
                e.dump.push_back(k);
                e.monitor.push_back(k);
            }
            break;
        default:
            break;
        }
    }
    return e;
}

// `got` is `want`, packet for packet; on a difference, where it lies (the
// sequences can be far too long to print).
inline testing::AssertionResult same_packets(const std::vector<Pkt> &got, const std::vector<Pkt> &want)
{
    if (got == want)
        return testing::AssertionSuccess();
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    auto f = testing::AssertionFailure() << got.size() << " packets where " << want.size()
                                         << " were due; first difference at packet " << (g - got.begin());
    if (g != got.end())
        f << ": got " << *g;
    if (w != want.end())
        f << ", due " << *w;
    return f;
}

// `got` is the start of `want`, cut after a whole packet or inside one.
inline testing::AssertionResult packets_begin(const std::vector<Pkt> &got, const std::vector<Pkt> &want)
{
    std::vector<Pkt> head(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())));
    if (!got.empty() && got.size() <= want.size() && got.back().length < head.back().length)
        head.back() = got.back();  // a torn last packet: its length is all the check can see
    return same_packets(got, head);
}

// Every kind of archive of a run against what merge must have filed.
#define FT_EXPECT_FILED(run, want)                                           \
    do {                                                                     \
        EXPECT_TRUE(ft::same_packets(ft::filed((run).env->sband), (want).sband)) << "S-band"; \
        EXPECT_TRUE(ft::same_packets(ft::filed((run).env->xband), (want).xband)) << "X-band"; \
        EXPECT_TRUE(ft::same_packets(ft::filed((run).env->dump), (want).dump)) << "dump";     \
    } while (0)

// A pass with an open end, so that a generated pass is served whole; over
// all bands, or S-band only (no mission data: mostly packets for the
// monitor).
inline zt::Dialogue all_bands()
{
    zt::Dialogue d;
    d.band = "3";
    d.end = " ";
    return d;
}
inline zt::Dialogue sband_only()
{
    zt::Dialogue d = all_bands();
    d.band = "1";
    return d;
}
inline std::string all_bands_text() { return zt::dialogue_text(all_bands()); }

// Bytes of a list of packets.
inline std::size_t bytes_of(const std::vector<Pkt> &v)
{
    std::size_t n = 0;
    for (const Pkt &p : v)
        n += p.length;
    return n;
}

// The packets the monitor received in a run.
inline std::vector<Pkt> monitor_packets(const wr::Run &run)
{
    return run.monitor_path.empty() ? std::vector<Pkt>{} : packets_of_file(run.monitor_path);
}

// Every file of a directory is whole packets end to end: each file ends on a
// packet boundary, its last packet as long as its header says.
inline testing::AssertionResult whole_packets(const std::string &dir)
{
    for (const auto &name : zt::list_dir(dir)) {
        const std::string bytes = zt::read_file(dir + name);
        std::size_t pos = 0;
        while (pos + 6 <= bytes.size())
            pos += ((std::size_t{static_cast<unsigned char>(bytes[pos + 4])} << 8) |
                    static_cast<unsigned char>(bytes[pos + 5])) + 7;
        if (pos != bytes.size())
            return testing::AssertionFailure() << name << " (" << bytes.size() << " bytes) ends inside a packet";
    }
    return testing::AssertionSuccess();
}

} // namespace ft
