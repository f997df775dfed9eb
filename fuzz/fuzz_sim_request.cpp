// fuzz_sim_request - tovane_sim's reading of the request control data of an
// open request.
//
// Input: byte 0 chooses how the rest is used.
//   even: raw control data. Byte 1 is the header's Data_kind (bit 0 set: 1,
//         else 2), the rest the control data. Whatever the bytes, the
//         simulator either refuses them with the control-information error or
//         accepts a request whose every field is in range and agrees with the
//         layout its length names, and reading the same bytes again gives the
//         same request.
//   odd:  the arguments of a request, from which the client library builds
//         its control data in one of its three layouts (bits 1-2 of byte 0):
//         the simulator accepts every such request and reads back exactly the
//         values that went in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ZAK_all.h"
#include "fuzz_support.h"
#include "internal/tlm_request.h"
#include "request.h"

namespace {

using sim::Request;

int dec(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }

bool bcd_digits(const unsigned char *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if ((p[i] >> 4) > 9 || (p[i] & 0x0F) > 9)
            return false;
    return true;
}

// A time field the server may accept: BCD digits, a day that the year has
// (366 only when the two-digit year is a multiple of 4), an hour, minute and
// second on the clock.
bool time_in_range(const std::array<unsigned char, 9> &t)
{
    if (!bcd_digits(t.data(), t.size()))
        return false;
    const int doy = dec(t[2]) * 100 + dec(t[3]);
    const int days = dec(t[1]) % 4 == 0 ? 366 : 365;
    return doy >= 1 && doy <= days && dec(t[4]) <= 23 && dec(t[5]) <= 59 && dec(t[6]) <= 59;
}

bool same(const Request &a, const Request &b)
{
    if (a.layout != b.layout || a.by_pass != b.by_pass || a.passno != b.passno || a.has_start != b.has_start ||
        a.has_end != b.has_end || a.start != b.start || a.end != b.end || a.max_records != b.max_records ||
        a.sat != b.sat || a.has_pair != b.has_pair || a.ant != b.ant || a.band != b.band ||
        a.service != b.service || a.nsel != b.nsel)
        return false;
    for (int i = 0; i < a.nsel; ++i) {
        const auto &x = a.sel[static_cast<std::size_t>(i)];
        const auto &y = b.sel[static_cast<std::size_t>(i)];
        if (x.vcid_mask != y.vcid_mask || x.vcid != y.vcid || x.apid_mask != y.apid_mask || x.apid != y.apid)
            return false;
    }
    return true;
}

// Selectors as they travel: the service code and the six bytes given.
void check_selectors(const Request &r, std::span<const unsigned char> s, unsigned n)
{
    fuzz::check(r.nsel >= 1 && static_cast<unsigned>(r.nsel) == n);
    fuzz::check(r.service == sim::SVC_PACKET || r.service == sim::SVC_VC || r.service == sim::SVC_PACKET2 ||
                r.service == sim::SVC_FRAME);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char *p = s.data() + 7 * i;
        const auto &sel = r.sel[i];
        fuzz::check(p[0] == r.service && sel.vcid_mask == p[1] && sel.vcid == p[2] &&
                    sel.apid_mask == (unsigned{p[3]} << 8 | p[4]) && sel.apid == (unsigned{p[5]} << 8 | p[6]));
    }
}

void raw(std::span<const std::uint8_t> in)
{
    if (in.empty())
        return;
    const unsigned data_kind = (in[0] & 1) != 0 ? 1 : 2;
    const std::span<const unsigned char> cd = in.subspan(1);
    Request r;
    const int rc = sim::parse_request(cd, data_kind, r);
    fuzz::check(rc == 0 || rc == sim::kControlInfoError);

    // The same bytes read into a request left over from another one.
    Request again;
    again.nsel = 200;
    again.has_start = again.has_end = again.by_pass = true;
    again.start.fill(0x99);
    again.ant = 77;
    fuzz::check(sim::parse_request(cd, data_kind, again) == rc);
    if (rc != 0)
        return;
    fuzz::check(same(r, again));

    const std::size_t len = cd.size();
    if (data_kind == 1) {
        fuzz::check(r.layout == Request::Layout::Push && len >= 4 && len == 4u + 7u * cd[3]);
        fuzz::check(r.sat == cd[0] && r.has_pair && r.ant == cd[1] && r.band == cd[2]);
        fuzz::check(!r.has_start && !r.has_end && !r.by_pass && r.max_records == 0);
        check_selectors(r, cd.subspan(4), cd[3]);
        return;
    }
    fuzz::check(len >= 29 && cd[23] <= 1 && r.by_pass == (cd[23] == 0));
    if (r.by_pass) {
        fuzz::check(bcd_digits(cd.data(), 5) && std::memcmp(r.passno.data(), cd.data(), 5) == 0);
        fuzz::check(!r.has_start && !r.has_end);
    } else {
        fuzz::check(!r.has_start || (time_in_range(r.start) && std::memcmp(r.start.data(), cd.data() + 5, 9) == 0));
        fuzz::check(!r.has_end || (time_in_range(r.end) && std::memcmp(r.end.data(), cd.data() + 14, 9) == 0));
    }
    fuzz::check(r.max_records == cd[24] && r.sat == cd[25]);
    if (r.layout == Request::Layout::PairTable) {
        fuzz::check(len >= 44 && len == 44u + 7u * cd[43]);
        fuzz::check(cd[26] <= 8 && r.has_pair == (cd[26] > 0) && r.ant == cd[27] && r.band == cd[28]);
        check_selectors(r, cd.subspan(44), cd[43]);
    } else {
        fuzz::check(r.layout == Request::Layout::SinglePair && len == 29u + 7u * cd[28]);
        fuzz::check(r.has_pair && r.ant == cd[26] && r.band == cd[27]);
        check_selectors(r, cd.subspan(29), cd[28]);
    }
}

