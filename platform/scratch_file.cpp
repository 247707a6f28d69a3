// The scratch directory and the file being written in it, the same on every platform. What an
// interruption removes is noted here, in static storage, written in full before it is marked
// as present: the one thing about a run kept at file scope, since a handler has nothing else
// to find it by. Each platform's file supplies the system calls (scratch_system.h) and the
// handler that calls remove_noted_scratch().
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/scratch_name.h"
#include "platform/scratch_system.h"

namespace platform {

namespace {

using namespace scratch_system;

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads these flags");

ScratchPlace noted_place;
char file_name[32];
std::atomic<bool> dir_made{false};
std::atomic<bool> file_noted{false};

class InterruptionsHeld {
public:
    InterruptionsHeld() { hold_interruptions(); }
    ~InterruptionsHeld() { release_interruptions(); }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
};

// Random bytes for a name. Without a system source, a mix of the time, the process and where
// its storage lies: not secret, but exclusive creation keeps a name from being taken
// twice, and the directory is this user's alone either way.
void draw_random(unsigned char (&random)[kScratchRandomBytes]) {
    if (system_random(random)) return;
    static std::uint64_t draws = 0;
    std::uint64_t state = static_cast<std::uint64_t>(
                              std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                          static_cast<std::uint64_t>(
                              std::chrono::system_clock::now().time_since_epoch().count()) ^
                          (process_number() << 32) ^ reinterpret_cast<std::uintptr_t>(&draws) ^
                          (++draws * 0x9E3779B97F4A7C15ULL);
    for (unsigned char& byte : random) {
        // splitmix64: every bit of the state reaches every byte.
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t mixed = state;
        mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
        mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
        byte = static_cast<unsigned char>(mixed ^ (mixed >> 31));
    }
}

}  // namespace

// Each name is removed before it is forgotten, so that whichever of the run and a handler
// gets there first, nothing is left.
bool remove_noted_scratch() {
    if (file_noted) {
        remove_file(noted_place, file_name);
        file_noted = false;
    }
    bool removed = true;
    if (dir_made) {
        removed = remove_dir(noted_place);
        dir_made = false;
    }
    return removed;
}

bool ScratchDir::make() {
    if (made_) return true;
    if (dir_made) return false;  // another one's, not yet removed
    for (long draw = 0; draw < kScratchNameDraws; ++draw) {
        unsigned char random[kScratchRandomBytes];
        draw_random(random);
        char name[kScratchNameSize];
        scratch_dir_name(random, name);
        InterruptionsHeld held;
        const DirMade made = make_private_dir(parent_, name, noted_place);
        if (made == DirMade::made) {
            dir_made = true;
            made_ = true;
            name_ = name;
            return true;
        }
        if (made == DirMade::failed) return false;
    }
    return false;
}

bool ScratchDir::remove() {
    if (!made_) return true;
    made_ = false;
    InterruptionsHeld held;
    return remove_noted_scratch();
}

ScratchFile::ScratchFile(ScratchDir& dir, const char* name) {
    if (std::strlen(name) >= sizeof file_name || !dir.make()) return;
    end_if_interrupted();
    // The file does not exist yet, so a handler may see the name before it is made; it must
    // only never see a name half written.
    file_noted = false;
    std::memcpy(file_name, name, std::strlen(name) + 1);
    file_noted = true;
    dir_ = &dir;
    ready_ = true;
}

ScratchFile::~ScratchFile() {
    if (!ready_ || !file_noted) return;
    remove_file(noted_place, file_name);
    file_noted = false;
}

std::FILE* ScratchFile::create() { return ready_ ? create_file(noted_place, file_name) : nullptr; }

bool ScratchFile::move_to(const Directory& dir, const char* target) {
    if (!ready_) return false;
    end_if_interrupted();
    if (!move_file(noted_place, file_name, dir, target)) return false;
    file_noted = false;
    return true;
}

}  // namespace platform
