// Reading a block or a music file from a disk that may lack some of its sectors: a sector the
// disk lacks costs only its own bytes, and every sector after it is read at its own place.
#ifndef SOUNDEXT_BLOCK_READ_H
#define SOUNDEXT_BLOCK_READ_H

#include "d88/d88_image.h"

// What reading a block found.
struct BlockRead {
    // The first sector was read whole (or the whole block, when it is shorter than a sector):
    // only then is the block there to be written.
    bool first_whole = false;
    // Sectors of the block that the disk lacks or holds shorter than asked.
    int missing = 0;
    // A read of the file failed: what the buffer holds cannot be trusted.
    bool read_failed = false;
};

// Reads `length` bytes of the sectors from (c, h, r, n) on `track` on into dest, stepping from
// sector to sector as the disk's read_sectors does: up to the last sector number of its range,
// then the first of the next track; from any other number (one above the range too), upwards
// on the same track. A sector the disk lacks leaves its bytes in dest zero, a short one keeps
// what it holds and the rest of its bytes zero, and the sectors after either are read all the
// same. A block the disk holds whole takes one read_sectors call; otherwise each sector is
// looked up once, and the sector of the first gap once more.
BlockRead read_block(D88Image& disk, int track, int c, int h, int r, int n, unsigned char* dest, int length);

#endif
