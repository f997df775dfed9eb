// pass_time.cpp - the operator's start and end time, checked and read once.
#include "record/pass_time.h"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace prog {

namespace {

// Offsets into the full fourteen characters: in "20240115115830" the date is the first eight,
// "0115" starts at 4, "11" at 8, "58" at 10, and the seconds follow at 12.
constexpr std::size_t DATE_LEN = 8;
constexpr std::size_t MONTH_DAY_POS = 4;
constexpr std::size_t HOUR_POS = 8;
constexpr std::size_t MINUTE_POS = 10;
constexpr std::size_t HHMM_LEN = 4;

// Characters of the text from pos, at most n, stopping at its end.
std::string_view piece(std::string_view s, std::size_t pos, std::size_t n)
{
    // substr throws when pos lies past the end of the text, so a short answer gets an empty view
    // here instead.
    return pos < s.size() ? s.substr(pos, n) : std::string_view{};
}

bool all_digits(std::string_view s, std::size_t n)
{
    // The length must match exactly, so a piece cut short by the end of the text fails even when
    // what is left of it is digits.
    if (s.size() != n)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// True when s, compared from pos byte by byte as unsigned bytes with bound
// (stopping at the end of s as at a NUL byte), is greater at the first
// differing position.
bool exceeds(std::string_view s, std::size_t pos, std::string_view bound)
{
    for (std::size_t i = 0; i < bound.size(); ++i) {
        unsigned char c = pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0;
        unsigned char b = static_cast<unsigned char>(bound[i]);
        // The first differing byte decides, whatever follows: against "1231", "1301" is greater at
        // its second byte, while "0999" is already smaller at its first and passes.
        if (c != b)
            return c > b;
        if (c == 0)
            return false;
    }
    return false;
}

// Decimal value of two characters, unchecked; a character past the end of
// the text reads as a zero byte.
int two_digits(std::string_view s, std::size_t pos)
{
    const auto c = [&s](std::size_t i) { return i < s.size() ? int{s[i]} : 0; };
    // With "5\n" at pos this gives 5 * 10 + (10 - 48) = 12, so callers that need a true number
    // check for digits first.
    return (c(pos) - '0') * 10 + (c(pos + 1) - '0');
}

// Fourteen digits that name a real date and time of day.
bool real_date_and_time(std::string_view t)
{
    // Has to come first: two_digits() checks nothing, and the values below mean something only for
    // digits.
    if (!all_digits(t, PassTime::MAX_LEN))
        return false;
    const std::chrono::year_month_day date{
        std::chrono::year{two_digits(t, 0) * 100 + two_digits(t, 2)},
        std::chrono::month{static_cast<unsigned>(two_digits(t, MONTH_DAY_POS))},
        std::chrono::day{static_cast<unsigned>(two_digits(t, MONTH_DAY_POS + 2))}};
    // ok() knows month lengths and leap years, so "20230229" fails here although every field looks
    // plausible. A second of 60 is refused too.
    return date.ok() && two_digits(t, HOUR_POS) < 24 && two_digits(t, MINUTE_POS) < 60 &&
           two_digits(t, MINUTE_POS + 2) < 60;
}

} // namespace

std::optional<PassTime> PassTime::parse(std::string_view text)
{
    // Passing this does not make a real date: "20240231" is accepted, since "0231" is below
    // "1231", and calendar_time() then tells the difference.
    if (text.size() > MAX_LEN || exceeds(text, MONTH_DAY_POS, "1231") || exceeds(text, HOUR_POS, "235959"))
        return std::nullopt;
    return PassTime(std::string(text));
}

PassTime::PassTime(std::string text) : text_(std::move(text))
{
    // All that follows is derived from text_, which the initializer list has already filled;
    // log_date() and log_hhmm() read it as well.
    calendar_ = real_date_and_time(text_);
    log_digits_ = all_digits(log_date(), DATE_LEN) && all_digits(log_hhmm(), HHMM_LEN);
    // Independent of the two flags above: "20240115" alone yields a month and day, though it has
    // no hour and minute for the log name.
    if (const std::string_view md = piece(text_, MONTH_DAY_POS, 4); all_digits(md, 4))
        month_day_ = MonthDay{md[0], md[1], md[2], md[3]};
    hour_ = two_digits(text_, HOUR_POS);
    minute_ = two_digits(text_, MINUTE_POS);
}

std::string_view PassTime::log_date() const
{
    // The view points into text_, so it must not outlive this object.
    return piece(text_, 0, DATE_LEN);
}

std::string_view PassTime::log_hhmm() const
{
    return piece(text_, HOUR_POS, HHMM_LEN);
}

namespace {

using std::chrono::sys_seconds;

std::string lower(std::string_view s)
{
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Two digits at pos below `limit`, or -1.
int field(std::string_view s, std::size_t pos, int limit)
{
    if (!all_digits(piece(s, pos, 2), 2))
        return -1;
    const int v = two_digits(s, pos);
    return v < limit ? v : -1;
}

// "hh:mm" or "hh:mm:ss": the second of the day.
std::optional<int> time_of_day(std::string_view s)
{
    // The size is tested first, which keeps the reads of s[2] and s[5] inside the text.
    if ((s.size() != 5 && s.size() != 8) || s[2] != ':' || (s.size() == 8 && s[5] != ':'))
        return std::nullopt;
    const int h = field(s, 0, 24), m = field(s, 3, 60), sec = s.size() == 8 ? field(s, 6, 60) : 0;
    if (h < 0 || m < 0 || sec < 0)
        return std::nullopt;
    // "11:58" gives (11 * 60 + 58) * 60 = 43080.
    return (h * 60 + m) * 60 + sec;
}

// "today" then blanks then a time of day: the second of the day.
std::optional<int> today_time(std::string_view text)
{
    constexpr std::string_view word = "today";
    if (text.size() <= word.size() || lower(text.substr(0, word.size())) != word)
        return std::nullopt;
    const std::string_view rest = text.substr(word.size());
    const std::size_t at = rest.find_first_not_of(" \t");
    // Position 0 means no blank after the word, as in "today11:58"; npos means nothing but blanks,
    // or nothing at all, follows it.
    if (at == 0 || at == std::string_view::npos)
        return std::nullopt;
    return time_of_day(rest.substr(at));
}

// "+N", "+Ns", "+Nmin", "+Nh": seconds.
std::optional<std::int64_t> offset_seconds(std::string_view text)
{
    if (text.empty() || text.front() != '+')
        return std::nullopt;
    text.remove_prefix(1);
    // npos when the digits run to the end; substr then takes them all and the unit stays empty,
    // meaning seconds. "+90min" splits into "90" and "min", giving 5400.
    const std::size_t digits_end = text.find_first_not_of("0123456789");
    const std::string_view number = text.substr(0, digits_end);
    const std::string unit = lower(digits_end == std::string_view::npos ? std::string_view{} : text.substr(digits_end));
    std::int64_t scale = 0;
    if (unit.empty() || unit == "s")
        scale = 1;
    else if (unit == "min")
        scale = 60;
    else if (unit == "h")
        scale = 3600;
    // At most nine digits: far past any pass, and no overflow.
    std::int64_t n = 0;
    const auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    // A scale still at 0 marks an unknown unit. The largest result, 999999999 * 3600, fits easily
    // in 64 bits.
    if (scale == 0 || number.empty() || number.size() > 9 || ec != std::errc{} || p != number.data() + number.size())
        return std::nullopt;
    return n * scale;
}

} // namespace

std::optional<std::string> calendar_digits(sys_seconds t)
{
    // floor, unlike a truncating cast, rounds towards the earlier day for times before 1970 as
    // well, so the time of day is never negative.
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{t - day};
    const int year = int{date.year()};
    // Keeps the year to four characters, so that the text is exactly MAX_LEN long.
    if (year < 0 || year > 9999)
        return std::nullopt;
    std::array<char, 64> text{};  // room for any value the compiler imagines
    std::snprintf(text.data(), text.size(), "%04d%02u%02u%02d%02d%02d", year, unsigned{date.month()},
                  unsigned{date.day()}, static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return std::string(text.data(), PassTime::MAX_LEN);
}

std::optional<sys_seconds> calendar_seconds(std::string_view t)
{
    if (!real_date_and_time(t))
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year{two_digits(t, 0) * 100 + two_digits(t, 2)},
        std::chrono::month{static_cast<unsigned>(two_digits(t, MONTH_DAY_POS))},
        std::chrono::day{static_cast<unsigned>(two_digits(t, MONTH_DAY_POS + 2))}};
    return sys_seconds{std::chrono::sys_days{date}} +
           std::chrono::seconds{(two_digits(t, HOUR_POS) * 60 + two_digits(t, MINUTE_POS)) * 60 +
                                two_digits(t, MINUTE_POS + 2)};
}

std::optional<std::string> today_from_words(const std::vector<std::string> &words)
{
    if (words.size() != 2)
        return std::nullopt;
    std::string value = words[0] + " " + words[1];
    // The value is only tested here and returned as words, not resolved; the move happens after
    // today_time() has read it.
    return today_time(value) ? std::optional<std::string>(std::move(value)) : std::nullopt;
}

bool clock_relative_start(std::string_view text)
{
    // These forms must stay the same as the ones resolve_request_start() works out from its clock.
    return lower(text) == "now" || today_time(text).has_value();
}

std::optional<std::string> resolve_request_start(std::string_view text, sys_seconds now)
{
    if (lower(text) == "now")
        return calendar_digits(now);
    // The day is the UTC day of `now`, so the result may lie before or after `now` itself.
    if (const auto second = today_time(text))
        return calendar_digits(std::chrono::floor<std::chrono::days>(now) + std::chrono::seconds{*second});
    if (real_date_and_time(text))
        return std::string(text);
    return std::nullopt;
}

std::optional<std::string> resolve_request_end(std::string_view text, std::string_view start)
{
    if (real_date_and_time(text))
        return std::string(text);
    const auto offset = offset_seconds(text);
    const auto from = calendar_seconds(start);
    // The start matters only for an offset; an end given as fourteen digits has already returned
    // above.
    if (!offset || !from)
        return std::nullopt;
    // Going through seconds carries over midnight, month and year: "20240115235000" with "+15min"
    // becomes "20240116000500".
    return calendar_digits(*from + std::chrono::seconds{*offset});
}

} // namespace prog
