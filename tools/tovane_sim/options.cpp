/*
 * Turns the command line into an Options value, mostly by way of two tables, one for numbers and
 * one for texts. Each row pairs an option name with a setter, and parse_options registers a check
 * and a callback for every row, so that a bad value is rejected before it is stored. Rules that
 * span several options are tested after parsing, which makes them independent of the order on the
 * command line. The return value tells the caller whether to go on or which status to exit with.
 */
#include "options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "cli_options.h"

namespace sim {

namespace {

// The defaults and ranges quoted here are plain text, not derived from the tables below. A new
// option or a changed range needs an edit in both places.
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
                       part of. With more than one client, the first
                       client's packets go to FILE and those of client N
                       after it to FILE.N (FILE.2, FILE.3 ...)
  --log FILE           one line per PDU received and sent:
                       "<monotonic seconds> recv|send kind K len L rec R sid S
                       dk D seq Q [cut C] [data HEX]" (data only for PDUs other
                       than data PDUs; cut: bytes written of a cut PDU)

Faults:
  --drop-after N       close the first client's connection after N data
                       deliveries; the clients after it are served their
                       whole request, so that a later request for a time
                       range of the same pass (what the cut lost) gets
                       every packet of that range
  --drop-mid header|data  with --drop-after: the next data PDU is cut in the
                       middle of its header / its data field, then closed
  --bad-flag-ver N     the Nth delivery has Flag_ver 0x31
  --short-pdu-len N    the Nth delivery has Pdu_len 16
  --oversize N         the Nth delivery's data field exceeds 164600 bytes
  --silent-open        never answer the open request
  --silent-close       never answer the close request
  --silent-after N     send nothing more after N deliveries, keep the connection;
                       the first client only (as --drop-after)
  --inquire-every N    a status inquiry before every Nth delivery
  --out-of-seq-every N every Nth data PDU skips 1000 in its send sequence count
  --bad-packet-length-every N  packet services: every Nth packet served has a
                       data length field that claims 256 bytes more than its
                       record holds (a packet of the largest length: its record
                       lacks the last byte); listed with the mark "length";
                       the first client only (as --drop-after)
  --record-overrun-at N  the Nth delivery's middle record (record R/2 of R,
                       from 0) has a rec_length that runs 4096 bytes past the
                       end of the delivery; the PDU itself is sound. Listed
                       with the mark "overrun", the packets of the records
                       after it with "lost"; the first client only (as
                       --drop-after), so a refill is served sound
  --help               this text
  --version            the version line
)";

// Gives -1 for anything but a hex digit, a value no digit has, so callers can test for it before
// combining digits.
int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Packs two hex digits into each byte, the first as the high half: "0a" gives 0 << 4 | 10 = 0x0a.
// On a bad digit the bytes before it are already written, so `id` is only meaningful after true.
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

// Packs the digits as BCD, two to a byte, not as a binary number: "0000000042" ends in the byte
// 0x42, not 42. Letters are refused, since a half byte above 9 is no decimal digit. As in to_id,
// false can leave `p` partly written.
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

// The largest 32-bit signed value, which a long can hold on every platform.
constexpr long kMax = 2147483647L;

