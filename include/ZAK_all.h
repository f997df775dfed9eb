// ZAK_all.h - the ZAKN client library: session protocol (ZAKN) and telemetry
// service layer. Types, process-wide globals and operations.
//
// One session per process. Every operation returns an int status:
// 0 success, the negative codes below, negated system error numbers for
// failed socket calls, or (open only) the server's positive refusal code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// ---------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------
inline constexpr int ZAK_OK            = 0;
inline constexpr int ZAK_ERR_PARAM     = -10001; // input parameter error
inline constexpr int ZAK_ERR_SEQ       = -10002; // state or sequence rule refused
inline constexpr int ZAK_ERR_TIMEOUT   = -10004; // session timer expired
inline constexpr int ZAK_ERR_OUTOFSEQ  = -10006; // data PDU out of sequence (inside ZAK_recv only)
// A PDU whose data field is larger than the caller's buffer: the excess was
// read and dropped (the byte stream stays in step) and the read failed.
inline constexpr int ZAK_ERR_TOOBIG    = -10007;
inline constexpr int ZAK_ERR_SVCLOSE   = -10009; // peer closed the connection
inline constexpr int ZAK_ERR_ENVFILE   = -10010; // environment definition file

// ---------------------------------------------------------------------------
// PDU header: 32 bytes, laid out exactly as on the wire (big-endian fields
// kept as byte arrays).
// ---------------------------------------------------------------------------
struct ZAK_HEAD {
    unsigned char Flag_ver;          //  0
    unsigned char Pdu_kind;          //  1
    unsigned char Send_seq_cnt[4];   //  2
    unsigned char Recv_seq_cnt[4];   //  6
    unsigned char Data_kind[2];      // 10
    unsigned char Moto_id[6];        // 12
    unsigned char Saki_id[6];        // 18
    unsigned char Session_id;        // 24
    unsigned char T_mode;            // 25
    unsigned char Pdu_len[4];        // 26
    unsigned char Rec_num[2];        // 30
};
typedef ZAK_HEAD ZAK_Head;
static_assert(sizeof(ZAK_HEAD) == 32, "ZAK_HEAD must be the 32 wire bytes");

// PDU kinds
inline constexpr int ZAK_PDU_DATA       = 0;
inline constexpr int ZAK_PDU_OPEN_REQ   = 1;
inline constexpr int ZAK_PDU_OPEN_RSP   = 2;
inline constexpr int ZAK_PDU_CLOSE_REQ  = 3;
inline constexpr int ZAK_PDU_CLOSE_RSP  = 4;
inline constexpr int ZAK_PDU_DATA_REQ   = 5;
inline constexpr int ZAK_PDU_STS_INQ    = 6;
inline constexpr int ZAK_PDU_STS_RPT    = 7;
inline constexpr int ZAK_PDU_KIND8      = 8;
inline constexpr int ZAK_PDU_CONN_CLOSE = 9;
inline constexpr int ZAK_PDU_RESET      = 10;
inline constexpr int ZAK_PDU_DATA_ACK   = 16;
inline constexpr int ZAK_PDU_KIND128    = 128;

// Session states (status), data states (Data_sts), roles (Actflag)
inline constexpr std::uint32_t ZAK_ST_CLOSED  = 1;
inline constexpr std::uint32_t ZAK_ST_OPENING = 2;
inline constexpr std::uint32_t ZAK_ST_OPEN    = 3;
inline constexpr std::uint32_t ZAK_ST_ACKWAIT = 4;
inline constexpr std::uint32_t ZAK_ST_CLOSING = 5;

inline constexpr std::uint32_t ZAK_DS_IDLE         = 0;
inline constexpr std::uint32_t ZAK_DS_SENDING      = 1;
inline constexpr std::uint32_t ZAK_DS_RECEIVING    = 2;
inline constexpr std::uint32_t ZAK_DS_TRANSFERRING = 3;

inline constexpr std::uint32_t ZAK_ROLE_CLIENT      = 1;
inline constexpr std::uint32_t ZAK_ROLE_SERVER      = 2;
inline constexpr std::uint32_t ZAK_ROLE_UNSEQUENCED = 3;

inline constexpr int ZAK_TMODE_ACK   = 1;
inline constexpr int ZAK_TMODE_UNACK = 3;

