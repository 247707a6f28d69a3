// The D88 file layout, declared once: where each field of the disk header and of a sector
// record lies, and how its numbers read. The reader, the image builder and the fuzz model all
// take offsets from here.
#ifndef SOUNDEXT_D88_LAYOUT_H
#define SOUNDEXT_D88_LAYOUT_H

#include <cstdint>

// The header at the start of every disk image in the file.
struct DiskHeaderLayout {
    static constexpr int name = 0x00;         // disk name, NUL-padded
    static constexpr int name_length = 16;
    static constexpr int media_type = 0x1B;   // one byte
    static constexpr int disk_size = 0x1C;    // u32: the image's length, header included
    static constexpr int track_table = 0x20;  // u32 per track: offset of its first record, 0 if absent
    static constexpr int track_count = 164;
    static constexpr int size = 0x2B0;
};
static_assert(DiskHeaderLayout::track_table + 4 * DiskHeaderLayout::track_count ==
                  DiskHeaderLayout::size,
              "the track table ends the header");

// The header in front of every sector's data; a track's records lie back to back.
struct SectorRecordLayout {
    static constexpr int c = 0;             // the ID: cylinder,
    static constexpr int h = 1;             // head,
    static constexpr int r = 2;             // sector number,
    static constexpr int n = 3;             // size code (data length 128 << n)
    static constexpr int sector_count = 4;  // u16: sectors in this track
    static constexpr int data_size = 14;    // u16: bytes of data after this header
    static constexpr int size = 16;
};

// Little-endian fields decoded byte by byte, whatever the host's byte order.
inline int get_u16le(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
// The four bytes as a signed 32-bit value: a last byte of 0x80 or more gives a negative value.
inline int get_u32le(const unsigned char* p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    // Two's complement by arithmetic, so the conversion never depends on the compiler.
    if (v <= 0x7FFFFFFFu) return static_cast<int>(v);
    return -static_cast<int>(~v) - 1;
}

// The four ID bytes a sector record carries: cylinder, head, sector number, size code.
struct SectorId {
    std::uint8_t c;
    std::uint8_t h;
    std::uint8_t r;
    std::uint8_t n;
};

#endif
