// The bytes of the file a reader has open: the only place that reads the file.
#ifndef SOUNDEXT_FILE_BYTES_H
#define SOUNDEXT_FILE_BYTES_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

class FileBytes {
public:
    // An input that cannot seek (a pipe, a FIFO, a terminal) is read whole when it is opened,
    // up to this many bytes: far above any real D88 file (64 images of a 2HD disk come to
    // about 80 MiB). A longer input is a read failure.
    static constexpr std::int64_t kMaxUnseekableInput = std::int64_t{256} << 20;

    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // Opens the file for binary reading; false when it cannot be opened. An input that cannot
    // seek is read whole here: a failure to read it is a read failure, not a failed open.
    bool open(const char* path);
    void close();
    bool is_open() const { return file_ != nullptr; }
    // False for an input that cannot seek, held whole since it was opened.
    bool seekable() const { return whole_size_ < 0; }
    // True once a read of the file has failed with an error since it was opened: a read or a
    // seek that failed, an unseekable input past the limit, or no memory to hold it.
    bool failed() const { return failed_; }

    // Copies up to `length` bytes from `offset` on into dest; returns how many it copied: fewer
    // where the file ends or a read fails, none for an offset outside 0..2^31-1.
    int copy(std::int64_t offset, unsigned char* dest, int length) {
        if (const unsigned char* bytes = held(offset, length)) {
            std::memcpy(dest, bytes, static_cast<std::size_t>(length));
            return length;
        }
        return copy_reading(offset, dest, length);
    }

    // Bytes of the file as held in memory.
    struct Span {
        const unsigned char* bytes;
        int length;
    };
    // The bytes from `offset` on that memory keeps for as long as the file is open, as far as
    // one stretch of it goes, without reading: none where it keeps none yet. A caller copying
    // many pieces that lie close together copies them from here.
    Span kept_from(std::int64_t offset) const {
        if (offset < 0) return {nullptr, 0};
        if (whole_size_ >= 0) {
            if (offset >= whole_size_) return {nullptr, 0};
            return {whole_ + offset, static_cast<int>(std::min<std::int64_t>(whole_size_ - offset, INT32_MAX))};
        }
        if (offset >= kKeptEnd) return {nullptr, 0};
        const int page = static_cast<int>(offset >> kPageBits);
        const int from = static_cast<int>(offset & (kPageSize - 1));
        if (from >= kept_length_[page]) return {nullptr, 0};
        return {kept_[page] + from, kept_length_[page] - from};
    }

private:
    static constexpr int kPageBits = 16;
    static constexpr int kPageSize = 1 << kPageBits;
    static constexpr int kKeptPages = 64;
    static constexpr std::int64_t kKeptEnd = std::int64_t{kPageSize} * kKeptPages;

    // The `length` bytes at `offset` where memory holds them all already, else null: most
    // reads find their bytes there.
    const unsigned char* held(std::int64_t offset, int length) const {
        if (offset < 0 || length <= 0) return nullptr;
        if (whole_size_ >= 0) return offset + length <= whole_size_ ? whole_ + offset : nullptr;
        if (offset + length > kKeptEnd) return nullptr;
        const int page = static_cast<int>(offset >> kPageBits);
        const int from = static_cast<int>(offset & (kPageSize - 1));
        return from + length <= kept_length_[page] ? kept_[page] + from : nullptr;
    }
    // copy(), for bytes that memory does not hold all of.
    int copy_reading(std::int64_t offset, unsigned char* dest, int length);
    // The bytes from `offset` on that one stretch of memory holds, reading them if it must:
    // at least `wanted` of them unless the file or that stretch ends sooner; none when the
    // file does not reach `offset` or cannot be read there.
    Span bytes_at(std::int64_t offset, int wanted);
    // Makes page `number` of the kept pages hold its bytes, reading them if it must; false
    // when there is no memory for it (the window then holds its bytes in turn).
    bool keep_page(int number);
    // Reads `size` bytes on from the stream's position into dest; returns how many it holds:
    // fewer only where the file ends or a read fails (failed() then tells). A read that a
    // signal interrupts is made again, so it is never taken for the end of the file.
    std::size_t read_fully(unsigned char* dest, std::size_t size);
    // Reads a page of the file's bytes from `start` on into `page`; returns how many it holds
    // (fewer than a page only where the file ends), or -1 when the file cannot be positioned
    // there or read.
    int load(unsigned char* page, std::int64_t start);
    // Reads the whole input into memory, for an input that cannot seek.
    void read_whole();

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    // The stream's position, so that reading on where the last read ended needs no seek; -1
    // when not known.
    std::int64_t position_ = -1;

    // A seekable file: its first 4 MiB (more than any real disk) kept in pages once read, so
    // no byte there is read twice; past them, or where no memory is left for a page, one
    // window holds the bytes from the last offset read there. The window is the reader's own;
    // the pages are allocated as the file needs them and freed when it is closed.
    // A page's length is the number of bytes it holds; -1 when it holds nothing.
    unsigned char* kept_[kKeptPages] = {};
    bool may_allocate_ = true;
    int kept_length_[kKeptPages] = {};
    unsigned char window_[kPageSize];
    std::int64_t window_start_ = 0;
    int window_length_ = -1;

    // An unseekable input: all of it, allocated when it is opened.
    unsigned char* whole_ = nullptr;
    std::int64_t whole_size_ = -1;  // -1: the file is read through pages
};

#endif
