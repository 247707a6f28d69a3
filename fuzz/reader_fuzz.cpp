// Property: for any D88 file and any sequence of calls, D88Image gives the same results, stores
// the same bytes and stays in the same state as a plain model of its documented behaviour, and
// never reports a read error for a file that holds all of its bytes.
//
// The input is the D88 file. Two readers work on it (one on the whole input, one on its first
// half, so that the same offsets lead to different bytes), and every call is repeated on
// ReferenceReader over the same bytes in memory; any difference in a result, in the bytes
// written to the destination or in the reader's state stops the run, as does read_failed()
// after any call. First every image is selected and every track listed and read, then a script
// drawn from the input's last bytes mixes selections, reopenings, sector ranges and reads of
// single sectors, runs and track IDs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "d88/d88_image.h"
#include "fuzz_files.h"
#include "reference_reader.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kReaders = 2;
constexpr int kMaxScriptOps = 300;
// Bounds each reader's systematic pass so that one input stays well below the time limit.
constexpr int kSystematicReadBudget = 1500;
constexpr int kSystematicImages = 3;
constexpr int kIdsPerTrack = 24;
// Track indices tried by the script: the whole table and two past each end.
constexpr int kLowTrack = -2;
constexpr int kHighTrack = D88Image::kTrackCount + 1;

fs::path scratch_dir;              // this process's own directory for the two files
std::string file_path[2];          // the whole input, and its first half
Bytes file_bytes[2];
std::string missing_path;          // a path in scratch_dir that is never created

std::unique_ptr<D88Image> reader[kReaders];
std::unique_ptr<ReferenceReader> model[kReaders];

// One sector ID seen in a track listing, with the track it was listed on.
struct KnownId {
    int track;
    unsigned char id[4];
};
std::vector<KnownId> known_ids;

void remove_scratch_dir() {
    // The readers close their files first: an open file cannot be removed everywhere.
    for (auto& r : reader) r.reset();
    std::error_code error;
    fs::remove_all(scratch_dir, error);
}

// Ends the process on a finding, leaving no files of it behind.
[[noreturn]] void stop() {
    remove_scratch_dir();
    std::abort();
}

[[noreturn]] void mismatch(const char* what, int which, int a, int b) {
    std::fprintf(stderr, "reader_fuzz: %s differs on reader %d: D88Image %d, reference %d\n", what,
                 which, a, b);
    stop();
}

// Compares reader k's state with its model's, and stops if the reader saw a read error: every
// byte of both files is there to be read.
void check_state(int k, const char* after) {
    D88Image& r = *reader[k];
    ReferenceReader& m = *model[k];
    if (r.read_failed()) {
        std::fprintf(stderr, "reader_fuzz: reader %d reports a read error after %s\n", k, after);
        stop();
    }
    if (r.image_count() != m.image_count()) mismatch("image_count", k, r.image_count(), m.image_count());
    if (r.media_type() != m.media_type()) mismatch("media_type", k, r.media_type(), m.media_type());
    if (std::memcmp(r.disk_name(), m.disk_name(), DiskHeaderLayout::name_length + 1) != 0)
        mismatch("disk_name", k, 0, 1);
}

// Destination buffers: two per call, one for D88Image and one for the model. Each call gets
// the last `size` bytes before a poisoned guard zone of a static arena, with the bytes before
// it poisoned as well, so that under AddressSanitizer any write outside the `size` bytes asked
// for is reported (up to 7 bytes before it, where the poisoning cannot start exactly). The
// bytes are preset to one value, so that bytes left alone can be told from bytes written.
constexpr std::size_t kMaxDest = 0x20000;
constexpr std::size_t kGuard = 64;
alignas(64) unsigned char arena[2][kMaxDest + kGuard];

unsigned char* dest_buffer(int which, int size) {
    unsigned char* base = arena[which];
    unsigned char* end = base + kMaxDest;
    std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (bytes > kMaxDest) std::abort();
    ASAN_UNPOISON_MEMORY_REGION(base, kMaxDest + kGuard);
    ASAN_POISON_MEMORY_REGION(end, kGuard);
    unsigned char* begin = end - bytes;
    ASAN_POISON_MEMORY_REGION(base, static_cast<std::size_t>(begin - base) & ~static_cast<std::size_t>(7));
    std::memset(begin, 0xA5, bytes);
    return begin;
}

void compare_dest(const char* what, int k, const unsigned char* a, const unsigned char* b, int size) {
    if (size > 0 && std::memcmp(a, b, static_cast<std::size_t>(size)) != 0) {
        int at = 0;
        while (a[at] == b[at]) ++at;
        mismatch(what, k, at, -1);
    }
}

