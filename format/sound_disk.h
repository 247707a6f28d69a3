// The sound disk's format: where every edition's disk keeps its sound data, what a MUS
// directory entry holds and what the files made from it are called. The run, the judge, the
// editions' table and the tools all take these facts from here.
#ifndef SOUNDEXT_SOUND_DISK_H
#define SOUNDEXT_SOUND_DISK_H

#include <array>
#include <cstdint>
#include <string>

// The layout every edition shares: sectors of 256 bytes numbered 1 to 16 on every track, two
// tracks to a cylinder; the PMD block from sector 1 of the edition's PMD track, the ADPCM block
// from sector 1 of track 1, the MUS directory in sector 15 of the edition's directory track.
namespace sound_format {

constexpr int kSectorSize = 256;
constexpr int kSizeCode = 1;  // 128 << 1 bytes
constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;
constexpr int kSectorsPerTrack = kLastSector - kFirstSector + 1;
constexpr int kPmdLength = 8192;
constexpr int kPmdSectors = kPmdLength / kSectorSize;
constexpr int kAdpcmTrack = 1;
constexpr int kDirectorySector = 15;
constexpr int kDirectoryEntrySize = 4;
// The MUS directory sector holds this many entries.
constexpr int kDirectoryEntries = kSectorSize / kDirectoryEntrySize;
// The longest music file an entry can list: 255 units of a sector.
constexpr int kLargestMusicFile = 255 * kSectorSize;

// Track t lies on cylinder t / 2, head t % 2.
constexpr int cylinder_of(int track) { return track / 2; }
constexpr int head_of(int track) { return track % 2; }

}  // namespace sound_format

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

// Entry `index` (0 to 63) of a 256-byte MUS directory sector.
DirectoryEntry directory_entry(const unsigned char* directory, int index);
// The name of the file written for directory entry `index`: MUS000 to MUS063.
std::string music_file_name(int index);

// A block at the same place on every disk of an edition, written to a file of its name.
struct FixedBlock {
    const char* name;
    int track;
    int first_sector;
    int length;
};

// An edition's fixed blocks, in the order they are written: PMD, then ADPCM.
constexpr std::array<FixedBlock, 2> fixed_blocks(const LayoutProfile& profile) {
    return {{{"PMD", profile.pmd_track, sound_format::kFirstSector, sound_format::kPmdLength},
             {"ADPCM", sound_format::kAdpcmTrack, sound_format::kFirstSector, profile.adpcm_length}}};
}

#endif
