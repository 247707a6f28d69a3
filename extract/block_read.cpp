#include "extract/block_read.h"

#include <algorithm>
#include <cstring>

namespace {

// A sector's place as a run of the reader names it.
struct Place {
    int track, c, h, r;
};

// The sector after `at`, by the stepping rule of read_sectors.
void step(Place& at, const D88Image& disk) {
    if (at.r == disk.last_sector()) {
        ++at.track;
        if (at.h != 0) ++at.c;
        at.h = at.h == 0 ? 1 : 0;
        at.r = disk.first_sector();
    } else {
        ++at.r;
    }
}

}  // namespace

BlockRead read_block(D88Image& disk, int track, int c, int h, int r, int n, unsigned char* dest, int length) {
    BlockRead found;
    // As read_sectors: a size code beyond 23 reads nothing.
    if (n < 0 || n > 23 || length <= 0) return found;
    const int sector_size = 128 << n;
    Place at = {track, c, h, r};
    int done = 0;          // the bytes of dest before this hold what the block gives
    bool cleared = false;  // whether the bytes from `done` on have been set to zero
    while (done < length) {
        const int got = disk.read_sectors(at.track, at.c, at.h, at.r, n, dest + done, length - done);
        if (disk.read_failed()) {
            found.read_failed = true;
            return found;
        }
        if (done == 0 && got > 0) found.first_whole = true;
        done += got;
        if (done == length) break;  // the whole block, with no stepping left to do
        for (int i = 0; i < got / sector_size; ++i) step(at, disk);
        if (!cleared) {
            // The run stopped at a sector that is missing or short; a short one has copied what
            // it holds over what dest held before. From here on dest is cleared once, and
            // that sector is read again into zeros.
            std::memset(dest + done, 0, static_cast<std::size_t>(length - done));
            cleared = true;
            continue;
        }
        ++found.missing;
        done += std::min(sector_size, length - done);
        step(at, disk);
    }
    return found;
}
