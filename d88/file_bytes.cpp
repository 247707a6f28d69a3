#include "d88/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/platform.h"

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

}  // namespace

FileBytes::~FileBytes() {
    close();
}

bool FileBytes::open(const char* path) {
    close();
    bool seekable = true;
    file_ = platform::open_for_reading(path, seekable);
    if (file_ == nullptr) return false;
    // Every read fills a page of this reader's own, so the stream needs no buffer of its own.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    position_ = 0;
    if (!seekable) read_whole();
    return true;
}

void FileBytes::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::free(whole_);
    whole_ = nullptr;
    whole_size_ = -1;
    for (int page = 0; page < kKeptPages; ++page) {
        std::free(kept_[page]);
        kept_[page] = nullptr;
    }
    may_allocate_ = true;
    std::fill(std::begin(kept_length_), std::end(kept_length_), -1);
    window_length_ = -1;
    failed_ = false;
}

void FileBytes::read_whole() {
    std::size_t capacity = 0;
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            // One byte past the limit tells an input of exactly the limit from a longer one.
            const std::size_t limit = static_cast<std::size_t>(kMaxUnseekableInput) + 1;
            if (capacity == limit) break;
            const std::size_t grown = std::min(capacity == 0 ? std::size_t{1} << 20 : capacity * 2, limit);
            void* larger = std::realloc(whole_, grown);
            if (larger == nullptr) {
                failed_ = true;
                break;
            }
            whole_ = static_cast<unsigned char*>(larger);
            capacity = grown;
        }
        const std::size_t wanted = capacity - size;
        const std::size_t got = read_fully(whole_ + size, wanted);
        size += got;
        if (got < wanted) break;
    }
    if (size > static_cast<std::size_t>(kMaxUnseekableInput)) failed_ = true;
    if (whole_ == nullptr) {
        // No memory at all: nothing is held, and the input counts as unread.
        failed_ = true;
        whole_size_ = 0;
        return;
    }
    whole_size_ = failed_ ? 0 : static_cast<std::int64_t>(size);
}

std::size_t FileBytes::read_fully(unsigned char* dest, std::size_t size) {
    std::size_t got = 0;
    while (got < size && !failed_) {
        errno = 0;
        got += std::fread(dest + got, 1, size - got, file_);
        if (got == size || std::feof(file_)) break;
        // A read that a signal interrupted before it moved a byte failed for no fault of the
        // file: it is made again. Any other error is the file's.
        if (errno != EINTR) failed_ = true;
        std::clearerr(file_);
    }
    return got;
}

int FileBytes::load(unsigned char* page, std::int64_t start) {
    if (position_ != start || std::feof(file_)) {
        position_ = -1;
        // A file that cannot be positioned is a file that cannot be read.
        if (std::fseek(file_, static_cast<long>(start), SEEK_SET) != 0) {
            failed_ = true;
            return -1;
        }
    }
    const std::size_t got = read_fully(page, kPageSize);
    if (failed_) {
        position_ = -1;
        return -1;
    }
    position_ = start + static_cast<std::int64_t>(got);
    return static_cast<int>(got);
}

FileBytes::Span FileBytes::bytes_at(std::int64_t offset, int wanted) {
    if (whole_size_ >= 0) {
        if (offset >= whole_size_) return {nullptr, 0};
        const std::int64_t held = std::min<std::int64_t>(whole_size_ - offset, kMaxOffset);
        return {whole_ + offset, static_cast<int>(held)};
    }
    const unsigned char* page;
    std::int64_t start;
    int length;
    const int number = static_cast<int>(offset >> kPageBits);
    if (offset < kKeptEnd && keep_page(number)) {
        start = std::int64_t{number} << kPageBits;
        page = kept_[number];
        length = kept_length_[number];
    } else {
        // A window that holds less than a page ends where the file ends.
        const bool held = window_length_ >= 0 && offset >= window_start_ &&
                          (offset + wanted <= window_start_ + window_length_ || window_length_ < kPageSize);
        if (!held) {
            window_start_ = offset;
            window_length_ = load(window_, offset);
        }
        page = window_;
        start = window_start_;
        length = window_length_;
    }
    const std::int64_t from = offset - start;
    if (length < 0 || from >= length) return {nullptr, 0};
    return {page + from, length - static_cast<int>(from)};
}

bool FileBytes::keep_page(int number) {
    if (kept_length_[number] >= 0) return true;
    if (kept_[number] == nullptr) {
        // Once memory has run short, no more is asked for until the file is closed.
        if (!may_allocate_) return false;
        kept_[number] = static_cast<unsigned char*>(std::malloc(kPageSize));
        may_allocate_ = kept_[number] != nullptr;
        if (!may_allocate_) return false;
    }
    kept_length_[number] = load(kept_[number], std::int64_t{number} << kPageBits);
    return true;
}

int FileBytes::copy_reading(std::int64_t offset, unsigned char* dest, int length) {
    if (file_ == nullptr || offset < 0 || offset > kMaxOffset || length <= 0) return 0;
    // Past the kept pages, reads mostly follow one another through the window.
    if (window_length_ >= 0 && offset >= window_start_ && offset + length <= window_start_ + window_length_) {
        std::memcpy(dest, window_ + (offset - window_start_), static_cast<std::size_t>(length));
        return length;
    }
    int copied = 0;
    while (copied < length) {
        const Span span = bytes_at(offset + copied, length - copied);
        if (span.length == 0) break;
        const int part = std::min(span.length, length - copied);
        std::memcpy(dest + copied, span.bytes, static_cast<std::size_t>(part));
        copied += part;
    }
    return copied;
}
