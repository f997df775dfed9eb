// ZAK_tlm_open - the telemetry open of the older library generation: one
// antenna and one band, a code of its own for each bad argument, a fixed
// definition-file name when TLMPATH is not set, a request of its own for
// request type 1, and no event log.
#include "ZAK_all.h"
#include "internal/tlm_envfile.h"
#include "internal/tlm_request.h"

namespace {

// Each argument check gives -10100 minus the argument's position.
constexpr int kBadReqType = -10101;
constexpr int kBadSelKind = -10102;
constexpr int kBadCpnType = -10106;
constexpr int kBadSelCount = -10107;  // negative, or more than fit 512 bytes
constexpr int kBadSelectors = -10108; // null with a count above 0
constexpr int kBadMaxRecords = -10109;
constexpr int kBadStartTime = -10110;
constexpr int kBadEndTime = -10111;
constexpr int kBadPassno = -10112;

constexpr int kMaxRecords = 20;

// The definition file: "./SOCKFILE" when TLMPATH is not set; a file that
// cannot be opened, or whose content is unusable (no line for the type, a
// short line, a bad identifier or port), is -10202; an unknown host -10203.
constexpr zak::internal::EnvFileSettings kEnvFile{
    .fallback_path = zak::internal::kOlderFallbackPath,
    .unset = -10202,
    .open_failed = -10202,
    .unresolved = -10203,
    .bad_content = -10202,
};

// Both request layouts of this generation hold at most 69 selectors: the
// type-2 layout needs 29 + 7 n bytes of the 512.
constexpr int kMaxSelectors = zak::internal::max_selectors(zak::internal::kOlderRangeHeadLen);

int text_code(zak::internal::BadText bad)
{
    switch (bad) {
    case zak::internal::BadText::start_time: return kBadStartTime;
    case zak::internal::BadText::end_time: return kBadEndTime;
    case zak::internal::BadText::passno: return kBadPassno;
    case zak::internal::BadText::none: break;
    }
    return 0;
}

} // namespace

int ZAK_tlm_open(int req_type, int sel_kind, int sat, int ant, int band, int cpn_type,
                 int sel_count, const CPN_DATA *selectors, int max_records,
                 const char *start_time, const char *end_time, const char *passno)
{
    if (req_type != 1 && req_type != 2)
        return kBadReqType;
    if (req_type == 2 && sel_kind != 1 && sel_kind != 2)
        return kBadSelKind;
    const unsigned char service = zak::internal::service_code(cpn_type);
    if (service == 0)
        return kBadCpnType;
    // Type 2 only (type 1 carries no time range or pass number): lengths
    // first, then the characters and the dates, so that operator text never
    // reaches the wire unchecked.
    if (req_type == 2) {
        const int bad = text_code(zak::internal::check_texts(sel_kind == 1, start_time, end_time, passno));
        if (bad != 0)
            return bad;
    }
    if (sel_count < 0 || sel_count > kMaxSelectors)
        return kBadSelCount;
    if (sel_count > 0 && selectors == nullptr)
        return kBadSelectors;

    // Cleared before the record count is checked: a refused count leaves
    // tlm cleared.
    tlm = ZAK_TLM{};
    if (max_records > kMaxRecords)
        return kBadMaxRecords;
    tlm.max_records = max_records;

    zak::internal::Server server;
    zak::internal::EnvFileFailure why; // this generation logs nothing
    const int env = zak::internal::select_server(req_type, kEnvFile, server, why);
    if (env != 0)
        return env;

    const zak::internal::RequestArgs args = zak::internal::request_args(
        sel_kind, sat, max_records, service, sel_count, selectors, start_time, end_time, passno);
    zak::internal::Cntl cntl{};
    std::size_t data_len = 0;
    if (req_type == 1) {
        tlm.mode = 1;
        data_len = zak::internal::build_older_type1(args, ant, band, cntl);
    } else {
        tlm.mode = 2;
        data_len = zak::internal::build_older_range(args, ant, band, cntl);
    }
    // The session's data type is the request type.
    return ZAK_open_client(server.port, server.ip_addr, server.send_id1.data(),
                           server.send_id2.data(), req_type, ZAK_TMODE_UNACK, cntl.data(),
                           static_cast<int>(data_len));
}