// The numeric options: name, range, what a value outside it is called, and
// where the value goes.
struct Numeric {
    const char *name;
    long lo, hi;
    const char *bad;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // The Options to fill therefore comes in as an argument, and the table can be constexpr.
    void (*set)(Options &, long);
};
// The setters cast without testing, so each range must fit the type its field is cast to; check
// that before widening one. --open-result takes a byte written signed or unsigned, and the mask
// brings both to 0-255: -1 becomes 255, -128 becomes 128. The upper end of --step is one day in
// units of 1/10000 s, 86400 * 10000 = 864000000, which still fits 32 bits.
constexpr Numeric kNumeric[] = {
    {"--port", 0, 65535, "bad port", [](Options &o, long v) { o.port = static_cast<int>(v); }},
    {"--clients", 0, kMax, "bad client count", [](Options &o, long v) { o.clients = v; }},
    {"--session-id", 0, 255, "bad session id (0-255)", [](Options &o, long v) { o.session_id = static_cast<int>(v); }},
    {"--open-result", -128, 255, "bad open result (-128-255)",
     [](Options &o, long v) { o.open_result = static_cast<int>(v & 0xFF); }},
    {"--idle-timeout", 1, 86400, "bad idle time-out", [](Options &o, long v) { o.idle_timeout = static_cast<int>(v); }},
    {"--push-records", 1, 255, "bad record count (1-255)",
     [](Options &o, long v) { o.push_records = static_cast<int>(v); }},
    {"--pace", 0, 60000, "bad pace", [](Options &o, long v) { o.pace_ms = static_cast<int>(v); }},
    {"--generate", 0, kMax, "bad packet count",
     [](Options &o, long v) {
         // Giving a count also selects the source. --replay and --records write the same field, so
         // parse_options has to refuse combinations: the field itself would keep just one of them.
         o.source = SourceKind::Generate;
         o.generate = static_cast<std::uint64_t>(v);
     }},
    {"--md-group", 2, 65536, "bad group length (2-65536)", [](Options &o, long v) { o.md_group = static_cast<int>(v); }},
    {"--seed", 0, kMax, "bad seed", [](Options &o, long v) { o.seed = static_cast<std::uint64_t>(v); }},
    {"--step", 0, 864000000L, "bad step", [](Options &o, long v) { o.step = static_cast<std::uint32_t>(v); }},
    {"--antenna", 0, 255, "bad antenna (0-255)", [](Options &o, long v) { o.antenna = static_cast<int>(v); }},
    {"--drop-after", 1, kMax, "bad delivery count", [](Options &o, long v) { o.drop_after = v; }},
    {"--bad-flag-ver", 1, kMax, "bad delivery number", [](Options &o, long v) { o.bad_flag_ver = v; }},
    {"--short-pdu-len", 1, kMax, "bad delivery number", [](Options &o, long v) { o.short_pdu_len = v; }},
    {"--oversize", 1, kMax, "bad delivery number", [](Options &o, long v) { o.oversize = v; }},
    {"--silent-after", 0, kMax, "bad delivery count", [](Options &o, long v) { o.silent_after = v; }},
    {"--inquire-every", 1, kMax, "bad delivery count", [](Options &o, long v) { o.inquire_every = v; }},
    {"--out-of-seq-every", 1, kMax, "bad delivery count", [](Options &o, long v) { o.out_of_seq_every = v; }},
    {"--bad-packet-length-every", 1, kMax, "bad packet count", [](Options &o, long v) { o.bad_length_every = v; }},
    {"--record-overrun-at", 1, kMax, "bad delivery number", [](Options &o, long v) { o.overrun_at = v; }},
};

// The options with a text value: name, what an unusable one is called, and
// the reading that stores it (false: unusable).
struct Text {
    const char *name;
    // Empty for the setters that accept every text, as no message is ever built from it.
    const char *bad;
    // Runs twice for a given option, first on a throwaway Options as the check and then on the
    // real one. A setter must therefore change nothing but the Options it is handed.
    bool (*set)(Options &, std::string_view);
};
constexpr Text kText[] = {
    {"--server-id", "bad identifier (12 hex digits)", [](Options &o, std::string_view v) { return to_id(v, o.own_id); }},
    {"--client-id", "bad identifier (12 hex digits)", [](Options &o, std::string_view v) { return to_id(v, o.peer_id); }},
    {"--start", "bad start time (YYYYMMDDhhmmss)", [](Options &o, std::string_view v) { return parse_start(v, o.start); }},
    {"--passno", "bad pass number (10 digits)", [](Options &o, std::string_view v) { return to_passno(v, o.passno); }},
    {"--drop-mid", "takes header or data",
     [](Options &o, std::string_view v) {
         // None doubles as the sign of an unknown word: "tail" matches neither name, stores None
         // and returns false.
         o.drop_mid = v == "header" ? DropMid::Header : v == "data" ? DropMid::Data : DropMid::None;
         return o.drop_mid != DropMid::None;
     }},
    {"--replay", "",
     [](Options &o, std::string_view v) {
         // The path is stored as given and nothing is opened here, so an unreadable file does not
         // show up as a usage error at this point.
         o.source = SourceKind::Replay;
         o.source_file = v;
         return true;
     }},
    {"--records", "",
     [](Options &o, std::string_view v) {
         o.source = SourceKind::Records;
         o.source_file = v;
         return true;
     }},
    {"--packet-list", "", [](Options &o, std::string_view v) { o.packet_list = v; return true; }},
    {"--log", "", [](Options &o, std::string_view v) { o.log = v; return true; }},
};

