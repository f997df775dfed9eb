// dialogue.h - start-up and the operator's request dialogue, shared by the
// programs: band, antenna, start and end time, transfer service, selectors.
// Each question is its text and a newline, then "  ====> ", then one read of
// at most (buffer size - 1) characters up to and including a newline; what a
// read leaves on the line is taken by the next read.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ZAK_all.h"
#include "output/monitor_link.h"
#include "record/pass_time.h"
#include "output/run_log.h"

namespace prog {

// Where the dialogue of a program differs from merge's.
struct DialogueSettings {
    bool banner_on_stdout = false;       // "Compiled for VANT" on standard output
    bool band_s_default = false;         // empty band answer = S-band, "3" refused
    bool discard_after_end = false;      // a line is thrown away after the end time too
    bool full_packet_selector = false;   // service 1 asks APID, mask, VCID and mask
    bool input_error_on_stderr = false;  // "** input error" on standard error
};
inline constexpr DialogueSettings dialogue_current{};
inline constexpr DialogueSettings dialogue_older{true, true, true, true, true};

// Fixed values of every request the programs make.
inline constexpr int REQ_TYPE = 2;     // request type
inline constexpr int SEL_KIND = 2;     // selection by time range
inline constexpr int SAT_CODE = 33;
inline constexpr int MAX_RECORDS = 16; // records per delivery

inline constexpr int BAND_S = 64;
inline constexpr int BAND_X = 128;
inline constexpr int BAND_ALL = 241;

struct Request {
    int band = 0;
    int ant = 0;
    PassTime start_tim;      // as typed (at most 14 characters), or the default
    PassTime end_tim;        // as typed, the default, or empty (open-ended)
    int cpn_type = 0;        // 1 packet(s), 2 virtual channel, 8 transfer frame
    int sel_count = 0;       // 2 for two packets, else 1
    std::array<CPN_DATA, 2> selectors{};
    // What the run does with an earlier run's files: the dialogue replaces
    // them as ever; options and request files keep them (run_log.h).
    EarlierRuns earlier = EarlierRuns::replaced;
    std::string status_file; // where the run reports its progress (progress.h); empty: nowhere
};

enum class DialogueOutcome { ok, quit, input_error };

// Where the dialogue reads its answers: `in`, with settle_first (when
// given: the settle of the run's outputs) called before each read, so that
// the question is on the operator's screen while the program waits.
struct AnswerSource {
    AnswerSource(std::FILE *from, std::function<void()> settle = {}) : in(from), settle_first(std::move(settle)) {}
    std::FILE *in;
    std::function<void()> settle_first;
};

// The dialogue itself on the given streams: prompts to `out`, answers from
// `in`. "x" as a time gives quit; a refused answer, or input ending before
// the dialogue is done, gives input_error.
DialogueOutcome ask_request(const DialogueSettings &settings, AnswerSource in, std::FILE *out,
                            Request &req);

// Start-up: "TLMPATH = ..." and "Compiled for VANT", then the run's
// monitor link connected.
void start_up(const DialogueSettings &settings, MonitorLink &monitor);

// The dialogue on standard input and output into req, `settle` (the
// settle of the run's outputs) called before each answer is read. Nothing
// when the request is ready; otherwise the status the program ends with: 0
// on "x", -4 after the input-error report (report_input_error) with the
// run's monitor link.
std::optional<int> run_dialogue(const DialogueSettings &settings, MonitorLink &monitor,
                                const std::function<void()> &settle, Request &req);

// The request given on the command line (request_options.h) when there is
// one, otherwise the dialogue (run_dialogue).
std::optional<int> take_request(const DialogueSettings &settings, MonitorLink &monitor,
                                const std::function<void()> &settle, const std::optional<Request> &given,
                                Request &req);

// "** input error", into the run log too when it is open, the monitor link
// closed. Returns the exit status -4.
int report_input_error(const DialogueSettings &settings, MonitorLink &monitor, RunLog *log);

// "ZAK_tlm_open: sat 33, mode 2, type 2, ant ..., pc [...]\n" with the last
// selector record entered.
std::string request_summary(const Request &req);

} // namespace prog
