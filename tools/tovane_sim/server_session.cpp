#include "server_session.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZAK_all.h"
#include "record_writer.h"
#include "request.h"
#include "tlm_record.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// A delivery never holds more than the programs' receive buffer, except when
// --oversize asks for it; the filler record stays below 16 KB over the limit.
constexpr std::size_t kDeliveryCap = rec::RECV_BUF_LEN;
constexpr std::size_t kSendBufLen = ZAK_HEAD_LEN + kDeliveryCap + 16384;

std::array<unsigned char, kSendBufLen> g_send;            // one delivery, header first
std::array<unsigned char, ZAK_PDU_BUF_LEN> g_recv;        // data field of a received PDU
std::array<unsigned char, 65542 + 64> g_scratch;          // one generated packet

void put_be(unsigned char *p, std::uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// --record-overrun-at: how far the record claims to run past the delivery.
constexpr std::uint32_t kOverrunBytes = 4096;
// --bad-packet-length-every: how much more the packet claims than it holds.
constexpr unsigned kExtraClaim = 256;

// Makes the packet of a just-written packet record claim more bytes than the
// record holds: its data length field grows by kExtraClaim, up to 0xFFFF; a
// packet whose field is 0xFFFF already loses its last byte from the record
// instead. Returns the record's size.
std::size_t claim_too_much(std::span<unsigned char> record)
{
    unsigned char *p = record.data() + rec::OFF_UNIT + rec::PKT_LEN;
    const std::uint32_t field = rec::be16(p);
    if (field < 0xFFFF) {
        put_be(p, std::min<std::uint32_t>(field + kExtraClaim, 0xFFFF), 2);
        return record.size();
    }
    const std::size_t size = record.size() - 1;
    put_be(record.data() + rec::OFF_LENGTH, static_cast<std::uint32_t>(size - rec::HDR_LEN), 4);
    return size;
}

std::span<const unsigned char> head_bytes()
{
    return {reinterpret_cast<const unsigned char *>(&head), ZAK_HEAD_LEN};
}

class Session {
public:
    Session(int fd, const Options &opt, Source &src, Trails &tr) : fd_(fd), opt_(opt), src_(src), tr_(tr) {}
    void run();

private:
    enum class Rx { Pdu, Nothing, End };

    bool gone() const { return com.Sock_id == ZAK_NO_SOCKET; }
    Rx receive(int wait_ms, bool raw);
    bool write_all(const unsigned char *p, std::size_t n);
    int send_control(int kind, const unsigned char *data, int len);
    bool open_phase();
    void deliver_loop();
    bool deliver(int max);
    bool finish();
    bool next_wanted(Item &it);
    void close_conn();
    void wait_for_end();

    int fd_;
    const Options &opt_;
    Source &src_;
    Trails &tr_;
    Request req_{};

    // the last PDU received
    std::array<unsigned char, ZAK_HEAD_LEN> rx_hdr_{};
    int rx_kind_ = -1;
    std::span<const unsigned char> rx_data_;
    Clock::time_point last_rx_ = Clock::now();

    std::uint64_t deliveries_ = 0;
    std::uint64_t packets_ = 0;        // packet records served, for --bad-packet-length-every
    bool first_sent_ = false, last_sent_ = false, finished_ = false;
    bool silent_ = false, cut_next_ = false;
    bool pending_ = false;
    Item pending_item_{};
    std::array<std::uint32_t, 64> frame_count_{};
};

bool Session::write_all(const unsigned char *p, std::size_t n)
{
    while (n > 0 && !gone()) {
        ssize_t w = send(fd_, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return n == 0;
}

// Next PDU from the client, waiting at most wait_ms for its first byte. The
// header is peeked first so that the log shows it even when the library
// answers the PDU by itself (its reply overwrites `head`). `raw` reads
// without the state rules and so without any automatic reply.
Session::Rx Session::receive(int wait_ms, bool raw)
{
    if (gone())
        return Rx::End;
    if (Clock::now() - last_rx_ > std::chrono::seconds(opt_.idle_timeout))
        return Rx::End;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    int r = poll(&p, 1, wait_ms);
    if (r < 0)
        return errno == EINTR ? Rx::Nothing : Rx::End;
    if (r == 0)
        return Rx::Nothing;
    ssize_t n = recv(fd_, rx_hdr_.data(), rx_hdr_.size(), MSG_PEEK);
    if (n <= 0)
        return Rx::End;
    if (static_cast<std::size_t>(n) < rx_hdr_.size()) {
        if ((p.revents & POLLRDHUP) != 0)
            return Rx::End; // the client hung up inside a header
        usleep(1000);       // the rest of the header is on its way
        return Rx::Nothing;
    }
    last_rx_ = Clock::now();
    if ((rx_hdr_[0] >> 4) != 4) {
        log_pdu(tr_.log, false, rx_hdr_, {});
        return Rx::End; // the stream is out of step from here on
    }
    const int kind = rx_hdr_[1];
    int type = 0, recnum = 0, len = 0;
    if (raw || silent_ || (kind == ZAK_PDU_CLOSE_REQ && opt_.silent_close)) {
        int rc = ZAK_recv_data(&type, &recnum, g_recv);
        if (rc != 0 && rc != ZAK_ERR_OUTOFSEQ)
            return Rx::End;
        len = static_cast<int>(Pdulen - ZAK_HEAD_LEN);
        rx_kind_ = type;
        rx_data_ = std::span<const unsigned char>(g_recv).first(static_cast<std::size_t>(len));
        log_pdu(tr_.log, false, rx_hdr_, rx_data_);
        return Rx::Pdu;
    }
    int rc = ZAK_recv(&type, &recnum, g_recv, &len);
    if (rc == 1)
        return Rx::Nothing;
    if (rc < 0)
        return Rx::End;
    rx_kind_ = type;
    rx_data_ = std::span<const unsigned char>(g_recv).first(static_cast<std::size_t>(len));
    // A data request's line goes out with the line of the delivery that
    // answers it, in one write (deliver_loop flushes it when none follows).
    log_pdu(tr_.log, false, rx_hdr_, rx_data_, -1, type != ZAK_PDU_DATA_REQ);
    if (std::memcmp(&head, rx_hdr_.data(), ZAK_HEAD_LEN) != 0 && tr_.log.on()) {
        // The library answered: a close response (no data), a status report
        // (cause byte, 0, 0, 0) or a reset (its data is not shown).
        std::array<unsigned char, 4> report{};
        std::span<const unsigned char> d;
        if (head.Pdu_kind == ZAK_PDU_STS_RPT) {
            report[0] = static_cast<unsigned char>(com.status * 16 + com.Data_sts);
            d = report;
        }
        log_pdu(tr_.log, true, head_bytes(), d);
    }
    return Rx::Pdu;
}

// A PDU other than data through the library (open response, status
// inquiry, connection close request). Returns ZAK_send's result.
int Session::send_control(int kind, const unsigned char *data, int len)
{
    static const unsigned char none = 0;
    int rc = ZAK_send(kind, 0, data != nullptr ? data : &none, len);
    if (rc == 0)
        log_pdu(tr_.log, true, head_bytes(),
                std::span<const unsigned char>(data != nullptr ? data : &none, static_cast<std::size_t>(len)));
    return rc;
}

// Ends the connection without losing what is still queued for the client:
// half-close, read and drop until the client closes (bounded), close.
void Session::close_conn()
{
    if (gone())
        return;
    shutdown(fd_, SHUT_WR);
    auto until = Clock::now() + std::chrono::seconds(3);
    std::array<unsigned char, 4096> sink{};
    while (Clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && recv(fd_, sink.data(), sink.size(), 0) <= 0)
            break;
    }
    close(fd_);
    com.Sock_id = ZAK_NO_SOCKET;
}

// Reads (and logs) whatever comes until the client goes away, answering nothing.
void Session::wait_for_end()
{
    while (receive(500, true) != Rx::End) {
    }
}

bool Session::open_phase()
{
    for (;;) {
        Rx r = receive(500, true);
        if (r == Rx::End)
            return false;
        if (r == Rx::Pdu && rx_kind_ == ZAK_PDU_OPEN_REQ)
            break;
    }
    const unsigned data_kind = rec::be16(rx_hdr_.data() + 10);
    int result = parse_request(rx_data_, data_kind, req_);
    if (opt_.open_result >= 0)
        result = opt_.open_result;
    if (opt_.silent_open) {
        wait_for_end();
        return false;
    }
    com.Data_type = data_kind;
    com.Session_id = static_cast<std::uint32_t>(opt_.session_id);
    glb_openrsp = static_cast<std::int8_t>(static_cast<unsigned char>(result));
    const unsigned char byte = static_cast<unsigned char>(result);
    if (send_control(ZAK_PDU_OPEN_RSP, &byte, 1) != 0 || result != 0)
        return false;
    src_.reset(req_.has_pair ? req_.ant : 0);
    silent_ = opt_.silent_after == 0;
    return true;
}

bool Session::next_wanted(Item &it)
{
    while (src_.next(it, g_scratch)) {
        if (it.raw)
            return true;
        const Annot &a = it.annot;
        if (!wanted_annotations(req_, a.time.data(), a.passno.data(), a.band, a.ant))
            continue;
        bool ok = req_.frames() ? wanted_frame(req_, a.vcid)
                                : wanted_packet(req_, rec::be16(it.bytes.data()) & 0x7FF, a.vcid);
        if (ok)
            return true;
    }
    return false;
}

// Builds the next delivery of at most `max` records in g_send and writes it.
// False once the connection is gone.
bool Session::deliver(int max)
{
    const std::uint64_t n = ++deliveries_;
    if (opt_.inquire_every > 0 && n % static_cast<std::uint64_t>(opt_.inquire_every) == 0) {
        // -10002: the last inquiry is still unanswered; this one is skipped.
        int rc = send_control(ZAK_PDU_STS_INQ, nullptr, 0);
        if (rc != 0 && rc != ZAK_ERR_SEQ)
            return false;
    }

    struct Listed { std::size_t off, len, rec; const char *mark; };
    std::array<Listed, 256> listed{};
    std::size_t nlisted = 0;
    std::array<std::size_t, 258> starts{}; // where each record begins
    std::size_t nstarts = 0;
    std::size_t off = ZAK_HEAD_LEN;
    int nrec = 0;
    auto room = [&](std::size_t size) { return off - ZAK_HEAD_LEN + size <= kDeliveryCap; };
    std::span<unsigned char> buf(g_send);

    if (!first_sent_ && opt_.markers) {
        // The readers end their walk of a delivery at a first-data record,
        // so it travels alone.
        starts[nstarts++] = off;
        off += write_marker(buf.subspan(off), rec::KIND_FIRST);
        nrec = 1;
        first_sent_ = true;
    } else {
        bool done = false;
        while (nrec < max) {
            Item it;
            if (pending_) {
                it = pending_item_;
                pending_ = false;
            } else if (!next_wanted(it)) {
                done = true;
                break;
            }
            const bool sync = req_.service == SVC_FRAME;
            std::size_t size = it.raw ? it.bytes.size()
                             : req_.frames() ? frame_record_size(it.bytes.size(), sync)
                             : record_size(it.bytes.size());
            if (!room(size)) {
                pending_ = true;
                pending_item_ = it;
                break;
            }
            const std::size_t at = off;
            starts[nstarts++] = at;
            if (it.raw) {
                std::memcpy(buf.data() + off, it.bytes.data(), size);
                listed[nlisted++] = {at + rec::OFF_UNIT, size > rec::OFF_UNIT ? size - rec::OFF_UNIT : 0, at, nullptr};
            } else if (req_.frames()) {
                write_frame_record(buf.subspan(off), it.annot, it.bytes, sync, frame_count_[it.annot.vcid & 63]++);
                listed[nlisted++] = {at + rec::OFF_UNIT + (sync ? kSyncMarker : 0) + kFrameHeader, it.bytes.size(),
                                     at, nullptr};
            } else {
                write_packet_record(buf.subspan(off), it.annot, it.bytes);
                listed[nlisted++] = {at + rec::OFF_UNIT, it.bytes.size(), at, nullptr};
                ++packets_;
                if (opt_.bad_length_every > 0 && packets_ % static_cast<std::uint64_t>(opt_.bad_length_every) == 0) {
                    size = claim_too_much(buf.subspan(at, size));
                    listed[nlisted - 1].len = size - rec::OFF_UNIT;
                    listed[nlisted - 1].mark = "length";
                }
            }
            off += size;
            ++nrec;
        }
        if (done) {
            if (!opt_.markers) {
                last_sent_ = true;
                if (nrec == 0) {
                    // Nothing left to deliver: straight to the close.
                    --deliveries_;
                    return finish();
                }
            } else if (nrec < max && room(kMarkerSize)) {
                starts[nstarts++] = off;
                off += write_marker(buf.subspan(off), rec::KIND_LAST);
                ++nrec;
                last_sent_ = true;
            }
        }
    }

    if (opt_.oversize > 0 && n == static_cast<std::uint64_t>(opt_.oversize)) {
        std::size_t size = kDeliveryCap - (off - ZAK_HEAD_LEN) + 1024;
        starts[nstarts++] = off;
        off += write_filler(buf.subspan(off), size < 100 ? 100 : size);
        ++nrec;
    }

    if (opt_.overrun_at > 0 && n == static_cast<std::uint64_t>(opt_.overrun_at) && nstarts > 0) {
        // The middle record claims to run on 4096 bytes past the delivery:
        // a reader that walks by rec_length loses it and all after it.
        const std::size_t at = starts[nstarts / 2];
        put_be(buf.data() + at + rec::OFF_LENGTH,
               static_cast<std::uint32_t>(off - at - rec::HDR_LEN + kOverrunBytes), 4);
        for (std::size_t i = 0; i < nlisted; ++i)
            if (listed[i].rec >= at)
                listed[i].mark = listed[i].rec == at ? "overrun" : "lost";
    }

    // Header, as the session library writes it; the send sequence count
    // counts records and never takes the value 0xFFFFFFFF.
    const std::uint32_t data_len = static_cast<std::uint32_t>(off - ZAK_HEAD_LEN);
    std::uint32_t seq = com.Send_seq_cnt + static_cast<std::uint32_t>(nrec);
    if (opt_.out_of_seq_every > 0 && n % static_cast<std::uint64_t>(opt_.out_of_seq_every) == 0)
        seq += 1000; // a gap the client must notice
    if (seq == 0xFFFFFFFFu)
        seq = 1;
    unsigned char *h = buf.data();
    h[0] = opt_.bad_flag_ver > 0 && n == static_cast<std::uint64_t>(opt_.bad_flag_ver) ? 0x31 : 0x41;
    h[1] = ZAK_PDU_DATA;
    put_be(h + 2, seq, 4);
    put_be(h + 6, com.Recv_seq_cnt, 4);
    put_be(h + 10, com.Data_type, 2);
    std::memcpy(h + 12, com.Moto_id, 6);
    std::memcpy(h + 18, com.Saki_id, 6);
    h[24] = static_cast<unsigned char>(com.Session_id);
    h[25] = static_cast<unsigned char>(com.T_mode);
    std::uint32_t pdu_len = data_len + ZAK_HEAD_LEN;
    if (opt_.short_pdu_len > 0 && n == static_cast<std::uint64_t>(opt_.short_pdu_len))
        pdu_len = 16;
    put_be(h + 26, pdu_len, 4);
    put_be(h + 30, static_cast<std::uint32_t>(nrec), 2);

    const std::span<const unsigned char> hdr(h, ZAK_HEAD_LEN);
    if (cut_next_) {
        const std::size_t part = opt_.drop_mid == DropMid::Header ? ZAK_HEAD_LEN / 2 : ZAK_HEAD_LEN + data_len / 2;
        write_all(h, part);
        log_pdu(tr_.log, true, hdr, {}, static_cast<long>(part));
        close_conn();
        return false;
    }
    if (!write_all(h, off))
        return false;
    com.Send_seq_cnt = seq;
    if (com.status == ZAK_ST_OPEN)
        com.Data_sts = data_len > 0 && h[ZAK_HEAD_LEN] == rec::KIND_LAST ? ZAK_DS_IDLE : ZAK_DS_SENDING;
    log_pdu(tr_.log, true, hdr, {});
    for (std::size_t i = 0; i < nlisted; ++i)
        list_packet(tr_.list, n, std::span<const unsigned char>(buf).subspan(listed[i].off, listed[i].len),
                    buf.data() + listed[i].rec + rec::OFF_TIME, listed[i].mark);
    tr_.list.flush();

    if (opt_.drop_after > 0 && n == static_cast<std::uint64_t>(opt_.drop_after)) {
        if (opt_.drop_mid == DropMid::None) {
            close_conn();
            return false;
        }
        cut_next_ = true;
    }
    if (opt_.silent_after >= 0 && n >= static_cast<std::uint64_t>(opt_.silent_after))
        silent_ = true;
    return last_sent_ ? finish() : true;
}

// After the last data: the connection close request (unless silenced).
bool Session::finish()
{
    if (silent_)
        return true;
    if (send_control(ZAK_PDU_CONN_CLOSE, nullptr, 0) != 0)
        return false;
    finished_ = true;
    return true;
}

void Session::deliver_loop()
{
    const bool push = req_.push();
    for (;;) {
        const bool sending = !finished_ && !silent_;
        Rx r = receive(push && sending ? (deliveries_ == 0 ? 0 : opt_.pace_ms) : 500, false);
        if (r == Rx::End)
            return;
        if (r == Rx::Pdu) {
            switch (rx_kind_) {
            case ZAK_PDU_CLOSE_REQ:
                // Answered by the library unless --silent-close: either way
                // the client goes away next.
                if (opt_.silent_close || silent_)
                    wait_for_end();
                return;
            case ZAK_PDU_RESET:
                return;
            case ZAK_PDU_DATA_REQ:
                if (!push && sending) {
                    int max = !rx_data_.empty() && rx_data_[0] != 0 ? rx_data_[0]
                            : req_.max_records != 0 ? req_.max_records : 16;
                    const bool more = deliver(max);
                    tr_.log.flush();  // the request's line, when the delivery logged nothing
                    if (!more)
                        return;
                } else {
                    tr_.log.flush();
                }
                break;
            default:
                break;
            }
            if (com.status == ZAK_ST_CLOSED)
                return; // the library answered with a reset: the session is over
            if (push)
                continue; // look for more before the next pushed delivery
        }
        if (push && sending && r == Rx::Nothing && !deliver(opt_.push_records))
            return;
    }
}

void Session::run()
{
    if (ZAK_accept_server(fd_, opt_.own_id.data(), opt_.peer_id.data(), 2, ZAK_TMODE_UNACK) != 0) {
        close(fd_);
        return;
    }
    if (open_phase())
        deliver_loop();
    close_conn();
}

} // namespace

void serve_client(int fd, const Options &opt, Source &src, Trails &trails)
{
    Session s(fd, opt, src, trails);
    s.run();
}

} // namespace sim
