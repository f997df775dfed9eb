// micro_support.h - what the micro-benchmarks share: a realistic delivery
// made by the simulator's own pass generator, and a scratch directory whose
// archive and log names lead to /dev/null, so that filing costs its calls
// but no disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/pass_time.h"

namespace bench {

// One data delivery of `records` records of the generated pass with `seed`,
// starting at the packet `skip` of the pass, laid out as the server sends it.
std::vector<unsigned char> generated_delivery(int records, std::uint64_t seed = 1, int skip = 0);

// The CCSDS packets of a delivery, in order (for totals of packet bytes).
std::size_t packet_bytes(const std::vector<unsigned char> &delivery);

// A fresh scratch directory with sband/, xband/, dump/ and log/ in it, and
// SBAND_ARCHIVE, XBAND_ARCHIVE, DUMP_ARCHIVE and ZAKN_LOG pointing there.
// Every archive name the records of `delivery` can give, and the run log of
// `start_tim`, is made a link to /dev/null beforehand. Removed with all it
// holds when the object goes.
class SinkDirectories {
public:
    SinkDirectories(const std::vector<unsigned char> &delivery, const prog::PassTime &start_tim);
    ~SinkDirectories();
    SinkDirectories(const SinkDirectories &) = delete;
    SinkDirectories &operator=(const SinkDirectories &) = delete;

private:
    std::string root_;
};

} // namespace bench
