// The disks the end-to-end tests run on, and the files and listing a run must leave.
#ifndef SOUNDEXT_RUN_MODEL_H
#define SOUNDEXT_RUN_MODEL_H

#include "process_harness.h"

namespace e2e {

// ---------------------------------------------------------------------------------------------
// Disk images and the bytes expected from them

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
    d88test::Record rec;
    rec.c = static_cast<std::uint8_t>(t / 2);
    rec.h = static_cast<std::uint8_t>(t % 2);
    rec.r = static_cast<std::uint8_t>(r);
    rec.data = d88test::tagged_sector(t, r, 0x5A);
    disk.track(t).push_back(rec);
    fix_sector_counts(disk, t);
}

// The data of the 256-byte sector (t / 2, t % 2, r, 1) on track t, or null.
inline const Bytes* find_sector(DiskBuilder& disk, int t, int r) {
    if (t < 0 || t >= DiskBuilder::kTracks) return nullptr;
    for (const auto& rec : disk.track(t))
        if (rec.c == t / 2 && rec.h == t % 2 && rec.r == r && rec.n == 1 &&
            rec.data.size() == static_cast<std::size_t>(kSectorSize))
            return &rec.data;
    return nullptr;
}

// Sectors first..last of track t, back to back.
inline Bytes sectors(DiskBuilder& disk, int t, int first, int last) {
    Bytes out;
    for (int r = first; r <= last; ++r) {
        const Bytes* data = find_sector(disk, t, r);
        if (data == nullptr) {
            ADD_FAILURE() << "fixture lacks track " << t << " sector " << r;
            return out;
        }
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

// The file a block of `length` bytes from (track t, sector r) becomes: the disk's sectors in
// order (sectors 1..16 of a track, then the next track), up to the first one missing, and
// zeros for the rest.
inline Bytes expected_block(DiskBuilder& disk, int t, int r, int length) {
    Bytes out;
    while (out.size() < static_cast<std::size_t>(length)) {
        const Bytes* data = find_sector(disk, t, r);
        if (data == nullptr) break;
        out.insert(out.end(), data->begin(), data->end());
        if (r == 16) {
            ++t;
            r = 1;
        } else {
            ++r;
        }
    }
    out.resize(static_cast<std::size_t>(length), 0);
    return out;
}

inline std::string mus_name(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "MUS%03d", index);
    return name;
}

// ---------------------------------------------------------------------------------------------
inline const LayoutProfile kA = kEditions[0].profile;

// ---------------------------------------------------------------------------------------------
// The listing disk: tracks 0..70 in full, and one MUS directory at sector 15 of every
// edition's directory track, so every edition runs on the same image.

struct ListedEntry {
    int index;
    DirectoryEntryBytes bytes;
    const char* line;
};

const ListedEntry kListedEntries[] = {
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
    std::vector<std::pair<int, DirectoryEntryBytes>> entries;
    for (const auto& e : kListedEntries) entries.push_back({e.index, e.bytes});
    entries.push_back({6, {0x00, 0x01, 0x01, 0x00}});  // ends the directory ...
    entries.push_back({7, {0x2A, 0x01, 0x01, 0x00}});  // ... so this one is never read
    return d88test::directory_sector(entries);
}

inline DiskBuilder listing_disk() {
    DiskBuilder disk = standard_disk(70);
    const Bytes directory = listing_directory();
    for (int t : {21, 29, 33, 36, 39}) disk.set_sector_data(t, 15, directory);
    return disk;
}

struct Outcome {
    std::map<std::string, Bytes> files;
    std::string out;
};

inline Outcome listing_outcome(DiskBuilder& disk, const LayoutProfile& profile) {
    Outcome outcome;
    outcome.files["PMD"] = expected_block(disk, profile.pmd_track, 1, 8192);
    outcome.files["ADPCM"] = expected_block(disk, 1, 1, profile.adpcm_length);
    for (const auto& e : kListedEntries) {
        if (e.index < profile.first_entry) continue;
        outcome.files[mus_name(e.index)] =
            expected_block(disk, e.bytes.track, e.bytes.sector, e.bytes.units * kSectorSize);
        outcome.out += e.line;
    }
    return outcome;
}

// Drops the file `name` and its listing line from an outcome.
inline void drop_file(Outcome& outcome, const std::string& name) {
    outcome.files.erase(name);
    std::string::size_type at = outcome.out.find(name + " ");
    if (at != std::string::npos) outcome.out.erase(at, outcome.out.find('\n', at) + 1 - at);
}


}  // namespace e2e

#endif
