#include "cases.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace bench {

namespace {

using d88test::DiskBuilder;
using d88test::Record;

constexpr int kMusicSectors = 255;
constexpr int kApartMusicSectors = 26;  // 64 files back to back: tracks 40..143
constexpr int kLongTrackFillers = 64900;  // with the real sectors, within one walk of FFFF records
constexpr std::size_t kMiB = 1024 * 1024;
// What the judge says of a disk whose music files overlap: each entry after the first shares
// sectors with the one before it, so no edition's directory is plausible.
const char kNoFit[] = "disk 1: none";
// What it says of the disk whose files lie apart: the three editions with A's places fit, and
// as every track holds data, the ADPCM data runs on past the longest block (G's 425 sectors,
// then D's 352 and A's 320), which comes first.
const char kApartFits[] = "disk 1: soundext-g, soundext-d, soundext-a";

const LayoutProfile& profile() { return kEditions[0].profile; }

std::vector<std::pair<int, DirectoryEntry>> numbered(const std::vector<DirectoryEntry>& entries) {
    std::vector<std::pair<int, DirectoryEntry>> out;
    for (std::size_t i = 0; i < entries.size(); ++i) out.push_back({static_cast<int>(i), entries[i]});
    return out;
}

// A case whose run does not give all 66 files would measure less than the whole job.
Case checked(Case c) {
    if (c.expected.files.size() != 66 || c.expected.status != 0) {
        std::fprintf(stderr, "soundext-bench: %s: the disk does not give every file\n", c.label.c_str());
        std::exit(2);
    }
    return c;
}

// 64 music files of 255 sectors: all from track 40 (over tracks 40..56), or starting all over
// the disk from track 40 on, at every sector number, each across 16 or 17 tracks.
Bytes music_directory(bool spread) {
    std::vector<DirectoryEntry> entries;
    for (int i = 0; i < 64; ++i) {
        DirectoryEntry e;
        e.track = static_cast<std::uint8_t>(spread ? 40 + i * 107 / 63 : 40);  // 40 .. 147: the last ends on 163
        e.sector = static_cast<std::uint8_t>(1 + i % 16);
        e.units = kMusicSectors;
        entries.push_back(e);
    }
    return d88test::directory_sector(numbered(entries));
}

// 64 music files of kApartMusicSectors sectors, back to back from track 40, sector 1.
Bytes apart_directory() {
    std::vector<DirectoryEntry> entries;
    for (int i = 0; i < 64; ++i) {
        const int first = 40 * 16 + i * kApartMusicSectors;
        DirectoryEntry e;
        e.track = static_cast<std::uint8_t>(first / 16);
        e.sector = static_cast<std::uint8_t>(1 + first % 16);
        e.units = kApartMusicSectors;
        entries.push_back(e);
    }
    return d88test::directory_sector(numbered(entries));
}

Case full_disk(const std::string& label, const Bytes& directory, const std::string& judged) {
    DiskBuilder disk;
    disk.name = "BENCH FULL";
    for (int t = 0; t < DiskBuilder::kTracks; ++t) disk.standard_track(t);
    disk.set_sector_data(profile().directory_track, 15, directory);
    Case c;
    c.label = label;
    c.image = disk.build();
    c.expected = runmodel::listing_outcome(disk, profile());
    c.judged = judged;
    return checked(std::move(c));
}

// The sectors a run reads on a crafted disk: all sixteen of each track its blocks, its directory
// and its music files (from music_directory(spread)) touch.
std::vector<Record> sectors_read(bool spread) {
    const Bytes directory = music_directory(spread);
    std::vector<int> tracks;
    for (int t = 1; t <= profile().adpcm_length / (16 * runmodel::kSectorSize); ++t) tracks.push_back(t);
    tracks.push_back(profile().pmd_track);
    tracks.push_back(profile().directory_track);
    for (int t = 40; t <= (spread ? 163 : 56); ++t) tracks.push_back(t);

    std::vector<Record> sectors;
    for (int t : tracks) {
        std::vector<Record> track = d88test::standard_sectors(t);
        if (t == profile().directory_track) track[14].data = directory;  // sector 15
        sectors.insert(sectors.end(), track.begin(), track.end());
    }
    return sectors;
}

// What a run reads from the sectors, found by their IDs.
runmodel::Outcome expected_from(const std::vector<Record>& sectors) {
    std::map<std::pair<int, int>, Bytes> by_place;
    for (const Record& rec : sectors) by_place[{2 * rec.c + rec.h, rec.r}] = rec.data;
    auto lookup = [&by_place](int track, int sector) -> const Bytes* {
        auto found = by_place.find({track, sector});
        return found == by_place.end() ? nullptr : &found->second;
    };
    return runmodel::expected_run(profile(), runmodel::block_reader(lookup));
}

Case long_track_disk(const std::string& label, const d88test::LongTrack& form) {
    const std::vector<Record> sectors = sectors_read(false);
    // Otherwise a walk ends after FFFF records, counted from where the track's entry points:
    // the real sectors must lie within the first FFFF records of the track.
    if (!form.long_walk && static_cast<std::size_t>(form.fillers) + sectors.size() > 0xFFFF) {
        std::fprintf(stderr, "soundext-bench: crafted track too long for one walk\n");
        std::exit(2);
    }
    DiskBuilder disk;
    disk.name = "BENCH CRAFTED";
    d88test::build_long_track(disk, form, sectors);
    Case c;
    c.label = label;
    c.image = disk.build();
    c.expected = expected_from(sectors);
    c.judged = kNoFit;
    return checked(std::move(c));
}

enum class Hostile { aliased_starts, staggered_starts, many_groups };

// Track t's walk starts at record k·t of the list. A walk ends after the record whose index,
// counted from the walk's start, is that record's sector count less one: here the records walks
// start at carry FFFF and all others 1, so a walk could only end early where one start lies
// FFFE records after another. k is chosen so that none does.
int stagger_step(std::size_t junk_records) {
    int k = static_cast<int>(junk_records / DiskBuilder::kTracks);
    for (bool clash = true; clash;) {
        clash = false;
        for (int d = 1; d < DiskBuilder::kTracks; ++d) clash = clash || static_cast<long>(k) * d == 0xFFFE;
        if (clash) --k;
    }
    return k;
}

// About `size` bytes: the header, the long list of records without data, and the sectors the
// run reads after it.
Case hostile_disk(const std::string& label, Hostile form, std::size_t size) {
    using Header = DiskHeaderLayout;
    using Layout = SectorRecordLayout;
    const std::vector<Record> sectors = sectors_read(true);
    Bytes tail;
    for (Record rec : sectors) {
        rec.sector_count = 1;
        const Bytes bytes = d88test::record_bytes(rec);
        tail.insert(tail.end(), bytes.begin(), bytes.end());
    }
    const std::size_t junk = (size - Header::size - tail.size()) / Layout::size;
    const int step = form == Hostile::staggered_starts ? stagger_step(junk) : 0;

    Bytes image(Header::size + junk * Layout::size, 0);
    const char name[] = "BENCH HOSTILE";
    for (std::size_t i = 0; i + 1 < sizeof name; ++i) image[Header::name + i] = static_cast<std::uint8_t>(name[i]);
    for (std::size_t t = 0; t < Header::track_count; ++t)
        d88test::put_u32le(image, Header::track_table + 4 * t,
                           static_cast<std::uint32_t>(Header::size + t * static_cast<std::size_t>(step) * Layout::size));
    for (std::size_t i = 0; i < junk; ++i) {
        const std::size_t at = Header::size + i * Layout::size;
        if (form == Hostile::many_groups) {
            image[at + Layout::c] = static_cast<std::uint8_t>(i);
            image[at + Layout::h] = static_cast<std::uint8_t>(i >> 8);
            image[at + Layout::r] = static_cast<std::uint8_t>(1 + i % 16);
            image[at + Layout::n] = static_cast<std::uint8_t>(2 + (i >> 16) % 254);  // never 1
        } else {
            const std::size_t track = i % DiskBuilder::kTracks;
            image[at + Layout::c] = static_cast<std::uint8_t>(track / 2);
            image[at + Layout::h] = static_cast<std::uint8_t>(track % 2);
            image[at + Layout::r] = 0;  // no run asks for sector 0
            image[at + Layout::n] = 1;
        }
        const bool walk_start = step == 0 ? i == 0 : i % static_cast<std::size_t>(step) == 0 &&
                                                         i / static_cast<std::size_t>(step) < Header::track_count;
        d88test::put_u16le(image, at + Layout::sector_count, walk_start ? 0xFFFF : 1);
    }
    image.insert(image.end(), tail.begin(), tail.end());
    d88test::put_u32le(image, Header::disk_size, static_cast<std::uint32_t>(image.size()));

    Case c;
    c.label = label;
    c.image = std::move(image);
    c.expected = expected_from(sectors);
    c.judged = kNoFit;
    return checked(std::move(c));
}

CaseMaker long_track(const char* label, d88test::LongTrack form) {
    return {label, [label, form] { return long_track_disk(label, form); }};
}

CaseMaker hostile(const char* label, Hostile form, std::size_t size) {
    return {label, [label, form, size] { return hostile_disk(label, form, size); }};
}

}  // namespace

