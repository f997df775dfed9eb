#include "options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace sim {

namespace {

constexpr const char *kHelp = R"(Usage: tovane_sim [options]

A telemetry distribution server for tests, demonstrations and trying a ground
chain without a station. It listens on 127.0.0.1, prints
"tovane_sim listening on port N" when ready, serves its clients one after
another with the ZAKN session protocol (server role) and exits 0.

Session:
  --port N             TCP port to listen on (default 0: any free port)
  --clients N          clients to serve, one after another (default 1, 0 = forever)
  --session-id N       session number given in the open response (default 1)
  --open-result N      refuse every open with result byte N (default: accept a
                       well-formed request, refuse a malformed one with 33)
  --server-id HEX12    own identifier in the headers (default 0a0b0c0d0e0f)
  --client-id HEX12    destination identifier in the headers (default 010203040506)
  --idle-timeout S     drop a client that sends nothing for S seconds (default 300)

Requests understood (told apart by Data_kind and length):
  Data_kind 2, 44 + 7n bytes   time range or pass number, 8 antenna/band pairs
  Data_kind 2, 29 + 7n bytes   time range or pass number, one antenna and band
  Data_kind 1,  4 + 7n bytes   no time range: deliveries are pushed without
                               data requests
Every data request (kind 5, one byte: max records; 0 = the request's value)
is answered with the next data PDU of up to that many records, never more
than 164600 data bytes. The first delivery starts with a first-data record
(kind 1), the last ends with a last-data record (kind 4); then the server
sends the connection close request (kind 9) and answers the client's close
request with a close response.
Honoured: the time range [start, end] (an empty end: to the end of the pass),
the pass number, the band (241 = all) and antenna of the first pair, and the
selectors: packet services (0x10, 0x40) deliver the packets whose APID and
VCID match any selector under its masks; the virtual-channel service (0x20)
delivers frames (6-byte header, VCID in the low 6 bits of header byte 1) and
the transfer-frame service (0x80) the same frames behind a 4-byte sync
marker, of the selected VCIDs.
  --push-records N     records per delivery for a Data_kind 1 request (default 16)
  --pace MS            pause between pushed deliveries (default 0: as fast as
                       the socket takes them)

Telemetry source (one of):
  --generate N         a generated pass of N packets (the default, N = 2000):
                       status 0x5C4/0x5C6/0x5C8 with running sequence counts and
                       occasional immediate repeats, housekeeping 0x420, 0x428,
                       0x440, 0x542, 0x5C2 (S-band, VCID 1), mission data
                       0x1CA/0x1CB in ~1 KB first/continuation/last segments
                       carrying mid, msf, ssf and rid (X-band, VCID 4), memory
                       dumps 0x320 with first/middle/last parts (S-band, VCID 3)
                       and some unknown APIDs
  --md-group N         with --generate: mission-data groups of N to 2N-1
                       packets (N >= 2) instead of 1 to 8, so that X-band files
                       are long (the second benchmark mix uses 64)
  --seed S             seed of the generated pass (default 1)
  --replay FILE        the raw CCSDS packets of FILE (an S-band, X-band or dump
                       archive), band and VCID by APID as above
  --records FILE       ready-made telemetry records back to back, served exactly
                       as they are, up to max records per delivery, unfiltered
  --no-markers         with --records: add no first-data/last-data records
Records of --generate and --replay carry:
  --start YYYYMMDDhhmmss  time of the first packet (default 20060902123456)
  --step N             time step per packet in 1/10000 s (default 625 = 1/16 s)
  --passno DIGITS10    pass number (default 0000000001)
  --antenna N          antenna number (default: the requested antenna)

Output for tests:
  --packet-list FILE   one line per packet served, after its PDU was written:
                       "<delivery> <APID, 4 hex> <seq flags> <seq count>
                       <length> <YYYY/DDD hh:mm:ss.ffff> <FNV-1a 32 of the
                       packet bytes, 8 hex>[ <mark>]"; for frames the packet
                       inside; a mark names a fault below that the packet is
                       part of
  --log FILE           one line per PDU received and sent:
                       "<monotonic seconds> recv|send kind K len L rec R sid S
                       dk D seq Q [cut C] [data HEX]" (data only for PDUs other
                       than data PDUs; cut: bytes written of a cut PDU)

Faults:
  --drop-after N       close the connection after N data deliveries
  --drop-mid header|data  with --drop-after: the next data PDU is cut in the
                       middle of its header / its data field, then closed
  --bad-flag-ver N     the Nth delivery has Flag_ver 0x31
  --short-pdu-len N    the Nth delivery has Pdu_len 16
  --oversize N         the Nth delivery's data field exceeds 164600 bytes
  --silent-open        never answer the open request
  --silent-close       never answer the close request
  --silent-after N     send nothing more after N deliveries, keep the connection
  --inquire-every N    a status inquiry before every Nth delivery
  --out-of-seq-every N every Nth data PDU skips 1000 in its send sequence count
  --bad-packet-length-every N  packet services: every Nth packet served has a
                       data length field that claims 256 bytes more than its
                       record holds (a packet of the largest length: its record
                       lacks the last byte); listed with the mark "length"
  --record-overrun-at N  the Nth delivery's middle record (record R/2 of R,
                       from 0) has a rec_length that runs 4096 bytes past the
                       end of the delivery; the PDU itself is sound. Listed
                       with the mark "overrun", the packets of the records
                       after it with "lost"
  --help               this text
)";

