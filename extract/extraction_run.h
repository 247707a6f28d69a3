// The extraction run: the PMD and ADPCM blocks, then the music files that the MUS directory
// lists, each read from the disk and written to a file of its own.
//
// One ExtractionRun serves one D88 file: make it, open() the file, then extract_disk() each
// disk image wanted, each into an output directory of its own, and let it go. The reader it
// opened is there to be looked at in between (reader(), say for which::judge_disk). What each
// step comes to is told to a RunListener as it comes, and listing lines with it; the run itself
// prints nothing. For disk 2 of "game.d88", judged first, into a directory the caller holds
// open:
//
//     ExtractionRun run;
//     if (run.open("game.d88") == RunOutcome::done && run.reader().image_count() >= 2) {
//         run.reader().select_image(1);
//         const which::DiskFit fit = which::judge_disk(run.reader());
//         platform::OpenDirectory out("game/disk2");
//         if (fit.fitting_count > 0 && out.is_open())
//             run.extract_disk(2, kEditions[fit.fitting[0]].profile, out.directory(), listener);
//     }
//
// A run writes into its output directory only: through a scratch directory made inside it,
// which extract_disk() removes before it returns, whatever became of the files; or through one
// that the caller holds for many disks (see extract_disk()).
#ifndef SOUNDEXT_EXTRACTION_RUN_H
#define SOUNDEXT_EXTRACTION_RUN_H

#include <memory>

#include "d88/d88_image.h"
#include "extract/output_file.h"
#include "extract/run_outcome.h"
#include "format/sound_disk.h"
#include "platform/platform.h"

// Told of each step of extract_disk() as it comes.
class RunListener {
public:
    virtual ~RunListener() = default;
    // The outcome of one step, in this order: choosing the disk, each fixed block, reading the
    // directory, each music file, files_done(), and removing the scratch directory where that
    // fails. `subject` names the output for a file's step (PMD, ADPCM, MUS000..), the scratch
    // directory for scratch_left; else it is null. After an outcome for which ends_run() is
    // true, the run goes no further than removing its scratch directory.
    virtual void outcome(RunOutcome outcome, const char* subject) = 0;
    // Music file `name` was written from `entry`: what its listing line shows. Told before
    // the file's outcome (done).
    virtual void listed(const char* name, const DirectoryEntry& entry) = 0;
    // Told once every file of the disk has had its step (not when a step ended the run), before
    // the scratch directory goes: what the listener's own part came to, told back to it as a
    // step's outcome. A program that prints the listing says here whether it got out.
    virtual RunOutcome files_done() { return RunOutcome::done; }
};

// What one disk's extraction came to, beyond what the listener was told.
struct DiskResult {
    RunOutcome ended_by = RunOutcome::done;  // the outcome that ended the run early, else done
    int music_files = 0;                     // music files written
};

class ExtractionRun {
public:
    ExtractionRun();
    ~ExtractionRun();
    ExtractionRun(const ExtractionRun&) = delete;
    ExtractionRun& operator=(const ExtractionRun&) = delete;

    // Opens the D88 file at `path` and finds its disk images: done, open_failed, or
    // read_failed (a read error while looking for the images, or no memory for the reader or
    // the work buffer).
    RunOutcome open(const char* path);

    // The open file's reader, after open() gave done. Whoever reads through it may change its
    // current image and sector range: extract_disk() sets both again.
    D88Image& reader() { return *reader_; }
    // The open file, which no output replaces.
    const InputFile& input() const { return input_; }

    // Writes the files of disk image `disk` (counted from 1) of the open file, as `profile`
    // lays it out, into `output`, telling `listener` of each step. The first disk is read
    // whatever the file holds (where it holds none, the directory cannot be read); another
    // number that the file does not hold is no_such_disk. Watches for interruptions while it
    // runs, and may end the process at one between two steps. The files go through `scratch`
    // where it is given: the caller's, made when first needed and kept, on the file system of
    // `output`, and never given where the open file lies in `output` (see OutputFolder). A
    // caller of many disks may keep one for all of them, since removing a directory costs a
    // wait on some file systems. Else they go through one made inside `output` and removed
    // again.
    DiskResult extract_disk(int disk, const LayoutProfile& profile, const platform::Directory& output,
                            RunListener& listener, platform::ScratchDir* scratch = nullptr);

    // Reads `skip + length` bytes of consecutive sectors from (track, c, h, r, n) of the
    // current disk into the work buffer (with read_block: a sector the disk lacks reads as
    // zero, and the sectors after it are still read) and writes `length` bytes from offset
    // `skip` to the file `name` in `folder`. Nothing is written (not_on_disk) when the first
    // sector is not read whole. Returns done, not_on_disk, write_failed or read_failed;
    // refused, touching nothing, when skip or length is negative or the bytes do not fit the
    // work buffer.
    RunOutcome extract_to_file(OutputFolder& folder, const char* name, int track, int c, int h, int r, int n,
                               int skip, int length);

private:
    RunOutcome select_disk(int disk);
    RunOutcome read_directory(const LayoutProfile& profile);
    void extract_files(const LayoutProfile& profile, OutputFolder& folder, RunListener& listener,
                       DiskResult& result);

    std::unique_ptr<D88Image> reader_;          // some 340 KB: never on the stack
    std::unique_ptr<unsigned char[]> work_;     // as long as the longest read of any edition
    unsigned char directory_[sound_format::kSectorSize] = {};
    InputFile input_;
};

// The edition program's whole run, from the command line to the exit status: the disk into
// the current directory, a listing line for each music file on standard output, messages on
// standard error.
int run_extraction(const LayoutProfile& profile, int argc, char** argv);

#endif
