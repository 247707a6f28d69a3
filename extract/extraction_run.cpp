#include "extract/extraction_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "extract/block_read.h"
#include "extract/command_line.h"
#include "d88/d88_image.h"
#include "extract/output_file.h"
#include "platform/platform.h"

namespace {

constexpr int kWorkBufferSize = 327680;
constexpr int kSectorSize = SoundDiskLayout::sector_size;
constexpr int kSizeCode = SoundDiskLayout::size_code;
constexpr int kFirstSector = SoundDiskLayout::first_sector;
constexpr int kLastSector = SoundDiskLayout::last_sector;
constexpr int kDirectorySector = SoundDiskLayout::directory_sector;
constexpr int kDirectoryEntrySize = SoundDiskLayout::directory_entry_size;
constexpr int kPmdLength = SoundDiskLayout::pmd_length;
constexpr int kAdpcmTrack = SoundDiskLayout::adpcm_track;

unsigned char work_buffer[kWorkBufferSize];
unsigned char directory_buffer[kSectorSize];
D88Image reader;

// A block at the same place on every disk of an edition.
struct FixedBlock {
    const char* name;
    int track;
    int first_sector;
    int length;
};

std::array<FixedBlock, 2> fixed_blocks(const LayoutProfile& profile) {
    return {{{"PMD", profile.pmd_track, kFirstSector, kPmdLength},
             {"ADPCM", kAdpcmTrack, kFirstSector, profile.adpcm_length}}};
}

}  // namespace

DirectoryEntry directory_entry(const unsigned char* directory, int index) {
    const unsigned char* bytes = directory + kDirectoryEntrySize * index;
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::string music_file_name(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "MUS%03d", index);
    return name;
}

RunOutcome extract_to_file(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
    if (skip < 0 || length < 0 || length > kWorkBufferSize - skip) return RunOutcome::refused;
    // Whatever the disk does not hold reads as zero, never as bytes of an earlier file.
    const BlockRead block = read_block(reader, track, c, h, r, n, work_buffer, skip + length);
    if (block.read_failed) return RunOutcome::read_failed;
    if (!block.first_whole) return RunOutcome::not_on_disk;
    return write_file_replacing(name, work_buffer + skip, length) ? RunOutcome::done : RunOutcome::write_failed;
}

