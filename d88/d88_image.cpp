#include "d88_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>

#include "platform.h"

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// The (C, H, N) of an ID, which one walk's table answers for: the ID without R.
std::uint32_t group_of(SectorId id) {
    return static_cast<std::uint32_t>(id.c) | static_cast<std::uint32_t>(id.h) << 8 |
           static_cast<std::uint32_t>(id.n) << 16;
}

}  // namespace

// A run of the file's bytes, read with one read.
struct D88Image::Page {
    static constexpr int kSize = 1 << 16;
    std::int64_t start = 0;
    // Bytes held from start on: fewer than kSize only where the file ends; -1 when the page
    // holds nothing.
    int length = -1;
    unsigned char bytes[kSize];
};

// The file as this reader has read it. The first 4 MiB (more than any real disk) are kept in
// pages once read, so no byte there is read twice; past them one window holds the bytes from
// the last offset read there, and a read outside it reads the file again.
struct D88Image::FileBytes {
    static constexpr int kPageSize = Page::kSize;
    static constexpr int kKeptPages = 64;
    static constexpr std::int64_t kKeptEnd = std::int64_t{kPageSize} * kKeptPages;

    std::unique_ptr<Page> kept[kKeptPages];
    std::unique_ptr<Page> window;
    // The stream's position, so that reading on from where the last read ended needs no seek;
    // -1 when not known.
    std::int64_t position = -1;

    void forget() {
        for (auto& page : kept)
            if (page) page->length = -1;
        if (window) window->length = -1;
        position = -1;
    }
};

// The sectors that one walk over a track offers for one cylinder, head and size code: the
// first record of each sector number R before the walk ends. A walk depends only on the file
// and where it starts, so one table answers every later look-up of those IDs there.
struct D88Image::SectorTable {
    std::int64_t start;
    std::uint32_t group;
    std::int32_t data_size[256];  // -1: no record of this R before the walk ends
    std::uint32_t data_pos[256];  // a record's data lies below 2^31 + 16
};

// The tables walks have filled. A run asks for one cylinder, head and size code per track, so
// it fills at most one table per track: there are more tables than tracks, and when all are
// taken they are all emptied at once.
struct D88Image::SectorTables {
    static constexpr int kTables = 256;
    static constexpr int kSlots = 512;  // of the index, so that at most half of them are taken

    SectorTable tables[kTables];
    int used = 0;
    int last = -1;  // the table that answered last, or -1
    // The number of the table of each walk and group, by open addressing; -1: an empty slot.
    std::int16_t index[kSlots];

    static int slot_of(std::int64_t start, std::uint32_t group) {
        std::uint64_t key = static_cast<std::uint64_t>(start) ^ static_cast<std::uint64_t>(group) << 40;
        return static_cast<int>((key * 0x9E3779B97F4A7C15u) >> 55);
    }

    int find(std::int64_t start, std::uint32_t group) const {
        for (int slot = slot_of(start, group);; slot = (slot + 1) % kSlots) {
            int number = index[slot];
            if (number < 0) return -1;
            if (tables[number].start == start && tables[number].group == group) return number;
        }
    }

    void add(int number) {
        int slot = slot_of(tables[number].start, tables[number].group);
        while (index[slot] >= 0) slot = (slot + 1) % kSlots;
        index[slot] = static_cast<std::int16_t>(number);
    }

    void forget() {
        used = 0;
        last = -1;
        std::fill(std::begin(index), std::end(index), std::int16_t{-1});
    }
};

// A record header's fields, as the layout places them.
struct D88Image::RecordHeader {
    SectorId id;
    int sector_count;
    int data_size;

    static RecordHeader unpack(const unsigned char* p) {
        using L = SectorRecordLayout;
        return {{p[L::c], p[L::h], p[L::r], p[L::n]}, get_u16le(p + L::sector_count), get_u16le(p + L::data_size)};
    }
};

int get_u16le(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

int get_u32le(const unsigned char* p) {
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                      (static_cast<std::uint32_t>(p[2]) << 16) |
                      (static_cast<std::uint32_t>(p[3]) << 24);
    // Two's complement by arithmetic, so the conversion never depends on the compiler.
    if (v <= 0x7FFFFFFFu) return static_cast<int>(v);
    return -static_cast<int>(~v) - 1;
}

D88Image::D88Image() = default;

D88Image::~D88Image() {
    close();
}

bool D88Image::open(const char* path) {
    close();
    if (path == nullptr) return true;
    file_ = platform::open_for_reading(path);
    if (file_ == nullptr) return false;
    // Every read fills a page of this reader's own, so the stream needs no buffer of its own.
    std::setvbuf(file_, nullptr, _IONBF, 0);

    // Images lie back to back, each found at the previous one's offset plus its disk size.
    std::int64_t offset = 0;
    unsigned char header[kHeaderSize];
    while (image_count_ < kMaxImages) {
        if (read_at(offset, header, kHeaderSize) < kHeaderSize) break;
        image_offsets_[image_count_] = static_cast<int>(offset);
        offset += get_u32le(header + DiskHeaderLayout::disk_size);
        ++image_count_;
    }
    return true;
}

bool D88Image::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (file_bytes_) file_bytes_->forget();
    if (sector_tables_) sector_tables_->forget();
    read_failed_ = false;
    image_count_ = 0;
    clear_current_image();
    std::memset(track_offsets_, 0, sizeof track_offsets_);
    return true;
}

