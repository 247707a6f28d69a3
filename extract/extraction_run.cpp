#include "extract/extraction_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "extract/block_read.h"
#include "extract/command_line.h"
#include "d88/d88_image.h"
#include "editions/editions.h"
#include "platform/platform.h"

using namespace sound_format;

namespace {

// The longest read a run makes: a fixed block of any edition, or the longest music file.
constexpr int longest_read() {
    int longest = kLargestMusicFile;
    for (const Edition& edition : kEditions)
        for (const FixedBlock& block : fixed_blocks(edition.profile)) longest = std::max(longest, block.length);
    return longest;
}

// Every read of every edition fits the work buffer.
constexpr int kWorkBufferSize = longest_read();

constexpr bool every_read_fits() {
    for (const Edition& edition : kEditions)
        for (const FixedBlock& block : fixed_blocks(edition.profile))
            if (block.length < 0 || block.length > kWorkBufferSize) return false;
    return kLargestMusicFile <= kWorkBufferSize;
}
static_assert(every_read_fits(), "an edition's block does not fit the work buffer");

// What extract_disk() tells its listener, and whether the run goes on after it.
class Steps {
public:
    Steps(RunListener& listener, DiskResult& result) : listener_(listener), result_(result) {}
    bool go_on(RunOutcome outcome, const char* subject = nullptr) {
        listener_.outcome(outcome, subject);
        if (!ends_run(outcome)) return true;
        if (result_.ended_by == RunOutcome::done) result_.ended_by = outcome;
        return false;
    }

private:
    RunListener& listener_;
    DiskResult& result_;
};

}  // namespace

ExtractionRun::ExtractionRun() = default;
ExtractionRun::~ExtractionRun() = default;

RunOutcome ExtractionRun::open(const char* path) {
    try {
        if (!reader_) reader_.reset(new (std::nothrow) D88Image);
        // Left as it comes: a read covers every byte written from it (see extract_to_file).
        if (!work_) work_.reset(new (std::nothrow) unsigned char[kWorkBufferSize]);
        if (!reader_ || !work_) return RunOutcome::read_failed;
        if (!reader_->open(path)) return RunOutcome::open_failed;
        input_ = InputFile(path);
    } catch (const std::bad_alloc&) {
        return RunOutcome::read_failed;
    }
    // A read error while looking for the images may have hidden some of them.
    return reader_->read_failed() ? RunOutcome::read_failed : RunOutcome::done;
}

RunOutcome ExtractionRun::extract_to_file(OutputFolder& folder, const char* name, int track, int c, int h, int r,
                                          int n, int skip, int length) {
    if (skip < 0 || length < 0 || length > kWorkBufferSize - skip) return RunOutcome::refused;
    if (!reader_ || !work_) return RunOutcome::read_failed;
    // Whatever the disk does not hold reads as zero, never as bytes of an earlier file: every
    // byte written from the work buffer is read or cleared first.
    const BlockRead block = read_block(*reader_, track, c, h, r, n, work_.get(), skip + length);
    if (block.read_failed) return RunOutcome::read_failed;
    if (!block.first_whole) return RunOutcome::not_on_disk;
    return folder.write_file_replacing(name, work_.get() + skip, length) ? RunOutcome::done
                                                                          : RunOutcome::write_failed;
}

// Makes disk image `disk` (counted from 1) current.
RunOutcome ExtractionRun::select_disk(int disk) {
    if (!reader_) return RunOutcome::read_failed;
    if (reader_->read_failed()) return RunOutcome::read_failed;
    // The first image is selected whatever the file holds: where it holds none, every read
    // fails and the directory says so.
    if (disk != 1 && (disk < 1 || disk > reader_->image_count())) return RunOutcome::no_such_disk;
    reader_->select_image(disk - 1);
    reader_->set_sector_range(kFirstSector, kLastSector);
    return reader_->read_failed() ? RunOutcome::read_failed : RunOutcome::done;
}

RunOutcome ExtractionRun::read_directory(const LayoutProfile& profile) {
    std::memset(directory_, 0, sizeof directory_);
    const int track = profile.directory_track;
    const int got = reader_->read_sectors(track, cylinder_of(track), head_of(track), kDirectorySector, kSizeCode,
                                          directory_, kSectorSize);
    if (reader_->read_failed()) return RunOutcome::read_failed;
    return got == kSectorSize ? RunOutcome::done : RunOutcome::directory_failed;
}