namespace {

std::string help_text(const LayoutProfile& p, const char* program) {
    // Only numbers are formatted into the buffer; the program's name, of any length, is not.
    char layout[1024];
    std::snprintf(
        layout, sizeof layout,
        "Writes the sound data of the first disk image in the D88 file (with --disk N, of disk\n"
        "image N, counted from 1) into the current directory, replacing files of the same names:\n"
        "  PMD      the PMD block: %d bytes from sector 1 of track %d (C %d, H %d)\n"
        "  ADPCM    the ADPCM block: %d bytes from sector 1 of track 1 (C 0, H 1)\n"
        "  MUS000 to MUS063\n"
        "           the music files that the MUS directory lists (sector 15 of track %d\n"
        "           (C %d, H %d), from entry %d on), each with one line on standard output\n"
        "Messages go to standard error; the exit status is 0 when every file was written.\n"
        "  --disk N, --disk=N  the disk image to read, counted from 1 (default 1)\n"
        "  -h, --help          this help\n"
        "  --version           the program's version\n",
        kPmdLength, p.pmd_track, p.pmd_track / 2, p.pmd_track % 2, p.adpcm_length,
        p.directory_track, p.directory_track / 2, p.directory_track % 2, p.first_entry);
    return std::string("Usage: ") + program + " [d88file]\n       " + program + " --disk N [d88file]\n" + layout;
}

// Opens the D88 file and makes disk image `disk` (counted from 1) current.
RunOutcome open_disk(const char* path, int disk) {
    if (!reader.open(path)) return RunOutcome::open_failed;
    set_input_file(path);
    // A read error while looking for the images may have hidden some of them, so it is
    // reported before the disk number is judged.
    if (reader.read_failed()) return RunOutcome::read_failed;
    // The first image is selected whatever the file holds: where it holds none, every read
    // fails and the directory says so.
    if (disk != 1 && (disk < 1 || disk > reader.image_count())) return RunOutcome::no_such_disk;
    reader.select_image(disk - 1);
    reader.set_sector_range(kFirstSector, kLastSector);
    return reader.read_failed() ? RunOutcome::read_failed : RunOutcome::done;
}

// Writes the block of `length` bytes from `sector` of `track` to the file `name`.
RunOutcome extract_block(const char* name, int track, int sector, int length) {
    return extract_to_file(name, track, track / 2, track % 2, sector, kSizeCode, 0, length);
}

RunOutcome read_directory(const LayoutProfile& profile) {
    std::memset(directory_buffer, 0, sizeof directory_buffer);
    const int track = profile.directory_track;
    const int got = reader.read_sectors(track, track / 2, track % 2, kDirectorySector, kSizeCode,
                                        directory_buffer, kSectorSize);
    if (reader.read_failed()) return RunOutcome::read_failed;
    return got == kSectorSize ? RunOutcome::done : RunOutcome::directory_failed;
}

// ASCII, the same bytes whatever shows them.
void print_listing_line(const char* name, const DirectoryEntry& entry) {
    char line[64];
    std::snprintf(line, sizeof line, "%6s TRK:%02X SEC:%02X SIZE:%04X\n", name, entry.track, entry.sector,
                  entry.units * kSectorSize);
    std::fputs(line, stdout);
}

// The blocks, the directory and its music files. Each outcome is reported as it comes; a read
// error ends the run at once, and what was written before stays. An interruption may end the
// process between two steps.
void extract_disk(const LayoutProfile& profile, const CommandLine& command, RunReport& run) {
    if (!run.goes_on(open_disk(command.path, command.disk))) return;
    for (const FixedBlock& block : fixed_blocks(profile)) {
        platform::end_if_interrupted();
        if (!run.goes_on(extract_block(block.name, block.track, block.first_sector, block.length), block.name))
            return;
    }

    platform::end_if_interrupted();
    if (!run.goes_on(read_directory(profile))) return;
    for (int i = std::max(profile.first_entry, 0); i < kDirectoryEntries; ++i) {
        const DirectoryEntry entry = directory_entry(directory_buffer, i);
        if (entry.track == 0) break;
        const std::string name = music_file_name(i);
        platform::end_if_interrupted();
        const RunOutcome outcome = extract_block(name.c_str(), entry.track, entry.sector, entry.units * kSectorSize);
        if (outcome == RunOutcome::done) print_listing_line(name.c_str(), entry);
        if (!run.goes_on(outcome, name.c_str())) return;
    }

    // A listing that never reached its destination is a failed run.
    platform::end_if_interrupted();
    run.goes_on(finish_standard_output());
}

// Removes the scratch directory, if the run made one.
RunOutcome remove_scratch() {
    return platform::remove_scratch() ? RunOutcome::done : RunOutcome::scratch_left;
}

// Ends the run, whatever stopped it: what it printed goes out, and the scratch directory, the
// handlers and the input's name go.
int end_run(RunReport& run) {
    // Listing lines already printed go out before a message that follows them.
    std::fflush(stdout);
    run.goes_on(remove_scratch(), platform::scratch_dir_path());
    platform::stop_watching_interruptions();
    set_input_file(nullptr);
    return run.exit_status();
}

}  // namespace

int run_extraction(const LayoutProfile& profile, int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    RunReport run;
    try {
        switch (command.request) {
        case CommandLine::Request::usage:
            return report(RunOutcome::usage, command.program);
        case CommandLine::Request::help:
            return report(print_to_standard_output(help_text(profile, command.program)));
        case CommandLine::Request::version:
            return report(print_to_standard_output(version_line(command.program)));
        case CommandLine::Request::extract:
            break;
        }
        platform::watch_interruptions();
        extract_disk(profile, command, run);
    } catch (const std::bad_alloc&) {
        // No memory for a text or a file name: the run stops as at a failed read.
        std::fflush(stdout);
        run.goes_on(RunOutcome::read_failed);
    }
    return end_run(run);
}
