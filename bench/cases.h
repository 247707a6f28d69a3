// The disks the benchmark runs edition A's program and the judge on, what each run of the
// program must leave there (from the shared model of a run) and what the judge must say:
//   - a full-size disk: all 164 tracks of sixteen 256-byte sectors, a directory of 64 music
//     files of 255 sectors (65,280 bytes) each, starting all over the disk (so each overlaps
//     the next, and the judge finds no directory there);
//   - a full-size disk whose 64 music files of 26 sectors lie back to back from track 40, as
//     on a real disk: the judge finds edition A's places and reads every file;
//   - crafted disks, on which every track-table entry points into one long list of records that
//     match nothing the run asks for, ahead of the sectors it reads (its blocks, its directory
//     and its music files):
//       long track:       some 65,000 records, within one walk of FFFF records, all entries at
//                         one offset or staggered one record apart; the music files all from
//                         track 40, over tracks 40..56;
//       aliased starts:   every entry at the list's start, the records carrying the cylinder and
//                         head of one track after another, and no walk ending before the file
//                         does; the music files as on the full-size disk, so that the run asks
//                         for 146 tracks;
//       staggered starts: the same list, track t starting at record k·t;
//       many groups:      records of ever new (C, H, N) values, every entry at the list's start;
//     the last three of 2 MiB and of 32 MiB.
#ifndef SOUNDEXT_BENCH_CASES_H
#define SOUNDEXT_BENCH_CASES_H

#include <functional>
#include <string>
#include <vector>

#include "tools/run_model.h"

namespace bench {

using d88test::Bytes;

struct Case {
    std::string label;
    Bytes image;
    runmodel::Outcome expected;  // of a run of edition A on the image
    // The first line soundext-which prints for the image; it exits 1 when that line ends in
    // "none", else 0.
    std::string judged;
};

// A case is made only when its turn comes: the largest images are 32 MiB.
struct CaseMaker {
    std::string label;
    std::function<Case()> make;
};

// The profile every case is made for: edition A's.
const LayoutProfile& bench_profile();

std::vector<CaseMaker> standard_cases();

// Two crafted disks of about 2 MiB whose walks go on past FFFF records, through records that
// each carry an ID of their own.
std::vector<CaseMaker> more_cases();

}  // namespace bench

#endif
