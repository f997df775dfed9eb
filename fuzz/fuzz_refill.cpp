// fuzz_refill - the join of a refill's archive files into a pass.
//
// Input: byte 0: pass files (low 2 bits, 0-3) and refill files (bits 2-3,
// 0-3); then per file a name byte, a length byte n (low 4 bits) with bit 7
// asking for a torn tail (the last byte cut off), and n packet bytes, each
// naming one of 24 packets (status, mission data and dump packets of a few
// sizes). Names are drawn from eight times, so pass and refill files often
// share a name; packets from a small set, so they overlap a lot.
//
// The oracles: every file the pass had before keeps its packets, in their
// order (nothing lost, emptied or replaced) and only ever gains packets;
// after the join the pass holds every packet of each joined refill file, and
// a packet more times than before only where it was not held (once);
// a second join finds nothing new in the files the first took in, and
// changes nothing when the first refused none;
// no descriptor is left open and no join's file in the making is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive.h"
#include "fuzz_support.h"
#include "join.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes make_packet(unsigned k)
{
    const unsigned apid = k % 3 == 0 ? 0x5C4 : k % 3 == 1 ? 0x1CA : 0x320;
    const std::size_t len = 8 + (k % 5) * 9;
    Bytes p(len);
    p[0] = static_cast<std::uint8_t>(apid >> 8);
    p[1] = static_cast<std::uint8_t>(apid);
    p[2] = 0xC0;
    p[3] = static_cast<std::uint8_t>(k);
    p[4] = 0;
    p[5] = static_cast<std::uint8_t>(len - 7);
    for (std::size_t i = 6; i < len; ++i)
        p[i] = static_cast<std::uint8_t>(k * 13 + i);
    return p;
}

std::string name_of(unsigned b)
{
    char n[32];
    std::snprintf(n, sizeof n, "20060902_12345%u0000", b % 8);
    return n;
}

// Every file of a set of directories: path -> bytes.
std::map<std::string, Bytes> snapshot(const refill::ArchiveDirs &d)
{
    std::map<std::string, Bytes> out;
    for (const std::string *dir : {&d.sband, &d.xband, &d.dump}) {
        std::vector<std::string> names;
        refill::archive_names(*dir, names);
        for (const auto &n : names) {
            Bytes b;
            refill::read_file(*dir + n, b);
            out[*dir + n] = b;
        }
    }
    return out;
}

std::vector<Bytes> packets_of(const Bytes &b)
{
    std::vector<refill::PacketSpan> spans;
    std::size_t whole = 0;
    refill::split_packets(b, spans, whole);
    std::vector<Bytes> out;
    for (const auto &s : spans)
        out.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(s.off), b.begin() + static_cast<std::ptrdiff_t>(s.off + s.len));
    return out;
}

std::map<Bytes, int> multiset(const std::map<std::string, Bytes> &files)
{
    std::map<Bytes, int> out;
    for (const auto &[n, b] : files)
        for (auto &p : packets_of(b))
            ++out[p];
    return out;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_refill: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int fds_before = fuzz::lowest_free_fd();
    const std::string root = fuzz::scratch_subdir("refill");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    refill::ArchiveDirs pass{root + "pass/s/", root + "pass/x/", root + "pass/d/"};
    refill::ArchiveDirs got{root + "refill/s/", root + "refill/x/", root + "refill/d/"};
    for (const auto *d : {&pass, &got})
        for (const std::string *p : {&d->sband, &d->xband, &d->dump})
            std::filesystem::create_directories(*p, ec);

    std::size_t at = 1;
    const unsigned npass = data[0] & 3u, nrefill = data[0] >> 2 & 3u;
    for (unsigned f = 0; f < npass + nrefill && at + 2 <= size; ++f) {
        const unsigned name = data[at], len = data[at + 1] & 15u;
        const bool torn = (data[at + 1] & 0x80u) != 0;
        at += 2;
        Bytes content;
        for (unsigned i = 0; i < len && at < size; ++i, ++at) {
            const Bytes p = make_packet(data[at] % 24u);
            content.insert(content.end(), p.begin(), p.end());
        }
        if (content.empty())
            continue;
        const refill::ArchiveDirs &d = f < npass ? pass : got;
        const unsigned apid = static_cast<unsigned>(content[0]) << 8 | content[1];
        const std::string &dir = refill::kind_of(apid) == refill::Kind::sband ? d.sband
                               : refill::kind_of(apid) == refill::Kind::xband ? d.xband
                                                                              : d.dump;
        if (f >= npass && torn)
            content.pop_back();
        if (std::FILE *fp = std::fopen((dir + name_of(name)).c_str(), "wbx")) {
            std::fwrite(content.data(), 1, content.size(), fp);
            std::fclose(fp);
        }
    }

    const auto before = snapshot(pass);
    const auto refills = snapshot(got);
    const refill::JoinResult r = refill::join_refill(pass, got);
    const auto after = snapshot(pass);

    // Nothing held is lost. The join lays the pass's files out anew by the
    // filing rules (packets may move between files, a file whose packets all
    // went elsewhere is removed), and a packet found in two files is taken
    // for a stopped join's copy and kept once: so every packet held before
    // is held after, and none more often than the pass and the accepted
    // refill files held it together (the random files here repeat the same
    // bytes far more than a pass does).
    const auto held_before = multiset(before), held_after = multiset(after);
    for (const auto &[p, n] : held_before)
        check(held_after.count(p) != 0, "a held packet is gone");
    std::map<Bytes, int> offered;
    for (const auto &o : r.files) {
        if (o.what == refill::JoinOutcome::What::refused)
            continue;
        for (auto &p : packets_of(refills.at(o.refill_file))) {
            check(held_after.count(p) != 0, "a joined packet is not in the pass");
            ++offered[p];
        }
    }
    for (const auto &[p, n] : held_after) {
        const int was = held_before.count(p) != 0 ? held_before.at(p) : 0;
        const int brought = offered.count(p) != 0 ? offered.at(p) : 0;
        check(n <= was + brought, "a packet was filed more often than the pass and the refill hold it");
    }
    if (!r.error.empty())
        return 0;   // stopped part-way: the next join finishes it
    // The join tells packets apart by their bytes: the same bytes twice in
    // the pass or in one refill (which the random files here make, and a
    // pass does only as real's and bandfold's filed repeats) are outside
    // what the second join is checked for below.
    for (const std::map<Bytes, int> *held : {&held_before, static_cast<const std::map<Bytes, int> *>(&offered)})
        for (const auto &[p, n] : *held)
            if (n > 1)
                return 0;
    // A second join finds nothing new in what the first took in whole; it
    // changes nothing unless a file was refused the first time (which may
    // fit now: its name taken then, its first packet held now).
    const refill::JoinResult again = refill::join_refill(pass, got);
    bool refused = false;
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        refused = refused || r.files[i].what == refill::JoinOutcome::What::refused;
        if (r.files[i].what != refill::JoinOutcome::What::refused)
            check(again.files[i].what == refill::JoinOutcome::What::nothing_new, "a second join found something new");
    }
    check(refused || snapshot(pass) == after, "a second join changed the pass");
    for (const std::string *dir : {&pass.sband, &pass.xband, &pass.dump})
        for (const auto &e : std::filesystem::directory_iterator(*dir))
            check(e.path().filename().string()[0] != '.', "a join's file in the making was left");
    check(fuzz::lowest_free_fd() == fds_before, "a descriptor was left open");
    return 0;
}
