// ZAK_recv_data - read exactly one PDU: header, then data field.
#include "ZAK_all.h"
#include "internal/generation.h"
#include "internal/pdu_header.h"
#include "internal/sequence.h"
#include "internal/session_socket.h"

#include <array>

// Reads one PDU: the kind to *type, Rec_num to *recnum, the data field to buf,
// the header to head, its length to Pdulen. Returns 0; -10006 for a data PDU
// out of sequence (delivered, count resynchronised); -1 for a header with a
// bad version or a length below 32 (data not read, Pdulen kept, *type and
// *recnum not set); -10007 when the data field is larger than buf (the part
// that fits is in buf, the rest was read and dropped, no sequence check);
// -10009 at end of stream; or the negated system error number.
int ZAK_recv_data(int *type, int *recnum, std::span<unsigned char> buf)
{
    using namespace zak::internal;

    std::array<unsigned char, ZAK_HEAD_LEN> hb{};
    const int fd = session_fd();
    if (const int rc = read_exact(fd, hb); rc != 0)
        return rc;
    store_head(hb);
    const PduHeader h = decode_header(hb);
    if (!header_ok(h))
        return -1;

    *type = h.pdu_kind;
    *recnum = h.rec_num;
    Pdulen = h.pdu_len;
    if (Pdulen == ZAK_HEAD_LEN)
        return 0;

    const std::size_t field = Pdulen - ZAK_HEAD_LEN;
    if (field > buf.size()) {
        if (const int rc = read_exact(fd, buf); rc != 0)
            return rc;
        if (const int rc = read_discard(fd, field - buf.size()); rc != 0)
            return rc;
        return ZAK_ERR_TOOBIG;
    }
    if (const int rc = read_exact(fd, buf.first(field)); rc != 0)
        return rc;

    if (h.pdu_kind != ZAK_PDU_DATA || session_role() == ZAK_ROLE_UNSEQUENCED)
        return 0;
    const SeqReceipt r = seq_receive(com.Recv_seq_cnt, h.rec_num, h.send_seq_cnt);
    com.Recv_seq_cnt = r.count;
    return r.in_sequence ? 0 : ZAK_ERR_OUTOFSEQ;
}
