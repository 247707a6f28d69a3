#include "which/edition_fit.h"

#include <algorithm>
#include <cstring>

#include "extract/block_read.h"

namespace which {

using namespace sound_format;

namespace {

constexpr int kLastTrack = D88Image::kTrackCount - 1;
// Sectors are counted along the disk as the reader steps: track t, sector r is t * 16 + r - 1.
constexpr int kDiskSectors = D88Image::kTrackCount * kSectorsPerTrack;
constexpr int kAdpcmStart = kAdpcmTrack * kSectorsPerTrack;

int sectors_for(int bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

constexpr int longest_adpcm_block() {
    int longest = 0;
    for (const Edition& e : kEditions) longest = std::max(longest, e.profile.adpcm_length);
    return longest;
}
// The ADPCM sectors any edition reads, and one more.
constexpr int kAdpcmScan = (longest_adpcm_block() + kSectorSize - 1) / kSectorSize + 1;

enum class Sector { absent, uniform, data };

// What one sector is: absent (or short of 256 bytes), uniform (all its bytes one value), or data.
struct SectorLook {
    Sector kind;
    unsigned char value;  // for a uniform sector, its bytes' value
};

SectorLook look_at(D88Image& disk, int position) {
    const int track = position / kSectorsPerTrack;
    const int r = position % kSectorsPerTrack + 1;
    unsigned char bytes[kSectorSize];
    if (disk.read_sector(track, cylinder_of(track), head_of(track), r, kSizeCode, bytes, kSectorSize) != kSectorSize)
        return {Sector::absent, 0};
    // All bytes are one value when each equals the next: one comparison of the sector with itself
    // shifted by a byte, which the library does many bytes at a time.
    const bool uniform = std::memcmp(bytes, bytes + 1, kSectorSize - 1) == 0;
    return {uniform ? Sector::uniform : Sector::data, bytes[0]};
}

Sector sector_at(D88Image& disk, int position) { return look_at(disk, position).kind; }

struct Span {
    int first;  // position of the first sector
    int count;
};

Span pmd_span(const LayoutProfile& p) { return {p.pmd_track * kSectorsPerTrack, kPmdSectors}; }
int directory_position(const LayoutProfile& p) {
    return p.directory_track * kSectorsPerTrack + kDirectorySector - 1;
}

// Criterion 1: the directory sector, read whole.
bool read_directory(D88Image& disk, const LayoutProfile& p, unsigned char* directory) {
    const int t = p.directory_track;
    return t >= 0 && t <= kLastTrack &&
           disk.read_sector(t, cylinder_of(t), head_of(t), kDirectorySector, kSizeCode, directory, kSectorSize) == kSectorSize;
}

// The entries looked at: from the first entry up to the end mark or the last entry.
int listed_entries(const LayoutProfile& p, const unsigned char* directory) {
    int end = std::max(p.first_entry, 0);
    while (end < kDirectoryEntries && directory_entry(directory, end).track != 0) ++end;
    return end - std::max(p.first_entry, 0);
}

// Whether the bytes after the end mark's 4 bytes are all one value: nothing else in the directory.
bool blank_after(const unsigned char* directory, int end_mark) {
    const int from = kDirectoryEntrySize * (end_mark + 1);
    return std::all_of(directory + from, directory + kSectorSize,
                       [&](unsigned char b) { return b == directory[from]; });
}

Span file_span(const DirectoryEntry& entry) {
    return {entry.track * kSectorsPerTrack + entry.sector - 1, entry.units};
}

// Who holds each sector of the disk: nobody, the PMD block, or a well-formed entry.
constexpr int kNobody = -1;
constexpr int kPmdOwner = kDirectoryEntries;

// Criterion 2: which listed entries are well formed. Each entry that names no place a file can
// lie, or shares a sector with the PMD block or with a well-formed entry before it, is entered
// in found.skipped; `owner` gets the PMD block's sectors and those of the well-formed entries.
// Returns the number of well-formed entries.
int sort_entries(const LayoutProfile& p, const unsigned char* directory, int first, int count, int* owner,
                 PlacesFound& found) {
    const Span pmd = pmd_span(p);
    for (int i = std::max(pmd.first, 0); i < pmd.first + pmd.count && i < kDiskSectors; ++i) owner[i] = kPmdOwner;
    int well_formed = 0;
    for (int index = first; index < first + count; ++index) {
        const DirectoryEntry entry = directory_entry(directory, index);
        const Span file = file_span(entry);
        const bool in_range = entry.track <= kLastTrack && entry.sector >= 1 && entry.sector <= kSectorsPerTrack &&
                              file.count >= 1 && file.first + file.count <= kDiskSectors;
        int clash = SkippedEntry::kNoPlace;
        if (in_range) {
            const int* at = std::find_if(owner + file.first, owner + file.first + file.count,
                                         [](int who) { return who != kNobody; });
            if (at == owner + file.first + file.count) {
                std::fill(owner + file.first, owner + file.first + file.count, index);
                ++well_formed;
                continue;
            }
            clash = *at == kPmdOwner ? SkippedEntry::kPmdBlock : *at;
        }
        found.skipped[found.skipped_count++] = {index, clash};
    }
    return well_formed;
}

bool is_skipped(const PlacesFound& found, int index) {
    for (int i = 0; i < found.skipped_count; ++i)
        if (found.skipped[i].entry == index) return true;
    return false;
}

// Criterion 3's facts: which well-formed entries' files start with data, and which the program
// reads in part, read as it reads them.
void look_at_files(D88Image& disk, const unsigned char* directory, int first, int count, PlacesFound& found) {
    unsigned char bytes[255 * kSectorSize];
    for (int index = first; index < first + count; ++index) {
        if (is_skipped(found, index)) continue;
        const DirectoryEntry entry = directory_entry(directory, index);
        if (sector_at(disk, file_span(entry).first) == Sector::data) ++found.music_with_data;
        const int t = entry.track;
        const BlockRead read = read_block(disk, t, cylinder_of(t), head_of(t), entry.sector, kSizeCode, bytes,
                                          entry.units * kSectorSize);
        if (read.missing > 0)
            found.damaged[found.damaged_count++] = {index, entry.units, read.missing, !read.first_whole};
    }
}

// Criterion 4's facts: the PMD block as the program reads it, and whether it holds data besides
// the directory sector. True when it does.
bool look_at_pmd(D88Image& disk, const LayoutProfile& p, PlacesFound& found) {
    unsigned char bytes[kPmdLength];
    const int t = p.pmd_track;
    const BlockRead read = read_block(disk, t, cylinder_of(t), head_of(t), 1, kSizeCode, bytes, kPmdLength);
    found.pmd_missing = read.missing;
    found.pmd_first_missing = !read.first_whole;
    const Span pmd = pmd_span(p);
    bool has_data = false;
    for (int i = pmd.first; i < pmd.first + pmd.count; ++i)
        if (i >= 0 && i < kDiskSectors && i != directory_position(p) && sector_at(disk, i) == Sector::data)
            has_data = true;
    return has_data;
}

// The four criteria in turn; fills in what it finds on the way.
Verdict check_places(D88Image& disk, const LayoutProfile& p, PlacesFound& found, int* owner) {
    unsigned char directory[kSectorSize] = {};
    if (!read_directory(disk, p, directory)) return Verdict::no_directory;
    const int first = std::max(p.first_entry, 0);
    const int count = listed_entries(p, directory);
    found.music_files = count;
    const int well_formed = sort_entries(p, directory, first, count, owner, found);
    if (found.skipped_count > 0) found.bad_entry = found.skipped[0].entry;
    // Program code reads as a few well-formed entries among others far more often than as a
    // directory with more than two thirds of its entries well formed.
    if (found.skipped_count > 0 && well_formed <= 2 * found.skipped_count) return Verdict::bad_entry;
    if (count == 0) return Verdict::no_music;
    // One well-formed entry alone turns up by chance in other data, a directory's blank rest not.
    if (count == 1 && first + 1 < kDirectoryEntries && !blank_after(directory, first + 1))
        return Verdict::lone_entry;
    look_at_files(disk, directory, first, count, found);
    const bool pmd_has_data = look_at_pmd(disk, p, found);
    if (found.music_with_data == 0) return Verdict::no_music_data;
    if (!pmd_has_data) return Verdict::no_pmd_data;
    return Verdict::fits;
}

// The longest ADPCM block among the editions with the places of `p`, in sectors.
int adpcm_window(const LayoutProfile& p) {
    int window = 0;
    for (const Edition& e : kEditions)
        if (same_places(e.profile, p)) window = std::max(window, sectors_for(e.profile.adpcm_length));
    return std::min(window, kAdpcmScan - 1);
}

// Sectors of the PMD block or of a well-formed entry's file are not ADPCM data, nor are
// absent sectors and filler. Walking back from the sector after the window, the first uniform
// sector met gives the filler's value; a uniform sector of another value is data.
AdpcmEnd adpcm_end(const SectorLook* adpcm, const LayoutProfile& p, const int* owner) {
    AdpcmEnd end;
    end.window = adpcm_window(p);
    bool is_data[kAdpcmScan] = {};
    int filler = -1;
    for (int i = end.window; i >= 0; --i) {
        const SectorLook& s = adpcm[i];
        if (s.kind == Sector::absent || owner[kAdpcmStart + i] != kNobody) continue;
        if (s.kind == Sector::uniform) {
            if (filler < 0) filler = s.value;
            if (s.value == filler) continue;
        }
        is_data[i] = true;
    }
    for (int i = 0; i < end.window; ++i)
        if (is_data[i]) end.data_end = i + 1;
    end.runs_on = end.window > 0 && end.data_end == end.window && is_data[end.window];
    return end;
}

PlacesFound judge_places(D88Image& disk, const LayoutProfile& p, const SectorLook* adpcm) {
    PlacesFound found;
    int owner[kDiskSectors];
    std::fill(owner, owner + kDiskSectors, kNobody);
    found.verdict = check_places(disk, p, found, owner);
    found.adpcm = adpcm_end(adpcm, p, owner);
    return found;
}

int places_missing(const PlacesFound& found) {
    int missing = found.pmd_missing;
    for (int i = 0; i < found.damaged_count; ++i) missing += found.damaged[i].missing;
    return missing;
}

// Among editions with the same places (so the same data end): blocks that hold all the ADPCM
// data first, the shortest first; then blocks that would cut it short, the longest first.
bool better_adpcm_length(const EditionFit& a, const EditionFit& b) {
    const int end = a.places.adpcm.runs_on ? a.places.adpcm.window + 1 : a.places.adpcm.data_end;
    const bool a_holds = a.adpcm_sectors >= end;
    const bool b_holds = b.adpcm_sectors >= end;
    if (a_holds != b_holds) return a_holds;
    return a_holds ? a.adpcm_sectors < b.adpcm_sectors : a.adpcm_sectors > b.adpcm_sectors;
}

bool better(const EditionFit& a, const EditionFit& b) {
    if (a.places.music_with_data != b.places.music_with_data)
        return a.places.music_with_data > b.places.music_with_data;
    if (places_missing(a.places) != places_missing(b.places))
        return places_missing(a.places) < places_missing(b.places);
    const LayoutProfile& pa = kEditions[a.edition].profile;
    const LayoutProfile& pb = kEditions[b.edition].profile;
    if (first_with_places(pa) != first_with_places(pb)) return first_with_places(pa) < first_with_places(pb);
    if (a.adpcm_sectors != b.adpcm_sectors) return better_adpcm_length(a, b);
    return a.edition < b.edition;
}

}  // namespace

bool same_places(const LayoutProfile& a, const LayoutProfile& b) {
    return a.pmd_track == b.pmd_track && a.directory_track == b.directory_track &&
           a.first_entry == b.first_entry;
}

std::size_t first_with_places(const LayoutProfile& p) {
    std::size_t i = 0;
    while (i + 1 < kEditionCount && !same_places(kEditions[i].profile, p)) ++i;
    return i;
}

DiskFit judge_disk(D88Image& disk) {
    disk.set_sector_range(1, kSectorsPerTrack);
    SectorLook adpcm[kAdpcmScan];
    for (int i = 0; i < kAdpcmScan; ++i) adpcm[i] = look_at(disk, kAdpcmStart + i);

    DiskFit result;
    for (std::size_t e = 0; e < kEditionCount; ++e) {
        const LayoutProfile& p = kEditions[e].profile;
        EditionFit& fit = result.editions[e];
        fit.edition = e;
        const std::size_t first = first_with_places(p);
        fit.places = first < e ? result.editions[first].places : judge_places(disk, p, adpcm);
        fit.adpcm_sectors = sectors_for(p.adpcm_length);
        const int read = std::min(fit.places.adpcm.data_end, fit.adpcm_sectors);
        for (int i = 0; i < read; ++i)
            if (adpcm[i].kind == Sector::absent) ++fit.adpcm_missing;
        fit.adpcm_first_missing = adpcm[0].kind == Sector::absent;
        if (fit.places.verdict == Verdict::fits) result.fitting[result.fitting_count++] = e;
    }
    std::sort(result.fitting, result.fitting + result.fitting_count,
              [&](std::size_t a, std::size_t b) { return better(result.editions[a], result.editions[b]); });
    return result;
}

}  // namespace which