const LayoutProfile& bench_profile() { return profile(); }

std::vector<CaseMaker> standard_cases() {
    return {
        {"full-size disk", [] { return full_disk("full-size disk", music_directory(true), kNoFit); }},
        {"full-size disk, files apart",
         [] { return full_disk("full-size disk, files apart", apart_directory(), kApartFits); }},
        long_track("long track, same offset", {kLongTrackFillers, 0, 0, false}),
        long_track("long track, staggered", {kLongTrackFillers, 0, 16, false}),
        hostile("aliased starts, 2 MiB", Hostile::aliased_starts, 2 * kMiB),
        hostile("staggered starts, 2 MiB", Hostile::staggered_starts, 2 * kMiB),
        hostile("many groups, 2 MiB", Hostile::many_groups, 2 * kMiB),
        hostile("aliased starts, 32 MiB", Hostile::aliased_starts, 32 * kMiB),
        hostile("staggered starts, 32 MiB", Hostile::staggered_starts, 32 * kMiB),
        hostile("many groups, 32 MiB", Hostile::many_groups, 32 * kMiB),
    };
}

std::vector<CaseMaker> more_cases() {
    return {
        long_track("long walk, staggered", {140000, 140000, 16, true}),
        long_track("long walk, same offset", {170000, 140000, 0, true}),
    };
}

}  // namespace bench
