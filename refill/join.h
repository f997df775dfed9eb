// join.h - bringing a refill's archive files into the pass.
//
// A refill files into directories of its own (a run empties an earlier
// run's archive file of the same name, so it never files into the pass's).
// The join then takes each refill file into the pass, under these rules:
//
// - Only a file that is whole, every packet whole end to end, is taken; any
//   other is left where it is and reported.
// - A packet the pass already holds (the same bytes, anywhere in its
//   archive directories) is not taken again: a refill asks from whole
//   seconds and from the first part of a cut group or dump, so its ends
//   overlap what the pass holds.
// - The other packets go where the refill's own filing puts them against the
//   pass: those after a packet the pass holds go right after that packet,
//   in the pass file that holds it (so a mission-data group, a dump or an
//   S-band file cut short goes on where it stopped); those before the first
//   held packet make a new file under the refill file's name, which is the
//   time of its first packet.
// - A pass file is never emptied nor written over in place: its new content
//   (every packet it held, in order, with the new ones put in) is written
//   to a new file beside it, synced, and renamed over it, so a reader or a
//   crash sees either the old file or the new one whole. A new file is
//   linked in only under a name that is free, never over a file. A pass file
//   that a running program holds locked (the programs lock each archive file
//   while they file into it), or that changed since the join read it, is not
//   touched, and the refill file is left for a later join.
// - Joining again changes nothing: everything is then held.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive.h"

namespace refill {

struct JoinOutcome {
    enum class What { joined, nothing_new, refused };
    std::string refill_file;
    What what = What::refused;
    std::size_t packets = 0;    // in the refill file
    std::size_t held = 0;       // of them already held by the pass
    struct Placement {
        std::string pass_file;
        std::size_t packets = 0;
        bool new_file = false;
    };
    std::vector<Placement> placed;
    std::string why;            // refused: the reason
};

struct JoinResult {
    std::vector<JoinOutcome> files;
    std::string unreadable;     // a directory or pass file that could not be read
    bool all_joined() const;    // nothing refused and nothing unreadable
};

JoinResult join_refill(const ArchiveDirs &pass, const ArchiveDirs &refill);

} // namespace refill