// Calls the same read (one sector, or a run) on reader k and on its model, with `limit` as the
// byte limit, and stops at the first difference in the result or in the bytes stored.
template <typename Mine, typename Plain>
int compare_read(const char* what, Mine mine, Plain plain, int k, int track, int c, int h, int r, int n,
                 int limit) {
    int size = limit > 0 ? limit : 0;
    unsigned char* a = dest_buffer(0, size);
    unsigned char* b = dest_buffer(1, size);
    int got_a = ((*reader[k]).*mine)(track, c, h, r, n, a, limit);
    int got_b = ((*model[k]).*plain)(track, c, h, r, n, b, limit);
    if (got_a != got_b) mismatch((std::string(what) + " result").c_str(), k, got_a, got_b);
    compare_dest((std::string(what) + " dest (first differing byte)").c_str(), k, a, b, size);
    check_state(k, what);
    return got_a;
}

int do_read_sector(int k, int track, int c, int h, int r, int n, int max) {
    return compare_read("read_sector", &D88Image::read_sector, &ReferenceReader::read_sector, k, track, c, h, r,
                        n, max);
}

int do_read_sectors(int k, int track, int c, int h, int r, int n, int length) {
    return compare_read("read_sectors", &D88Image::read_sectors, &ReferenceReader::read_sectors, k, track, c, h,
                        r, n, length);
}

// Lists the track's IDs on reader k; `ids`, if given, receives a copy of what was stored.
int do_read_track_ids(int k, int track, int capacity, unsigned char* ids = nullptr) {
    int size = capacity > 0 ? capacity : 0;
    unsigned char* a = dest_buffer(0, size);
    unsigned char* b = dest_buffer(1, size);
    int got_a = reader[k]->read_track_ids(track, a, capacity);
    int got_b = model[k]->read_track_ids(track, b, capacity);
    if (got_a != got_b) mismatch("read_track_ids result", k, got_a, got_b);
    compare_dest("read_track_ids dest (first differing byte)", k, a, b, size);
    check_state(k, "read_track_ids");
    if (ids != nullptr) std::memcpy(ids, a, static_cast<std::size_t>(got_a));
    for (int at = 0; at + 4 <= got_a && known_ids.size() < 512; at += 4) {
        KnownId known{track, {}};
        std::memcpy(known.id, a + at, 4);
        known_ids.push_back(known);
    }
    return got_a;
}

// Opens file 0 (the whole input), file 1 (its first half) or, for 2, a path that does not exist.
void do_open(int k, int which) {
    bool ok_a = reader[k]->open(which < 2 ? file_path[which].c_str() : missing_path.c_str());
    bool ok_b = model[k]->open(which < 2 ? &file_bytes[which] : nullptr);
    if (ok_a != ok_b) mismatch("open result", k, ok_a, ok_b);
    check_state(k, "open");
}

bool do_select(int k, int index) {
    bool ok_a = reader[k]->select_image(index);
    bool ok_b = model[k]->select_image(index);
    if (ok_a != ok_b) mismatch("select_image result", k, ok_a, ok_b);
    check_state(k, "select_image");
    return ok_a;
}

void do_set_sector_range(int k, int first, int last) {
    reader[k]->set_sector_range(first, last);
    model[k]->set_sector_range(first, last);
}

// Selects every image, and one index before and past them, on reader k; on a few of them lists
// every track and reads the sectors it lists, singly with several limits and as a run.
void systematic_pass(int k, int& budget) {
    int count = reader[k]->image_count();
    int selected = 0;
    static const int kMaxima[] = {256, 1, 255, 257, 128, 65535, 65536, 4096};
    for (int index = -1; index <= count; ++index) {
        bool heavy = index == count - 1 || selected < kSystematicImages - 1;
        if (!do_select(k, index) || !heavy) continue;
        ++selected;
        for (int track = -1; track <= D88Image::kTrackCount && budget > 0; ++track) {
            unsigned char ids[4 * kIdsPerTrack];
            int listed = do_read_track_ids(k, track, 4 * kIdsPerTrack, ids);
            --budget;
            for (int at = 0; at + 4 <= listed && budget > 0; at += 4, --budget) {
                const unsigned char* id = ids + at;
                do_read_sector(k, track, id[0], id[1], id[2], id[3], kMaxima[(at / 4) % 8]);
            }
            if (listed >= 4 && budget > 0) {
                --budget;
                // A whole track and one byte more, so the run also steps on to the next track.
                do_read_sectors(k, track, ids[0], ids[1], ids[2], ids[3] > 3 ? 1 : ids[3],
                                (16 << (ids[3] > 3 ? 8 : 7 + ids[3])) + 1);
            }
        }
    }
}

int byte(FuzzedDataProvider& p) {
    return p.ConsumeIntegral<std::uint8_t>();
}

int in_range(FuzzedDataProvider& p, int min, int max) {
    return p.ConsumeIntegralInRange<int>(min, max);
}

