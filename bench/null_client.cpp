// null_client - the fastest client the session allows, as the measure of the
// limit that merge and its relatives are compared with. It answers the same
// request dialogue on standard input, opens the same request through the same
// library (ZAK_tlm_open over ZAK_tlm_open_tovane), sends the same data
// requests (ZAK_tlm_recv), discards every delivery and closes. Whatever it
// takes is the round trip of the protocol and the server, not client work.
//
//   null_client < answers > /dev/null
//
// On standard error at the end: "null_client: D deliveries, B data bytes".
// Exit status: 0, or 1 (dialogue), 2 (open), 3 (receive), 4 (close).
#include <array>
#include <cstdio>

#include "ZAK_all.h"
#include "dialogue/dialogue.h"
#include "record/tlm_record.h"

namespace {

std::array<unsigned char, prog::rec::RECV_BUF_LEN> recv_data;

} // namespace

int main()
{
    prog::Request req;
    if (prog::ask_request(prog::dialogue_current, stdin, stdout, req) != prog::DialogueOutcome::ok) {
        std::fputs("null_client: the dialogue did not give a request\n", stderr);
        return 1;
    }
    const int rc = ZAK_tlm_open(prog::REQ_TYPE, prog::SEL_KIND, prog::SAT_CODE, req.ant, req.band,
                                req.cpn_type, req.sel_count, req.selectors.data(),
                                prog::MAX_RECORDS, req.start_tim.c_str(), req.end_tim.c_str(), "");
    if (rc != 0) {
        std::fprintf(stderr, "null_client: open failed [%d, %s]\n", rc, error_str(rc));
        return 2;
    }
    unsigned long deliveries = 0;
    unsigned long long bytes = 0;
    for (;;) {
        int pdu_kind = 0;
        int len = 0;
        const int r = ZAK_tlm_recv(&pdu_kind, recv_data, &len);
        if (r < 0) {
            std::fprintf(stderr, "null_client: receive failed [%d, %s]\n", r, error_str(r));
            return 3;
        }
        if (r == 1)
            continue;
        if (pdu_kind == 0 && len > 0) {
            ++deliveries;
            bytes += static_cast<unsigned long long>(len);
        }
        if (r == 2)
            break;
    }
    if (const int c = ZAK_tlm_close(); c != 0) {
        std::fprintf(stderr, "null_client: close failed [%d]\n", c);
        return 4;
    }
    std::fprintf(stderr, "null_client: %lu deliveries, %llu data bytes\n", deliveries, bytes);
    return 0;
}
