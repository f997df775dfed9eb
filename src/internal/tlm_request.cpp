// The request control data of the telemetry open (layouts in
// internal/tlm_request.h).
#include "internal/tlm_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zak::internal {

namespace {

constexpr std::size_t kPassnoLen = 5;
constexpr std::size_t kOffStart = 5;
constexpr std::size_t kOffEnd = 14;
constexpr std::size_t kOffKind = 23;

constexpr unsigned char low_byte(int v)
{
    return static_cast<unsigned char>(static_cast<unsigned>(v) & 0xFFu);
}

// Length of a text, looking no further than `limit` + 1 characters; a null
// pointer has no length at all (-1).
long text_len(const char *s, std::size_t limit)
{
    if (s == nullptr)
        return -1;
    return static_cast<long>(strnlen(s, limit + 1));
}

// `ndig` digits of `text` from position `spos` (from 1) as packed BCD into
// `out`; 0 or -1.
int bcd(const char *text, int spos, int ndig, std::span<unsigned char> out)
{
    const int dpos = 1;
    int rc = 0;
    if (out.size() < static_cast<std::size_t>((ndig + 1) / 2))
        return -1;
    return com_ascbcd_(text, out.data(), &ndig, &rc, &spos, &dpos);
}

// Offsets 0 to 23: the pass number or the time range, and the kind.
void put_selection(const RequestArgs &a, std::span<unsigned char> out)
{
    std::fill_n(out.begin(), kSelectionLen, 0);
    if (a.sel_kind == 1) {
        bcd(a.passno, 1, static_cast<int>(kPassnoDigits), out.subspan(0, kPassnoLen));
    } else {
        encode_time(a.start_time, out.subspan<kOffStart, kTimeLen>());
        if (a.end_time[0] != '\0')
            encode_time(a.end_time, out.subspan<kOffEnd, kTimeLen>());
    }
    // sel_kind - 1, as given (request type 3 does not check sel_kind).
    out[kOffKind] = low_byte(static_cast<int>(static_cast<unsigned>(a.sel_kind) - 1u));
}

// The selector count and the selector records, from `out[0]`; returns the
// number of bytes written.
std::size_t put_selectors(const RequestArgs &a, std::span<unsigned char> out)
{
    std::size_t at = 0;
    out[at++] = low_byte(static_cast<int>(a.selectors.size()));
    for (const CPN_DATA &s : a.selectors) {
        out[at++] = a.service;
        for (unsigned char b : s.vc_ch)
            out[at++] = b;
        for (unsigned char b : s.pc_id)
            out[at++] = b;
    }
    return at;
}

} // namespace

unsigned char service_code(int cpn_type)
{
    switch (cpn_type) {
    case 1: return 0x10;
    case 2: return 0x20;
    case 4: return 0x40;
    case 8: return 0x80;
    default: return 0;
    }
}

int encode_time(const char *text, std::span<unsigned char, kTimeLen> out)
{
    std::array<unsigned char, kTimeLen> t{};
    std::array<unsigned char, 3> yymmdd{};
    std::array<char, 8> day_text{};
    int doy = 0;
    const std::span<unsigned char> tv(t);
    if (bcd(text, 1, 4, tv.subspan(0, 2)) != 0 || bcd(text, 3, 6, yymmdd) != 0)
        return -1;
    // com_ymdtd_ lets day 00 through as the last day of the month before; a
    // request for a day that does not exist is refused here instead.
    if (yymmdd[2] == 0 || com_ymdtd_(yymmdd.data(), &doy) != 0)
        return -1;
    std::snprintf(day_text.data(), day_text.size(), "%04d", doy);
    if (bcd(day_text.data(), 1, 4, tv.subspan(2, 2)) != 0 ||
        bcd(text, 9, 2, tv.subspan(4, 1)) != 0 || bcd(text, 11, 2, tv.subspan(5, 1)) != 0 ||
        bcd(text, 13, 2, tv.subspan(6, 1)) != 0)
        return -1;
    // The two fraction bytes stay 0.
    std::copy(t.begin(), t.end(), out.begin());
    return 0;
}

BadText check_texts(bool by_pass, const char *start_time, const char *end_time,
                    const char *passno)
{
    if (by_pass) {
        if (text_len(passno, kPassnoDigits) != static_cast<long>(kPassnoDigits))
            return BadText::passno;
        std::array<unsigned char, kPassnoLen> scratch{};
        if (bcd(passno, 1, static_cast<int>(kPassnoDigits), scratch) != 0)
            return BadText::passno;
        return BadText::none;
    }
    const long time_len = static_cast<long>(kTimeDigits);
    if (text_len(start_time, kTimeDigits) != time_len)
        return BadText::start_time;
    const long end_len = text_len(end_time, kTimeDigits);
    if (end_len != 0 && end_len != time_len)
        return BadText::end_time;
    std::array<unsigned char, kTimeLen> scratch{};
    if (encode_time(start_time, scratch) != 0)
        return BadText::start_time;
    if (end_len != 0 && encode_time(end_time, scratch) != 0)
        return BadText::end_time;
    return BadText::none;
}

bool selectors_fit(int sel_count, const CPN_DATA *selectors, std::size_t head_len)
{
    if (sel_count < 0 || sel_count > max_selectors(head_len))
        return false;
    return sel_count == 0 || selectors != nullptr;
}

RequestArgs request_args(int sel_kind, int sat, int max_records, unsigned char service, int sel_count,
                         const CPN_DATA *selectors, const char *start_time, const char *end_time,
                         const char *passno)
{
    RequestArgs args;
    args.sel_kind = sel_kind;
    args.sat = sat;
    args.max_records = max_records;
    args.service = service;
    args.selectors = std::span<const CPN_DATA>(selectors, static_cast<std::size_t>(sel_count));
    args.start_time = start_time;
    args.end_time = end_time;
    args.passno = passno;
    return args;
}

std::size_t build_current(const RequestArgs &a,
                          std::span<const ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> ant_band,
                          Cntl &out)
{
    const std::span<unsigned char> o(out);
    put_selection(a, o);
    std::size_t at = kSelectionLen;
    out[at++] = low_byte(a.max_records);
    out[at++] = low_byte(a.sat);
    // The pairs in use come first; the first entry with band 0 ends them.
    std::size_t used = 0;
    while (used < ant_band.size() && ant_band[used].band != 0)
        ++used;
    out[at++] = static_cast<unsigned char>(used);
    // All eight entries travel, those after the end mark as they stand.
    for (const ZAK_ANT_BAND &e : ant_band) {
        out[at++] = low_byte(e.ant);
        out[at++] = low_byte(e.band);
    }
    return at + put_selectors(a, o.subspan(at));
}

std::size_t build_older_range(const RequestArgs &a, int ant, int band, Cntl &out)
{
    const std::span<unsigned char> o(out);
    put_selection(a, o);
    std::size_t at = kSelectionLen;
    out[at++] = low_byte(a.max_records);
    out[at++] = low_byte(a.sat);
    out[at++] = low_byte(ant);
    out[at++] = low_byte(band);
    return at + put_selectors(a, o.subspan(at));
}

std::size_t build_older_type1(const RequestArgs &a, int ant, int band, Cntl &out)
{
    const std::span<unsigned char> o(out);
    std::size_t at = 0;
    out[at++] = low_byte(a.sat);
    out[at++] = low_byte(ant);
    out[at++] = low_byte(band);
    return at + put_selectors(a, o.subspan(at));
}

} // namespace zak::internal