// Buffer sizes
inline constexpr std::size_t ZAK_HEAD_LEN       = 32;
inline constexpr std::size_t ZAK_PDU_BUF_LEN    = 65600; // send buffer; also close/ack waits
inline constexpr std::size_t ZAK_OPENRSP_BUF_LEN = 256;
inline constexpr std::size_t ZAK_RESET_BUF_LEN  = 8192;
inline constexpr std::size_t ZAK_MSGBUF_LEN     = 8192;

// ---------------------------------------------------------------------------
// Selector records of a telemetry request
// ---------------------------------------------------------------------------
struct CPN_DATA {                 // 6 bytes
    unsigned char vc_ch[2];       // VCID mask, VCID
    unsigned char pc_id[4];       // APID mask (hi, lo), APID (hi, lo)
};
typedef CPN_DATA Cpn_data;
static_assert(sizeof(CPN_DATA) == 6);

struct CPN_DATA2 {                // 7 bytes, the form in which a selector travels
    unsigned char type;           // service code 0x10, 0x20, 0x40, 0x80
    unsigned char vc_ch[2];
    unsigned char pc_id[4];
};
typedef CPN_DATA2 Cpn_data2;
static_assert(sizeof(CPN_DATA2) == 7);

struct ZAK_CPNSV {                // one selector entry of the control block
    unsigned char vidmask;
    unsigned char vid;
    unsigned char pidmask[2];
    unsigned char pid[2];
};

// ---------------------------------------------------------------------------
// Session control block, one per process (global com)
// ---------------------------------------------------------------------------
struct ZAK_COM {
    std::uint32_t Send_seq_cnt;
    std::uint32_t Recv_seq_cnt;
    unsigned char Moto_id[7];
    unsigned char Saki_id[7];
    std::uint32_t Session_id;
    std::uint32_t T_mode;
    std::uint32_t Data_type;
    std::uint32_t Sock_id;
    std::uint32_t status;
    std::uint32_t Data_sts;
    std::uint32_t Tm0_sts;
    std::uint32_t Tm0_val;
    std::uint32_t Tm0_time;
    std::uint32_t Tm1_sts;
    std::uint32_t Tm1_val;
    std::uint32_t Tm1_time;
    std::uint32_t Actflag;
    std::uint32_t Send_flag;
    std::uint32_t Send_pdu_kind;
    std::uint32_t Free_flag;
    std::uint32_t Ans_flag;
    std::uint32_t Log_id;
    std::uint32_t Data_seq_cnt;
    std::uint32_t Close_rcv;
    std::int32_t  cpnno;
    std::int32_t  cpnkind;
    ZAK_CPNSV     cpnsv[256];
};
typedef ZAK_COM ZAK_Com;

// Sock_id once the library has closed the session socket (or before an open
// has made one): the library never closes or writes a descriptor twice.
inline constexpr std::uint32_t ZAK_NO_SOCKET = 0xFFFFFFFFu;

// Telemetry layer state shared by open and receive
struct ZAK_TLM {
    int max_records;   // records asked for per delivery
    int mode;          // 0 none, 1 type-1 request (older generation), 2 time range / pass number
    int reserved;      // always 0
};

// Antenna/band table entry of a telemetry request (table of 8 entries;
// an entry with band 0 ends the entries in use)
struct ZAK_ANT_BAND {
    int ant;
    int band;
};
inline constexpr std::size_t ZAK_ANT_BAND_ENTRIES = 8;

// ---------------------------------------------------------------------------
// Process-wide globals (defined once, in globals.cpp)
// ---------------------------------------------------------------------------
extern ZAK_COM       com;
extern ZAK_HEAD      head;
extern std::uint32_t Pdulen;
extern std::int32_t  glb_openrsp;
extern char          msgbuf[ZAK_MSGBUF_LEN];
extern int           STR_Log_flg;
extern int           ROT_Log_flg;
extern ZAK_TLM       tlm;

// Resets every global above to its start-of-process value (for tests).
void ZAK_reset_globals();

