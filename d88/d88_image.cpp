#include "d88/d88_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Copies sectors r, r + 1 ... before `stop` whole to `out`, as long as the track's table knows
// them and the kept bytes, from the file offset `kept_start` on, hold them; returns the R it
// stopped at. A size fixed here (the common 256 bytes) lets the compiler copy them inline.
template <int kFixedSize>
int copy_known_sectors(const SectorIndex::TrackTable& table, int r, int stop, int size, FileBytes::Span kept,
                       std::int64_t kept_start, unsigned char* out) {
    if (kFixedSize != 0) size = kFixedSize;
    // Kept bytes start at a sector's data, past its header, so a position that marks a sector
    // absent or unknown lies below them and ends the copy like any position they do not hold.
    static_assert(SectorIndex::TrackTable::kUnknown < SectorRecordLayout::size, "no data lies at the marks");
    if (kept.length < size || kept_start < SectorRecordLayout::size) return r;
    const std::uint64_t room = static_cast<std::uint64_t>(kept.length - size);
    const std::uint32_t* pos = table.data_pos + r;
    const std::uint32_t* const end = table.data_pos + std::max(stop, r);
    const std::uint16_t* sizes = table.data_size + r;
    for (; pos != end; ++pos, ++sizes, out += size) {
        const std::uint64_t at = static_cast<std::uint64_t>(std::int64_t{*pos} - kept_start);
        if (at > room || *sizes < size) break;
        std::memcpy(out, kept.bytes + at, static_cast<std::size_t>(size));
    }
    return static_cast<int>(pos - table.data_pos);
}

}  // namespace

D88Image::D88Image() = default;

D88Image::~D88Image() {
    close();
}

bool D88Image::open(const char* path) {
    close();
    if (path == nullptr) return true;
    if (!file_.open(path)) return false;

    // Images lie back to back, each found at the previous one's offset plus its disk size.
    std::int64_t offset = 0;
    unsigned char header[kHeaderSize];
    while (image_count_ < kMaxImages) {
        if (file_.copy(offset, header, kHeaderSize) < kHeaderSize) break;
        image_offsets_[image_count_] = static_cast<int>(offset);
        offset += get_u32le(header + DiskHeaderLayout::disk_size);
        ++image_count_;
    }
    more_images_ = image_count_ == kMaxImages && file_.copy(offset, header, kHeaderSize) == kHeaderSize;
    return true;
}

bool D88Image::close() {
    file_.close();
    index_.release();
    image_count_ = 0;
    more_images_ = false;
    clear_current_image();
    std::memset(track_offsets_, 0, sizeof track_offsets_);
    return true;
}

void D88Image::clear_current_image() {
    current_offset_ = -1;
    media_type_ = -1;
    disk_size_ = 0;
    std::memset(disk_name_, 0, sizeof disk_name_);
    std::int64_t no_tracks[kTrackCount];
    std::fill(std::begin(no_tracks), std::end(no_tracks), -1);
    index_.start_image(no_tracks);
}

bool D88Image::select_image(int index) {
    if (!file_.is_open()) return false;
    // The image already current keeps what its index has learnt of it: a disk judged and then
    // extracted is walked once.
    if (index >= 0 && index < image_count_ && current_offset_ >= 0 && current_offset_ == image_offsets_[index])
        return true;
    // A failed selection leaves no image current: with the disk size at 0 every read fails.
    clear_current_image();
    if (index < 0 || index >= image_count_) return false;

    using L = DiskHeaderLayout;
    unsigned char header[kHeaderSize];
    if (file_.copy(image_offsets_[index], header, kHeaderSize) < kHeaderSize) return false;
    for (int t = 0; t < kTrackCount; ++t) track_offsets_[t] = get_u32le(header + L::track_table + 4 * t);
    media_type_ = header[L::media_type];
    disk_size_ = get_u32le(header + L::disk_size);
    current_offset_ = image_offsets_[index];
    for (int i = 0; i < L::name_length && header[L::name + i] != 0; ++i)
        disk_name_[i] = static_cast<char>(header[L::name + i]);

    std::int64_t starts[kTrackCount];
    for (int t = 0; t < kTrackCount; ++t) starts[t] = track_start(t);
    index_.start_image(starts);
    return true;
}

void D88Image::set_sector_range(int first, int last) {
    first_sector_ = first;
    last_sector_ = last;
}

