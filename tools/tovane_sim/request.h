// request.h - the request control data of an open request, as the server
// reads it, and the test whether a packet or frame falls under it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

// Result byte of an open response that refuses a malformed request.
inline constexpr int kControlInfoError = 33;

// Service codes of the selector records.
inline constexpr unsigned char SVC_PACKET  = 0x10;
inline constexpr unsigned char SVC_VC      = 0x20;
inline constexpr unsigned char SVC_PACKET2 = 0x40;
inline constexpr unsigned char SVC_FRAME   = 0x80;

struct Selector {
    unsigned vcid_mask = 0, vcid = 0;
    unsigned apid_mask = 0, apid = 0;
};

struct Request {
    enum class Layout { Push, SinglePair, PairTable };
    Layout layout = Layout::PairTable;
    bool by_pass = false;                       // selection by pass number
    std::array<unsigned char, 5> passno{};
    bool has_start = false, has_end = false;
    std::array<unsigned char, 9> start{}, end{};
    int max_records = 0;                        // 0 in a push request
    int sat = 0;
    bool has_pair = false;
    unsigned ant = 0, band = 0;
    unsigned char service = SVC_PACKET;
    int nsel = 0;
    std::array<Selector, 256> sel{};

    bool push() const { return layout == Layout::Push; }
    bool frames() const { return service == SVC_VC || service == SVC_FRAME; }
};

// Reads the control data of an open request with the header's Data_kind.
// Returns 0, or kControlInfoError for control data that fits no layout, has
// no selector, mixes service codes, uses an unknown one, or carries a time
// that is not a valid BCD time.
int parse_request(std::span<const unsigned char> cd, unsigned data_kind, Request &req);

// Does a record with these annotations fall under the request's time range,
// pass number, band and antenna?
bool wanted_annotations(const Request &req, const unsigned char *time9, const unsigned char *passno5,
                        unsigned band, unsigned ant);

// Packet services: does a packet of this APID on this VCID match a selector?
bool wanted_packet(const Request &req, unsigned apid, unsigned vcid);
// Frame services: does a frame of this VCID match a selector?
bool wanted_frame(const Request &req, unsigned vcid);

} // namespace sim