void D88Image::clear_current_image() {
    current_offset_ = -1;
    media_type_ = -1;
    disk_size_ = 0;
    std::memset(disk_name_, 0, sizeof disk_name_);
}

bool D88Image::select_image(int index) {
    if (file_ == nullptr) return false;
    // A failed selection leaves no image current: with the disk size at 0 every read fails.
    clear_current_image();
    if (index < 0 || index >= image_count_) return false;

    using L = DiskHeaderLayout;
    unsigned char header[kHeaderSize];
    if (read_at(image_offsets_[index], header, kHeaderSize) < kHeaderSize) return false;
    for (int t = 0; t < kTrackCount; ++t) track_offsets_[t] = get_u32le(header + L::track_table + 4 * t);
    media_type_ = header[L::media_type];
    disk_size_ = get_u32le(header + L::disk_size);
    current_offset_ = image_offsets_[index];
    for (int i = 0; i < L::name_length && header[L::name + i] != 0; ++i)
        disk_name_[i] = static_cast<char>(header[L::name + i]);
    return true;
}

void D88Image::set_sector_range(int first, int last) {
    first_sector_ = first;
    last_sector_ = last;
}

bool D88Image::load_page(Page& page, std::int64_t start) {
    FileBytes& file_bytes = *file_bytes_;
    page.length = -1;
    if (file_bytes.position != start || std::feof(file_)) {
        file_bytes.position = -1;
        if (std::fseek(file_, static_cast<long>(start), SEEK_SET) != 0) return false;
    }
    std::size_t got = std::fread(page.bytes, 1, FileBytes::kPageSize, file_);
    if (std::ferror(file_)) {
        read_failed_ = true;
        return false;
    }
    page.start = start;
    page.length = static_cast<int>(got);
    file_bytes.position = start + page.length;
    return true;
}

D88Image::Span D88Image::bytes_from(std::int64_t offset, int wanted) {
    if (!file_bytes_) file_bytes_.reset(new FileBytes);
    FileBytes& file_bytes = *file_bytes_;
    Page* page;
    if (offset < FileBytes::kKeptEnd) {
        std::unique_ptr<Page>& kept = file_bytes.kept[offset / FileBytes::kPageSize];
        if (!kept) kept.reset(new Page);
        page = kept.get();
        if (page->length < 0 && !load_page(*page, offset / FileBytes::kPageSize * FileBytes::kPageSize))
            return {nullptr, 0};
    } else {
        if (!file_bytes.window) file_bytes.window.reset(new Page);
        page = file_bytes.window.get();
        // A window that holds less than a page ends where the file ends.
        bool held = page->length >= 0 && offset >= page->start &&
                    (offset + wanted <= page->start + page->length || page->length < FileBytes::kPageSize);
        if (!held && !load_page(*page, offset)) return {nullptr, 0};
    }
    std::int64_t from = offset - page->start;
    if (from >= page->length) return {nullptr, 0};
    return {page->bytes + from, page->length - static_cast<int>(from)};
}

const unsigned char* D88Image::kept_bytes(std::int64_t offset, int length) const {
    if (offset + length > FileBytes::kKeptEnd || !file_bytes_) return nullptr;
    // Kept pages start at multiples of the page size.
    const Page* page = file_bytes_->kept[offset / FileBytes::kPageSize].get();
    const int from = static_cast<int>(offset % FileBytes::kPageSize);
    return page != nullptr && from + length <= page->length ? page->bytes + from : nullptr;
}

int D88Image::read_at(std::int64_t offset, unsigned char* dest, int length) {
    if (file_ == nullptr || offset < 0 || offset > kMaxOffset || length <= 0) return 0;
    if (const unsigned char* held = kept_bytes(offset, length)) {
        std::memcpy(dest, held, static_cast<std::size_t>(length));
        return length;
    }
    int copied = 0;
    while (copied < length) {
        Span span = bytes_from(offset + copied, length - copied);
        if (span.length == 0) break;
        int part = std::min(span.length, length - copied);
        std::memcpy(dest + copied, span.bytes, static_cast<std::size_t>(part));
        copied += part;
    }
    return copied;
}

bool D88Image::read_record_header(std::int64_t pos, RecordHeader& header) {
    if (pos < 0 || pos > kMaxOffset) return false;
    if (const unsigned char* held = kept_bytes(pos, kRecordHeaderSize)) {
        header = RecordHeader::unpack(held);
        return true;
    }
    unsigned char bytes[kRecordHeaderSize];
    if (read_at(pos, bytes, kRecordHeaderSize) < kRecordHeaderSize) return false;
    header = RecordHeader::unpack(bytes);
    return true;
}

