// Builds D88 disk images in memory, for tests, fuzz seeds, benchmarks and the sample image.
#ifndef SOUNDEXT_D88_BUILDER_H
#define SOUNDEXT_D88_BUILDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "d88/d88_layout.h"
#include "extract/extraction_run.h"

namespace d88test {

using Bytes = std::vector<std::uint8_t>;

// One sector record: ID, the "sectors in this track" field and the data.
struct Record {
    std::uint8_t c = 0, h = 0, r = 1, n = 1;
    std::uint16_t sector_count = 16;
    Bytes data;
    // Data size field written to the header; -1 writes data.size().
    int data_size_field = -1;
};

inline void put_u16le(Bytes& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_u32le(Bytes& out, std::size_t at, std::uint32_t v) {
    put_u16le(out, at, v & 0xFFFF);
    put_u16le(out, at + 2, v >> 16);
}

inline Bytes record_bytes(const Record& rec) {
    using Layout = SectorRecordLayout;
    Bytes out(Layout::size + rec.data.size(), 0);
    out[Layout::c] = rec.c;
    out[Layout::h] = rec.h;
    out[Layout::r] = rec.r;
    out[Layout::n] = rec.n;
    put_u16le(out, Layout::sector_count, rec.sector_count);
    std::uint32_t size = rec.data_size_field < 0 ? static_cast<std::uint32_t>(rec.data.size())
                                                 : static_cast<std::uint32_t>(rec.data_size_field);
    put_u16le(out, Layout::data_size, size);
    std::copy(rec.data.begin(), rec.data.end(), out.begin() + Layout::size);
    return out;
}

// 256 bytes that tell where they came from: track, sector number, then a counting pattern.
inline Bytes tagged_sector(int track, int r, std::uint8_t salt = 0) {
    Bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(track) * 13 +
                                            static_cast<std::size_t>(r) * 31 + salt);
    data[0] = static_cast<std::uint8_t>(track);
    data[1] = static_cast<std::uint8_t>(r);
    return data;
}

// One disk image: header fields and the records of each track. Tracks are laid out in
// index order after the header; the track table and disk size follow from the layout
// unless overridden.
class DiskBuilder {
public:
    static constexpr int kTracks = DiskHeaderLayout::track_count;

    std::string name = "SOUNDEXT TEST";
    std::uint8_t media_type = 0x00;

    std::vector<Record>& track(int t) { return tracks_[static_cast<std::size_t>(t)]; }
    const std::vector<Record>& track(int t) const { return tracks_[static_cast<std::size_t>(t)]; }

    // A standard track: sectors 1..16 of 256 bytes with C = t / 2, H = t % 2, N = 1.
    DiskBuilder& standard_track(int t, std::uint8_t salt = 0) {
        auto& recs = track(t);
        recs.clear();
        for (int r = 1; r <= 16; ++r) {
            Record rec;
            rec.c = static_cast<std::uint8_t>(t / 2);
            rec.h = static_cast<std::uint8_t>(t % 2);
            rec.r = static_cast<std::uint8_t>(r);
            rec.data = tagged_sector(t, r, salt);
            recs.push_back(rec);
        }
        return *this;
    }

    // Replaces the data of sector r (ID C = t/2, H = t%2, N = 1) on track t.
    DiskBuilder& set_sector_data(int t, int r, const Bytes& data) {
        for (auto& rec : track(t))
            if (rec.r == r) rec.data = data;
        return *this;
    }

    // Forces a raw track-table entry (u32) instead of the computed offset.
    DiskBuilder& override_track_offset(int t, std::uint32_t offset) {
        offset_override_[static_cast<std::size_t>(t)] = offset;
        has_override_[static_cast<std::size_t>(t)] = true;
        return *this;
    }
    // Forces the disk size field instead of the computed length.
    DiskBuilder& override_disk_size(std::uint32_t size) {
        disk_size_override_ = size;
        has_disk_size_override_ = true;
        return *this;
    }

    // Where build() puts the data of each record: the file offset of the data of record i of
    // track t is data_offsets()[t][i] (the header lies 16 bytes before it).
    std::vector<std::vector<std::size_t>> data_offsets() const {
        std::vector<std::vector<std::size_t>> offsets(kTracks);
        std::size_t at = DiskHeaderLayout::size;
        for (std::size_t t = 0; t < kTracks; ++t) {
            for (const auto& rec : tracks_[t]) {
                offsets[t].push_back(at + SectorRecordLayout::size);
                at += SectorRecordLayout::size + rec.data.size();
            }
        }
        return offsets;
    }