// A sector ID and track: mostly one the listings met (now and then its neighbour, or the same
// ID on the next track), otherwise any, now and then with values outside a byte's range.
void pick_id(FuzzedDataProvider& p, int& track, int& c, int& h, int& r, int& n) {
    int how = byte(p);
    if (!known_ids.empty() && how < 192) {
        int pick = in_range(p, 0, static_cast<int>(known_ids.size()) - 1);
        const KnownId& known = known_ids[static_cast<std::size_t>(pick)];
        track = known.track;
        c = known.id[0];
        h = known.id[1];
        r = known.id[2];
        n = known.id[3];
        if (how % 8 == 1) r += 1;
        if (how % 8 == 2) track += 1;
        return;
    }
    track = in_range(p, kLowTrack, kHighTrack);
    c = byte(p);
    h = in_range(p, 0, 3);
    r = byte(p);
    n = in_range(p, 0, 3);
    if (how == 255) {
        track = p.ConsumeIntegral<int>();
        r = p.ConsumeIntegral<int>();
    }
}

int pick_length(FuzzedDataProvider& p) {
    switch (in_range(p, 0, 7)) {
        case 0: return 0;
        case 1: return -byte(p);
        case 2: return 256 * in_range(p, 1, 40);
        case 3: return 256 * in_range(p, 1, 40) + in_range(p, 1, 255);
        case 4: return p.ConsumeIntegral<std::uint16_t>();
        case 5: return in_range(p, 1, 256);
        case 6: return 0x10000 + p.ConsumeIntegral<std::uint16_t>();
        default: return p.ConsumeIntegral<int>() % 0x20000;
    }
}

int pick_max(FuzzedDataProvider& p) {
    switch (in_range(p, 0, 5)) {
        case 0: return 256;
        case 1: return in_range(p, 1, 256);
        case 2: return p.ConsumeIntegral<std::uint16_t>();
        case 3: return 0x10000 + byte(p);
        case 4: return -byte(p);
        default: return 128 << in_range(p, 0, 5);
    }
}

void run_script(FuzzedDataProvider& p) {
    int k = 0;
    for (int op = 0; op < kMaxScriptOps && p.remaining_bytes() > 0; ++op) {
        int track, c, h, r, n;
        switch (in_range(p, 0, 11)) {
            case 0:
                k = in_range(p, 0, kReaders - 1);
                break;
            case 1:
                do_select(k, in_range(p, -1, ReferenceReader::kMaxImages + 2));
                break;
            case 2: {
                int which = in_range(p, 0, 7);
                if (which == 7) {
                    reader[k]->close();
                    model[k]->close();
                    check_state(k, "close");
                } else if (which == 6) {
                    // A new reader in place of the old one: the old one's file is closed.
                    reader[k].reset(new D88Image);
                    model[k].reset(new ReferenceReader);
                    check_state(k, "a new reader");
                } else {
                    do_open(k, which < 3 ? 0 : which < 5 ? 1 : 2);
                }
                break;
            }
            case 3: {
                int how = in_range(p, 0, 3);
                int first = how == 0 ? 1 : p.ConsumeIntegral<std::int8_t>();
                int last = how == 0 ? 16 : how == 3 ? p.ConsumeIntegral<int>() : byte(p);
                do_set_sector_range(k, first, last);
                break;
            }
            case 4: {
                int listed_track = in_range(p, kLowTrack, kHighTrack);
                do_read_track_ids(k, listed_track, 4 * in_range(p, 0, 79) + in_range(p, -4, 3));
                break;
            }
            case 5:
            case 6:
            case 7:
                pick_id(p, track, c, h, r, n);
                do_read_sector(k, track, c, h, r, n, pick_max(p));
                break;
            default:
                pick_id(p, track, c, h, r, n);
                if (in_range(p, 0, 15) == 0) n = in_range(p, -4, 27);  // also 24 and beyond
                do_read_sectors(k, track, c, h, r, n, pick_length(p));
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch_dir = fuzzfiles::make_private_dir("soundext-reader-fuzz");
    std::atexit(remove_scratch_dir);
    file_path[0] = (scratch_dir / "whole.d88").u8string();
    file_path[1] = (scratch_dir / "half.d88").u8string();
    missing_path = (scratch_dir / "none" / "none.d88").u8string();
    for (int k = 0; k < kReaders; ++k) {
        reader[k].reset(new D88Image);
        model[k].reset(new ReferenceReader);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    file_bytes[0].assign(data, data + size);
    file_bytes[1].assign(data, data + size / 2);
    for (int f = 0; f < 2; ++f) {
        if (!fuzzfiles::write_whole_file(file_path[f], file_bytes[f].data(), file_bytes[f].size())) {
            std::fprintf(stderr, "reader_fuzz: cannot write %s\n", file_path[f].c_str());
            stop();
        }
    }
    known_ids.clear();

    for (int k = 0; k < kReaders; ++k) {
        int budget = kSystematicReadBudget;
        do_set_sector_range(k, 1, 16);
        do_open(k, k);
        systematic_pass(k, budget);
    }
    // The script starts with image 0 current on both readers.
    for (int k = 0; k < kReaders; ++k) do_select(k, 0);

    FuzzedDataProvider script(data, size);
    run_script(script);
    return 0;
}
