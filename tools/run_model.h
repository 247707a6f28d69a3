// A plain model of one run of an edition: the files it writes, in its order and with their
// bytes, the listing it prints, its messages and its exit status, worked out from a disk's
// sectors. The end-to-end tests, the run fuzz target and the benchmark all take their
// expectations from here, so the names, the listing line and the way a run of sectors steps
// from track to track are written once, apart from the programs' own code. It uses no test
// framework.
#ifndef SOUNDEXT_RUN_MODEL_H
#define SOUNDEXT_RUN_MODEL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/d88_builder.h"
#include "editions/editions.h"

namespace runmodel {

using d88test::Bytes;
using d88test::DiskBuilder;

// Fixed for every edition.
constexpr int kSectorSize = 256;       // size code 1
constexpr int kPmdLength = 8192;       // from sector 1 of the edition's PMD track
constexpr int kAdpcmTrack = 1;         // from sector 1 (C 0, H 1)
constexpr int kDirectorySector = 15;   // on the edition's directory track
constexpr int kDirectoryEntries = 64;  // of 4 bytes: track, sector, length in sectors, spare

// ---------------------------------------------------------------------------------------------
// Console text (messages in Shift_JIS bytes)

inline std::string bytes_from_hex(const char* hex) {
    std::istringstream in(hex);
    std::string out;
    for (unsigned value = 0; in >> std::hex >> value;) out += static_cast<char>(value);
    return out;
}

inline const std::string kOpenFailed = bytes_from_hex(
    "83 74 83 40 83 43 83 8B 82 F0 83 49 81 5B 83 76 83 93 82 C5 82 AB 82 DC 82 B9 82 F1 0A");
inline const std::string kDirectoryFailed = bytes_from_hex(
    "83 66 83 42 83 8C 83 4E 83 67 83 8A 82 CC 93 C7 82 DD 8D 9E 82 DD 82 C9 8E B8 94 73 82 B5"
    " 82 DC 82 B5 82 BD 2E 0A");
inline const std::string kWriteFailedSuffix =
    bytes_from_hex("82 CC 8F 91 82 AB 8D 9E 82 DD 82 C9 8E B8 94 73 82 B5 82 DC 82 B5 82 BD 2E 0A");
inline const std::string kReadFailed = bytes_from_hex(
    "83 74 83 40 83 43 83 8B 82 CC 93 C7 82 DD 8D 9E 82 DD 82 C9 8E B8 94 73 82 B5 82 DC 82 B5"
    " 82 BD 2E 0A");
inline const std::string kStandardOutputFailed =
    bytes_from_hex("95 57 8F 80 8F 6F 97 CD") + kWriteFailedSuffix;

inline std::string write_failed(const std::string& name) { return name + kWriteFailedSuffix; }

// ---------------------------------------------------------------------------------------------
// Names, listing lines and the order of sectors

inline std::string mus_name(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "MUS%03d", index);
    return name;
}

inline std::string listing_line(const std::string& name, int track, int sector, int length) {
    char line[64];
    std::snprintf(line, sizeof line, "%6s TRK:%02X SEC:%02X SIZE:%04X\n", name.c_str(), track, sector, length);
    return line;
}

// Whether a run of profile p may leave a file of this name: the music files before its first
// entry are never looked at.
inline bool may_write(const std::string& name, const LayoutProfile& p) {
    if (name == "PMD" || name == "ADPCM") return true;
    for (int i = p.first_entry; i < kDirectoryEntries; ++i)
        if (name == mus_name(i)) return true;
    return false;
}

struct SectorPlace {
    int track;
    int sector;
};

// A run of sectors goes from sector 16 of a track on to sector 1 of the next; from any other
// sector number (one above 16 too) to the next number on the same track.
inline SectorPlace next_sector(SectorPlace at) {
    if (at.sector == 16) return {at.track + 1, 1};
    return {at.track, at.sector + 1};
}

// ---------------------------------------------------------------------------------------------
// Disks as the model reads them

// The data of sector `sector` of track `track` as the run asks for it (ID C = track / 2,
// H = track % 2, N = 1), or null when the disk has no such sector.
using SectorLookup = std::function<const Bytes*(int track, int sector)>;

