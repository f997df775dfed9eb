// tlm_request.h - the request control data that rides in the open request.
//
// Current generation (data_len = 44 + 7 n):
//
//   0        5        14       23   24   25   26   27            43   44
//   +--------+--------+--------+----+----+----+----+-------------+----+----------+
//   | passno | start  |  end   |kind|recs|sat |npr | 8 x ant,band|nsel| n x sel  |
//   | 5 BCD  | 9 time | 9 time |    |    |    |    |  16 bytes   |    | 7 bytes  |
//   +--------+--------+--------+----+----+----+----+-------------+----+----------+
//
// Older generation, type 2 (data_len = 29 + 7 n): offsets 0-23 as above, then
// recs, sat, ant, band, nsel, the selectors. Older generation, type 1
// (data_len = 4 + 7 n): sat, ant, band, nsel, the selectors.
//
// A time field: year (2 BCD bytes), day of the year (2 BCD bytes, leading 0),
// hour, minute, second (1 BCD byte each), two zero bytes of fraction. A
// selector travels as the service code followed by the caller's 6 bytes.
// Every number is a single byte: the low byte of the caller's int.
#pragma once

#include "ZAK_all.h"

#include <array>
#include <cstddef>
#include <span>

namespace zak::internal {

// The control data of one open request is at most this long.
inline constexpr std::size_t kCntlMax = 512;
using Cntl = std::array<unsigned char, kCntlMax>;

inline constexpr std::size_t kTimeLen = 9;       // one time field
inline constexpr std::size_t kSelectionLen = 24; // pass number, start, end, kind
inline constexpr std::size_t kSelectorLen = 7;   // one CPN_DATA2
inline constexpr std::size_t kCurrentHeadLen = 44;
inline constexpr std::size_t kOlderRangeHeadLen = 29;
inline constexpr std::size_t kOlderType1HeadLen = 4;

inline constexpr std::size_t kTimeDigits = 14;   // YYYYMMDDhhmmss
inline constexpr std::size_t kPassnoDigits = 10;

// The most selector records that fit after a head of `head_len` bytes.
constexpr int max_selectors(std::size_t head_len)
{
    return static_cast<int>((kCntlMax - head_len) / kSelectorLen);
}

// The service code of a CPN service (1, 2, 4, 8 give 0x10, 0x20, 0x40, 0x80),
// or 0 for any other value.
unsigned char service_code(int cpn_type);

// Encodes "YYYYMMDDhhmmss" (the first 14 characters of `text`) into a time
// field. Returns 0, or -1 when a character is not a digit or the date does
// not exist (month outside 1 to 12, day 00 or beyond the month's length, by
// the two-digit-year leap rule used throughout).
int encode_time(const char *text, std::span<unsigned char, kTimeLen> out);

// Which text argument of a request is unusable.
enum class BadText { none, start_time, end_time, passno };

// Checks the texts of a request selected by pass number (`by_pass`) or by
// time range: first the lengths (pass number 10; start 14; end empty or 14;
// a null pointer has no length), then the contents (digits only, dates that
// exist). The texts the selection does not use are not read.
BadText check_texts(bool by_pass, const char *start_time, const char *end_time,
                    const char *passno);

// True when `sel_count` records can be read at `selectors` and fit after a
// head of `head_len` bytes.
bool selectors_fit(int sel_count, const CPN_DATA *selectors, std::size_t head_len);

// What every layout takes from the caller. The texts and the selectors must
// have passed check_texts and selectors_fit.
struct RequestArgs {
    int sel_kind = 0;     // 1 by pass number, anything else by time range
    int sat = 0;
    int max_records = 0;
    unsigned char service = 0;
    std::span<const CPN_DATA> selectors;
    const char *start_time = nullptr;
    const char *end_time = nullptr;
    const char *passno = nullptr;
};

// The arguments of a telemetry open as every layout takes them: the
// caller's values, the service code of its CPN service, its sel_count
// selectors.
RequestArgs request_args(int sel_kind, int sat, int max_records, unsigned char service, int sel_count,
                         const CPN_DATA *selectors, const char *start_time, const char *end_time,
                         const char *passno);

// The three layouts. Each fills `out` from offset 0 and returns data_len.
std::size_t build_current(const RequestArgs &a,
                          std::span<const ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> ant_band,
                          Cntl &out);
std::size_t build_older_range(const RequestArgs &a, int ant, int band, Cntl &out);
std::size_t build_older_type1(const RequestArgs &a, int ant, int band, Cntl &out);

} // namespace zak::internal
