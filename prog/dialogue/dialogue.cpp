// dialogue.cpp - start-up lines, the request dialogue and the summary line.
// The questions, their conversions and checks are those of
// request_questions.h (the times: pass_time.h), which the request options
// use too.
#include "dialogue/dialogue.h"

#include <cstdlib>
#include <string_view>

#include "record/prog_env.h"
#include "dialogue/request_questions.h"

namespace prog {

namespace {

namespace q = questions;

constexpr const char *MARKER = "  ====> ";

// One read: characters up to and including the next newline, at most
// size - 1 of them. Nothing when the input has ended before the first one.
// The answer is the text up to the first NUL byte, as the buffer reads.
std::optional<std::string> read_answer(AnswerSource in, std::size_t size)
{
    if (in.settle_first)
        in.settle_first();
    std::string raw;
    while (raw.size() + 1 < size) {
        int c = std::getc(in.in);
        if (c == EOF)
            break;
        raw.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    if (raw.empty())
        return std::nullopt;
    return raw.substr(0, raw.find('\0'));
}

char first_char(const std::string &s)
{
    return s.empty() ? '\0' : s[0];
}

void ask(std::FILE *out, std::string_view question)
{
    std::fprintf(out, "%.*s\n%s", static_cast<int>(question.size()), question.data(), MARKER);
}

std::optional<std::string> ask_text(AnswerSource in, std::FILE *out, const q::Question &question)
{
    ask(out, question.prompt);
    return read_answer(in, question.buffer);
}

// Decimal value as strtol reads it: leading blanks skipped, digits up to the
// first other character, 0 when there are none.
int number_of(const std::string &answer)
{
    return static_cast<int>(std::strtol(answer.c_str(), nullptr, 10));
}

std::optional<int> ask_number(AnswerSource in, std::FILE *out, std::string_view question)
{
    ask(out, question);
    auto a = read_answer(in, q::NUMBER_BUF);
    if (!a)
        return std::nullopt;
    return number_of(*a);
}

// Asks the fields of one selector record that the service asks, in the
// table's order; "No.1 " or "No.2 " before each question when two records
// are asked.
bool ask_selector(AnswerSource in, std::FILE *out, CPN_DATA &sel, const q::Fields &fields, std::string_view prefix)
{
    for (std::size_t i = 0; i < q::selector_questions.size(); ++i) {
        if (!fields[i])
            continue;
        const q::SelectorQuestion &f = q::selector_questions[i];
        auto v = ask_number(in, out, std::string(prefix).append(f.prompt));
        if (!v)
            return false;
        q::store(sel, f.field, *v);
    }
    return true;
}

using enum DialogueOutcome;

// Band: only the first character counts.
DialogueOutcome ask_band(const DialogueSettings &settings, AnswerSource in, std::FILE *out, Request &req)
{
    auto answer = ask_text(in, out, q::band);
    if (!answer)
        return input_error;
    const auto band = q::band_code(settings, first_char(*answer));
    if (!band)
        return input_error;
    req.band = *band;
    return ok;
}

// Start time, then one line thrown away: the newline a full answer leaves
// behind, or the whole next line after a shorter one. Then the end time
// (the older dialogue throws a line away after it too).
DialogueOutcome ask_times(const DialogueSettings &settings, AnswerSource in, std::FILE *out, Request &req)
{
    auto start = ask_text(in, out, q::start);
    if (!start)
        return input_error;
    if (first_char(*start) == '\n') {
        *start = q::DEFAULT_START;
        std::fputs("DEFAULT START TIME\n", out);
    }
    if (first_char(*start) == 'x')
        return quit;
    const auto start_time = PassTime::parse(*start);
    if (!start_time)
        return input_error;
    req.start_tim = *start_time;
    if (!read_answer(in, q::MENU_BUF))
        return input_error;

    auto end = ask_text(in, out, q::end);
    if (!end)
        return input_error;
    if (first_char(*end) == '\n') {
        *end = q::DEFAULT_END;
        std::fputs("DEFAULT END TIME\n", out);
    }
    if (first_char(*end) == 'x')
        return quit;
    if (first_char(*end) == '\0' || first_char(*end) == ' ')
        end->clear();  // open-ended request
    const auto end_time = PassTime::parse(*end);
    if (!end_time)
        return input_error;
    req.end_tim = *end_time;
    if (settings.discard_after_end && !read_answer(in, q::MENU_BUF))
        return input_error;
    return ok;
}

// The service and its selectors.
DialogueOutcome ask_service(const DialogueSettings &settings, AnswerSource in, std::FILE *out, Request &req)
{
    auto answer = ask_text(in, out, q::service);
    if (!answer)
        return input_error;
    const auto service = q::service_of(settings, first_char(*answer));
    if (!service)
        return input_error;
    req.cpn_type = service->cpn_type;
    req.sel_count = service->sel_count;
    const bool numbered = service->sel_count == 2;
    if (!ask_selector(in, out, req.selectors[0], service->first, numbered ? "No.1 " : ""))
        return input_error;
    if (numbered && !ask_selector(in, out, req.selectors[1], service->second, "No.2 "))
        return input_error;
    // asked, but the answer is not used
    if (service->unused_vcid_mask && !ask_number(in, out, q::selector_questions[3].prompt))
        return input_error;
    return ok;
}

} // namespace

DialogueOutcome ask_request(const DialogueSettings &settings, AnswerSource in, std::FILE *out,
                            Request &req)
{
    req = Request{};
    if (const auto band = ask_band(settings, in, out, req); band != ok)
        return band;
    auto ant = ask_number(in, out, "Antenna number");
    if (!ant)
        return input_error;
    req.ant = *ant;
    if (const auto times = ask_times(settings, in, out, req); times != ok)
        return times;
    return ask_service(settings, in, out, req);
}

void start_up(const DialogueSettings &settings, MonitorLink &monitor)
{
    std::fprintf(stderr, "TLMPATH = %s\n", env_or_empty("TLMPATH").c_str());
    std::fputs("Compiled for VANT\n", settings.banner_on_stdout ? stdout : stderr);
    monitor.open();
}

std::optional<int> run_dialogue(const DialogueSettings &settings, MonitorLink &monitor,
                                const std::function<void()> &settle, Request &req)
{
    switch (ask_request(settings, AnswerSource(stdin, settle), stdout, req)) {
    case DialogueOutcome::ok: break;
    case DialogueOutcome::quit: return 0;
    case DialogueOutcome::input_error: return report_input_error(settings, monitor, nullptr);
    }
    return std::nullopt;
}

std::optional<int> take_request(const DialogueSettings &settings, MonitorLink &monitor,
                                const std::function<void()> &settle, const std::optional<Request> &given,
                                Request &req)
{
    if (!given)
        return run_dialogue(settings, monitor, settle, req);
    req = *given;
    return std::nullopt;
}

int report_input_error(const DialogueSettings &settings, MonitorLink &monitor, RunLog *log)
{
    std::fputs("** input error\n", settings.input_error_on_stderr ? stderr : stdout);
    if (log != nullptr && log->is_open()) {
        log->printf("** input error\n");
        log->flush();
    }
    monitor.close();
    return -4;
}

std::string request_summary(const Request &req)
{
    const CPN_DATA &s = req.selectors[req.sel_count == 2 ? 1 : 0];
    std::array<char, 256> line{};
    std::snprintf(line.data(), line.size(),
                  "ZAK_tlm_open: sat %d, mode %d, type %d, ant %d, band %d, cpntype %d, "
                  "vc [%d,%d], pc [%d,%d,%d,%d]\n",
                  SAT_CODE, SEL_KIND, REQ_TYPE, req.ant, req.band, req.cpn_type, s.vc_ch[0],
                  s.vc_ch[1], s.pc_id[0], s.pc_id[1], s.pc_id[2], s.pc_id[3]);
    return std::string(line.data());
}

} // namespace prog