// Reads `length` bytes of consecutive sectors from (track, sector) on into `data` (already
// `length` zero bytes); returns whether the first sector was read whole, that is, whether the
// block is there to be written.
using BlockReader = std::function<bool(int track, int sector, int length, Bytes& data)>;

// Every sector of the block is looked for at its own place, whatever the sectors before it:
// a missing one leaves its 256 bytes zero, a short one (under 256 bytes) gives what it holds
// and leaves the rest of its 256 bytes zero.
inline BlockReader block_reader(SectorLookup sector_at) {
    return [sector_at](int track, int sector, int length, Bytes& data) {
        bool first_whole = false;
        int offset = 0;
        for (SectorPlace at{track, sector}; offset < length; at = next_sector(at)) {
            const std::size_t part = static_cast<std::size_t>(std::min(length - offset, kSectorSize));
            const Bytes* sector_data = sector_at(at.track, at.sector);
            const std::size_t held = sector_data == nullptr ? 0 : std::min(part, sector_data->size());
            if (held > 0)
                std::copy(sector_data->begin(), sector_data->begin() + static_cast<std::ptrdiff_t>(held),
                          data.begin() + offset);
            if (offset == 0) first_whole = held == part;
            offset += static_cast<int>(part);
        }
        return first_whole;
    };
}

// On a built disk, sector r of track t is the first record on track t with the ID
// (t / 2, t % 2, r, 1).
inline const Bytes* find_sector(const DiskBuilder& disk, int t, int r) {
    if (t < 0 || t >= DiskBuilder::kTracks) return nullptr;
    for (const auto& rec : disk.track(t))
        if (rec.c == t / 2 && rec.h == t % 2 && rec.r == r && rec.n == 1) return &rec.data;
    return nullptr;
}

inline SectorLookup sectors_of(const DiskBuilder& disk) {
    return [&disk](int track, int sector) { return find_sector(disk, track, sector); };
}

// ---------------------------------------------------------------------------------------------
// The run

struct Outcome {
    int status = 0;
    std::string out;  // standard output: the listing
    std::string err;  // standard error
    std::map<std::string, Bytes> files;
    std::vector<std::string> order;  // the names in `files`, in the order the run writes them
};

// The run of profile p: the PMD block, the ADPCM block, then the directory and each entry
// from the profile's first on until a track byte of 0. A block whose first sector cannot be
// read whole leaves no file and no line; a directory that cannot be read ends the run with
// status 1.
inline Outcome expected_run(const LayoutProfile& p, const BlockReader& read) {
    Outcome outcome;
    auto extract = [&](const std::string& name, int track, int sector, int length) {
        if (length <= 0) return false;
        Bytes data(static_cast<std::size_t>(length), 0);
        if (!read(track, sector, length, data)) return false;
        outcome.files[name] = std::move(data);
        outcome.order.push_back(name);
        return true;
    };
    extract("PMD", p.pmd_track, 1, kPmdLength);
    extract("ADPCM", kAdpcmTrack, 1, p.adpcm_length);
    Bytes directory(kSectorSize, 0);
    if (!read(p.directory_track, kDirectorySector, kSectorSize, directory)) {
        outcome.status = 1;
        outcome.err = kDirectoryFailed;
        return outcome;
    }
    for (int i = p.first_entry; i < kDirectoryEntries; ++i) {
        const int track = directory[static_cast<std::size_t>(4 * i)];
        const int sector = directory[static_cast<std::size_t>(4 * i + 1)];
        const int length = directory[static_cast<std::size_t>(4 * i + 2)] * kSectorSize;
        if (track == 0) break;
        const std::string name = mus_name(i);
        if (extract(name, track, sector, length)) outcome.out += listing_line(name, track, sector, length);
    }
    return outcome;
}

// The run of profile p on a built disk.
inline Outcome listing_outcome(const DiskBuilder& disk, const LayoutProfile& p) {
    return expected_run(p, block_reader(sectors_of(disk)));
}

// Drops the file `name` and its listing line from an outcome.
inline void drop_file(Outcome& outcome, const std::string& name) {
    outcome.files.erase(name);
    for (auto it = outcome.order.begin(); it != outcome.order.end();)
        it = *it == name ? outcome.order.erase(it) : it + 1;
    std::string::size_type at = outcome.out.find(name + " ");
    if (at != std::string::npos) outcome.out.erase(at, outcome.out.find('\n', at) + 1 - at);
}

