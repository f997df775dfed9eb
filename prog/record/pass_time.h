// pass_time.h - the operator's start or end time of a pass, read once where
// the dialogue (or the request file and options) takes the answer. Whatever
// the programs make of the time afterwards (the text sent with the
// telemetry request, the run log's name, the month and day of archive names,
// passfold's hour and minute window) is worked out here, when the answer is
// accepted, and read from the value from then on.
//
// A PassTime holds a time exactly as the dialogue accepts it: at most 14
// characters, month-day at most "1231" and time of day at most "235959"
// compared byte by byte (upper bounds only), so a short answer with its
// newline, or an empty one, is a time too. Those are kept as typed: the
// library refuses them at the telemetry open, and they never steer a path.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prog {

// The operator's month and day as they name archive files: four digits, MMDD.
using MonthDay = std::array<char, 4>;

class PassTime {
public:
    // The longest answer the dialogue reads.
    static constexpr std::size_t MAX_LEN = 14;

    // The empty time: the open-ended end time of the dialogue's blank answer.
    PassTime() : PassTime(std::string()) {}

    // The time the text names as the dialogue takes it; nothing for a text
    // the dialogue refuses (longer than 14 characters, or past the bounds).
    static std::optional<PassTime> parse(std::string_view text);

    // The text as accepted: for the library, the run log's name, the summary.
    const std::string &text() const { return text_; }
    const char *c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }

    // Fourteen digits naming a real date and time of day, as a script must
    // give them (the dialogue itself checks the upper bounds only).
    bool calendar_time() const { return calendar_; }

    // The characters of the run log's name: the date (YYYYMMDD) and the hour
    // and minute (hhmm), fewer where the text is shorter; log_name_digits()
    // when they are all there and all digits.
    std::string_view log_date() const;
    std::string_view log_hhmm() const;
    bool log_name_digits() const { return log_digits_; }

    // The month and day, when the text holds four digits there.
    const std::optional<MonthDay> &month_day() const { return month_day_; }

    // Hour and minute as passfold's window reads them: (first character -
    // '0') x 10 + (second - '0'), unchecked, a character past the end read
    // as a zero byte (so the empty time gives -528).
    int hour() const { return hour_; }
    int minute() const { return minute_; }

private:
    explicit PassTime(std::string text);

    std::string text_;
    bool calendar_ = false;
    bool log_digits_ = false;
    std::optional<MonthDay> month_day_;
    int hour_ = 0;
    int minute_ = 0;
};

// The start and end a request (options or a request file) gives, besides the
// dialogue's fourteen digits: a start of "now" (the clock, to the second) or
// "today hh:mm[:ss]", and an end of "+N", "+Ns", "+Nmin" or "+Nh" after the
// start; all UTC, as the server's times are. A relative time is resolved
// once, when the request is read, into fourteen digits that from then on
// are the request's time as if they had been typed (the run log's name,
// the archive names, the text sent with the telemetry request).
//
// The time `now` names, or the fourteen digits of a date and time; nothing
// when the text is neither.
std::optional<std::string> resolve_request_start(std::string_view text, std::chrono::sys_seconds now);
// True for the forms of the start that depend on when they are read.
bool clock_relative_start(std::string_view text);
// The end `text` names after `start` (fourteen digits naming a real time):
// fourteen digits as given, or the start moved by +N[s|min|h]; nothing when
// the text is neither or the end falls outside the years 0000-9999. "rest"
// is the caller's (it is no time).
std::optional<std::string> resolve_request_end(std::string_view text, std::string_view start);

// A request file's reader splits an unquoted value at blanks, so that
// "start = today 11:58" comes as the two words "today" and "11:58": the
// one value they make, for those two words only.
std::optional<std::string> today_from_words(const std::vector<std::string> &words);

// Fourteen digits, YYYYMMDDhhmmss, of a time (nothing outside the years
// 0000-9999) and back (nothing unless the text names a real date and time).
std::optional<std::string> calendar_digits(std::chrono::sys_seconds t);
std::optional<std::chrono::sys_seconds> calendar_seconds(std::string_view digits);

} // namespace prog