bool to_long(std::string_view s, long lo, long hi, long &out)
{
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool to_id(std::string_view s, std::array<unsigned char, 6> &id)
{
    if (s.size() != 12)
        return false;
    for (std::size_t i = 0; i < 6; ++i) {
        int h = hexval(s[2 * i]), l = hexval(s[2 * i + 1]);
        if (h < 0 || l < 0)
            return false;
        id[i] = static_cast<unsigned char>(h << 4 | l);
    }
    return true;
}

bool to_passno(std::string_view s, std::array<unsigned char, 5> &p)
{
    if (s.size() != 10)
        return false;
    for (std::size_t i = 0; i < 5; ++i) {
        char a = s[2 * i], b = s[2 * i + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return false;
        p[i] = static_cast<unsigned char>((a - '0') << 4 | (b - '0'));
    }
    return true;
}

int usage(const char *msg, const char *arg)
{
    std::fprintf(stderr, "tovane_sim: %s%s%s\n", msg, arg ? ": " : "", arg ? arg : "");
    std::fprintf(stderr, "tovane_sim: --help lists the options\n");
    return 2;
}

} // namespace

int parse_options(int argc, char **argv, Options &opt)
{
    bool have_source = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help") {
            std::fputs(kHelp, stdout);
            return 1;
        }
        if (a == "--no-markers") { opt.markers = false; continue; }
        if (a == "--silent-open") { opt.silent_open = true; continue; }
        if (a == "--silent-close") { opt.silent_close = true; continue; }
        if (a.substr(0, 2) != "--")
            return usage("unexpected argument", argv[i]);
        static constexpr std::string_view kValued[] = {
            "--port", "--clients", "--session-id", "--open-result", "--server-id", "--client-id",
            "--idle-timeout", "--push-records", "--pace", "--generate", "--md-group", "--replay", "--records",
            "--seed", "--start", "--step", "--passno", "--antenna", "--packet-list", "--log",
            "--drop-after", "--drop-mid", "--bad-flag-ver", "--short-pdu-len", "--oversize",
            "--silent-after", "--inquire-every", "--out-of-seq-every", "--bad-packet-length-every",
            "--record-overrun-at"};
        if (std::find(std::begin(kValued), std::end(kValued), a) == std::end(kValued))
            return usage("unknown option", argv[i]);
        if (i + 1 >= argc)
            return usage("missing value for", argv[i]);
        std::string_view v = argv[++i];
        long n = 0;
        auto num = [&](long lo, long hi) { return to_long(v, lo, hi, n); };
        constexpr long kMax = 2147483647L;
        if (a == "--port") {
            if (!num(0, 65535)) return usage("bad port", argv[i]);
            opt.port = static_cast<int>(n);
        } else if (a == "--clients") {
            if (!num(0, kMax)) return usage("bad client count", argv[i]);
            opt.clients = n;
        } else if (a == "--session-id") {
            if (!num(0, 255)) return usage("bad session id (0-255)", argv[i]);
            opt.session_id = static_cast<int>(n);
        } else if (a == "--open-result") {
            if (!num(-128, 255)) return usage("bad open result (-128-255)", argv[i]);
            opt.open_result = static_cast<int>(n & 0xFF);
        } else if (a == "--server-id") {
            if (!to_id(v, opt.own_id)) return usage("bad identifier (12 hex digits)", argv[i]);
        } else if (a == "--client-id") {
            if (!to_id(v, opt.peer_id)) return usage("bad identifier (12 hex digits)", argv[i]);
        } else if (a == "--idle-timeout") {
            if (!num(1, 86400)) return usage("bad idle time-out", argv[i]);
            opt.idle_timeout = static_cast<int>(n);
        } else if (a == "--push-records") {
            if (!num(1, 255)) return usage("bad record count (1-255)", argv[i]);
            opt.push_records = static_cast<int>(n);
        } else if (a == "--pace") {
            if (!num(0, 60000)) return usage("bad pace", argv[i]);
            opt.pace_ms = static_cast<int>(n);
        } else if (a == "--generate" || a == "--replay" || a == "--records") {
            if (have_source) return usage("more than one telemetry source", argv[i - 1]);
            have_source = true;
            if (a == "--generate") {
                if (!num(0, kMax)) return usage("bad packet count", argv[i]);
                opt.source = SourceKind::Generate;
                opt.generate = static_cast<std::uint64_t>(n);
            } else {
                opt.source = a == "--replay" ? SourceKind::Replay : SourceKind::Records;
                opt.source_file = argv[i];
            }
        } else if (a == "--md-group") {
            if (!num(2, 65536)) return usage("bad group length (2-65536)", argv[i]);
            opt.md_group = static_cast<int>(n);
        } else if (a == "--seed") {
            if (!num(0, kMax)) return usage("bad seed", argv[i]);
            opt.seed = static_cast<std::uint64_t>(n);
        } else if (a == "--start") {
            if (!parse_start(v, opt.start)) return usage("bad start time (YYYYMMDDhhmmss)", argv[i]);
        } else if (a == "--step") {
            if (!num(0, 864000000L)) return usage("bad step", argv[i]);
            opt.step = static_cast<std::uint32_t>(n);
        } else if (a == "--passno") {
            if (!to_passno(v, opt.passno)) return usage("bad pass number (10 digits)", argv[i]);
        } else if (a == "--antenna") {
            if (!num(0, 255)) return usage("bad antenna (0-255)", argv[i]);
            opt.antenna = static_cast<int>(n);
        } else if (a == "--packet-list") {
            opt.packet_list = argv[i];
        } else if (a == "--log") {
            opt.log = argv[i];
        } else if (a == "--drop-after") {
            if (!num(1, kMax)) return usage("bad delivery count", argv[i]);
            opt.drop_after = n;
        } else if (a == "--drop-mid") {
            if (v == "header") opt.drop_mid = DropMid::Header;
            else if (v == "data") opt.drop_mid = DropMid::Data;
            else return usage("--drop-mid takes header or data", argv[i]);
        } else if (a == "--bad-flag-ver") {
            if (!num(1, kMax)) return usage("bad delivery number", argv[i]);
            opt.bad_flag_ver = n;
        } else if (a == "--short-pdu-len") {
            if (!num(1, kMax)) return usage("bad delivery number", argv[i]);
            opt.short_pdu_len = n;
        } else if (a == "--oversize") {
            if (!num(1, kMax)) return usage("bad delivery number", argv[i]);
            opt.oversize = n;
        } else if (a == "--silent-after") {
            if (!num(0, kMax)) return usage("bad delivery count", argv[i]);
            opt.silent_after = n;
        } else if (a == "--inquire-every") {
            if (!num(1, kMax)) return usage("bad delivery count", argv[i]);
            opt.inquire_every = n;
        } else if (a == "--out-of-seq-every") {
            if (!num(1, kMax)) return usage("bad delivery count", argv[i]);
            opt.out_of_seq_every = n;
        } else if (a == "--bad-packet-length-every") {
            if (!num(1, kMax)) return usage("bad packet count", argv[i]);
            opt.bad_length_every = n;
        } else if (a == "--record-overrun-at") {
            if (!num(1, kMax)) return usage("bad delivery number", argv[i]);
            opt.overrun_at = n;
        }
    }
    if (opt.drop_mid != DropMid::None && opt.drop_after == 0)
        return usage("--drop-mid needs --drop-after", nullptr);
    if (opt.source != SourceKind::Records && !opt.markers)
        return usage("--no-markers goes with --records", nullptr);
    return 0;
}

} // namespace sim
