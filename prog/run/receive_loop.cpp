// receive_loop.cpp - receive buffer, telemetry open and its failure report,
// receive.
#include "run/receive_loop.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ZAK_all.h"
#include "output/text_line.h"

namespace prog {

namespace {

std::array<unsigned char, rec::RECV_BUF_LEN> recv_buffer{};
std::size_t recv_dirty = 0;  // bytes the last delivery may have written

} // namespace

int open_telemetry(const Request &req, const SessionSettings &settings, RunOutputs &out)
{
    RunLog &log = out.log;
    out.settle();
    const int code = ZAK_tlm_open(REQ_TYPE, SEL_KIND, SAT_CODE, req.ant, req.band, req.cpn_type,
                                  req.sel_count, req.selectors.data(), MAX_RECORDS,
                                  req.start_tim.c_str(), req.end_tim.c_str(), "");
    if (code == 0)
        return 0;
    if (settings.error_text_apart) {
        std::fprintf(stderr, "ZAK_tlm_open() Error [%d]\t", code);
        std::fprintf(stderr, "%s\n", error_str(code));
    } else {
        std::fprintf(stderr, "ZAK_tlm_open() Error [%d, %s]\t", code, error_str(code));
    }
    // In the run log the line ends with its newline: a retry of the pass
    // appends its own lines after it.
    if (settings.errors_in_run_log && log.is_open()) {
        log.printf("ZAK_tlm_open() Error [%d, %s]\n", code, error_str(code));
        log.flush();
    }
    std::fflush(stderr);
    return code;
}

int session_socket()
{
    return static_cast<int>(com.Sock_id);
}

Delivery receive_delivery(RunOutputs &out)
{
    for (;;) {
        // Clearing what the previous delivery wrote leaves the whole buffer
        // zero, as clearing all of it would.
        std::memset(recv_buffer.data(), 0, recv_dirty);
        recv_dirty = recv_buffer.size();
        int pdu_kind = 0;
        int len = 0;
        out.settle();
        const int rc = ZAK_tlm_recv(&pdu_kind, recv_buffer, &len);
        if (rc < 0)
            return Delivery{rc, pdu_kind, len, {}};
        if (rc == 1) {
            recv_dirty = 0;  // nothing was written
            if (interruption() != 0)
                return Delivery{rc, pdu_kind, 0, {}};
            out.write_out();
            continue;
        }
        const std::size_t n =
            len <= 0 ? 0 : std::min(static_cast<std::size_t>(len), recv_buffer.size());
        recv_dirty = n;
        return Delivery{rc, pdu_kind, len, std::span<const unsigned char>(recv_buffer).first(n)};
    }
}

void print_receive_lines(const Delivery &d)
{
    // "receive PDU type  [%d]\t" "receive length [%d]\n"
    TextLine(stdout).str("receive PDU type  [").sdec(d.pdu_kind).str("]\treceive length [").sdec(d.len).str("]\n");
}

} // namespace prog
