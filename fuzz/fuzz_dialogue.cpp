// fuzz_dialogue - the operator's request dialogue (merge's and the older
// one of real): band, antenna, start and end time, service and selectors,
// read in pieces of the line buffers.
//
// Input: one set-up byte (bit 0: the older dialogue), then the text typed on
// standard input. The oracle: the dialogue ends (ok, quit or input error);
// an accepted request names a band and a service the programs know, keeps
// the times within their buffers, and what the operator typed never makes a
// path: the run log's and the archives' names from its start time are the
// fixed forms, digits only where the typed time goes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "fuzz_support.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace {

std::FILE *prompts = nullptr;

bool digits_only(const std::string &s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    prompts = std::fopen("/dev/null", "w");
    return prompts != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return -1;
    const prog::DialogueSettings &settings = (data[0] & 1u) != 0 ? prog::dialogue_older : prog::dialogue_current;
    // a copy, as typed text: fmemopen reads it in place
    std::string typed(reinterpret_cast<const char *>(data + 1), size - 1);
    std::FILE *in = ::fmemopen(typed.data(), typed.size(), "r");
    if (in == nullptr)
        return 0;
    prog::Request req;
    const prog::DialogueOutcome outcome = prog::ask_request(settings, in, prompts, req);
    std::fclose(in);
    fuzz::check(outcome == prog::DialogueOutcome::ok || outcome == prog::DialogueOutcome::quit ||
                outcome == prog::DialogueOutcome::input_error);
    if (outcome != prog::DialogueOutcome::ok)
        return 0;

    fuzz::check(req.band == prog::BAND_S || req.band == prog::BAND_X || req.band == prog::BAND_ALL);
    fuzz::check(req.cpn_type == prog::rec::CPN_PACKET || req.cpn_type == prog::rec::CPN_VC || req.cpn_type == prog::rec::CPN_FRAME);
    fuzz::check(req.sel_count == 1 || req.sel_count == 2);
    fuzz::check(req.start_tim.text().size() <= 14 && req.end_tim.text().size() <= 14);
    fuzz::check(prog::request_summary(req).ends_with("]\n"));

    // The names that the typed start time goes into.
    const std::string log_name = prog::RunLog::file_name("", req.start_tim);
    fuzz::check(log_name.ends_with(".log"));
    std::vector<unsigned char> bytes(prog::rec::OFF_UNIT + 8, 0);
    bytes[prog::rec::OFF_KIND] = prog::rec::KIND_DATA;
    bytes[prog::rec::OFF_LENGTH + 3] = static_cast<unsigned char>(bytes.size() - prog::rec::HDR_LEN);
    const std::string name = prog::archive_name(prog::rec::Record(bytes, 0), req.start_tim.month_day());
    fuzz::check(name.size() == 19 && name[8] == '_' && digits_only(name.substr(0, 8)));
    return 0;
}
