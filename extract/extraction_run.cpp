#include "extraction_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console_text.h"
#include "d88_image.h"
#include "output_file.h"
#include "platform.h"

namespace {

constexpr int kWorkBufferSize = 327680;
constexpr int kPmdLength = 8192;
constexpr int kDirectorySector = 15;
constexpr int kDirectoryEntries = 64;
constexpr int kSectorSize = 256;
constexpr int kSizeCode = 1;  // 256-byte sectors

unsigned char work_buffer[kWorkBufferSize];
unsigned char directory_buffer[kSectorSize];
D88Image reader;

void say(std::FILE* stream, const ConsoleText& text) {
    platform::end_if_interrupted();
    platform::write_text(stream, text.shift_jis, text.utf8);
}

// ASCII text, the same in every form.
void say_ascii(std::FILE* stream, const std::string& text) {
    platform::end_if_interrupted();
    platform::write_text(stream, text.c_str(), text.c_str());
}

// Names whatever could not be written.
void report_write_failure(const char* name) {
    say_ascii(stderr, name);
    say(stderr, kWriteFailedSuffix);
}

}  // namespace

ExtractResult extract_to_file(const char* name, int track, int c, int h, int r, int n, int skip,
                              int length) {
    if (skip < 0 || length < 0 || length > kWorkBufferSize - skip) return ExtractResult::not_read;
    const int wanted = skip + length;
    int got = reader.read_sectors(track, c, h, r, n, work_buffer, wanted);
    if (got > 0 && got < wanted && !reader.read_failed()) {
        // Whatever the disk does not hold reads as zero, never as bytes of an earlier file: a
        // short read is done again over a cleared range (a whole one already covers it).
        std::memset(work_buffer, 0, static_cast<std::size_t>(wanted));
        got = reader.read_sectors(track, c, h, r, n, work_buffer, wanted);
    }
    if (reader.read_failed()) return ExtractResult::read_failed;
    if (got == 0) return ExtractResult::not_read;
    if (!write_file_replacing(name, work_buffer + skip, length)) {
        report_write_failure(name);
        return ExtractResult::write_failed;
    }
    return ExtractResult::written;
}

namespace {

void print_help(const LayoutProfile& p, const char* program) {
    char text[1024];
    std::snprintf(
        text, sizeof text,
        "Usage: %s [d88file]\n"
        "Writes the sound data of the first disk image in the D88 file into the current\n"
        "directory, replacing files of the same names:\n"
        "  PMD      the PMD block: %d bytes from sector 1 of track %d (C %d, H %d)\n"
        "  ADPCM    the ADPCM block: %d bytes from sector 1 of track 1 (C 0, H 1)\n"
        "  MUS000 to MUS063\n"
        "           the music files that the MUS directory lists (sector 15 of track %d\n"
        "           (C %d, H %d), from entry %d on), each with one line on standard output\n"
        "Messages go to standard error; the exit status is 0 when every file was written.\n"
        "  -h, --help  this help\n"
        "  --version   the program's version\n",
        program, kPmdLength, p.pmd_track, p.pmd_track / 2, p.pmd_track % 2, p.adpcm_length,
        p.directory_track, p.directory_track / 2, p.directory_track % 2, p.first_entry);
    say_ascii(stdout, text);
}

int run_steps(const LayoutProfile& profile, int argc, char** argv) {
    const char* program = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "soundext";
    if (argc < 2) {
        say_ascii(stderr, std::string("Usage: ") + program + " [d88file]\n");
        return 1;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        print_help(profile, program);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(first, "--version") == 0) {
        say_ascii(stdout, platform::program_name(argc > 0 && argv != nullptr ? argv[0] : nullptr) +
                              " " SOUNDEXT_VERSION "\n");
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    if (!reader.open(first)) {
        say(stderr, kOpenFailed);
        return 1;
    }
    set_input_file(first);
    reader.select_image(0);
    reader.set_sector_range(1, 16);

    // Any read that fails with an error ends the run at once: the file it was for is not
    // written, and what was written before stays.
    auto read_failure = [&] {
        say(stderr, kReadFailed);
        return 1;
    };
    if (reader.read_failed()) return read_failure();

    bool all_written = true;
    bool read_error = false;
    auto extract = [&](const char* name, int track, int r, int length) {
        ExtractResult result = extract_to_file(name, track, track / 2, track % 2, r, kSizeCode, 0, length);
        if (result == ExtractResult::write_failed) all_written = false;
        if (result == ExtractResult::read_failed) read_error = true;
        return result == ExtractResult::written;
    };
    extract("PMD", profile.pmd_track, 1, kPmdLength);
    if (read_error) return read_failure();
    extract("ADPCM", 1, 1, profile.adpcm_length);
    if (read_error) return read_failure();

    std::memset(directory_buffer, 0, sizeof directory_buffer);
    const int directory_track = profile.directory_track;
    const int directory_read =
        reader.read_sectors(directory_track, directory_track / 2, directory_track % 2,
                            kDirectorySector, kSizeCode, directory_buffer, kSectorSize);
    if (reader.read_failed()) return read_failure();
    if (directory_read != kSectorSize) {
        say(stderr, kDirectoryFailed);
        return 1;
    }

    for (int i = profile.first_entry < 0 ? 0 : profile.first_entry; i < kDirectoryEntries; ++i) {
        const unsigned char* entry = directory_buffer + 4 * i;
        int track = entry[0];
        int sector = entry[1];
        int length = entry[2] * kSectorSize;
        if (track == 0) break;
        char name[16];
        std::snprintf(name, sizeof name, "MUS%03d", i);
        if (extract(name, track, sector, length)) {
            char line[64];
            std::snprintf(line, sizeof line, "%6s TRK:%02X SEC:%02X SIZE:%04X\n", name, track, sector, length);
            // ASCII, the same bytes whatever shows them.
            std::fputs(line, stdout);
        }
        if (read_error) return read_failure();
    }

    // A listing that never reached its destination is a failed run.
    platform::end_if_interrupted();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        say(stderr, kStandardOutput);
        say(stderr, kWriteFailedSuffix);
        return 1;
    }
    return all_written ? 0 : 1;
}

}  // namespace

int run_extraction(const LayoutProfile& profile, int argc, char** argv) {
    platform::watch_interruptions();
    int status = run_steps(profile, argc, argv);
    // Listing lines already printed go out before a message that follows them.
    std::fflush(stdout);
    if (!platform::remove_scratch()) {
        say_ascii(stderr, platform::scratch_dir_path());
        say(stderr, kRemoveFailedSuffix);
        status = 1;
    }
    platform::stop_watching_interruptions();
    set_input_file(nullptr);
    return status;
}
