// ZAK_tlm_open_tovane - checks a telemetry request, finds its server in the
// environment definition file, and opens a ZAKN session whose open request
// carries the request control data.
#include "ZAK_all.h"
#include "internal/session_log.h"
#include "internal/tlm_envfile.h"
#include "internal/tlm_request.h"

namespace {

constexpr int kDataType = 2;

// The definition-file step as this generation runs it: every failure is
// -10010, TLMPATH must be set.
constexpr zak::internal::EnvFileSettings kEnvFile{
    .fallback_path = nullptr,
    .unset = ZAK_ERR_ENVFILE,
    .open_failed = ZAK_ERR_ENVFILE,
    .unresolved = ZAK_ERR_ENVFILE,
    .bad_content = ZAK_ERR_ENVFILE,
};

int input_error()
{
    zak::internal::log_event('E', "Input Parameter Error");
    return ZAK_ERR_PARAM;
}

} // namespace

int ZAK_tlm_open_tovane(int req_type, int sel_kind, int sat,
                        std::span<const ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> ant_band,
                        int cpn_type, int sel_count, const CPN_DATA *selectors,
                        int max_records, const char *start_time,
                        const char *end_time, const char *passno)
{
    using namespace zak::internal;

    // Argument checks, before anything is touched. Request type 1 has no
    // request of its own in this generation and no program asks for it, so
    // it is refused like any other unknown type rather than opening a
    // session without a request.
    if (req_type != 2 && req_type != 3)
        return input_error();
    // Type 3 takes any sel_kind: 1 selects by pass number, the rest by time.
    if (req_type == 2 && sel_kind != 1 && sel_kind != 2)
        return input_error();
    const unsigned char service = service_code(cpn_type);
    if (service == 0)
        return input_error();
    // Lengths first, then the characters and the dates: operator text never
    // reaches the wire unchecked.
    if (check_texts(sel_kind == 1, start_time, end_time, passno) !=
        BadText::none)
        return input_error();
    // The selectors must be readable and fit the 512 bytes of control data.
    if (!selectors_fit(sel_count, selectors, kCurrentHeadLen))
        return input_error();

    tlm = ZAK_TLM{};
    tlm.max_records = max_records;

    Server server;
    EnvFileFailure why;
    const int env = select_server(req_type, kEnvFile, server, why);
    if (env != 0) {
        if (why.text != nullptr)
            log_event('E', why.text, why.number);
        return env;
    }

    tlm.mode = 2;
    const RequestArgs args =
        request_args(sel_kind, sat, max_records, service, sel_count, selectors, start_time, end_time, passno);
    Cntl cntl{};
    const std::size_t data_len = build_current(args, ant_band, cntl);

    const int rc = ZAK_open_client(server.port, server.ip_addr, server.send_id1.data(),
                                   server.send_id2.data(), kDataType, ZAK_TMODE_UNACK,
                                   cntl.data(), static_cast<int>(data_len));
    log_event('I', rc == 0 ? "Teleme-session-open( OK )" : "Teleme-session-open( NG )", rc);
    return rc;
}
