// What each platform's file supplies to the scratch bookkeeping (scratch_file.cpp), which is
// the same everywhere. The removal calls must be safe in a signal handler.
#ifndef SOUNDEXT_SCRATCH_SYSTEM_H
#define SOUNDEXT_SCRATCH_SYSTEM_H

#include <cstdint>
#include <cstdio>

#include "platform/scratch_name.h"

namespace platform {

// What an interruption's handler calls: removes the scratch file and directory, if any; false
// when the directory was there and could not be removed. Safe in a signal handler, and on
// another thread than the run's.
bool remove_noted_scratch();

namespace scratch_system {

// Fills `random` from the system's random source; false when there is none.
bool system_random(unsigned char (&random)[kScratchRandomBytes]);
// A number that tells this process from others running now.
std::uint64_t process_number();

enum class DirMade { made, name_taken, failed };
// Makes the directory `name` in the current directory. POSIX: readable, writable and
// searchable by this user alone whatever the umask, and held by a descriptor, so that the calls
// below reach this directory even if something else is put at its name later. Windows: with the
// rights the current directory passes on, reached by its name.
DirMade make_private_dir(const char* name);

// In that directory, named `dir`: a file `name` made empty for writing, with the mode that
// opening it with "wb" gives; null when it cannot be made.
std::FILE* create_file(const char* dir, const char* name);
// Moves the file `name` over `target` in the current directory.
bool move_file(const char* dir, const char* name, const char* target);
bool remove_file(const char* dir, const char* name);
// Removes the directory and lets go of it.
bool remove_dir(const char* dir);

// While held, no interruption is handled (POSIX: the caught signals are blocked), so that a
// path is never made or removed without being noted. Not nested.
void hold_interruptions();
void release_interruptions();

}  // namespace scratch_system
}  // namespace platform

#endif