// ---------------------------------------------------------------------------------------------
// Built disks and the bytes expected from them

inline DiskBuilder standard_disk(int last_track) {
    DiskBuilder disk;
    for (int t = 0; t <= last_track; ++t) disk.standard_track(t);
    return disk;
}

inline void fix_sector_counts(DiskBuilder& disk, int t) {
    for (auto& rec : disk.track(t)) rec.sector_count = static_cast<std::uint16_t>(disk.track(t).size());
}

inline void remove_sector(DiskBuilder& disk, int t, int r) {
    auto& recs = disk.track(t);
    for (auto it = recs.begin(); it != recs.end();)
        it = it->r == r ? recs.erase(it) : it + 1;
    fix_sector_counts(disk, t);
}

// Appends a 256-byte sector with the track's own C and H.
inline void add_sector(DiskBuilder& disk, int t, int r) {
    disk.track(t).push_back(d88test::standard_sector(t, r, d88test::tagged_sector(t, r, 0x5A)));
    fix_sector_counts(disk, t);
}

// The 256-byte sectors first..last of track t, back to back; a fixture that lacks one is a
// mistake in the check, reported by an exception.
inline Bytes sectors(const DiskBuilder& disk, int t, int first, int last) {
    Bytes out;
    for (int r = first; r <= last; ++r) {
        const Bytes* data = find_sector(disk, t, r);
        if (data == nullptr || data->size() != static_cast<std::size_t>(kSectorSize))
            throw std::logic_error("fixture lacks track " + std::to_string(t) + " sector " + std::to_string(r));
        out.insert(out.end(), data->begin(), data->end());
    }
    return out;
}

inline Bytes zeros(std::size_t count) { return Bytes(count, 0); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The file a block of `length` bytes from (track t, sector r) of a built disk becomes.
inline Bytes expected_block(const DiskBuilder& disk, int t, int r, int length) {
    Bytes data(static_cast<std::size_t>(length), 0);
    block_reader(sectors_of(disk))(t, r, length, data);
    return data;
}

// ---------------------------------------------------------------------------------------------
// The listing disk: tracks 0..70 in full, and one MUS directory at sector 15 of every
// edition's directory track, so every edition runs on the same image.

struct ListedEntry {
    int index;
    DirectoryEntry entry;
    const char* line;
};

inline constexpr ListedEntry kListedEntries[] = {
    {0, {0x2C, 0x01, 0x01, 0x00}, "MUS000 TRK:2C SEC:01 SIZE:0100\n"},
    // From sector 16 of a head-1 track on to the next cylinder; the spare byte is ignored.
    {1, {0x2D, 0x10, 0x03, 0xEE}, "MUS001 TRK:2D SEC:10 SIZE:0300\n"},
    // The longest file an entry can give: 255 sectors over 17 tracks.
    {2, {0x30, 0x05, 0xFF, 0x00}, "MUS002 TRK:30 SEC:05 SIZE:FF00\n"},
    {3, {0x01, 0x01, 0x02, 0xFF}, "MUS003 TRK:01 SEC:01 SIZE:0200\n"},
    // From head 0 to head 1 of the same cylinder.
    {4, {0x26, 0x0F, 0x04, 0x00}, "MUS004 TRK:26 SEC:0F SIZE:0400\n"},
    {5, {0x2A, 0x03, 0x12, 0x00}, "MUS005 TRK:2A SEC:03 SIZE:1200\n"},
};

inline Bytes listing_directory() {
    std::vector<std::pair<int, DirectoryEntry>> entries;
    for (const auto& e : kListedEntries) entries.push_back({e.index, e.entry});
    entries.push_back({6, {0x00, 0x01, 0x01, 0x00}});  // ends the directory ...
    entries.push_back({7, {0x2A, 0x01, 0x01, 0x00}});  // ... so this one is never read
    return d88test::directory_sector(entries);
}

inline DiskBuilder listing_disk() {
    DiskBuilder disk = standard_disk(70);
    const Bytes directory = listing_directory();
    for (const Edition& edition : kEditions) disk.set_sector_data(edition.profile.directory_track, 15, directory);
    return disk;
}

}  // namespace runmodel

#endif
