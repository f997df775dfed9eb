// dialogue.cpp - start-up lines, the request dialogue and the summary line.
#include "dialogue.h"

#include <cstdlib>
#include <string_view>

#include "gathered_output.h"
#include "prog_env.h"
#include "tlm_record.h"

namespace prog {

namespace {

// Sizes of the answer buffers: a read takes at most one less.
constexpr std::size_t MENU_BUF = 128;
constexpr std::size_t NUMBER_BUF = 256;
constexpr std::size_t TIME_BUF = 15;

constexpr const char *MARKER = "  ====> ";
constexpr const char *DEFAULT_START = "20010827100900";
constexpr const char *DEFAULT_END = "20010827113200";

// One read: characters up to and including the next newline, at most
// size - 1 of them. Nothing when the input has ended before the first one.
// The answer is the text up to the first NUL byte, as the buffer reads.
std::optional<std::string> read_answer(std::FILE *in, std::size_t size)
{
    settle_before_wait();
    std::string raw;
    while (raw.size() + 1 < size) {
        int c = std::getc(in);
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

void ask(std::FILE *out, const char *question)
{
    std::fprintf(out, "%s\n%s", question, MARKER);
}

// Decimal value as strtol reads it: leading blanks skipped, digits up to the
// first other character, 0 when there are none.
int number_of(const std::string &answer)
{
    return static_cast<int>(std::strtol(answer.c_str(), nullptr, 10));
}

std::optional<int> ask_number(std::FILE *in, std::FILE *out, const char *question)
{
    ask(out, question);
    auto a = read_answer(in, NUMBER_BUF);
    if (!a)
        return std::nullopt;
    return number_of(*a);
}

// True when s, compared from pos byte by byte as unsigned bytes with bound
// (stopping at the end of s as at a NUL byte), is greater at the first
// differing position. Upper bounds only.
bool exceeds(const std::string &s, std::size_t pos, std::string_view bound)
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

bool time_out_of_bounds(const std::string &t)
{
    return exceeds(t, 4, "1231") || exceeds(t, 8, "235959");
}

unsigned char low8(int v) { return static_cast<unsigned char>(v & 0xFF); }
unsigned char high8(int v) { return static_cast<unsigned char>((v >> 8) & 0xFF); }

// Asks the APID, APID mask, VCID and VCID mask of one selector record.
bool ask_selector(std::FILE *in, std::FILE *out, CPN_DATA &sel, const char *prefix)
{
    const std::string p = prefix;
    auto apid = ask_number(in, out, (p + "APID (Binary)").c_str());
    if (!apid)
        return false;
    auto apid_mask = ask_number(in, out, (p + "APID mask ( 0x7ff => 2047 )").c_str());
    if (!apid_mask)
        return false;
    auto vcid = ask_number(in, out, (p + "VCID (Binary)").c_str());
    if (!vcid)
        return false;
    auto vcid_mask = ask_number(in, out, (p + "VCID mask ( 0x3f => 63 )").c_str());
    if (!vcid_mask)
        return false;
    sel.vc_ch[0] = low8(*vcid_mask);
    sel.vc_ch[1] = low8(*vcid);
    sel.pc_id[0] = high8(*apid_mask);
    sel.pc_id[1] = low8(*apid_mask);
    sel.pc_id[2] = high8(*apid);
    sel.pc_id[3] = low8(*apid);
    return true;
}

// VCID and VCID mask only (virtual channel, transfer frame).
bool ask_vcid(std::FILE *in, std::FILE *out, CPN_DATA &sel)
{
    auto vcid = ask_number(in, out, "VCID (Binary)");
    if (!vcid)
        return false;
    auto vcid_mask = ask_number(in, out, "VCID mask ( 0x3f => 63 )");
    if (!vcid_mask)
        return false;
    sel.vc_ch[0] = low8(*vcid_mask);
    sel.vc_ch[1] = low8(*vcid);
    return true;
}

} // namespace

DialogueOutcome ask_request(const DialogueSettings &settings, std::FILE *in, std::FILE *out,
                            Request &req)
{
    using enum DialogueOutcome;
    req = Request{};

    // Band: only the first character counts.
    ask(out, "Telemetry band (1:S-BAND(*) 2:X-BAND 3:Allband)");
    auto band = read_answer(in, MENU_BUF);
    if (!band)
        return input_error;
    switch (first_char(*band)) {
    case '\n': req.band = settings.band_s_default ? BAND_S : BAND_ALL; break;
    case '1': req.band = BAND_S; break;
    case '2': req.band = BAND_X; break;
    case '3':
        if (settings.band_s_default)
            return input_error;
        req.band = BAND_ALL;
        break;
    default: return input_error;
    }

    auto ant = ask_number(in, out, "Antenna number");
    if (!ant)
        return input_error;
    req.ant = *ant;

    // Start time, then one line thrown away: the newline a full answer leaves
    // behind, or the whole next line after a shorter one.
    std::fprintf(out, "Start Time\n       [YYYYMMDDhhmmss](*20010827100900)\n%s", MARKER);
    auto start = read_answer(in, TIME_BUF);
    if (!start)
        return input_error;
    req.start_tim = *start;
    if (first_char(req.start_tim) == '\n') {
        req.start_tim = DEFAULT_START;
        std::fputs("DEFAULT START TIME\n", out);
    }
    if (first_char(req.start_tim) == 'x')
        return quit;
    if (time_out_of_bounds(req.start_tim))
        return input_error;
    if (!read_answer(in, MENU_BUF))
        return input_error;

    std::fprintf(out, "End Time\n       [YYYYMMDDhhmmss](*20010827113200)\n%s", MARKER);
    auto end = read_answer(in, TIME_BUF);
    if (!end)
        return input_error;
    req.end_tim = *end;
    if (first_char(req.end_tim) == '\n') {
        req.end_tim = DEFAULT_END;
        std::fputs("DEFAULT END TIME\n", out);
    }
    if (first_char(req.end_tim) == 'x')
        return quit;
    if (first_char(req.end_tim) == '\0' || first_char(req.end_tim) == ' ')
        req.end_tim.clear();  // open-ended request
    if (time_out_of_bounds(req.end_tim))
        return input_error;
    if (settings.discard_after_end && !read_answer(in, MENU_BUF))
        return input_error;

    ask(out, "CPN service (0:two packets 1:packet(*) 2:virtual channel 3:transfer frame) ");
    auto service = read_answer(in, MENU_BUF);
    if (!service)
        return input_error;
    char s = first_char(*service);
    if (s == '\n')
        s = '1';
    switch (s) {
    case '0':
        req.cpn_type = rec::CPN_PACKET;
        req.sel_count = 2;
        if (!ask_selector(in, out, req.selectors[0], "No.1 ") ||
            !ask_selector(in, out, req.selectors[1], "No.2 "))
            return input_error;
        break;
    case '1':
        req.cpn_type = rec::CPN_PACKET;
        req.sel_count = 1;
        if (settings.full_packet_selector) {
            if (!ask_selector(in, out, req.selectors[0], ""))
                return input_error;
        } else if (!ask_number(in, out, "VCID mask ( 0x3f => 63 )")) {
            return input_error;  // asked, but the answer is not used
        }
        break;
    case '2':
    case '3':
        req.cpn_type = s == '2' ? rec::CPN_VC : rec::CPN_FRAME;
        req.sel_count = 1;
        if (!ask_vcid(in, out, req.selectors[0]))
            return input_error;
        break;
    default: return input_error;
    }
    return ok;
}

MonitorLink start_up(const DialogueSettings &settings)
{
    std::fprintf(stderr, "TLMPATH = %s\n", env_or_empty("TLMPATH").c_str());
    std::fputs("Compiled for VANT\n", settings.banner_on_stdout ? stdout : stderr);
    return MonitorLink::connect();
}

std::optional<int> run_dialogue(const DialogueSettings &settings, MonitorLink &monitor, Request &req)
{
    switch (ask_request(settings, stdin, stdout, req)) {
    case DialogueOutcome::ok: break;
    case DialogueOutcome::quit: return 0;
    case DialogueOutcome::input_error: return report_input_error(settings, monitor, nullptr);
    }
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
