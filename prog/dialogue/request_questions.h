// request_questions.h - the questions of the request, once: what the dialogue
// asks and how it converts and checks an answer, and the option (and
// request-file key) that gives the same answer without the dialogue. Both
// the dialogue (dialogue.cpp) and the options (request_options.cpp) read
// these records and call these conversions, so an option can never mean
// something the dialogue would not. The start and end time are read by
// PassTime::parse (pass_time.h), by both as well.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ZAK_all.h"
#include "dialogue/dialogue.h"

namespace prog::questions {

// One question of the dialogue and the option that answers it.
struct Question {
    std::string_view key;      // option name without "--", request-file key
    std::string_view prompt;   // the dialogue's question, before "\n  ====> "
    std::size_t buffer;        // the dialogue's answer buffer: a read takes one less
    std::string_view value;    // the option's value in the help
    std::string_view allowed;  // what the option takes (help and error line)
};

inline constexpr std::size_t MENU_BUF = 128;
inline constexpr std::size_t NUMBER_BUF = 256;
inline constexpr std::size_t TIME_BUF = 15;

inline constexpr Question band{"band", "Telemetry band (1:S-BAND(*) 2:X-BAND 3:Allband)", MENU_BUF, "S|X|all",
                               "S, X or all (or 1, 2, 3)"};
inline constexpr Question antenna{"antenna", "Antenna number", NUMBER_BUF, "N", "an antenna number, 0 to 255"};
inline constexpr Question start{"start", "Start Time\n       [YYYYMMDDhhmmss](*20010827100900)", TIME_BUF,
                                "YYYYMMDDhhmmss|now",
                                "a date and time, YYYYMMDDhhmmss, now, or today hh:mm[:ss] (UTC)"};
inline constexpr Question end{"end", "End Time\n       [YYYYMMDDhhmmss](*20010827113200)", TIME_BUF,
                              "YYYYMMDDhhmmss|+N|rest",
                              "YYYYMMDDhhmmss not before the start, +N, +Ns, +Nmin or +Nh after the start, or rest"};
inline constexpr Question service{"service",
                                  "CPN service (0:two packets 1:packet(*) 2:virtual channel 3:transfer frame) ",
                                  MENU_BUF, "0|1|2|3",
                                  "0 two packets, 1 packet, 2 virtual channel or 3 transfer frame"};

inline constexpr std::string_view DEFAULT_START = "20010827100900";
inline constexpr std::string_view DEFAULT_END = "20010827113200";
// The option's word for the dialogue's blank end time: to the end of the pass.
inline constexpr std::string_view REST_OF_PASS = "rest";

// The four fields of a selector record, in the order the dialogue asks them.
enum class Field { apid, apid_mask, vcid, vcid_mask };

struct SelectorQuestion {
    Field field;
    std::string_view key;     // option name before the selector's number: apid1, apid-mask2
    std::string_view prompt;  // after "No.1 " / "No.2 " when two selectors are asked
    int max;                  // the option's largest value
    std::string_view allowed;
};

inline constexpr std::array<SelectorQuestion, 4> selector_questions{{
    {Field::apid, "apid", "APID (Binary)", 2047, "an APID, 0 to 2047 (or 0x hex)"},
    {Field::apid_mask, "apid-mask", "APID mask ( 0x7ff => 2047 )", 2047, "an APID mask, 0 to 2047 (or 0x hex)"},
    {Field::vcid, "vcid", "VCID (Binary)", 63, "a VCID, 0 to 63 (or 0x hex)"},
    {Field::vcid_mask, "vcid-mask", "VCID mask ( 0x3f => 63 )", 63, "a VCID mask, 0 to 63 (or 0x hex)"},
}};

// Which fields a selector record of a service asks, in the order above.
using Fields = std::array<bool, 4>;
inline constexpr Fields NO_FIELDS{false, false, false, false};
inline constexpr Fields ALL_FIELDS{true, true, true, true};
inline constexpr Fields VCID_FIELDS{false, false, true, true};

// One answer to the service question.
struct Service {
    char answer;        // '0' to '3'
    int cpn_type;       // 1 packet(s), 2 virtual channel, 8 transfer frame
    int sel_count;      // selector records sent
    Fields first;       // fields asked for the first selector record
    Fields second;      // fields asked for the second (two packets only)
    bool unused_vcid_mask;  // a VCID mask is asked but its answer not used
    std::string_view name;
};

// The service an answer selects (an empty answer, a newline, counts as 1),
// or nothing for an answer the dialogue refuses.
std::optional<Service> service_of(const DialogueSettings &settings, char first);

// The band code an answer selects by its first character (newline: the
// dialogue's default), or nothing for an answer the dialogue refuses.
std::optional<int> band_code(const DialogueSettings &settings, char first);

// Puts a field's value into a selector record as the dialogue does: APID and
// APID mask as bits 15-8 and 7-0, VCID and VCID mask as their low 8 bits.
void store(CPN_DATA &sel, Field field, int value);

} // namespace prog::questions
