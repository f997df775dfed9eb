// join.h - bringing a refill's archive files into the pass.
//
// A refill files into directories of its own (a run empties an earlier
// run's archive file of the same name, so it never files into the pass's).
// The join then lays out the pass's files as an uncut run of the program
// that made them would have:
//
// - Only a refill file that is whole, every packet whole end to end, is
//   taken; any other is left where it is and reported.
// - Per kind (S-band, X-band, dump), the packets the pass holds are taken in
//   the order of its files, and each packet the refill brings that the pass
//   does not hold (the same bytes) is put in at its place: after the held
//   packet that comes before it in the refill (a refill's ranges overlap
//   what the pass holds at their ends), or before the first one after it.
// - The files are then made from that sequence by the filing program's own
//   rules (filing_rules.h): a refilled first segment of a mission-data group
//   or first part of a dump starts its file and takes the later parts out of
//   the file they had gone into; the S-band file rolls over where the
//   program rolls it over. Each file is named after its first packet, by the
//   name of the pass file or refill file it starts; a file whose first
//   packet started neither (an S-band rollover inside what was lost) gets
//   the name of the file that held that packet, moved on by ten-thousandths
//   of a second to the first free name, a time at or before the packet's.
// - Only files that change are written. A pass file is never emptied nor
//   written over in place: its new content is written to ".NAME.join" beside
//   it, synced, and renamed over it; a new file is renamed in only under a
//   free name. Files that take packets from another file are written before
//   the files that give them up, and a file whose packets all went elsewhere
//   is removed last, so a crash leaves at worst a packet in two files, never
//   in none; the next join (which keeps a packet held twice in the later of
//   its files' order) finishes the layout and removes what the crashed one
//   left in the making. A pass file that a running program holds locked, or
//   that changed since the join read it, is not touched.
// - Joins of one pass run one at a time (each holds a lock on the pass's
//   archive directories), and joining again changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive.h"
#include "filing_rules.h"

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
    // Held packets the filing rules moved from one pass file to another.
    struct Move {
        std::string from, to;
        std::size_t packets = 0;
    };
    std::vector<Move> moved;
    std::vector<std::string> removed;   // pass files whose packets all went elsewhere
    // A directory or pass file that could not be read, or a change that
    // failed (the join stopped there; the next join finishes it).
    std::string error;
    bool all_joined() const;    // nothing refused and no error
};

JoinResult join_refill(const ArchiveDirs &pass, const ArchiveDirs &refill, Rules rules = Rules::merge);

} // namespace refill
