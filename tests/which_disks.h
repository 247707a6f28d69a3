// Disks as they come from real software, for the tests of soundext-which: a sound disk laid out
// for one set of places, a disk of program code without sound, a freshly formatted disk.
#ifndef SOUNDEXT_WHICH_DISKS_H
#define SOUNDEXT_WHICH_DISKS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/d88_builder.h"

namespace whichtest {

using d88test::Bytes;
using d88test::DiskBuilder;

constexpr int kFormattedTracks = 80;  // a double-sided disk of 40 cylinders

// Where an edition keeps its sound, written out by hand.
struct Places {
    int pmd_track;
    int directory_track;
    int first_entry;
    int adpcm_sectors;
};

enum class Rest {
    absent,      // only the sectors holding sound exist
    zeros,       // every track formatted, 0x00 wherever nothing is written
    e5,          // every track formatted, 0xE5 wherever nothing is written
    other_data,  // formatted with 0x00, and program code on track 0 and on tracks 28 on
};

// Stands for program code or ADPCM samples: bytes with no pattern, never one value throughout.
inline Bytes noise(int track, int r, std::uint32_t seed) {
    Bytes data(256);
    std::uint32_t x = seed * 2654435761u + static_cast<std::uint32_t>(track * 97 + r) * 40503u + 1;
    for (auto& byte : data) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    return data;
}

// Sets sector r of track t (ID C t/2, H t%2, N 1), adding it when the track lacks it.
inline void put_sector(DiskBuilder& disk, int t, int r, const Bytes& data) {
    auto& records = disk.track(t);
    for (auto& record : records)
        if (record.r == r) {
            record.data = data;
            return;
        }
    records.push_back(d88test::standard_sector(t, r, data));
    for (auto& each : records) each.sector_count = static_cast<std::uint16_t>(records.size());
}

inline void remove_sector(DiskBuilder& disk, int t, int r) {
    auto& records = disk.track(t);
    for (auto it = records.begin(); it != records.end();) it = it->r == r ? records.erase(it) : it + 1;
    for (auto& each : records) each.sector_count = static_cast<std::uint16_t>(records.size());
}

// Every track formatted, each sector all `filler`.
inline DiskBuilder formatted_disk(std::uint8_t filler) {
    DiskBuilder disk;
    for (int t = 0; t < kFormattedTracks; ++t)
        for (int r = 1; r <= 16; ++r) put_sector(disk, t, r, Bytes(256, filler));
    return disk;
}

// A disk of program code: every sector of every track holds data, none of it sound.
inline DiskBuilder code_disk(std::uint32_t seed) {
    DiskBuilder disk;
    for (int t = 0; t < kFormattedTracks; ++t)
        for (int r = 1; r <= 16; ++r) put_sector(disk, t, r, noise(t, r, seed));
    return disk;
}

// The music files every sound disk lists, in its first three entries from the first entry on:
// track 50 sector 1 for 20 sectors, track 51 sector 5 for 3, track 52 sector 16 for 2.
inline const DirectoryEntry kMusicFiles[] = {{50, 1, 20, 0}, {51, 5, 3, 0}, {52, 16, 2, 0}};

// A disk laid out for `places`: its ADPCM block holds data in exactly adpcm_sectors sectors
// from sector 1 of track 1, its PMD block (with the directory as its 31st sector) and the
// three music files hold data, and the rest is as `rest` says.
inline DiskBuilder sound_disk(const Places& places, Rest rest) {
    DiskBuilder disk;
    if (rest != Rest::absent) disk = formatted_disk(rest == Rest::e5 ? 0xE5 : 0x00);
    if (rest == Rest::other_data)
        for (int t = 0; t < kFormattedTracks; ++t)
            if (t == 0 || t >= 28)
                for (int r = 1; r <= 16; ++r) put_sector(disk, t, r, noise(t, r, 7));

    for (int i = 0; i < places.adpcm_sectors; ++i) {
        const int at = 16 + i;  // from sector 1 of track 1 on
        put_sector(disk, at / 16, at % 16 + 1, noise(at / 16, at % 16 + 1, 1));
    }
    for (int t : {places.pmd_track, places.directory_track})
        for (int r = 1; r <= 16; ++r) put_sector(disk, t, r, noise(t, r, 2));
    std::vector<std::pair<int, DirectoryEntry>> entries;
    for (int i = 0; i < 3; ++i) entries.push_back({places.first_entry + i, kMusicFiles[i]});
    put_sector(disk, places.directory_track, 15, d88test::directory_sector(entries));
    for (const auto& file : kMusicFiles)
        for (int i = 0; i < file.units; ++i) {
            const int at = file.track * 16 + file.sector - 1 + i;
            put_sector(disk, at / 16, at % 16 + 1, noise(at / 16, at % 16 + 1, 3));
        }
    return disk;
}

}  // namespace whichtest

#endif
