#include "request.h"

#include <algorithm>
#include <cstring>

#include "internal/byte_order.h"
#include "pass_time.h"

namespace sim {

namespace {

// The request control data as the server reads it. These offsets are written
// here again on purpose, not taken from the library's request builder
// (src/internal/tlm_request.h): the simulator checks what the clients send,
// so a fault in the builder's layout shows as a refused request instead of
// being read back by the same mistake.
//
// Layouts with a time range or pass number, offsets 0-23 shared:
constexpr std::size_t kPassno = 0;        // 5 BCD bytes
constexpr std::size_t kPassnoLen = 5;
constexpr std::size_t kStart = 5;         // 9-byte time
constexpr std::size_t kEnd = 14;          // 9-byte time
constexpr std::size_t kTimeLen = 9;
constexpr std::size_t kSelKind = 23;      // 0 by pass number, 1 by time range
constexpr std::size_t kRecords = 24;      // max records per delivery
constexpr std::size_t kSat = 25;
// then, the pair table (current generation, 44 + 7n bytes):
constexpr std::size_t kPairCount = 26;
constexpr std::size_t kPairs = 27;        // 8 x (antenna, band)
constexpr std::size_t kTableSelCount = 43;
constexpr std::size_t kTableHead = 44;
// or one pair (29 + 7n bytes):
constexpr std::size_t kPairAnt = 26, kPairBand = 27;
constexpr std::size_t kPairSelCount = 28;
constexpr std::size_t kPairHead = 29;
// The request without time range (Data_kind 1, 4 + 7n bytes):
constexpr std::size_t kPushSat = 0, kPushAnt = 1, kPushBand = 2, kPushSelCount = 3;
constexpr std::size_t kPushHead = 4;
// A selector: service code, VCID mask, VCID, APID mask (2), APID (2).
constexpr std::size_t kSelLen = 7;
constexpr std::size_t kSelService = 0, kSelVcidMask = 1, kSelVcid = 2, kSelApidMask = 3, kSelApid = 5;
// A time: year (2 BCD bytes), day of the year (2), hour, minute, second.
constexpr std::size_t kYear = 0, kDay = 2, kHour = 4, kMinute = 5, kSecond = 6;

int read_time(const unsigned char *p, bool &has, std::array<unsigned char, 9> &out)
{
    has = std::any_of(p, p + kTimeLen, [](unsigned char b) { return b != 0; });
    if (!has)
        return 0;
    if (!bcd_valid(p, kTimeLen))
        return kControlInfoError;
    auto dec = [](unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); };
    int doy = dec(p[kDay]) * 100 + dec(p[kDay + 1]);
    // Day 366 only in a leap year, by the rule the clients write days with:
    // every fourth two-digit year (so 2000 and 2100 both).
    const int days = dec(p[kYear + 1]) % 4 == 0 ? 366 : 365;
    if (doy < 1 || doy > days || dec(p[kHour]) > 23 || dec(p[kMinute]) > 59 || dec(p[kSecond]) > 59)
        return kControlInfoError;
    std::memcpy(out.data(), p, kTimeLen);
    return 0;
}

int read_selectors(std::span<const unsigned char> s, int n, Request &req)
{
    if (n == 0)
        return kControlInfoError;
    req.nsel = n;
    req.service = s[kSelService];
    for (int i = 0; i < n; ++i) {
        const unsigned char *p = s.data() + static_cast<std::size_t>(i) * kSelLen;
        if (p[kSelService] != req.service)
            return kControlInfoError;
        Selector &sl = req.sel[static_cast<std::size_t>(i)];
        const std::span<const unsigned char> one(p, kSelLen);
        sl.vcid_mask = one[kSelVcidMask];
        sl.vcid = one[kSelVcid];
        sl.apid_mask = zak::internal::get_be16(one, kSelApidMask);
        sl.apid = zak::internal::get_be16(one, kSelApid);
    }
    switch (req.service) {
    case SVC_PACKET: case SVC_VC: case SVC_PACKET2: case SVC_FRAME:
        return 0;
    default:
        return kControlInfoError;
    }
}

// Offsets 0-23, shared by both layouts with a time range or pass number.
int read_selection(std::span<const unsigned char> cd, Request &req)
{
    if (cd[kSelKind] > 1)
        return kControlInfoError;
    req.by_pass = cd[kSelKind] == 0;
    if (req.by_pass) {
        if (!bcd_valid(cd.data() + kPassno, kPassnoLen))
            return kControlInfoError;
        std::memcpy(req.passno.data(), cd.data() + kPassno, kPassnoLen);
        return 0;
    }
    if (int rc = read_time(cd.data() + kStart, req.has_start, req.start); rc != 0)
        return rc;
    return read_time(cd.data() + kEnd, req.has_end, req.end);
}

} // namespace