// "YYYYMMDDhhmmss" of a date that exists, by the clients' two-digit leap rule.
std::string time_text(fuzz::Reader &in)
{
    const int year = static_cast<int>((static_cast<unsigned>(in.i16()) & 0xFFFF) % 10000);
    const int month = 1 + in.byte() % 12;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int mdays = kDays[month - 1] + (month == 2 && year % 100 % 4 == 0 ? 1 : 0);
    const int day = 1 + in.byte() % mdays;
    std::array<char, 16> t{};
    std::snprintf(t.data(), t.size(), "%04d%02d%02d%02d%02d%02d", year, month, day, in.byte() % 24,
                  in.byte() % 60, in.byte() % 60);
    return t.data();
}

void built(std::span<const std::uint8_t> bytes)
{
    fuzz::Reader in(bytes);
    const unsigned how = in.byte();
    const unsigned layout = (how >> 1) % 3; // 0 current, 1 older with time range, 2 older type 1
    const int sel_kind = (how & 8) != 0 ? 1 : 2;
    const bool open_end = (how & 16) != 0;

    std::array<char, 11> passno{};
    for (std::size_t i = 0; i < 10; ++i)
        passno[i] = static_cast<char>('0' + in.byte() % 10);
    const std::string start = time_text(in);
    const std::string end = open_end ? std::string() : time_text(in);
    fuzz::check(zak::internal::check_texts(sel_kind == 1, start.c_str(), end.c_str(), passno.data()) ==
                zak::internal::BadText::none);

    static constexpr int kCpn[] = {1, 2, 4, 8};
    zak::internal::RequestArgs a;
    a.sel_kind = sel_kind;
    a.sat = in.byte();
    a.max_records = in.byte();
    a.service = zak::internal::service_code(kCpn[in.byte() % 4]);
    a.start_time = start.c_str();
    a.end_time = end.c_str();
    a.passno = passno.data();
    const std::size_t head = layout == 0 ? zak::internal::kCurrentHeadLen
                           : layout == 1 ? zak::internal::kOlderRangeHeadLen : zak::internal::kOlderType1HeadLen;
    const int nsel = 1 + in.byte() % zak::internal::max_selectors(head);
    std::vector<CPN_DATA> sels(static_cast<std::size_t>(nsel));
    for (auto &s : sels) {
        for (auto &b : s.vc_ch)
            b = in.byte();
        for (auto &b : s.pc_id)
            b = in.byte();
    }
    fuzz::check(zak::internal::selectors_fit(nsel, sels.data(), head));
    a.selectors = sels;

    std::array<ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> pairs{};
    for (auto &p : pairs)
        p = ZAK_ANT_BAND{in.byte(), in.byte()};
    const int ant = in.byte(), band = in.byte();

    zak::internal::Cntl cd{};
    const std::size_t len = layout == 0 ? zak::internal::build_current(a, pairs, cd)
                          : layout == 1 ? zak::internal::build_older_range(a, ant, band, cd)
                                        : zak::internal::build_older_type1(a, ant, band, cd);
    Request r;
    fuzz::check(sim::parse_request(std::span<const unsigned char>(cd).first(len), layout == 2 ? 1 : 2, r) == 0);

    // What went in comes out.
    fuzz::check(r.service == a.service && r.nsel == nsel);
    for (std::size_t i = 0; i < sels.size(); ++i) {
        const auto &s = r.sel[i];
        const auto &c = sels[i];
        fuzz::check(s.vcid_mask == c.vc_ch[0] && s.vcid == c.vc_ch[1] &&
                    s.apid_mask == (unsigned{c.pc_id[0]} << 8 | c.pc_id[1]) &&
                    s.apid == (unsigned{c.pc_id[2]} << 8 | c.pc_id[3]));
    }
    fuzz::check(r.sat == (a.sat & 0xFF));
    if (layout == 2) {
        fuzz::check(r.layout == Request::Layout::Push && r.has_pair && r.ant == static_cast<unsigned>(ant) &&
                    r.band == static_cast<unsigned>(band) && !r.has_start && !r.by_pass);
        return;
    }
    fuzz::check(r.max_records == (a.max_records & 0xFF) && r.by_pass == (sel_kind == 1));
    if (layout == 0) {
        // The pair count is the index of the first pair without a band; the
        // simulator honours the first pair.
        std::size_t npairs = 0;
        while (npairs < pairs.size() && pairs[npairs].band != 0)
            ++npairs;
        fuzz::check(r.layout == Request::Layout::PairTable && r.has_pair == (npairs > 0) &&
                    r.ant == static_cast<unsigned>(pairs[0].ant) && r.band == static_cast<unsigned>(pairs[0].band));
    } else {
        fuzz::check(r.layout == Request::Layout::SinglePair && r.has_pair && r.ant == static_cast<unsigned>(ant) &&
                    r.band == static_cast<unsigned>(band));
    }
    if (sel_kind == 1) {
        for (std::size_t i = 0; i < 5; ++i)
            fuzz::check(r.passno[i] == ((passno[2 * i] - '0') << 4 | (passno[2 * i + 1] - '0')));
        return;
    }
    std::array<unsigned char, 9> t{};
    fuzz::check(zak::internal::encode_time(start.c_str(), t) == 0 && r.has_start && r.start == t);
    fuzz::check(r.has_end == !open_end);
    if (!open_end)
        fuzz::check(zak::internal::encode_time(end.c_str(), t) == 0 && r.end == t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> in(data, size);
    if ((data[0] & 1) == 0)
        raw(in.subspan(1));
    else
        built(in);
    return 0;
}
