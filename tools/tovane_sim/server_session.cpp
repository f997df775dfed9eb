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
#include "internal/pdu_header.h"
#include "internal/write_all.h"
#include "packet_header.h"
#include "record_writer.h"
#include "request.h"
#include "record/tlm_record.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// A delivery never holds more than the programs' receive buffer, except when
// --oversize asks for it; the filler record stays below 16 KB over the limit.
constexpr std::size_t kDeliveryCap = prog::rec::RECV_BUF_LEN;
constexpr std::size_t kSendBufLen = ZAK_HEAD_LEN + kDeliveryCap + 16384;

std::array<unsigned char, kSendBufLen> g_send;            // one delivery, header first
std::array<unsigned char, ZAK_PDU_BUF_LEN> g_recv;        // data field of a received PDU
std::array<unsigned char, 65542 + 64> g_scratch;          // one generated packet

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
    constexpr std::size_t field_at = prog::rec::OFF_UNIT + prog::rec::PKT_LEN;
    const std::uint32_t field = prog::rec::get_be16(record, field_at);
    if (field < 0xFFFF) {
        prog::rec::put_be16(record, field_at, static_cast<std::uint16_t>(std::min<std::uint32_t>(field + kExtraClaim, 0xFFFF)));
        return record.size();
    }
    const std::size_t size = record.size() - 1;
    prog::rec::put_be32(record, prog::rec::OFF_LENGTH, static_cast<std::uint32_t>(size - prog::rec::HDR_LEN));
    return size;
}

std::span<const unsigned char> head_bytes()
{
    return {reinterpret_cast<const unsigned char *>(&head), ZAK_HEAD_LEN};
}

// A fault option numbered by delivery or packet: is_nth for the Nth only,
// every_nth for every Nth (an option of 0 is off).
bool is_nth(long option, std::uint64_t n) { return option > 0 && n == static_cast<std::uint64_t>(option); }
bool every_nth(long option, std::uint64_t n) { return option > 0 && n % static_cast<std::uint64_t>(option) == 0; }

// One delivery being built in g_send behind its header: where each record
// starts and the packets to list once it is written.
struct Delivery {
    struct Listed { std::size_t off, len, rec; const char *mark; };
    std::array<Listed, 256> listed{};
    std::size_t nlisted = 0;
    std::array<std::size_t, 258> starts{};
    std::size_t nstarts = 0;
    std::size_t off = ZAK_HEAD_LEN;   // end of what is written so far
    int nrec = 0;

    std::size_t data_len() const { return off - ZAK_HEAD_LEN; }
    bool room(std::size_t size) const { return data_len() + size <= kDeliveryCap; }
    std::span<unsigned char> tail() const { return std::span<unsigned char>(g_send).subspan(off); }
    void list(std::size_t packet_off, std::size_t len, std::size_t record) { listed[nlisted++] = {packet_off, len, record, nullptr}; }
    void add(std::size_t size)
    {
        starts[nstarts++] = off;
        off += size;
        ++nrec;
    }
};

class Session {
public:
    Session(int fd, const Options &opt, Source &src, Trails &tr, long client)
        : fd_(fd), opt_(opt), src_(src), tr_(tr), drop_after_(client == 1 ? opt.drop_after : 0),
          overrun_at_(client == 1 ? opt.overrun_at : 0), bad_length_every_(client == 1 ? opt.bad_length_every : 0),
          silent_after_(client == 1 ? opt.silent_after : -1)
    {
    }
    void run();

private:
    enum class Rx { Pdu, Nothing, End };

    bool gone() const { return com.Sock_id == ZAK_NO_SOCKET; }
    Rx receive(int wait_ms, bool raw);
    Rx peek_header(int wait_ms);
    Rx receive_raw();
    void log_library_reply();
    bool write_all(const unsigned char *p, std::size_t n);
    int send_control(int kind, const unsigned char *data, int len);
    bool open_phase();
    void deliver_loop();
    bool deliver(int max);
    bool fill(Delivery &d, int max);
    bool end_of_pass(Delivery &d, int max);
    void add_faults(Delivery &d, std::uint64_t n);
    bool send_delivery(const Delivery &d, std::uint64_t n);
    bool finish();
    bool next_wanted(Item &it);
    void close_conn();
    void wait_for_end();

    int fd_;
    const Options &opt_;
    Source &src_;
    Trails &tr_;
    long drop_after_;                  // --drop-after for this client (0: none)
    long overrun_at_;                  // --record-overrun-at for this client (0: none)
    long bad_length_every_;            // --bad-packet-length-every for this client (0: none)
    long silent_after_;                // --silent-after for this client (-1: none)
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
    using zak::internal::WriteCall;
    return n == 0 || (!gone() && zak::internal::write_all(fd_, std::as_bytes(std::span(p, n)), WriteCall::send));
}