// ---------------------------------------------------------------------------
// Session library. One line (or a few) per operation: what it takes, what it
// returns. "-errno" is a negated system error number of a failed socket call.
// ---------------------------------------------------------------------------
// op 1 start, 2 stop, 3 check; which 0 response timer (TIME0), 1 inquiry timer
// (TIME1), 2 both. Returns 0, -10004 (check: a timer expired), -1 bad op/which.
int ZAK_timer_cntl(int op, int which);
// Waits up to `slices` slices (0.5 s each) for the session socket to be
// readable. Returns 1 readable, 0 nothing came, -10004 a timer expired, -errno.
int ZAK_recv_wait(int slices);

// Builds one PDU of kind `type` (0-128) with `recnum` in Rec_num and `len`
// bytes of `data` from the control block and writes it whole. Returns 0,
// -10001 (a kind the role may not send, -10010 in the older generation; or
// len too large) or -errno.
int ZAK_send_data(int type, int recnum, const unsigned char *data, int len);
// Reads one PDU; the data field goes to buf, which is never written past its end.
// *type the kind, *recnum its Rec_num; the header lands in `head`, its length
// in Pdulen. Returns 0, -10006 data out of sequence (still delivered), -1 bad
// header, -10007 data field larger than buf, -10009 peer closed, -errno.
int ZAK_recv_data(int *type, int *recnum, std::span<unsigned char> buf);

// The state rules of each role for PDU kind `kind`: may it be sent now
// (*_send_check_*: 0 yes, -1 not in this state, -10002 an inquiry is
// outstanding); the state after sending or receiving it (*_set_*: 0, or -1
// when the kind does not fit the state). The server role's three are in the
// current generation only (zakn, not zakn_old).
int ZAK_send_check_client(int kind);
int ZAK_send_set_client(int kind);
int ZAK_recv_set_client(int kind);
int ZAK_send_check_server(int kind);
int ZAK_send_set_server(int kind);
int ZAK_recv_set_server(int kind);

// Opens the session: connects to `ip_addr` (network byte order) and `port`
// (host order), waiting at most TIME0 seconds (default 120) for the connection,
// waits 2 s, sends the open request with our identifier `send_id1` and the
// server's `send_id2` (6 bytes each), `data_type`, `t_mode` (1 acknowledged,
// 3 unacknowledged) and `data_len` bytes of `cntl_data`, then waits for the
// open response. Returns 0 open; the server's positive refusal code; -10001,
// -10002, -10004, -10009 or -errno (-110 when the connect timed out).
int ZAK_open_client(int port, int ip_addr, const unsigned char *send_id1,
                    const unsigned char *send_id2, int data_type, int t_mode,
                    const unsigned char *cntl_data, int data_len);
// Ends the session: close_type 0 orderly (close request whose data is the
// byte `cause` and `text`, then its response), 1 by reset, 2 locally only.
// The socket is closed on every return. Returns 0, -10001 (bad close_type),
// or the failure of the exchange (-10004, -10009, -errno, ...).
int ZAK_close_client(int close_type, unsigned char cause, const char *text);

// Sends one PDU of kind `type` with `recnum` and `len` bytes of `data` after the
// state rules allow it; in acknowledged mode waits for the acknowledgement of
// a data PDU. Returns 0, -10001, -10002, -10004, -10009 or -errno.
int ZAK_send(int type, int recnum, const unsigned char *data, int len);
// Waits one slice for the next PDU, delivers it and sends the automatic reply
// the rules call for: *type kind, *recnum Rec_num, data in buf, *len its bytes.
// Returns 0 a PDU, 1 nothing arrived, or a failure (-10002, -10004, -10009,
// -errno, ...). In the server role a received open request is answered
// at once with an open response whose one data byte is the low byte of
// glb_openrsp (0 accepts) and whose header carries com.Session_id, like every
// header: the server application sets both before the ZAK_recv that reads the
// open request.
int ZAK_recv(int *type, int *recnum, std::span<unsigned char> buf, int *len);

// Server role (current generation only): takes over an accepted connection as
// the session socket. Clears
// the control block, then sets Sock_id, the server role, state closed, T_mode
// (1 or 3), Data_type, Moto_id (own_id) and Saki_id (peer_id), 6 bytes each,
// and the timer lengths from TIME0/TIME1. Returns 0, or -10001 for a negative
// sock, another t_mode or a null identifier (nothing changed).
int ZAK_accept_server(int sock, const unsigned char *own_id, const unsigned char *peer_id,
                      int data_type, int t_mode);