std::int64_t D88Image::track_start(int track) const {
    if (!file_.is_open() || track < 0 || track >= kTrackCount) return -1;
    int offset = track_offsets_[track];
    // 0 marks an absent track; a negative entry is absent too.
    if (offset <= 0 || offset > disk_size_) return -1;
    return static_cast<std::int64_t>(current_offset_) + offset;
}

int D88Image::read_sector(int track, int c, int h, int r, int n, unsigned char* dest, int max) {
    // A record's ID bytes can only equal values 0..255 (a negative value has higher bits set).
    // The index knows no track outside the table and none of an image not current.
    if (max <= 0 || ((c | h | r | n) & ~0xFF) != 0) return 0;
    const SectorId id = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(r),
                         static_cast<std::uint8_t>(n)};
    const SectorIndex::Sector sector = index_.find(file_, track, id);
    if (sector.data_size < 0) return 0;
    return file_.copy(sector.data_pos, dest, std::min(sector.data_size, max));
}

int D88Image::read_sectors(int track, int c, int h, int r, int n, unsigned char* dest, int length) {
    // Size codes beyond 23 would make a sector larger than any byte count.
    if (n < 0 || n > 23 || length <= 0) return 0;
    const int sector_size = 128 << n;
    int total = 0;
    // The kept bytes around the sector read last: a track's sectors mostly lie within them.
    FileBytes::Span kept = {nullptr, 0};
    std::int64_t kept_start = 0;
    // Track by track: the first sector is looked up by its ID, the ones after it on the same
    // track in the table that look-up left answering for the track.
    while (((c | h | r) & ~0xFF) == 0) {
        // The track's sectors run from r to the last sector number, or from above it to 255.
        const int last = r <= last_sector_ ? std::min(last_sector_, 0xFF) : 0xFF;
        const SectorId id = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(r),
                             static_cast<std::uint8_t>(n)};
        if (index_.find(file_, track, id).data_size < 0) return total;
        for (;;) {
            // The whole sectors from r on that the track's table knows and the kept bytes hold,
            // up to the track's last and short of the run's end, are copied straight on: most
            // sectors of a disk. The rest of this loop takes the one after them.
            const int stop = std::min(last + 1, r + (length - total - 1) / sector_size);
            const int first_copied = r;
            const SectorIndex::TrackTable& table = index_.table(track);
            r = sector_size == 256 ? copy_known_sectors<256>(table, r, stop, 256, kept, kept_start, dest + total)
                                   : copy_known_sectors<0>(table, r, stop, sector_size, kept, kept_start, dest + total);
            total += (r - first_copied) * sector_size;
            if (r > last) {
                r = last;
                break;
            }
            const SectorIndex::Sector sector = index_.find_next(file_, track, r);
            if (sector.data_size < 0) return total;
            // A sector shorter than asked ends the run, its bytes copied but not counted.
            const int chunk = std::min(sector_size, length - total);
            const int wanted = std::min(sector.data_size, chunk);
            const std::int64_t from = sector.data_pos - kept_start;
            if (from >= 0 && from + wanted <= kept.length) {
                std::memcpy(dest + total, kept.bytes + from, static_cast<std::size_t>(wanted));
            } else {
                if (file_.copy(sector.data_pos, dest + total, wanted) < wanted) return total;
                kept = file_.kept_from(sector.data_pos);
                kept_start = sector.data_pos;
            }
            if (wanted < chunk) return total;
            total += chunk;
            if (total == length || r == last) break;
            ++r;
        }
        if (total == length || r != last_sector_) break;
        ++track;
        if (h != 0) ++c;
        h = h == 0 ? 1 : 0;
        r = first_sector_;
    }
    return total;
}

int D88Image::read_track_ids(int track, unsigned char* dest, int capacity) {
    std::int64_t pos = track_start(track);
    if (pos < 0) return 0;

    int stored = 0;
    RecordHeader header;
    for (int i = 0; capacity - stored >= 4 && RecordHeader::read(file_, pos, header); ++i) {
        const SectorId& id = header.id;
        dest[stored] = id.c;
        dest[stored + 1] = id.h;
        dest[stored + 2] = id.r;
        dest[stored + 3] = id.n;
        stored += 4;
        if (i == header.sector_count - 1) break;
        pos += kRecordHeaderSize + header.data_size;
    }
    return stored;
}