// Next PDU from the client, waiting at most wait_ms for its first byte. The
// header is peeked first so that the log shows it even when the library
// answers the PDU by itself (its reply overwrites `head`). `raw` reads
// without the state rules and so without any automatic reply.
Session::Rx Session::receive(int wait_ms, bool raw)
{
    if (const Rx peeked = peek_header(wait_ms); peeked != Rx::Pdu)
        return peeked;
    last_rx_ = Clock::now();
    if ((rx_hdr_[0] >> 4) != 4) {
        log_pdu(tr_.log, false, rx_hdr_, {});
        return Rx::End; // the stream is out of step from here on
    }
    const int kind = rx_hdr_[1];
    if (raw || silent_ || (kind == ZAK_PDU_CLOSE_REQ && opt_.silent_close))
        return receive_raw();
    int type = 0, recnum = 0, len = 0;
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
    if (std::memcmp(&head, rx_hdr_.data(), ZAK_HEAD_LEN) != 0 && tr_.log.on())
        log_library_reply();
    return Rx::Pdu;
}

// Waits at most wait_ms for the client's next PDU and peeks its header into
// rx_hdr_: Pdu once a whole header is there, Nothing while it is not (yet),
// End when the client is gone or idle too long.
Session::Rx Session::peek_header(int wait_ms)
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
    return Rx::Pdu;
}

// The PDU whose header was peeked, read without the state rules (no
// automatic reply).
Session::Rx Session::receive_raw()
{
    int type = 0, recnum = 0;
    int rc = ZAK_recv_data(&type, &recnum, g_recv);
    if (rc != 0 && rc != ZAK_ERR_OUTOFSEQ)
        return Rx::End;
    const int len = static_cast<int>(Pdulen - ZAK_HEAD_LEN);
    rx_kind_ = type;
    rx_data_ = std::span<const unsigned char>(g_recv).first(static_cast<std::size_t>(len));
    log_pdu(tr_.log, false, rx_hdr_, rx_data_);
    return Rx::Pdu;
}

// The library answered the PDU received by itself: a close response (no
// data), a status report (cause byte, 0, 0, 0) or a reset (its data is not
// shown).
void Session::log_library_reply()
{
    std::array<unsigned char, 4> report{};
    std::span<const unsigned char> d;
    if (head.Pdu_kind == ZAK_PDU_STS_RPT) {
        report[0] = static_cast<unsigned char>(com.status * 16 + com.Data_sts);
        d = report;
    }
    log_pdu(tr_.log, true, head_bytes(), d);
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
    const unsigned data_kind = zak::internal::decode_header(rx_hdr_).data_kind;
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
    silent_ = silent_after_ == 0;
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
                                : wanted_packet(req_, station::packet_apid(it.bytes), a.vcid);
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
    if (every_nth(opt_.inquire_every, n)) {
        // -10002: the last inquiry is still unanswered; this one is skipped.
        int rc = send_control(ZAK_PDU_STS_INQ, nullptr, 0);
        if (rc != 0 && rc != ZAK_ERR_SEQ)
            return false;
    }
    Delivery d;
    if (!first_sent_ && opt_.markers) {
        // The readers end their walk of a delivery at a first-data record,
        // so it travels alone.
        d.add(write_marker(d.tail(), prog::rec::KIND_FIRST));
        first_sent_ = true;
    } else if (!fill(d, max)) {
        // Nothing left to deliver: straight to the close.
        --deliveries_;
        return finish();
    }
    add_faults(d, n);
    if (!send_delivery(d, n))
        return false;
    if (is_nth(drop_after_, n)) {
        if (opt_.drop_mid == DropMid::None) {
            close_conn();
            return false;
        }
        cut_next_ = true;
    }
    if (silent_after_ >= 0 && n >= static_cast<std::uint64_t>(silent_after_))
        silent_ = true;
    return last_sent_ ? finish() : true;
}

// The records of a delivery of at most `max` records, the last-data record
// after the last of the pass. False when the pass is over without markers
// and nothing is left to deliver.
bool Session::fill(Delivery &d, int max)
{
    while (d.nrec < max) {
        Item it;
        if (pending_) {
            it = pending_item_;
            pending_ = false;
        } else if (!next_wanted(it)) {
            return end_of_pass(d, max);
        }
        const bool sync = req_.service == SVC_FRAME;
        std::size_t size = it.raw ? it.bytes.size()
                         : req_.frames() ? frame_record_size(it.bytes.size(), sync)
                         : record_size(it.bytes.size());
        if (!d.room(size)) {
            pending_ = true;
            pending_item_ = it;
            return true;
        }
        const std::size_t at = d.off;
        if (it.raw) {
            std::memcpy(g_send.data() + at, it.bytes.data(), size);
            d.list(at + prog::rec::OFF_UNIT, size > prog::rec::OFF_UNIT ? size - prog::rec::OFF_UNIT : 0, at);
        } else if (req_.frames()) {
            write_frame_record(d.tail(), it.annot, it.bytes, sync, frame_count_[it.annot.vcid & 63]++);
            d.list(at + prog::rec::OFF_UNIT + (sync ? kSyncMarker : 0) + kFrameHeader, it.bytes.size(), at);
        } else {
            write_packet_record(d.tail(), it.annot, it.bytes);
            d.list(at + prog::rec::OFF_UNIT, it.bytes.size(), at);
            if (every_nth(bad_length_every_, ++packets_)) {
                size = claim_too_much(std::span<unsigned char>(g_send).subspan(at, size));
                d.listed[d.nlisted - 1].len = size - prog::rec::OFF_UNIT;
                d.listed[d.nlisted - 1].mark = "length";
            }
        }
        d.add(size);
    }
    return true;
}

