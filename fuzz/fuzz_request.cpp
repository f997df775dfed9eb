// fuzz_request - the request file of the dialogue programs (--request FILE),
// read with CLI11's config reader and checked by the dialogue's questions.
//
// Input: one set-up byte (bit 0: the older dialogue of real; bit 1: a
// command-line band that wins over the file's), then the file's bytes. The
// oracle: the reading ends in a refusal of one line that names the file or
// an option, or in a request the programs can send: a band and service they
// know (all bands never for the older dialogue), an antenna of one byte,
// start and end times of 14 digits (or an open end) in order, selectors only
// where the service sends them, and directories that end with "/".
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "dialogue/dialogue.h"
#include "fuzz_support.h"
#include "dialogue/request_options.h"
#include "record/tlm_record.h"

namespace {

std::string file_name;

bool digits14(const std::string &s)
{
    if (s.size() != 14)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    file_name = fuzz::scratch_dir() + "/pass.conf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool older = (data[0] & 1u) != 0;
    const prog::DialogueSettings &settings = older ? prog::dialogue_older : prog::dialogue_current;
    {
        std::ofstream f(file_name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const bool band_option = (data[0] & 2u) != 0;
    const char *argv_band[] = {"merge", "--request", file_name.c_str(), "--band", "X"};
    const char *argv_file[] = {"merge", "--request", file_name.c_str()};
    prog::ProgramInfo program;
    program.name = "merge";
    program.dialogue = settings;
    const prog::CommandLineReading r = band_option ? prog::parse_command_line(5, argv_band, program)
                                                   : prog::parse_command_line(3, argv_file, program);

    using Kind = prog::CommandLineReading::Kind;
    fuzz::check(r.kind == Kind::refused || r.kind == Kind::request);
    if (r.kind == Kind::refused) {
        fuzz::check(!r.text.empty() && r.text.find('\n') == std::string::npos);
        fuzz::check(r.text.starts_with(file_name) || r.text.starts_with("--"));
        return 0;
    }
    const prog::Request &req = r.request;
    fuzz::check(req.band == prog::BAND_S || req.band == prog::BAND_X || (!older && req.band == prog::BAND_ALL));
    fuzz::check(!band_option || req.band == prog::BAND_X);
    fuzz::check(req.ant >= 0 && req.ant <= 255);
    fuzz::check(digits14(req.start_tim.text()));
    fuzz::check(req.end_tim.empty() || (digits14(req.end_tim.text()) && req.end_tim.text() >= req.start_tim.text()));
    fuzz::check(req.cpn_type == prog::rec::CPN_PACKET || req.cpn_type == prog::rec::CPN_VC || req.cpn_type == prog::rec::CPN_FRAME);
    fuzz::check(req.sel_count == 1 || (req.sel_count == 2 && req.cpn_type == prog::rec::CPN_PACKET));
    // The second record is sent only with two selectors; the packet service
    // of merge's dialogue sends an empty one.
    const CPN_DATA empty{};
    const auto same = [](const CPN_DATA &a, const CPN_DATA &b) {
        return std::equal(std::begin(a.vc_ch), std::end(a.vc_ch), std::begin(b.vc_ch)) &&
               std::equal(std::begin(a.pc_id), std::end(a.pc_id), std::begin(b.pc_id));
    };
    if (req.sel_count == 1)
        fuzz::check(same(req.selectors[1], empty));
    if (req.sel_count == 1 && req.cpn_type == prog::rec::CPN_PACKET && !older)
        fuzz::check(same(req.selectors[0], empty));
    for (const auto &[variable, value] : r.environment)
        fuzz::check(std::string(variable) == "TLMPATH" || (!value.empty() && value.back() == '/'));
    return 0;
}
