// archive.h - archive files as the refill reads them: whole files of CCSDS
// packets back to back, the archive directories of a pass, and what a cut
// run left open at its end.
#pragma once

#include "dir_names.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plan.h"

namespace refill {

// The archive directories of a pass or of a refill (prefixes ending in '/').
struct ArchiveDirs {
    std::string sband, xband, dump;
};

enum class Kind { sband, xband, dump };

struct PacketSpan {
    std::size_t off = 0, len = 0;
};

// Splits a file's bytes into packets. True when they are whole packets end
// to end; otherwise `whole_end` is where the whole packets stop (a packet cut
// short, or bytes that are not a telemetry packet: version or type not 0).
bool split_packets(std::span<const std::uint8_t> bytes, std::vector<PacketSpan> &out, std::size_t &whole_end);

// The kind of archive a packet of this APID is filed in.
Kind kind_of(unsigned apid);

// Reads a regular file whole, never through a symbolic link; false with
// errno set.
bool read_file(const std::string &path, std::vector<std::uint8_t> &out);

// Every listing of the refill (plan and join) goes through the station's one
// directory listing, which never takes a failed read for the end.
using station::directory_names;

// The names of the regular files directly in dir, in name order, leaving
// out hidden ones (a join's files in the making); false with errno set
// (directory_names).
bool archive_names(const std::string &dir, std::vector<std::string> &names);

// The mission-data group and the memory dump that a run cut short left open
// in its last X-band and dump files: the last packet of the last X-band file
// is a first or continuation segment, the last packet of the last dump file a
// first or middle part. Each is given from its file's start (the file's name
// time), at or before the group's or dump's first part.
std::vector<CutUnit> open_units_at_end(const ArchiveDirs &pass, std::string &err);

// The mission-data group or memory dump of an X-band or dump APID that a loss
// from time t on may have cut into: given from the start of the last file of
// its kind that starts at or before t (the file's name time). Nothing for an
// S-band APID, or when no such file is there; err is set when the directory
// cannot be read.
std::optional<CutUnit> unit_holding(const ArchiveDirs &pass, unsigned apid, const RecordTime &t, std::string &err);

} // namespace refill