// The pass has no more records for this client.
bool Session::end_of_pass(Delivery &d, int max)
{
    if (!opt_.markers) {
        last_sent_ = true;
        return d.nrec > 0;
    }
    if (d.nrec < max && d.room(kMarkerSize)) {
        d.add(write_marker(d.tail(), prog::rec::KIND_LAST));
        last_sent_ = true;
    }
    return true;
}

// --oversize and --record-overrun-at, when this is their delivery.
void Session::add_faults(Delivery &d, std::uint64_t n)
{
    if (is_nth(opt_.oversize, n)) {
        std::size_t size = kDeliveryCap - d.data_len() + 1024;
        d.add(write_filler(d.tail(), size < 100 ? 100 : size));
    }
    if (is_nth(overrun_at_, n) && d.nstarts > 0) {
        // The middle record claims to run on 4096 bytes past the delivery:
        // a reader that walks by rec_length loses it and all after it.
        const std::size_t at = d.starts[d.nstarts / 2];
        prog::rec::put_be32(g_send, at + prog::rec::OFF_LENGTH, static_cast<std::uint32_t>(d.off - at - prog::rec::HDR_LEN + kOverrunBytes));
        for (std::size_t i = 0; i < d.nlisted; ++i)
            if (d.listed[i].rec >= at)
                d.listed[i].mark = d.listed[i].rec == at ? "overrun" : "lost";
    }
}

// Writes the delivery behind its header (cut short when --drop-mid asks),
// then logs it and lists its packets. False once the connection is gone.
bool Session::send_delivery(const Delivery &d, std::uint64_t n)
{
    // Header, as the session library writes it; the send sequence count
    // counts records and never takes the value 0xFFFFFFFF.
    zak::internal::PduHeader h;
    h.flag_ver = is_nth(opt_.bad_flag_ver, n) ? 0x31 : zak::internal::FLAG_VER_SENT;
    h.pdu_kind = ZAK_PDU_DATA;
    h.send_seq_cnt = com.Send_seq_cnt + static_cast<std::uint32_t>(d.nrec);
    if (every_nth(opt_.out_of_seq_every, n))
        h.send_seq_cnt += 1000; // a gap the client must notice
    if (h.send_seq_cnt == 0xFFFFFFFFu)
        h.send_seq_cnt = 1;
    h.recv_seq_cnt = com.Recv_seq_cnt;
    h.data_kind = static_cast<std::uint16_t>(com.Data_type);
    std::copy_n(com.Moto_id, zak::internal::ID_LEN, h.moto_id.begin());
    std::copy_n(com.Saki_id, zak::internal::ID_LEN, h.saki_id.begin());
    h.session_id = static_cast<std::uint8_t>(com.Session_id);
    h.t_mode = static_cast<std::uint8_t>(com.T_mode);
    h.pdu_len = is_nth(opt_.short_pdu_len, n) ? 16 : static_cast<std::uint32_t>(d.off);
    h.rec_num = static_cast<std::uint16_t>(d.nrec);
    const auto hdr = std::span<unsigned char>(g_send).first<ZAK_HEAD_LEN>();
    zak::internal::encode_header(h, hdr);

    if (cut_next_) {
        const std::size_t part = opt_.drop_mid == DropMid::Header ? ZAK_HEAD_LEN / 2 : ZAK_HEAD_LEN + d.data_len() / 2;
        write_all(g_send.data(), part);
        log_pdu(tr_.log, true, hdr, {}, static_cast<long>(part));
        close_conn();
        return false;
    }
    if (!write_all(g_send.data(), d.off))
        return false;
    com.Send_seq_cnt = h.send_seq_cnt;
    if (com.status == ZAK_ST_OPEN)
        com.Data_sts = d.data_len() > 0 && g_send[ZAK_HEAD_LEN] == prog::rec::KIND_LAST ? ZAK_DS_IDLE : ZAK_DS_SENDING;
    log_pdu(tr_.log, true, hdr, {});
    for (std::size_t i = 0; i < d.nlisted; ++i)
        list_packet(tr_.list, n, std::span<const unsigned char>(g_send).subspan(d.listed[i].off, d.listed[i].len),
                    g_send.data() + d.listed[i].rec + prog::rec::OFF_TIME, d.listed[i].mark);
    tr_.list.flush();
    return true;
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

void serve_client(int fd, const Options &opt, Source &src, Trails &trails, long client)
{
    Session s(fd, opt, src, trails, client);
    s.run();
}

} // namespace sim
