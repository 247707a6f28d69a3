// Property: for any D88 file, judging each of its disk images gives the same result whichever
// reader judges it and in whatever order, lists each edition of the table at most once, exactly
// those it calls fitting; and what it says of an edition's places is what the edition's reads
// of them find: its directory sector reads whole unless it has none, its listed files and
// its PMD and ADPCM blocks read whole exactly when it counts no sector of them missing, and
// the sectors it counts missing in a file or the PMD block are those that do not read whole
// one by one. The entries it skips in a fitting directory name no place on the disk or share
// sectors with the PMD block or an earlier file it keeps, the ones it keeps do neither, and
// they are more than twice as many.
//
// The input is written to a file that two readers open. One judges the images in order, the
// other in reverse order, starting each time from another sector range; the two results must
// agree. The first reader's results are then checked with whole-block reads of read_sectors,
// the way the extracting programs read a disk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "d88/d88_image.h"
#include "which/edition_fit.h"
#include "fuzz_files.h"
#include "editions/editions.h"

namespace fs = std::filesystem;
using which::DamagedFile;
using which::DiskFit;
using which::EditionFit;
using which::PlacesFound;
using which::SkippedEntry;
using which::Verdict;
using sound_format::kDirectoryEntries;
using sound_format::kDirectorySector;
using sound_format::kPmdSectors;
using sound_format::kSectorSize;
using sound_format::kSectorsPerTrack;

