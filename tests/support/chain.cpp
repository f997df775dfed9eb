/*
 * Helpers that set up the programs around a test run and read back what they leave behind.
 * Starting a server blocks until it announces its port, so a caller can connect as soon as it has
 * the returned object. RunEnv prepares scratch archives and a socket file pointing at that port,
 * and its options carry them, with the dialogue answers as standard input, to the program under
 * test. Afterwards the simulator's log, its packet list and the archived packet files are parsed
 * into values that tests can compare.
 */
#include "chain.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zt {

namespace {

int listening_port(Background &p, const std::string &prefix)
{
    // Only the first line is taken, within ten seconds; later output is left for the caller to
    // read. A timeout or a different first line throws, with the server's standard error in the
    // message.
    auto line = p.read_line(std::chrono::milliseconds(10000));
    if (!line || line->rfind(prefix, 0) != 0)
        throw std::runtime_error("no \"" + prefix + "N\" line; stderr: " + p.err());
    return std::stoi(line->substr(prefix.size()));
}

int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Sim start_sim(const std::vector<std::string> &args, const Options &opt)
{
    Sim s;
    s.proc = Background(bin("tovane_sim"), args, opt);
    s.port = listening_port(s.proc, "tovane_sim listening on port ");
    return s;
}

// Returns a connected descriptor that the caller must close, or -1 when the connection fails.
int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Sink start_sink(const std::string &out_path, int port, const std::vector<std::string> &extra)
{
    std::vector<std::string> args = {"--port", std::to_string(port), "--out", out_path};
    args.insert(args.end(), extra.begin(), extra.end());
    Sink s;
    s.out = out_path;
    s.proc = Background(bin("gaugeview_sink"), args);
    s.port = listening_port(s.proc, "gaugeview_sink listening on port ");
    return s;
}

void write_envfile(const std::string &path, int port, const std::vector<int> &req_types,
                   const std::string &client_id, const std::string &server_id)
{
    std::string text;
    // One line for each request type, all leading to the same port on loopback.
    for (int t : req_types)
        text += std::to_string(t) + " " + std::to_string(port) + " " + client_id + " " + server_id + " 127.0.0.1\n";
    write_file(path, text);
}

RunEnv::RunEnv(int port, const std::string &timers)
{
    envfile = dir_.file("sockfile");
    // The closing slash matters: tests append file names straight to these paths.
    sband = dir_.file("sband") + "/";
    xband = dir_.file("xband") + "/";
    dump = dir_.file("dump") + "/";
    logs = dir_.file("log") + "/";
    for (const auto &d : {sband, xband, dump, logs})
        std::filesystem::create_directories(d);
    write_envfile(envfile, port);
    env = {{"TLMPATH", envfile}, {"ZAKN_LOG", logs},   {"SBAND_ARCHIVE", sband}, {"XBAND_ARCHIVE", xband},
           {"DUMP_ARCHIVE", dump}, {"TIME0", timers}, {"TIME1", timers}};
}

Options RunEnv::options(const std::string &stdin_text) const
{
    Options o;
    o.env = env;
    o.cwd = dir_.path();
    o.stdin_text = stdin_text;
    return o;
}

std::string dialogue_text(const Dialogue &d)
{
    std::string t = d.band + "\n" + d.antenna + "\n";
    // A 14-character start time leaves its newline for the thrown-away read;
    // a shorter answer is read whole, and the thrown-away read takes a line.
    t += d.start + (d.start.size() >= 14 ? "\n" : "\n\n");
    // In the newer dialogue a full end time has no newline after it, so the service shares its
    // line: end "20060902130000" and service "1" give "200609021300001". A shorter end such as
    // "rest" gets a line to itself.
    if (d.older)  // the thrown-away read after the end time works like the one after the start
        t += d.end + (d.end.size() >= 14 ? "\n" : "\n\n") + d.service + "\n";
    else if (d.end.size() >= 14)
        t += d.end + d.service + "\n";
    else
        t += d.end + "\n" + d.service + "\n";
    auto sel = [&](const Dialogue::Sel &s, bool with_apid) {
        if (with_apid)
            t += std::to_string(s.apid) + "\n" + std::to_string(s.apid_mask) + "\n";
        t += std::to_string(s.vcid) + "\n" + std::to_string(s.vcid_mask) + "\n";
    };
    // Service 0 takes two full selections, and 2 and 3 take one without the APID lines. Any other
    // service takes one full selection in the older dialogue, but just the VCID mask in the newer
    // one.
    if (d.service == "0") {
        sel(d.sel1, true);
        sel(d.sel2, true);
    } else if (d.service == "2" || d.service == "3") {
        sel(d.sel1, false);
    } else if (d.older) {
        sel(d.sel1, true);
    } else {
        t += std::to_string(d.sel1.vcid_mask) + "\n";
    }
    return t;
}

std::vector<Pdu> read_sim_log(const std::string &path)
{
    std::vector<Pdu> out;
    for (const auto &line : split_lines(read_file(path))) {
        std::istringstream in(line);
        Pdu p;
        std::string dir, key;
        in >> p.t >> dir;
        p.sent = dir == "send";
        // After the time and direction a line is a run of key and value pairs, so their order is
        // free. An unknown key with a numeric value is read and dropped.
        while (in >> key) {
            if (key == "data") {
                std::string hex;
                in >> hex;
                // Two hex digits make one byte, so "4101" becomes 0x41, 0x01; an odd digit at the
                // end is ignored.
                for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                    p.data.push_back(static_cast<unsigned char>(hexval(hex[i]) << 4 | hexval(hex[i + 1])));
                continue;
            }
            unsigned long long v = 0;
            in >> v;
            if (key == "kind") p.kind = static_cast<int>(v);
            else if (key == "len") p.len = static_cast<std::uint32_t>(v);
            else if (key == "rec") p.rec = static_cast<unsigned>(v);
            else if (key == "sid") p.sid = static_cast<unsigned>(v);
            else if (key == "dk") p.dk = static_cast<unsigned>(v);
            else if (key == "seq") p.seq = static_cast<std::uint32_t>(v);
            else if (key == "cut") p.cut = static_cast<long>(v);
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<Pdu> pdus_of(const std::vector<Pdu> &log, bool sent, int kind)
{
    std::vector<Pdu> out;
    for (const auto &p : log)
        if (p.sent == sent && p.kind == kind)
            out.push_back(p);
    return out;
}

std::vector<ListedPacket> read_packet_list(const std::string &path)
{
    std::vector<ListedPacket> out;
    for (const auto &line : split_lines(read_file(path))) {
        ListedPacket p;
        char day[16] = {}, clock[32] = {}, mark[16] = {};
        unsigned fnv = 0;
        // The mark is optional: eight conversions are enough, and without a ninth it stays empty.
        // The widths 15 and 31 leave room for the terminating null in their buffers. An empty line
        // throws like any other malformed one.
        if (std::sscanf(line.c_str(), "%u %x %u %u %zu %15s %31s %x %15s", &p.delivery, &p.apid, &p.flags,
                        &p.count, &p.length, day, clock, &fnv, mark) < 8)
            throw std::runtime_error("bad packet-list line: " + line);
        p.time = std::string(day) + " " + clock;
        p.fnv = fnv;
        p.mark = mark;
        out.push_back(p);
    }
    return out;
}

// 32-bit FNV-1a: the XOR comes before the multiplication, which wraps modulo 2^32. Swapping the
// two steps would give different sums. Empty input returns the starting value.
std::uint32_t fnv1a32(std::span<const unsigned char> bytes)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

std::vector<Bytes> split_packets(std::span<const unsigned char> bytes)
{
    std::vector<Bytes> out;
    std::size_t pos = 0;
    // The position never passes the end, so this unsigned subtraction cannot wrap.
    while (bytes.size() - pos >= 6) {
        // Bytes 4 and 5 hold the data length less one, high byte first; adding 7 covers that one
        // and the 6-byte header. A field of 3 means 4 data bytes and a packet of 10.
        std::size_t len = (std::size_t{bytes[pos + 4]} << 8 | bytes[pos + 5]) + 7;
        // A packet cut short ends the split and is left out without an error, as are fewer than 6
        // trailing bytes. To notice a tail, compare the total size of the packets with the input.
        if (len > bytes.size() - pos)
            break;
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                         bytes.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    }
    return out;
}

std::vector<Bytes> split_packets(const std::string &path)
{
    std::string s = read_file(path);
    // The span only borrows the local string, but the packets returned are copies and outlive it.
    return split_packets(std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(s.data()), s.size()));
}

} // namespace zt
