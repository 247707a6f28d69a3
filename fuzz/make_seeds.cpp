// Writes the seed corpus of the fuzz targets into a directory: small D88 files that reach
// every edition's blocks, directory and music files, and damaged and crafted ones.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/d88_builder.h"
#include "d88/d88_layout.h"
#include "editions/editions.h"

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Record;

namespace {

using Header = DiskHeaderLayout;
using RecordLayout = SectorRecordLayout;

// Music files on tracks 40 and 41: inside a track, across to the next track, starting above
// sector 16, of length 0, on a track past the last, and on a track the disk lacks.
std::vector<std::pair<int, DirectoryEntry>> music_entries(int first) {
    return {{first + 0, {40, 1, 8, 0}},  {first + 1, {40, 9, 12, 0}}, {first + 2, {41, 3, 5, 0}},
            {first + 3, {40, 17, 2, 0}}, {first + 4, {40, 5, 0, 0}},  {first + 5, {200, 1, 1, 0}},
            {first + 6, {90, 1, 3, 0}},  {first + 7, {41, 16, 1, 0}}};
}

// A small disk that every edition reads something from: the first sector of each PMD block, a
// directory for each edition, one track of the ADPCM block and two tracks of music.
DiskBuilder small_disk(std::uint8_t salt) {
    DiskBuilder disk;
    disk.name = "SEED DISK";
    disk.standard_track(1, salt);
    disk.standard_track(40, salt);
    disk.standard_track(41, salt);
    auto add = [&disk](int t, int r, const Bytes& data) {
        disk.track(t).push_back(d88test::standard_sector(t, r, data));
    };
    std::set<int> pmd_tracks, directory_tracks;
    for (const Edition& edition : kEditions) {
        const LayoutProfile& p = edition.profile;
        if (pmd_tracks.insert(p.pmd_track).second) add(p.pmd_track, 1, d88test::tagged_sector(p.pmd_track, 1, salt));
        // An edition that starts past entry 0 gets a 0 there, which must not end its list.
        if (directory_tracks.insert(p.directory_track).second)
            add(p.directory_track, 15, d88test::directory_sector(music_entries(p.first_entry)));
    }
    return disk;
}

// One track holding `fillers` records that match nothing (data size 0, sector count FFFF)
// ahead of the sixteen sectors of the first edition's directory track, whose sector 15 is a
// directory of 64 files of 255 sectors each starting there. Every track-table entry points into
// that one track: at its start, or `stagger` bytes further for each track index.
Bytes crafted_disk(int fillers, int stagger) {
    const int t = kEditions[0].profile.directory_track;
    DiskBuilder disk;
    disk.name = "CRAFTED";
    std::vector<std::pair<int, DirectoryEntry>> entries;
    for (int i = 0; i < 64; ++i) entries.push_back({i, {static_cast<std::uint8_t>(t), 1, 0xFF, 0}});
    std::vector<Record> sectors = d88test::standard_sectors(t);
    sectors[14].data = d88test::directory_sector(entries);  // sector 15
    d88test::build_long_track(disk, {fillers, 0, stagger, false}, sectors);
    return disk.build();
}

// Records that bend the rules: a repeated ID, a sector count that ends the walk early or is 0,
// data sizes other than 256 and a size field that overstates the data, other size codes,
// sector numbers at the top of the byte range; track-table entries that are negative, equal to
// or past the disk size, or point into the middle of another track.
Bytes odd_disk() {
    DiskBuilder disk = small_disk(3);
    disk.name = "0123456789ABCDEFGHIJ";  // longer than 16 bytes: no NUL in the name field
    disk.media_type = 0x20;
    auto& t2 = disk.track(2);
    auto add = [&](int c, int h, int r, int n, int count, int size, int size_field = -1) {
        Record rec;
        rec.c = static_cast<std::uint8_t>(c);
        rec.h = static_cast<std::uint8_t>(h);
        rec.r = static_cast<std::uint8_t>(r);
        rec.n = static_cast<std::uint8_t>(n);
        rec.sector_count = static_cast<std::uint16_t>(count);
        rec.data = d88test::tagged_sector(2, r);
        rec.data.resize(static_cast<std::size_t>(size), 0x5A);
        rec.data_size_field = size_field;
        t2.push_back(rec);
    };
    add(1, 0, 1, 1, 16, 256);
    add(1, 0, 1, 1, 16, 256);       // the same ID again: the first one is the sector
    add(1, 0, 2, 1, 16, 100);       // short sector ends a run
    add(1, 0, 3, 0, 16, 128);       // size code 0
    add(1, 0, 4, 2, 16, 512);       // size code 2
    add(1, 0, 5, 1, 0, 256);        // sector count 0 ends the walk here
    add(1, 0, 6, 1, 16, 256);
    auto& t3 = disk.track(3);
    for (int r : {254, 255, 16, 1}) {
        Record rec;
        rec.c = 1;
        rec.h = 1;
        rec.r = static_cast<std::uint8_t>(r);
        rec.sector_count = r == 16 ? 3 : 4;  // the walk ends after the third record
        rec.data = d88test::tagged_sector(3, r);
        t3.push_back(rec);
    }
    Record liar;  // its size field says more than the file holds after it
    liar.c = 2;
    liar.r = 1;
    liar.data = d88test::tagged_sector(4, 1);
    liar.data_size_field = 0xFFFF;
    disk.track(4).push_back(liar);
    Bytes image = disk.build();
    std::size_t disk_size = image.size();
    auto put = [&](int t, std::uint32_t v) {
        d88test::put_u32le(image, Header::track_table + 4 * static_cast<std::size_t>(t), v);
    };
    put(5, 0x80000000u);
    put(6, 0xFFFFFFF0u);
    put(7, static_cast<std::uint32_t>(disk_size));
    put(8, static_cast<std::uint32_t>(disk_size + 1));
    // 8 bytes into the header of the first track's second record.
    put(9, Header::size + RecordLayout::size + 256 + 8);
    return image;
}

// A sound disk whose places fit every edition: for each set of places a directory of two
// files on tracks 40 and 41 and a PMD block with one sector of data and one of filler; sector 3
// of track 41, inside the second file, is missing. Track 1 starts the ADPCM data.
Bytes sound_disk() {
    DiskBuilder disk;
    disk.name = "SOUND";
    disk.standard_track(1);
    disk.standard_track(40);
    disk.standard_track(41);
    auto& t41 = disk.track(41);
    t41.erase(t41.begin() + 2);
    for (Record& rec : t41) rec.sector_count = static_cast<std::uint16_t>(t41.size());
    std::set<int> directory_tracks;
    for (const Edition& edition : kEditions) {
        const LayoutProfile& p = edition.profile;
        if (!directory_tracks.insert(p.directory_track).second) continue;
        auto add = [&](int t, int r, const Bytes& data) {
            disk.track(t).push_back(d88test::standard_sector(t, r, data));
        };
        add(p.pmd_track, 1, d88test::tagged_sector(p.pmd_track, 1));
        add(p.pmd_track, 2, Bytes(256, 0xE5));
        add(p.directory_track, 15,
            d88test::directory_sector({{p.first_entry, {40, 1, 8, 0}}, {p.first_entry + 1, {40, 9, 12, 0}}}));
    }
    return disk.build();
}

bool write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s corpus-directory\n", argc > 0 ? argv[0] : "make-fuzz-seeds");
        return 1;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(dir), error);
    bool ok = true;

    const Bytes normal = small_disk(0).build();
    ok &= write(dir, "normal.d88", normal);

    DiskBuilder second = small_disk(9);
    second.name = "SECOND";
    Bytes two = normal;
    Bytes image1 = second.build();
    two.insert(two.end(), image1.begin(), image1.end());
    ok &= write(dir, "two_images.d88", two);

    // Cut short inside the record header of sector 5 of track 40, and inside the data of its
    // sector 9.
    auto offsets = small_disk(0).data_offsets();
    auto first = [&](std::size_t bytes) {
        return Bytes(normal.begin(), normal.begin() + static_cast<std::ptrdiff_t>(bytes));
    };
    ok &= write(dir, "cut_header.d88", first(offsets[40][4] - RecordLayout::size + 7));
    ok &= write(dir, "cut_data.d88", first(offsets[40][8] + 100));
    ok &= write(dir, "short_header.d88", first(300));
    ok &= write(dir, "header_only.d88", first(Header::size));

    DiskBuilder zero = small_disk(5);
    zero.override_disk_size(0);
    ok &= write(dir, "zero_disk_size.d88", zero.build());

    ok &= write(dir, "odd_records.d88", odd_disk());
    ok &= write(dir, "crafted_same_offset.d88", crafted_disk(2000, 0));
    ok &= write(dir, "crafted_staggered.d88", crafted_disk(2000, 16));
    ok &= write(dir, "sound.d88", sound_disk());
    return ok ? 0 : 1;
}