    Bytes build() const {
        using Layout = DiskHeaderLayout;
        Bytes out(Layout::size, 0);
        for (std::size_t i = 0; i < name.size() && i < Layout::name_length; ++i)
            out[Layout::name + i] = static_cast<std::uint8_t>(name[i]);
        out[Layout::media_type] = media_type;
        for (std::size_t t = 0; t < kTracks; ++t) {
            std::uint32_t offset = 0;
            if (!tracks_[t].empty()) {
                offset = static_cast<std::uint32_t>(out.size());
                for (const auto& rec : tracks_[t]) {
                    Bytes bytes = record_bytes(rec);
                    out.insert(out.end(), bytes.begin(), bytes.end());
                }
            }
            put_u32le(out, Layout::track_table + 4 * t, has_override_[t] ? offset_override_[t] : offset);
        }
        put_u32le(out, Layout::disk_size,
                  has_disk_size_override_ ? disk_size_override_ : static_cast<std::uint32_t>(out.size()));
        return out;
    }

private:
    std::vector<Record> tracks_[kTracks];
    std::uint32_t offset_override_[kTracks] = {};
    bool has_override_[kTracks] = {};
    std::uint32_t disk_size_override_ = 0;
    bool has_disk_size_override_ = false;
};

// A crafted long track, the worst case for finding sectors: `fillers` records that match
// no sector a run asks for (size code FF, no data), then the records the caller passes, all
// on track 0, with every track-table entry pointing into that one track, `stagger` bytes
// further for each track index (0: all at its start).
struct LongTrack {
    int fillers = 0;
    // The first `distinct` fillers each carry an ID of their own; the rest all share one.
    int distinct = 0;
    int stagger = 0;
    // A walk ends after the record whose index, counted from where the walk starts, is that
    // record's sector count less one. Without `long_walk` every record carries FFFF, so a
    // walk ends at its FFFFth record; with it, only the records a walk may start at (the
    // first 164) do, and the rest carry 1, which ends no walk that does not start on them.
    bool long_walk = false;
};

// Lays out the long track on `disk` as `form` says, the `sectors` after the fillers; sets the
// sector count of every record on it by that rule.
inline void build_long_track(DiskBuilder& disk, const LongTrack& form, const std::vector<Record>& sectors) {
    auto sector_count_at = [&](std::size_t index) -> std::uint16_t {
        return !form.long_walk || index < static_cast<std::size_t>(DiskBuilder::kTracks) ? 0xFFFF : 1;
    };
    std::vector<Record>& records = disk.track(0);
    records.clear();
    for (int i = 0; i < form.fillers; ++i) {
        const int k = i < form.distinct ? i : 0;
        Record filler;
        filler.c = static_cast<std::uint8_t>(0x80 | ((k >> 12) & 0x7F));
        filler.h = static_cast<std::uint8_t>(k >> 4);
        filler.r = static_cast<std::uint8_t>(k & 0xF);
        filler.n = 0xFF;
        records.push_back(filler);
    }
    records.insert(records.end(), sectors.begin(), sectors.end());
    for (std::size_t i = 0; i < records.size(); ++i) records[i].sector_count = sector_count_at(i);
    for (int t = 0; t < DiskBuilder::kTracks; ++t)
        disk.override_track_offset(t, static_cast<std::uint32_t>(DiskHeaderLayout::size + form.stagger * t));
}

// A MUS directory sector holding the given entries, by index; the others are all zero. Entry
// i is bytes 4i to 4i + 3: track, sector, length in 256-byte units, spare.
inline Bytes directory_sector(const std::vector<std::pair<int, DirectoryEntry>>& entries) {
    Bytes data(256, 0);
    for (const auto& [index, e] : entries) {
        std::size_t at = static_cast<std::size_t>(index) * 4;
        data[at] = e.track;
        data[at + 1] = e.sector;
        data[at + 2] = e.units;
        data[at + 3] = e.spare;
    }
    return data;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace d88test

#endif
