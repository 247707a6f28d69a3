// The extraction run: the PMD and ADPCM blocks, then the music files that the MUS directory
// lists, each read from the disk and written to a file of its own, from the command line to the
// exit status.
#ifndef SOUNDEXT_EXTRACTION_RUN_H
#define SOUNDEXT_EXTRACTION_RUN_H

#include "extract/run_outcome.h"
#include "format/sound_disk.h"

// Reads `skip + length` bytes of consecutive sectors from (track, c, h, r, n) of the open
// disk into the work buffer and writes `length` bytes from offset `skip` to the file `name`.
// The file is written whole under a temporary name and then moved over `name`; it is not
// written when `name` is the D88 file being read or a file the user may not write.
// Returns done, not_on_disk, write_failed or read_failed; refused, touching nothing, when
// skip or length is negative or the bytes do not fit the work buffer.
RunOutcome extract_to_file(const char* name, int track, int c, int h, int r, int n, int skip, int length);

// Runs the extraction for the edition's profile; returns the process exit status.
int run_extraction(const LayoutProfile& profile, int argc, char** argv);

#endif
