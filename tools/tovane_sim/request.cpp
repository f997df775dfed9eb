#include "request.h"

#include <algorithm>
#include <cstring>

#include "pass_time.h"

namespace sim {

namespace {

constexpr std::size_t kSelLen = 7;

int read_time(const unsigned char *p, bool &has, std::array<unsigned char, 9> &out)
{
    has = std::any_of(p, p + 9, [](unsigned char b) { return b != 0; });
    if (!has)
        return 0;
    if (!bcd_valid(p, 9))
        return kControlInfoError;
    auto dec = [](unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); };
    int doy = dec(p[2]) * 100 + dec(p[3]);
    // Day 366 only in a leap year, by the rule the clients write days with:
    // every fourth two-digit year (so 2000 and 2100 both).
    const int days = dec(p[1]) % 4 == 0 ? 366 : 365;
    if (doy < 1 || doy > days || dec(p[4]) > 23 || dec(p[5]) > 59 || dec(p[6]) > 59)
        return kControlInfoError;
    std::memcpy(out.data(), p, 9);
    return 0;
}

int read_selectors(std::span<const unsigned char> s, int n, Request &req)
{
    if (n == 0)
        return kControlInfoError;
    req.nsel = n;
    req.service = s[0];
    for (int i = 0; i < n; ++i) {
        const unsigned char *p = s.data() + static_cast<std::size_t>(i) * kSelLen;
        if (p[0] != req.service)
            return kControlInfoError;
        Selector &sl = req.sel[static_cast<std::size_t>(i)];
        sl.vcid_mask = p[1];
        sl.vcid = p[2];
        sl.apid_mask = unsigned{p[3]} << 8 | p[4];
        sl.apid = unsigned{p[5]} << 8 | p[6];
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
    if (cd[23] > 1)
        return kControlInfoError;
    req.by_pass = cd[23] == 0;
    if (req.by_pass) {
        if (!bcd_valid(cd.data(), 5))
            return kControlInfoError;
        std::memcpy(req.passno.data(), cd.data(), 5);
        return 0;
    }
    if (int rc = read_time(cd.data() + 5, req.has_start, req.start); rc != 0)
        return rc;
    return read_time(cd.data() + 14, req.has_end, req.end);
}

} // namespace

int parse_request(std::span<const unsigned char> cd, unsigned data_kind, Request &req)
{
    req = Request{};
    const std::size_t len = cd.size();
    if (data_kind == 1) {
        // sat, ant, band, n, n selectors
        if (len < 4 || len != 4 + kSelLen * cd[3])
            return kControlInfoError;
        req.layout = Request::Layout::Push;
        req.sat = cd[0];
        req.has_pair = true;
        req.ant = cd[1];
        req.band = cd[2];
        return read_selectors(cd.subspan(4), cd[3], req);
    }
    if (len >= 44 && len == 44 + kSelLen * cd[43]) {
        // selection, records, sat, pair count, 8 pairs, n, n selectors
        req.layout = Request::Layout::PairTable;
        if (int rc = read_selection(cd, req); rc != 0)
            return rc;
        req.max_records = cd[24];
        req.sat = cd[25];
        if (cd[26] > 8)
            return kControlInfoError;
        req.has_pair = cd[26] > 0;
        req.ant = cd[27];
        req.band = cd[28];
        return read_selectors(cd.subspan(44), cd[43], req);
    }
    if (len >= 29 && len == 29 + kSelLen * cd[28]) {
        // selection, records, sat, ant, band, n, n selectors
        req.layout = Request::Layout::SinglePair;
        if (int rc = read_selection(cd, req); rc != 0)
            return rc;
        req.max_records = cd[24];
        req.sat = cd[25];
        req.has_pair = true;
        req.ant = cd[26];
        req.band = cd[27];
        return read_selectors(cd.subspan(29), cd[28], req);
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
