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
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

} // namespace prog