namespace {

constexpr int kDiskSectors = D88Image::kTrackCount * kSectorsPerTrack;

fs::path scratch_dir;
std::string input_path;
D88Image in_order;
D88Image in_reverse;
std::vector<DiskFit> judged;  // by the first reader, by image

void remove_scratch_dir() {
    // The readers close the file first: an open file cannot be removed everywhere.
    in_order.close();
    in_reverse.close();
    std::error_code error;
    fs::remove_all(scratch_dir, error);
}

[[noreturn]] void fail(int image, int edition, const char* what) {
    std::fprintf(stderr, "which_fuzz: image %d, edition %c: %s\n", image,
                 edition >= 0 ? kEditions[edition].letter : '-', what);
    remove_scratch_dir();
    std::abort();
}

bool same_places_found(const PlacesFound& a, const PlacesFound& b) {
    if (a.verdict != b.verdict || a.bad_entry != b.bad_entry || a.music_files != b.music_files ||
        a.music_with_data != b.music_with_data || a.pmd_missing != b.pmd_missing ||
        a.pmd_first_missing != b.pmd_first_missing || a.skipped_count != b.skipped_count ||
        a.damaged_count != b.damaged_count || a.adpcm.window != b.adpcm.window ||
        a.adpcm.data_end != b.adpcm.data_end || a.adpcm.runs_on != b.adpcm.runs_on)
        return false;
    for (int i = 0; i < a.skipped_count && i < kDirectoryEntries; ++i)
        if (a.skipped[i].entry != b.skipped[i].entry || a.skipped[i].clash != b.skipped[i].clash) return false;
    for (int i = 0; i < a.damaged_count && i < kDirectoryEntries; ++i) {
        const DamagedFile& x = a.damaged[i];
        const DamagedFile& y = b.damaged[i];
        if (x.entry != y.entry || x.sectors != y.sectors || x.missing != y.missing ||
            x.first_missing != y.first_missing)
            return false;
    }
    return true;
}

bool same_fit(const DiskFit& a, const DiskFit& b) {
    if (a.fitting_count != b.fitting_count) return false;
    for (std::size_t i = 0; i < a.fitting_count && i < kEditionCount; ++i)
        if (a.fitting[i] != b.fitting[i]) return false;
    for (std::size_t e = 0; e < kEditionCount; ++e) {
        const EditionFit& x = a.editions[e];
        const EditionFit& y = b.editions[e];
        if (x.edition != y.edition || x.adpcm_sectors != y.adpcm_sectors || x.adpcm_missing != y.adpcm_missing ||
            x.adpcm_first_missing != y.adpcm_first_missing || !same_places_found(x.places, y.places))
            return false;
    }
    return true;
}

// Reads `sectors` sectors of 256 bytes from sector r of `track` on as one run; true when all
// of them are read whole.
bool reads_whole(D88Image& disk, int track, int r, int sectors) {
    static unsigned char buffer[kDiskSectors * kSectorSize];
    const int length = sectors * kSectorSize;
    return disk.read_sectors(track, track / 2, track % 2, r, 1, buffer, length) == length;
}

// Whether the sector reads whole and its bytes are not all alike.
bool holds_data(D88Image& disk, int position) {
    const int track = position / kSectorsPerTrack;
    unsigned char bytes[kSectorSize];
    const int r = position % kSectorsPerTrack + 1;
    if (disk.read_sectors(track, track / 2, track % 2, r, 1, bytes, kSectorSize) != kSectorSize) return false;
    for (unsigned char b : bytes)
        if (b != bytes[0]) return true;
    return false;
}

// The sectors of `sectors` from disk position `first` on that do not read whole one by one.
int sectors_not_whole(D88Image& disk, int first, int sectors) {
    int missing = 0;
    for (int i = first; i < first + sectors; ++i) {
        const int track = i / kSectorsPerTrack;
        if (!reads_whole(disk, track, i % kSectorsPerTrack + 1, 1)) ++missing;
    }
    return missing;
}

const SkippedEntry* skipped_of(const PlacesFound& found, int entry) {
    for (int i = 0; i < found.skipped_count; ++i)
        if (found.skipped[i].entry == entry) return &found.skipped[i];
    return nullptr;
}

const DamagedFile* damage_of(const PlacesFound& found, int entry) {
    for (int i = 0; i < found.damaged_count; ++i)
        if (found.damaged[i].entry == entry) return &found.damaged[i];
    return nullptr;
}

// The listed files of a fitting edition: each kept on the disk and apart from the PMD block and
// the files kept before it, or skipped for want of that; counted, read whole exactly when not
// listed as damaged, with as many starting with data as the judgement says.
void check_files(D88Image& disk, int image, int e, const unsigned char* directory, const PlacesFound& found) {
    const LayoutProfile& p = kEditions[e].profile;
    std::vector<int> owner(kDiskSectors, -1);
    for (int i = p.pmd_track * kSectorsPerTrack; i < (p.pmd_track + 2) * kSectorsPerTrack; ++i)
        owner[static_cast<std::size_t>(i)] = SkippedEntry::kPmdBlock;
    int listed = 0;
    int kept = 0;
    int skipped = 0;
    int with_data = 0;
    int damaged = 0;
    for (int entry = p.first_entry; entry < kDirectoryEntries && directory[4 * entry] != 0; ++entry) {
        const unsigned char* at = directory + 4 * entry;
        const int track = at[0], r = at[1], sectors = at[2];
        const int first = track * kSectorsPerTrack + r - 1;
        ++listed;
        const SkippedEntry* skip = skipped_of(found, entry);
        const bool on_disk = r >= 1 && r <= kSectorsPerTrack && sectors >= 1 && first + sectors <= kDiskSectors;
        int clash = SkippedEntry::kNoPlace;
        if (on_disk) {
            clash = -3;  // none
            for (int i = first; i < first + sectors && clash == -3; ++i)
                if (owner[static_cast<std::size_t>(i)] != -1) clash = owner[static_cast<std::size_t>(i)];
        }
        if (skip != nullptr) {
            ++skipped;
            if (skip->clash != clash) fail(image, e, "a skipped entry clashes with something else");
            if (damage_of(found, entry) != nullptr) fail(image, e, "a skipped entry is counted damaged");
            continue;
        }
        if (clash != -3) fail(image, e, "a kept entry lies off the disk or on another's sectors");
        ++kept;
        for (int i = first; i < first + sectors; ++i) owner[static_cast<std::size_t>(i)] = entry;
        if (holds_data(disk, first)) ++with_data;
        const DamagedFile* damage = damage_of(found, entry);
        if (damage != nullptr) ++damaged;
        if (reads_whole(disk, track, r, sectors) != (damage == nullptr))
            fail(image, e, "a file reads whole exactly when it is counted damaged");
        if (damage != nullptr && (damage->sectors != sectors || damage->missing != sectors_not_whole(disk, first, sectors) ||
                                  damage->first_missing != !reads_whole(disk, track, r, 1)))
            fail(image, e, "a damaged file's figures are wrong");
    }
    if (listed != found.music_files || listed < 1) fail(image, e, "the count of listed files is wrong");
    if (skipped != found.skipped_count || kept <= 2 * skipped) fail(image, e, "the skipped entries are wrong");
    if (damaged != found.damaged_count) fail(image, e, "a damaged file that is not listed");
    if (with_data != found.music_with_data || with_data < 1)
        fail(image, e, "the count of files starting with data is wrong");
}

void check_edition(D88Image& disk, int image, const DiskFit& fit, int e) {
    const LayoutProfile& p = kEditions[e].profile;
    const EditionFit& mine = fit.editions[e];
    const PlacesFound& found = mine.places;
    if (mine.edition != static_cast<std::size_t>(e)) fail(image, e, "edition index out of place");
    const EditionFit& first = fit.editions[which::first_with_places(p)];
    if (!same_places_found(found, first.places)) fail(image, e, "editions with the same places differ");

    const int adpcm_read = std::min(found.adpcm.data_end, mine.adpcm_sectors);
    if (found.adpcm.data_end < 0 || found.adpcm.data_end > found.adpcm.window || mine.adpcm_missing < 0 ||
        mine.adpcm_missing > adpcm_read || (mine.adpcm_missing == 0) != reads_whole(disk, 1, 1, adpcm_read) ||
        mine.adpcm_first_missing != !reads_whole(disk, 1, 1, 1))
        fail(image, e, "the ADPCM data reads whole exactly when no sector of it is missing");

    unsigned char directory[kSectorSize];
    const int t = p.directory_track;
    const bool has_directory =
        disk.read_sectors(t, t / 2, t % 2, kDirectorySector, 1, directory, kSectorSize) == kSectorSize;
    if ((found.verdict == Verdict::no_directory) == has_directory)
        fail(image, e, "the directory reads whole exactly when it is not called absent");
    if (found.verdict != Verdict::fits) return;

    check_files(disk, image, e, directory, found);
    const int pmd_first = p.pmd_track * kSectorsPerTrack;
    const int directory_at = t * kSectorsPerTrack + kDirectorySector - 1;
    bool pmd_data = false;
    for (int i = pmd_first; i < pmd_first + kPmdSectors; ++i)
        if (i != directory_at && holds_data(disk, i)) pmd_data = true;
    if (!pmd_data) fail(image, e, "a fitting PMD block holds no data");
    if ((found.pmd_missing == 0) != reads_whole(disk, p.pmd_track, 1, kPmdSectors) ||
        found.pmd_missing != sectors_not_whole(disk, pmd_first, kPmdSectors) ||
        found.pmd_first_missing != !reads_whole(disk, p.pmd_track, 1, 1))
        fail(image, e, "the PMD block's missing sectors are those that do not read whole");
}

void check_fit(D88Image& disk, int image, const DiskFit& fit) {
    if (fit.fitting_count > kEditionCount) fail(image, -1, "more fitting editions than editions");
    bool named[kEditionCount] = {};
    for (std::size_t i = 0; i < fit.fitting_count; ++i) {
        const std::size_t e = fit.fitting[i];
        if (e >= kEditionCount || named[e]) fail(image, -1, "an edition outside the table or named twice");
        named[e] = true;
        if (i > 0 && fit.editions[fit.fitting[i - 1]].places.music_with_data < fit.editions[e].places.music_with_data)
            fail(image, static_cast<int>(e), "ranked below an edition with fewer files holding data");
    }
    disk.set_sector_range(1, kSectorsPerTrack);
    for (std::size_t e = 0; e < kEditionCount; ++e) {
        if (named[e] != (fit.editions[e].places.verdict == Verdict::fits))
            fail(image, static_cast<int>(e), "named as fitting exactly when its verdict is that it fits");
        check_edition(disk, image, fit, static_cast<int>(e));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch_dir = fuzzfiles::make_private_dir("soundext-which-fuzz");
    std::atexit(remove_scratch_dir);
    input_path = (scratch_dir / "input.d88").u8string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzfiles::write_whole_file(input_path, data, size) || !in_order.open(input_path.c_str()) || !in_reverse.open(input_path.c_str()))
        fail(-1, -1, "cannot write and open the input");
    const int images = in_order.image_count();
    judged.clear();
    for (int image = 0; image < images; ++image) {
        in_order.select_image(image);
        judged.push_back(which::judge_disk(in_order));
    }
    for (int image = images - 1; image >= 0; --image) {
        in_reverse.select_image(image);
        in_reverse.set_sector_range(image % 3, 9 + image % 5);  // judge_disk sets its own
        if (!same_fit(which::judge_disk(in_reverse), judged[static_cast<std::size_t>(image)]))
            fail(image, -1, "judged differently by another reader, in another order");
    }
    for (int image = 0; image < images; ++image) {
        in_order.select_image(image);
        check_fit(in_order, image, judged[static_cast<std::size_t>(image)]);
    }
    if (in_order.read_failed() || in_reverse.read_failed()) fail(-1, -1, "a read of the whole file failed");
    in_order.close();
    in_reverse.close();
    return 0;
}