// Writes one protocol event line to the system log (facility LOCAL1) under
// `ident`; level 'E' error, 'I' information; `msg` the text. Never fails.
// Current generation only: the older one writes no system-log lines.
void ZAK_put_log(const char *ident, char level, const char *msg);

// ---------------------------------------------------------------------------
// Telemetry service layer
// ---------------------------------------------------------------------------
// Opens the telemetry session (current generation only; the older one has
// ZAK_tlm_open alone): req_type 1-3 (the line of the file TLMPATH
// names), sel_kind 1 by pass number / 2 by time range, sat (low byte sent), up
// to 8 antenna/band pairs (band 64 S, 128 X, 241 all; band 0 ends them),
// cpn_type 1 packet / 2 virtual channel / 4 / 8 frame, sel_count selector
// records at `selectors`, max_records per delivery (low byte), start_time and
// end_time "YYYYMMDDhhmmss" (end_time "" open-ended), passno ten digits (for
// sel_kind 1). Returns 0 open, -10001 bad argument, -10010 definition file,
// or what ZAK_open_client returned.
int ZAK_tlm_open_tovane(int req_type, int sel_kind, int sat,
                        std::span<const ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> ant_band,
                        int cpn_type, int sel_count, const CPN_DATA *selectors,
                        int max_records, const char *start_time,
                        const char *end_time, const char *passno);
// Asks for data (time-range or pass-number requests) and waits one slice.
// Returns 0 a PDU (*pdu_kind its kind, *len its bytes in buf; kind 0 carries
// telemetry records), 1 nothing yet (call again), 2 the server's close request
// (*pdu_kind 9), or a negative failure (already logged).
int ZAK_tlm_recv(int *pdu_kind, std::span<unsigned char> buf, int *len);
// Closes the telemetry session in order. Returns 0 or the session layer's code.
int ZAK_tlm_close();

// Code conversion routines: numbers by address, positions count from 1.
// *ndig decimal digits of str from position *spos to packed BCD in out from
// byte *dpos (odd counts left-aligned). Returns and stores in *rc 0 or -1.
int  com_ascbcd_(const char *str, unsigned char *out, const int *ndig, int *rc,
                 const int *spos, const int *dpos);
// The same for hexadecimal digits (either case): 12 characters give 6 bytes.
int  com_aschex_(const char *str, unsigned char *out, const int *ndig, int *rc,
                 const int *spos, const int *dpos);
// *ndig BCD digits from byte *pos of bcd to *value. Returns 0, or -1 for a
// nibble above 9, a count or position below 1 (*value untouched).
int  com_bcdbin_(const unsigned char *bcd, int *value, const int *ndig, const int *pos);
// Three BCD bytes yyMMDD to the day of the year in *doy. Returns 0, or -1 for
// a day past the month's end, a month outside 1-12 or a bad digit.
int  com_ymdtd_(const unsigned char *bcd, int *doy);
// *quot = *a / *b and *rem = *a % *b, truncating; nothing written when *b is 0.
void com_devid_(const int *a, const int *b, int *quot, int *rem);

// TCP connect helper and the texts of the status codes
// host: dotted IPv4 address or host name; service: "tcp" service name or null;
// port > 0 used as given, <= 0 the service's port, < 0 also a privileged local
// port. Returns the connected descriptor (the caller closes it) or -1 unknown
// service, -2 no port, -3 unknown host, -4 no socket, -5 no privileged port,
// -6 the connection failed.
int tcp_open(const char *host, const char *service, int port);
// The short English text of a status code ("Unknown error" for the others).
const char *error_str(int code);

// Telemetry open with one antenna and one band, as the programs call it: the
// arguments of ZAK_tlm_open_tovane with `ant` and `band` in place of the table,
// and the same results. The older library generation (zakn_old) provides its
// own; with the current generation it comes in libzakn_tlm_open (part of the
// installed zakn::zakn), which builds the table and calls ZAK_tlm_open_tovane.
int ZAK_tlm_open(int req_type, int sel_kind, int sat, int ant, int band,
                 int cpn_type, int sel_count, const CPN_DATA *selectors,
                 int max_records, const char *start_time, const char *end_time,
                 const char *passno);