std::int64_t D88Image::track_start(int track) const {
    if (file_ == nullptr || track < 0 || track >= kTrackCount) return -1;
    int offset = track_offsets_[track];
    // 0 marks an absent track; a negative entry is absent too.
    if (offset <= 0 || offset > disk_size_) return -1;
    return static_cast<std::int64_t>(current_offset_) + offset;
}

int D88Image::read_sector(int track, int c, int h, int r, int n, unsigned char* dest, int max) {
    if (max <= 0) return 0;
    std::int64_t start = track_start(track);
    if (start < 0) return 0;
    // A record's ID bytes can only equal values 0..255 (a negative value has higher bits set).
    if (((c | h | r | n) & ~0xFF) != 0) return 0;
    const SectorId id = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(r),
                         static_cast<std::uint8_t>(n)};
    const SectorTable& table = sector_table(start, group_of(id));
    const int data_size = table.data_size[id.r];
    if (data_size < 0) return 0;
    return read_at(table.data_pos[id.r], dest, std::min(data_size, max));
}

const D88Image::SectorTable& D88Image::sector_table(std::int64_t start, std::uint32_t group) {
    if (sector_tables_ && sector_tables_->last >= 0) {
        const SectorTable& last = sector_tables_->tables[sector_tables_->last];
        if (last.start == start && last.group == group) return last;
    }
    return walk_track(start, group);
}

const D88Image::SectorTable& D88Image::walk_track(std::int64_t start, std::uint32_t group) {
    if (!sector_tables_) {
        sector_tables_.reset(new SectorTables);
        sector_tables_->forget();
    }
    SectorTables& cache = *sector_tables_;
    int number = cache.find(start, group);
    if (number >= 0) {
        cache.last = number;
        return cache.tables[number];
    }
    if (cache.used == SectorTables::kTables) cache.forget();
    number = cache.used;
    SectorTable& table = cache.tables[number];
    table.start = start;
    table.group = group;
    std::fill(std::begin(table.data_size), std::end(table.data_size), -1);
    // The walk: a header cut short by the end of the file or a sector count of 0 ends it, and
    // so does the record whose index is its own sector count less one.
    RecordHeader header;
    std::int64_t pos = start;
    for (int i = 0; read_record_header(pos, header) && header.sector_count != 0; ++i) {
        if (group_of(header.id) == group && table.data_size[header.id.r] < 0) {
            table.data_size[header.id.r] = header.data_size;
            table.data_pos[header.id.r] = static_cast<std::uint32_t>(pos + kRecordHeaderSize);
        }
        if (i == header.sector_count - 1) break;
        pos += kRecordHeaderSize + header.data_size;
    }
    // A walk cut short by a read error would tell of sectors missing that are not: it answers
    // this look-up only.
    if (read_failed_) {
        cache.last = -1;
    } else {
        ++cache.used;
        cache.add(number);
        cache.last = number;
    }
    return table;
}

int D88Image::read_sectors(int track, int c, int h, int r, int n, unsigned char* dest, int length) {
    // Size codes beyond 23 would make a sector larger than any byte count.
    if (n < 0 || n > 23 || length <= 0) return 0;
    int chunk = 128 << n;
    int total = 0;
    // Track by track: one table answers for every sector the run reads on a track. Each sector
    // is read as read_sector would read it, with the chunk as its limit.
    while (total < length) {
        const std::int64_t start = track_start(track);
        if (start < 0 || ((c | h) & ~0xFF) != 0) break;
        const SectorId group_id = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), 0,
                                   static_cast<std::uint8_t>(n)};
        const SectorTable& table = sector_table(start, group_of(group_id));
        for (;;) {
            if (length - total < chunk) chunk = length - total;
            if ((r & ~0xFF) != 0 || table.data_size[r] < 0) return total;
            const int wanted = std::min(table.data_size[r], chunk);
            const unsigned char* held = kept_bytes(table.data_pos[r], wanted);
            if (held != nullptr)
                std::memcpy(dest + total, held, static_cast<std::size_t>(wanted));
            const int got = held != nullptr ? wanted : read_at(table.data_pos[r], dest + total, wanted);
            if (got < chunk) return total;
            total += chunk;
            if (r == last_sector_) {
                ++track;
                if (h != 0) ++c;
                h = h == 0 ? 1 : 0;
                r = first_sector_;
                break;
            }
            ++r;
            if (total >= length) return total;
        }
    }
    return total;
}

int D88Image::read_track_ids(int track, unsigned char* dest, int capacity) {
    std::int64_t pos = track_start(track);
    if (pos < 0) return 0;

    int stored = 0;
    RecordHeader header;
    for (int i = 0; capacity - stored >= 4 && read_record_header(pos, header); ++i) {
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