// The blocks, the directory and its music files. Each outcome is told as it comes; one that
// ends the run ends it at once, and what was written before stays. An interruption may end the
// process between two steps.
void ExtractionRun::extract_files(const LayoutProfile& profile, OutputFolder& folder, RunListener& listener,
                                  DiskResult& result) {
    Steps steps(listener, result);
    auto extract_block = [&](const char* name, int track, int sector, int length) {
        return extract_to_file(folder, name, track, cylinder_of(track), head_of(track), sector, kSizeCode, 0, length);
    };
    for (const FixedBlock& block : fixed_blocks(profile)) {
        platform::end_if_interrupted();
        if (!steps.go_on(extract_block(block.name, block.track, block.first_sector, block.length), block.name))
            return;
    }

    platform::end_if_interrupted();
    if (!steps.go_on(read_directory(profile))) return;
    for (int i = std::max(profile.first_entry, 0); i < kDirectoryEntries; ++i) {
        const DirectoryEntry entry = directory_entry(directory_, i);
        if (entry.track == 0) break;
        const std::string name = music_file_name(i);
        platform::end_if_interrupted();
        const RunOutcome outcome = extract_block(name.c_str(), entry.track, entry.sector, entry.units * kSectorSize);
        if (outcome == RunOutcome::done) {
            listener.listed(name.c_str(), entry);
            ++result.music_files;
        }
        if (!steps.go_on(outcome, name.c_str())) return;
    }

    platform::end_if_interrupted();
    steps.go_on(listener.files_done());
}

DiskResult ExtractionRun::extract_disk(int disk, const LayoutProfile& profile, const platform::Directory& output,
                                       RunListener& listener, platform::ScratchDir* scratch) {
    DiskResult result;
    Steps steps(listener, result);
    platform::InterruptionsWatched watched;
    OutputFolder folder(output, input_, scratch);
    try {
        if (steps.go_on(select_disk(disk))) extract_files(profile, folder, listener, result);
    } catch (const std::bad_alloc&) {
        // No memory for a file name or what the listener makes of a step: the run stops as at
        // a failed read.
        steps.go_on(RunOutcome::read_failed);
    }
    if (!folder.remove_scratch()) steps.go_on(RunOutcome::scratch_left, folder.scratch_name());
    return result;
}

namespace {

std::string help_text(const LayoutProfile& p, const char* program) {
    // Only numbers and the format's names are formatted into the buffers; the program's name,
    // of any length, is not.
    char line[256];
    std::string blocks;
    for (const FixedBlock& block : fixed_blocks(p)) {
        std::snprintf(line, sizeof line, "  %-8s the %s block: %d bytes from sector %d of track %d (C %d, H %d)\n",
                      block.name, block.name, block.length, block.first_sector, block.track,
                      cylinder_of(block.track), head_of(block.track));
        blocks += line;
    }
    std::snprintf(line, sizeof line,
                  "  %s to %s\n"
                  "           the music files that the MUS directory lists (sector %d of track %d\n"
                  "           (C %d, H %d), from entry %d on), each with one line on standard output\n",
                  music_file_name(0).c_str(), music_file_name(kDirectoryEntries - 1).c_str(), kDirectorySector,
                  p.directory_track, cylinder_of(p.directory_track), head_of(p.directory_track), p.first_entry);
    return std::string("Usage: ") + program + " [d88file]\n       " + program +
           " --disk N [d88file]\n"
           "Writes the sound data of the first disk image in the D88 file (with --disk N, of disk\n"
           "image N, counted from 1) into the current directory, replacing files of the same names:\n" +
           blocks + line +
           "Messages go to standard error; the exit status is 0 when every file was written.\n"
           "  --disk N, --disk=N  the disk image to read, counted from 1 (default 1)\n"
           "  -h, --help          this help\n"
           "  --version           the program's version\n";
}

// Writes `value` as `width` upper-case hexadecimal digits, leading zeros included, at `at`.
void put_hex(char* at, unsigned value, int width) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = width - 1; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 0xF];
}

// "MUS005 TRK:2A SEC:03 SIZE:1200": ASCII, the same bytes whatever shows them. The digits are
// put in by hand, since formatting through printf costs more than the rest of a file's work.
void print_listing_line(const char* name, const DirectoryEntry& entry) {
    char line[] = "       TRK:00 SEC:00 SIZE:0000\n";
    const std::size_t length = std::min<std::size_t>(std::strlen(name), 6);  // right-aligned in 6
    std::memcpy(line + 6 - length, name, length);
    put_hex(line + 11, entry.track, 2);
    put_hex(line + 18, entry.sector, 2);
    put_hex(line + 26, static_cast<unsigned>(entry.units * kSectorSize), 4);
    std::fputs(line, stdout);
}

// The edition program's listener: a listing line for each music file on standard output, the
// message of each outcome on standard error.
class ListingPrinter : public RunListener {
public:
    explicit ListingPrinter(RunReport& report) : report_(report) {}
    void outcome(RunOutcome outcome, const char* subject) override {
        // Listing lines already printed go out before a message that ends the run.
        if (ends_run(outcome)) std::fflush(stdout);
        report_.goes_on(outcome, subject);
    }
    void listed(const char* name, const DirectoryEntry& entry) override { print_listing_line(name, entry); }
    // A listing that never reached its destination is a failed run.
    RunOutcome files_done() override { return finish_standard_output(); }

private:
    RunReport& report_;
};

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
        ExtractionRun extraction;
        ListingPrinter printer(run);
        if (run.goes_on(extraction.open(command.path)))
            extraction.extract_disk(command.disk, profile, platform::Directory(), printer);
    } catch (const std::bad_alloc&) {
        // No memory for a text: the run stops as at a failed read.
        std::fflush(stdout);
        run.goes_on(RunOutcome::read_failed);
    }
    std::fflush(stdout);
    return run.exit_status();
}
