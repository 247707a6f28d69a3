// The extraction run: the PMD and ADPCM blocks, then the music files that the MUS directory
// lists, each read from the disk and written to a file of its own, from the command line to the
// exit status.
#ifndef SOUNDEXT_EXTRACTION_RUN_H
#define SOUNDEXT_EXTRACTION_RUN_H

#include <cstdint>
#include <string>

#include "extract/run_outcome.h"

// Where every edition's disk keeps its sound data: sectors of 256 bytes numbered 1 to 16 on
// every track; the PMD block from sector 1 of the edition's PMD track, the ADPCM block from
// sector 1 of track 1, the MUS directory in sector 15 of the edition's directory track.
struct SoundDiskLayout {
    static constexpr int sector_size = 256;
    static constexpr int size_code = 1;  // 128 << 1 bytes
    static constexpr int first_sector = 1;
    static constexpr int last_sector = 16;
    static constexpr int pmd_length = 8192;
    static constexpr int adpcm_track = 1;
    static constexpr int directory_sector = 15;
    static constexpr int directory_entries = 64;
    static constexpr int directory_entry_size = 4;
};

// Where an edition keeps its blocks and its MUS directory.
struct LayoutProfile {
    int pmd_track;        // track index of the PMD block's first sector
    int adpcm_length;     // length in bytes of the ADPCM block
    int directory_track;  // track index of the MUS directory sector
    int first_entry;      // index of the first directory entry looked at, 0 or 1
};

// One entry of the MUS directory sector, as its four bytes hold it.
struct DirectoryEntry {
    std::uint8_t track = 0;   // track index of the file's first sector; 0 ends the directory
    std::uint8_t sector = 0;  // sector number R of the file's first sector
    std::uint8_t units = 0;   // the file's length in 256-byte units
    std::uint8_t spare = 0;   // not interpreted
};

// The MUS directory sector holds this many entries.
constexpr int kDirectoryEntries = SoundDiskLayout::directory_entries;

// Entry `index` (0 to 63) of a 256-byte MUS directory sector.
DirectoryEntry directory_entry(const unsigned char* directory, int index);
// The name of the file written for directory entry `index`: MUS000 to MUS063.
std::string music_file_name(int index);

// Reads `skip + length` bytes of consecutive sectors from (track, c, h, r, n) of the open
// disk into the work buffer (with read_block: a sector the disk lacks reads as zero, and the
// sectors after it are still read) and writes `length` bytes from offset `skip` to the file
// `name`. Nothing is written (not_on_disk) when the first sector is not read whole.
// The file is written whole under a temporary name and then moved over `name`; it is not
// written when `name` is the D88 file being read or a file the user may not write.
// Returns done, not_on_disk, write_failed or read_failed; refused, touching nothing, when
// skip or length is negative or the bytes do not fit the work buffer.
RunOutcome extract_to_file(const char* name, int track, int c, int h, int r, int n, int skip, int length);

// Runs the extraction for the edition's profile; returns the process exit status.
int run_extraction(const LayoutProfile& profile, int argc, char** argv);

#endif
