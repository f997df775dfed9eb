// ZAK_send_data - build one PDU from the control block and write it whole.
#include "ZAK_all.h"
#include "internal/data_transfer.h"
#include "internal/generation.h"
#include "internal/pdu_header.h"
#include "internal/sequence.h"
#include "internal/session_socket.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace {

std::array<unsigned char, ZAK_PDU_BUF_LEN> pdu_buf;

} // namespace

// Sends a PDU of kind `type` with `len` bytes of `data` and the record count
// `recnum`. Returns 0, the refused-kind code (nothing written), -10001 for a
// data length that does not fit the PDU buffer (nothing written), or the
// negated system error number of a failed write.
int ZAK_send_data(int type, int recnum, const unsigned char *data, int len)
{
    using namespace zak::internal;

    const std::uint32_t role = session_role();
    if (!role_builds(role, type))
        return generation.refused_kind_code;
    if (!send_length_ok(data, len))
        return ZAK_ERR_PARAM;
    const auto n = static_cast<std::size_t>(len);

    PduHeader h;
    h.flag_ver = FLAG_VER_SENT;
    h.pdu_kind = static_cast<std::uint8_t>(type);
    h.send_seq_cnt = role == ZAK_ROLE_UNSEQUENCED
                         ? com.Send_seq_cnt
                         : seq_add(com.Send_seq_cnt, static_cast<std::uint32_t>(recnum));
    h.recv_seq_cnt = com.Recv_seq_cnt;
    h.data_kind = static_cast<std::uint16_t>(com.Data_type);
    std::copy_n(com.Moto_id, ID_LEN, h.moto_id.begin());
    std::copy_n(com.Saki_id, ID_LEN, h.saki_id.begin());
    h.session_id = static_cast<std::uint8_t>(com.Session_id);
    h.t_mode = static_cast<std::uint8_t>(com.T_mode);
    h.pdu_len = static_cast<std::uint32_t>(n + ZAK_HEAD_LEN);
    h.rec_num = static_cast<std::uint16_t>(recnum);

    const auto hdr = std::span(pdu_buf).first<ZAK_HEAD_LEN>();
    encode_header(h, hdr);
    store_head(hdr);
    if (n > 0)
        std::copy_n(data, n, pdu_buf.begin() + ZAK_HEAD_LEN);
    pdu_buf[ZAK_HEAD_LEN + n] = 0;

    if (write_all(session_fd(), std::span(pdu_buf).first(ZAK_HEAD_LEN + n)) != 0) {
        const int err = errno;
        if (generation.stderr_messages) {
            std::fprintf(stderr, "ZAK_send_data() call send() NG ret = [%d] \n", -1);
            std::fflush(stderr);
        }
        return -err;
    }

    if (type == ZAK_PDU_DATA && role != ZAK_ROLE_UNSEQUENCED)
        com.Send_seq_cnt = h.send_seq_cnt;
    if (type == ZAK_PDU_DATA)
        note_data_pdu(std::span(pdu_buf).subspan(ZAK_HEAD_LEN, n), Direction::sent);
    return 0;
}