int parse_request(std::span<const unsigned char> cd, unsigned data_kind, Request &req)
{
    req = Request{};
    const std::size_t len = cd.size();
    if (data_kind == 1) {
        // sat, ant, band, n, n selectors
        if (len < kPushHead || len != kPushHead + kSelLen * cd[kPushSelCount])
            return kControlInfoError;
        req.layout = Request::Layout::Push;
        req.sat = cd[kPushSat];
        req.has_pair = true;
        req.ant = cd[kPushAnt];
        req.band = cd[kPushBand];
        return read_selectors(cd.subspan(kPushHead), cd[kPushSelCount], req);
    }
    if (len >= kTableHead && len == kTableHead + kSelLen * cd[kTableSelCount]) {
        // selection, records, sat, pair count, 8 pairs, n, n selectors
        req.layout = Request::Layout::PairTable;
        if (int rc = read_selection(cd, req); rc != 0)
            return rc;
        req.max_records = cd[kRecords];
        req.sat = cd[kSat];
        if (cd[kPairCount] > 8)
            return kControlInfoError;
        req.has_pair = cd[kPairCount] > 0;
        req.ant = cd[kPairs];           // the first pair only
        req.band = cd[kPairs + 1];
        return read_selectors(cd.subspan(kTableHead), cd[kTableSelCount], req);
    }
    if (len >= kPairHead && len == kPairHead + kSelLen * cd[kPairSelCount]) {
        // selection, records, sat, ant, band, n, n selectors
        req.layout = Request::Layout::SinglePair;
        if (int rc = read_selection(cd, req); rc != 0)
            return rc;
        req.max_records = cd[kRecords];
        req.sat = cd[kSat];
        req.has_pair = true;
        req.ant = cd[kPairAnt];
        req.band = cd[kPairBand];
        return read_selectors(cd.subspan(kPairHead), cd[kPairSelCount], req);
    }
    return kControlInfoError;
}

bool wanted_annotations(const Request &req, const unsigned char *time9, const unsigned char *passno5,
                        unsigned band, unsigned ant)
{
    if (req.by_pass && std::memcmp(passno5, req.passno.data(), 5) != 0)
        return false;
    // BCD digits of equal width compare like the numbers they write.
    if (req.has_start && std::memcmp(time9, req.start.data(), 9) < 0)
        return false;
    if (req.has_end && std::memcmp(time9, req.end.data(), 9) > 0)
        return false;
    if (req.has_pair) {
        if (req.band != 241 && req.band != band)
            return false;
        if (req.ant != ant)
            return false;
    }
    return true;
}

bool wanted_packet(const Request &req, unsigned apid, unsigned vcid)
{
    for (int i = 0; i < req.nsel; ++i) {
        const Selector &s = req.sel[static_cast<std::size_t>(i)];
        if ((apid & s.apid_mask) == (s.apid & s.apid_mask) && (vcid & s.vcid_mask) == (s.vcid & s.vcid_mask))
            return true;
    }
    return false;
}

bool wanted_frame(const Request &req, unsigned vcid)
{
    for (int i = 0; i < req.nsel; ++i) {
        const Selector &s = req.sel[static_cast<std::size_t>(i)];
        if ((vcid & s.vcid_mask) == (s.vcid & s.vcid_mask))
            return true;
    }
    return false;
}

} // namespace sim
