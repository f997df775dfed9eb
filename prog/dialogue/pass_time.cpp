// pass_time.cpp - the operator's start and end time, checked and read once.
#include "pass_time.h"

#include <chrono>
#include <utility>

namespace prog {

namespace {

constexpr std::size_t DATE_LEN = 8;
constexpr std::size_t MONTH_DAY_POS = 4;
constexpr std::size_t HOUR_POS = 8;
constexpr std::size_t MINUTE_POS = 10;
constexpr std::size_t HHMM_LEN = 4;

// Characters of the text from pos, at most n, stopping at its end.
std::string_view piece(std::string_view s, std::size_t pos, std::size_t n)
{
    return pos < s.size() ? s.substr(pos, n) : std::string_view{};
}

bool all_digits(std::string_view s, std::size_t n)
{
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
    return (c(pos) - '0') * 10 + (c(pos + 1) - '0');
}

// Fourteen digits that name a real date and time of day.
bool real_date_and_time(std::string_view t)
{
    if (!all_digits(t, PassTime::MAX_LEN))
        return false;
    const std::chrono::year_month_day date{
        std::chrono::year{two_digits(t, 0) * 100 + two_digits(t, 2)},
        std::chrono::month{static_cast<unsigned>(two_digits(t, MONTH_DAY_POS))},
        std::chrono::day{static_cast<unsigned>(two_digits(t, MONTH_DAY_POS + 2))}};
    return date.ok() && two_digits(t, HOUR_POS) < 24 && two_digits(t, MINUTE_POS) < 60 &&
           two_digits(t, MINUTE_POS + 2) < 60;
}

} // namespace

std::optional<PassTime> PassTime::parse(std::string_view text)
{
    if (text.size() > MAX_LEN || exceeds(text, MONTH_DAY_POS, "1231") || exceeds(text, HOUR_POS, "235959"))
        return std::nullopt;
    return PassTime(std::string(text));
}

PassTime::PassTime(std::string text) : text_(std::move(text))
{
    calendar_ = real_date_and_time(text_);
    log_digits_ = all_digits(log_date(), DATE_LEN) && all_digits(log_hhmm(), HHMM_LEN);
    if (const std::string_view md = piece(text_, MONTH_DAY_POS, 4); all_digits(md, 4))
        month_day_ = MonthDay{md[0], md[1], md[2], md[3]};
    hour_ = two_digits(text_, HOUR_POS);
    minute_ = two_digits(text_, MINUTE_POS);
}

std::string_view PassTime::log_date() const
{
    return piece(text_, 0, DATE_LEN);
}

std::string_view PassTime::log_hhmm() const
{
    return piece(text_, HOUR_POS, HHMM_LEN);
}

} // namespace prog
