// What each platform's file supplies to the scratch bookkeeping (scratch_file.cpp), which is
// the same everywhere. The removal calls must be safe in a signal handler.
#ifndef SOUNDEXT_SCRATCH_SYSTEM_H
#define SOUNDEXT_SCRATCH_SYSTEM_H

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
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

// Where the scratch directory lies, as the calls below (and an interruption's handler) reach
// it. POSIX: its parent's descriptor, its own and its name; Windows: its path, wide.
struct ScratchPlace {
#ifdef _WIN32
    static constexpr int kMaxPath = 1024;
    wchar_t path[kMaxPath];
#else
    int parent_fd;
    int fd;
    char name[kScratchNameSize];
#endif
};

enum class DirMade { made, name_taken, failed };
// Makes the directory `name` in `parent` and fills `place`. POSIX: readable, writable and
// searchable by this user alone whatever the umask, and held by a descriptor, so that the calls
// below reach this directory even if something else is put at its name later. Windows: with the
// rights its parent passes on, reached by its path.
DirMade make_private_dir(const Directory& parent, const char* name, ScratchPlace& place);

// In that directory: a file `name` made empty for writing, with the mode that opening it with
// "wb" gives; null when it cannot be made.
std::FILE* create_file(const ScratchPlace& place, const char* name);
// Moves the file `name` over `target` in `dir`, on the same file system.
bool move_file(const ScratchPlace& place, const char* name, const Directory& dir, const char* target);
bool remove_file(const ScratchPlace& place, const char* name);
// Removes the directory and lets go of it.
bool remove_dir(const ScratchPlace& place);

// While held, no interruption is handled (POSIX: the caught signals are blocked), so that a
// path is never made or removed without being noted. Not nested.
void hold_interruptions();
void release_interruptions();

}  // namespace scratch_system
}  // namespace platform

#endif
