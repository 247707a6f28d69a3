// Random access to the sectors of a D88 floppy disk image file.
#ifndef SOUNDEXT_D88_IMAGE_H
#define SOUNDEXT_D88_IMAGE_H

#include <cstdint>

#include "d88/d88_layout.h"
#include "d88/file_bytes.h"
#include "d88/sector_index.h"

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
    // file cannot be opened. An input that cannot seek (a pipe, a FIFO) is read whole here
    // and then read as the same bytes in a file would be. A null path closes the reader.
    bool open(const char* path);
    // Closes the file, if any, and forgets its images and the current image. Always true.
    bool close();
    // Makes image `index` current. False with no file, or an index not below image_count().
    bool select_image(int index);
    // The sector numbers read_sectors treats as the first and last of every track.
    void set_sector_range(int first, int last);
    int first_sector() const { return first_sector_; }
    int last_sector() const { return last_sector_; }

    int image_count() const { return image_count_; }
    // True when the scan stopped at kMaxImages images with another image's header after them:
    // the images from there on are not read.
    bool more_images() const { return more_images_; }
    // The disk size that the current image's header gives. At 0 the image holds no track, and
    // every image found after it is the same bytes again.
    int disk_size() const { return disk_size_; }
    // False when the input cannot seek (a pipe, a FIFO, a terminal) and was read whole when
    // opened: it cannot be read again.
    bool seekable() const { return file_.seekable(); }
    const char* disk_name() const { return disk_name_; }
    int media_type() const { return media_type_; }
    // True once a read of the file has failed with an error (not the end of the file) since
    // it was opened, the scan in open() included: a count returned since then may be short
    // because of that error rather than because the disk lacks the sectors. A seek that
    // fails counts as such an error, and so does an input that cannot seek and is longer than
    // FileBytes::kMaxUnseekableInput or finds no memory to be held in. open() and close()
    // clear it.
    bool read_failed() const { return file_.failed(); }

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
    // File offset of the track's first record, or -1 when reads on the track must fail.
    std::int64_t track_start(int track) const;
    void clear_current_image();

    int image_count_ = 0;
    bool more_images_ = false;
    int first_sector_ = 1;
    int last_sector_ = 16;
    int image_offsets_[kMaxImages] = {};
    int disk_size_ = 0;
    int current_offset_ = -1;
    int track_offsets_[kTrackCount] = {};
    int media_type_ = -1;
    char disk_name_[DiskHeaderLayout::name_length + 1] = {};
    // The file's bytes and the index of the current image's sectors. What they hold beyond a
    // few hundred KiB of their own is allocated as the file needs it, and where memory runs
    // short they read the file again instead: a reader never fails for want of memory.
    FileBytes file_;
    SectorIndex index_;
};

#endif
