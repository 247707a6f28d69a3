// Random access to the sectors of a D88 floppy disk image file.
#ifndef SOUNDEXT_D88_IMAGE_H
#define SOUNDEXT_D88_IMAGE_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "d88_layout.h"

// The four ID bytes a sector record carries: cylinder, head, sector number, size code.
struct SectorId {
    std::uint8_t c;
    std::uint8_t h;
    std::uint8_t r;
    std::uint8_t n;
};

// Little-endian fields decoded byte by byte, whatever the host's byte order.
int get_u16le(const unsigned char* p);
// The four bytes as a signed 32-bit value: a last byte of 0x80 or more gives a negative value.
int get_u32le(const unsigned char* p);

class D88Image {
public:
    static constexpr int kMaxImages = 64;
    static constexpr int kTrackCount = DiskHeaderLayout::track_count;
    static constexpr int kHeaderSize = DiskHeaderLayout::size;
    static constexpr int kRecordHeaderSize = SectorRecordLayout::size;

    D88Image();
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // Opens the file for binary reading and finds the images in it. False only when the
    // file cannot be opened. A null path closes the reader.
    bool open(const char* path);
    // Closes the file, if any, and forgets its images and the current image. Always true.
    bool close();
    // Makes image `index` current. False with no file, or an index not below image_count().
    bool select_image(int index);
    // The sector numbers read_sectors treats as the first and last of every track.
    void set_sector_range(int first, int last);

    int image_count() const { return image_count_; }
    const char* disk_name() const { return disk_name_; }
    int media_type() const { return media_type_; }
    // True once a read of the file has failed with an error (not the end of the file) since
    // it was opened, the scan in open() included: a count returned since then may be short
    // because of that error rather than because the disk lacks the sectors. open() and
    // close() clear it.
    bool read_failed() const { return read_failed_; }

    // Copies at most `max` bytes of the sector with ID (c, h, r, n) on `track` of the current
    // image into dest; returns the number of bytes copied, 0 when the sector is not found.
    int read_sector(int track, int c, int h, int r, int n, unsigned char* dest, int max);
    // Reads `length` bytes of consecutive sectors starting with (c, h, r, n) on `track`,
    // stepping on to the next track after the last sector number; returns the bytes read in
    // whole sectors (a sector shorter than asked ends the run and is not counted).
    int read_sectors(int track, int c, int h, int r, int n, unsigned char* dest, int length);
    // Stores the ID of each sector record of `track`, in record order, 4 bytes C H R N each,
    // as many as fit in `capacity`; returns the number of bytes stored.
    int read_track_ids(int track, unsigned char* dest, int capacity);

private:
    struct Page;
    struct FileBytes;
    struct SectorTable;
    struct SectorTables;
    struct RecordHeader;
    // Bytes of the file as held in memory.
    struct Span {
        const unsigned char* bytes;
        int length;
    };

    // Fills `page` with the bytes of the file from `start` on, as many as a page holds or up
    // to the end of the file. False when the file cannot be positioned there or the read fails.
    bool load_page(Page& page, std::int64_t start);
    // The bytes from `offset` on that one page holds, reading them from the file if it must:
    // at least `wanted` of them unless the file or a kept page ends sooner; none when the file
    // cannot be read there.
    Span bytes_from(std::int64_t offset, int wanted);

    // The `length` bytes at `offset` where a kept page already holds them all, else null.
    const unsigned char* kept_bytes(std::int64_t offset, int length) const;
    // Reads up to `length` bytes at absolute file offset `offset`; an offset outside
    // 0..2^31-1 reads nothing. Returns the number of bytes read.
    int read_at(std::int64_t offset, unsigned char* dest, int length);
    // Reads the record header at `pos`. False when the file does not hold all of it.
    bool read_record_header(std::int64_t pos, RecordHeader& header);
    // The table of the sectors of one cylinder, head and size code (`group`) that the walk
    // from file offset `start` offers: the one that answered last, or another one found or
    // made by walk_track.
    const SectorTable& sector_table(std::int64_t start, std::uint32_t group);
    const SectorTable& walk_track(std::int64_t start, std::uint32_t group);
    // File offset of the track's first record, or -1 when reads on the track must fail.
    std::int64_t track_start(int track) const;
    void clear_current_image();

    std::FILE* file_ = nullptr;
    bool read_failed_ = false;
    int image_count_ = 0;
    int first_sector_ = 1;
    int last_sector_ = 16;
    int image_offsets_[kMaxImages] = {};
    int disk_size_ = 0;
    int current_offset_ = -1;
    int track_offsets_[kTrackCount] = {};
    int media_type_ = -1;
    char disk_name_[17] = {};
    // What this reader keeps of the file it has open: made when first needed, emptied when
    // another file is opened, freed with the reader.
    std::unique_ptr<FileBytes> file_bytes_;
    std::unique_ptr<SectorTables> sector_tables_;
};

#endif
