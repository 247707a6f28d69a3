// The collection case: soundext over 300 D88 files in one run, against the collection floor
// (collection_floor.c: each image read once, the same files written into the same folders) and
// against the shell loop that did the job before (collection_loop.sh: soundext-which, then the
// program it names, per file). The files, 25 of each kind in turn:
//   - a sound disk of each edition (nine kinds), its ADPCM block ending where the edition's
//     does, the rest of the disk absent, blank or filler;
//   - a damaged sound disk (a sector of a music file missing);
//   - a disk of program code, which no program fits;
//   - a file of three disks: a blank one, one of edition H and one of edition F.
#ifndef SOUNDEXT_BENCH_COLLECTION_H
#define SOUNDEXT_BENCH_COLLECTION_H

#include <string>

#include "launcher.h"

namespace bench {

struct CollectionPrograms {
    std::string soundext;  // the collection program
    std::string bin;       // the folder of soundext-which and the edition programs
    std::string floor;     // the collection floor
    std::string loop;      // the shell loop
};

// Measures the case and prints its figures; false when a run did not do the whole job.
bool run_collection_case(Launcher& launcher, const CollectionPrograms& programs, const std::string& root,
                         int most_pairs);

}  // namespace bench

#endif
