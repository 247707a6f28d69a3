// Which editions' places fit a disk image, judged from the disk's bytes alone.
//
// Every edition looks at three places: its MUS directory (sector 15 of its directory track),
// its PMD block (32 sectors from sector 1 of its PMD track) and its ADPCM block (from sector 1
// of track 1, as long as the edition says). Editions with the same PMD track, directory track
// and first entry read the same places and differ only in the ADPCM block's length.
//
// An edition's places fit when all four hold:
//   1. directory present:    sector 15 of the directory track reads whole (256 bytes);
//   2. directory plausible:  of the entries from the first entry up to the end mark (track
//                            byte 0), more than two thirds are well formed (program code reads
//                            as a few well-formed entries among others far more often than
//                            that; see the tests' non-sound disks). A well-formed entry names
//                            track 1..163 and sector 1..16, is at least one sector long, ends by
//                            the last sector of track 163, and shares no sector with the PMD
//                            block or with a well-formed entry before it. The others (an entry
//                            that names no place, or one that repeats or overlaps another's
//                            sectors) are skipped and named, as real directories have such
//                            entries;
//   3. music present:        at least one well-formed entry's first sector is there and holds
//                            data; a directory of a single file has nothing after its end mark
//                            (the bytes after the end mark's 4 bytes all one value, as 0x00,
//                            0xE5 or 0xFF filler), since one well-formed entry alone turns up
//                            by chance in program code;
//   4. PMD present:          a sector of the PMD block other than the directory sector is there
//                            and holds data.
// A sector "holds data" unless it is absent or uniform (all its bytes the same value). So a
// formatted but empty disk (directory all 0x00: no file; all 0xE5: no track 229) fits no
// edition, other data only where it happens to read as a well-formed directory of two or more
// files, and a damaged disk whose directory still lists files fits, with the sectors it lacks
// counted as the programs read them (see extract/block_read.h): a sector missing or short is
// written as zero, the sectors after it are read all the same, and a block or file whose first
// sector is missing is not written at all.
//
// Where the ADPCM data ends, a uniform sector is format filler only where its value is that of
// the filler after it: walking back from the sector after the window, the first uniform sector
// met gives the filler's value, and a uniform sector of another value before it (silence, all
// 0x80) is data.
//
// Fitting editions are ordered, best first, by: more music files holding data; fewer missing
// sectors in the PMD block and the music files; the table order of the first edition with the
// same places; then, among editions with the same places, by the ADPCM block's length against
// where its data ends (see AdpcmEnd): the shortest block that holds all the data first, then
// blocks that would cut it short, longest first.
#ifndef SOUNDEXT_EDITION_FIT_H
#define SOUNDEXT_EDITION_FIT_H

#include <cstddef>

#include "d88/d88_image.h"
#include "editions/editions.h"

namespace which {

// Why an edition's places do not fit, or that they do: the first of the four criteria that fails.
enum class Verdict {
    fits,
    no_directory,   // the directory sector is not there whole
    bad_entry,      // two thirds or fewer of the entries well formed (the first skipped: bad_entry)
    no_music,       // no entry lists a file before the end mark
    lone_entry,     // a single entry, followed by other bytes rather than a blank directory
    no_music_data,  // no listed file's first sector holds data
    no_pmd_data,    // the PMD block holds nothing but the directory, filler and gaps
};

// A listed music file the disk does not hold whole.
struct DamagedFile {
    int entry;            // its directory entry: it is written as MUS<entry>
    int sectors;          // its length in sectors
    int missing;          // of these, how many the program writes as zero (missing or short)
    bool first_missing;   // its first sector is not there whole: the file is not written
};

// An entry that is not well formed, and so is left out of the judgement.
struct SkippedEntry {
    static constexpr int kNoPlace = -1;   // it names no place a music file can lie
    static constexpr int kPmdBlock = -2;  // it shares sectors with the PMD block
    int entry;
    int clash;  // kNoPlace, kPmdBlock, or the earlier entry whose sectors it shares
};

// Where the ADPCM data ends, seen from one set of places. The window is the longest ADPCM block
// among the editions with these places; its data ends after the last sector in the window that
// holds data (trailing absent or filler sectors are no data, nor are the sectors of the PMD
// block or of a listed music file).
struct AdpcmEnd {
    int window = 0;     // sectors looked at
    int data_end = 0;   // sectors up to and including the last one holding data; 0: none
    // The window's last sector and the one after it both hold data: the data may go on, so
    // where it ends cannot be seen.
    bool runs_on = false;
};

// What the disk holds at one set of places (shared by the editions that use them).
struct PlacesFound {
    Verdict verdict = Verdict::no_directory;
    int bad_entry = -1;          // the first skipped entry, for Verdict::bad_entry
    int music_files = 0;         // entries listed before the end mark, skipped ones too
    int skipped_count = 0;       // entries that are not well formed, in directory order
    SkippedEntry skipped[sound_format::kDirectoryEntries] = {};
    int music_with_data = 0;     // well-formed entries whose file starts with a sector holding data
    int pmd_missing = 0;         // sectors of the PMD block the program writes as zero
    bool pmd_first_missing = false;  // the PMD block's first sector is not there whole: no PMD file
    int damaged_count = 0;       // music files the disk does not hold whole
    DamagedFile damaged[sound_format::kDirectoryEntries] = {};
    AdpcmEnd adpcm;
};

struct EditionFit {
    std::size_t edition = 0;  // index into kEditions
    PlacesFound places;
    int adpcm_sectors = 0;    // the edition's own ADPCM block, in sectors
    int adpcm_missing = 0;    // sectors absent within the data that its own block reads
    bool adpcm_first_missing = false;  // the ADPCM block's first sector is not there whole: no ADPCM file
};

struct DiskFit {
    EditionFit editions[kEditionCount];  // in table order
    std::size_t fitting[kEditionCount] = {};  // indices into kEditions of those that fit, best first
    std::size_t fitting_count = 0;
};

// Judges the current image of `disk` for every edition (sets the sector range to 1..16).
DiskFit judge_disk(D88Image& disk);

// Whether editions a and b read the same places.
bool same_places(const LayoutProfile& a, const LayoutProfile& b);
// The index into kEditions of the first edition that reads the places of `p`.
std::size_t first_with_places(const LayoutProfile& p);

}  // namespace which

#endif