// Returns the exit status, so that a caller can report and leave in one statement. tools::parse is
// handed this function as well.
int usage(const std::string &msg)
{
    std::fprintf(stderr, "tovane_sim: %s\n", msg.c_str());
    std::fprintf(stderr, "tovane_sim: --help lists the options\n");
    return 2;
}

} // namespace

// Options that are not given keep the values `opt` came with. When the result is 0 or more, `opt`
// may be partly filled and the caller is expected to exit with that status.
int parse_options(int argc, char **argv, Options &opt)
{
    CLI::App app("tovane_sim");
    tools::set_up(app, "tovane_sim");
    for (const Numeric &n : kNumeric) {
        // CLI11 runs the check before the callback, so the setter sees a value from the row's
        // range. Capturing by reference works because the table has static storage and `opt`
        // outlives the parse, which ends inside this function.
        app.add_option_function<std::string>(n.name, [&opt, &n](const std::string &v) {
               long value = 0;
               tools::to_number(v, n.lo, n.hi, value);
               n.set(opt, value);
           })
            ->check(tools::in_range(n.lo, n.hi, n.bad));
    }
    for (const Text &t : kText) {
        // The result of the setter is dropped here, because the check below has already had the
        // same text accepted.
        app.add_option_function<std::string>(t.name, [&opt, &t](const std::string &v) { t.set(opt, v); })
            ->check(CLI::Validator(
                [&t](std::string &v) {
                    // The trial run goes into a scratch object, so a refused value never touches
                    // `opt`. CLI11 takes an empty string as valid and other text as the error:
                    // --passno 123 yields "bad pass number (10 digits): 123".
                    Options scratch;
                    return t.set(scratch, v) ? std::string() : std::string(t.bad) + ": " + v;
                },
                "", ""));
    }
    // A callback, because this flag has to clear a setting, while a flag bound to a bool sets it
    // to true.
    app.add_flag_callback("--no-markers", [&opt] { opt.markers = false; });
    app.add_flag("--silent-open", opt.silent_open);
    app.add_flag("--silent-close", opt.silent_close);
    if (const int status = tools::parse(app, argc, argv, kHelp, usage); status >= 0)
        return status;
    // Counts what was given instead of looking at opt.source, which holds only one choice:
    // --generate 5 with --replay FILE adds up to 2. No source option at all adds up to 0 and
    // passes.
    if (app.count("--generate") + app.count("--replay") + app.count("--records") > 1)
        return usage("more than one telemetry source");
    // --drop-after takes 1 or more, so 0 can only mean that it was not given.
    if (opt.drop_mid != DropMid::None && opt.drop_after == 0)
        return usage("--drop-mid needs --drop-after");
    // Needs the final source, hence its place after the parse: --no-markers may come before
    // --records on the command line.
    if (opt.source != SourceKind::Records && !opt.markers)
        return usage("--no-markers goes with --records");
    return -1;
}

} // namespace sim
