#include "collection/file_job.h"

#include "collection/folder_name.h"
#include "d88/d88_image.h"
#include "editions/editions.h"
#include "extract/extraction_run.h"
#include "which/edition_fit.h"
#include "which/which_run.h"

namespace collection {

const char* FoldersInUse::owner_of(const std::string& folder) const {
    const platform::FileId id = platform::file_id(folder.c_str());
    for (const Use& use : uses_)
        if ((id.exists && use.id == id) || (!id.exists && use.path == folder)) return use.file;
    return nullptr;
}

void FoldersInUse::add(const std::string& folder, const char* file) {
    uses_.push_back({platform::file_id(folder.c_str()), folder, file});
}

namespace {

// A disk to extract, and with which edition.
struct Chosen {
    int index = 0;            // counted from 0
    std::size_t edition = 0;  // index into kEditions
    std::string missing;      // the judge's damage report for that edition
};

// What one disk's steps come to, gathered for its line and its messages.
class DiskListener : public RunListener {
public:
    void outcome(RunOutcome outcome, const char* subject) override {
        const std::string name = subject != nullptr ? subject : "";
        if (outcome == RunOutcome::done && name == "PMD") pmd_written = true;
        if (outcome == RunOutcome::done && name == "ADPCM") adpcm_written = true;
        if (outcome == RunOutcome::write_failed || outcome == RunOutcome::refused) not_written.push_back(name);
        if (outcome == RunOutcome::scratch_left) scratch_left = name;
    }
    void listed(const char*, const DirectoryEntry&) override {}

    bool pmd_written = false;
    bool adpcm_written = false;
    std::vector<std::string> not_written;  // outputs that could not be written, in order
    std::string scratch_left;              // the scratch directory left behind, if one was
};

// The disk images of the open file, as the judge reads them: an image whose header gives disk
// size 0 is followed by copies of itself, so none after it counts.
struct Disks {
    int count = 0;
    std::vector<Chosen> chosen;  // those that a program fits (or all, with --edition)
};

// The disks of the open file, each with the edition to use. False on a read error.
bool choose_disks(ExtractionRun& run, const Options& options, Disks& disks) {
    D88Image& reader = run.reader();
    for (int image = 0; image < reader.image_count(); ++image) {
        const bool selected = reader.select_image(image);
        const which::DiskFit fit = which::judge_disk(reader);
        if (reader.read_failed()) return false;
        disks.count = image + 1;
        const bool repeats = selected && reader.disk_size() == 0;
        if (options.edition >= 0 || fit.fitting_count > 0) {
            Chosen disk;
            disk.index = image;
            disk.edition = options.edition >= 0 ? static_cast<std::size_t>(options.edition) : fit.fitting[0];
            for (std::size_t i = 0; i < fit.fitting_count; ++i)
                if (fit.fitting[i] == disk.edition) disk.missing = which::missing_text(fit.editions[disk.edition]);
            disks.chosen.push_back(disk);
        }
        if (repeats) break;
    }
    return true;
}

enum class Folder { ready, taken, not_made };

// Makes the folder unless it is there (a dry run only looks).
Folder prepare_folder(const std::string& folder, bool dry_run) {
    switch (platform::path_kind(folder.c_str())) {
    case platform::PathKind::folder:
        return Folder::ready;
    case platform::PathKind::other:
        return Folder::taken;
    case platform::PathKind::nothing:
        break;
    }
    if (dry_run || platform::make_folder(folder.c_str())) return Folder::ready;
    // Something may have taken the name since it was looked at.
    return platform::path_kind(folder.c_str()) == platform::PathKind::other ? Folder::taken : Folder::not_made;
}

// Says why a folder is not ready; true when it is.
bool folder_ready(const char* path, int disk, const std::string& folder, bool dry_run, Console& console) {
    switch (prepare_folder(folder, dry_run)) {
    case Folder::ready:
        return true;
    case Folder::taken:
        console.folder_taken(path, disk, folder);
        return false;
    case Folder::not_made:
        console.folder_not_made(path, disk, folder);
        return false;
    }
    return false;
}

// The line of a disk going into `folder`, before anything is written.
DiskLine line_for(const Chosen& disk, const std::string& folder) {
    DiskLine line;
    line.disk = disk.index + 1;
    line.edition = disk.edition;
    line.folder = folder;
    line.missing = disk.missing;
    return line;
}

// Makes the folder ready for the file's files (`disk` 0) or one disk's, unless another file of
// the run has it already; true when it is the file's.
bool take_folder(const char* path, int disk, const std::string& folder, bool dry_run, Console& console,
                 FoldersInUse& folders) {
    if (const char* owner = folders.owner_of(folder)) {
        console.folder_used_twice(path, disk, folder, owner);
        return false;
    }
    if (!folder_ready(path, disk, folder, dry_run, console)) return false;
    folders.add(folder, path);
    return true;
}

// Extracts one disk into `folder`; true when every output was written. `read_failed` is set
// when the file cannot be read further.
bool extract_disk(ExtractionRun& run, const char* path, const Chosen& disk, const std::string& folder,
                  Console& console, SharedScratch& scratch, bool& read_failed) {
    platform::OpenDirectory output(folder.c_str());
    if (!output.is_open()) {
        console.folder_not_made(path, disk.index + 1, folder);
        return false;
    }
    platform::ScratchDir* shared = scratch.for_output(output.directory(), run.input());
    bool scratch_removed = true;
    if (shared == nullptr && !scratch.remove()) {
        console.scratch_left(path, scratch.left_behind());
        scratch_removed = false;
    }
    DiskListener listener;
    const DiskResult result =
        run.extract_disk(disk.index + 1, kEditions[disk.edition].profile, output.directory(), listener, shared);
    read_failed = result.ended_by == RunOutcome::read_failed;
    if (!read_failed) {
        DiskLine line = line_for(disk, folder);
        line.pmd = listener.pmd_written;
        line.adpcm = listener.adpcm_written;
        line.music_files = result.music_files;
        console.extracted(path, line);
    }
    for (const std::string& name : listener.not_written)
        console.not_written(path, disk.index + 1, name.c_str(), folder);
    if (result.ended_by == RunOutcome::directory_failed) console.directory_failed(path, disk.index + 1);
    if (read_failed) console.read_failed(path);
    if (!listener.scratch_left.empty()) console.scratch_left(path, inside(folder, listener.scratch_left));
    return listener.not_written.empty() && result.ended_by == RunOutcome::done && listener.scratch_left.empty() &&
           scratch_removed;
}

bool extract_open_file(ExtractionRun& run, const char* path, const Options& options, Console& console,
                       FoldersInUse& folders, SharedScratch& scratch) {
    if (run.reader().image_count() == 0) {
        console.no_disk_image(path);
        return false;
    }
    Disks disks;
    if (!choose_disks(run, options, disks)) {
        console.read_failed(path);
        return false;
    }
    if (disks.count == run.reader().image_count() && run.reader().more_images()) console.only_first_images(path);
    if (disks.chosen.empty()) {
        console.no_fit(path);
        return false;
    }

    // A pipe, or a descriptor named as a file, has no folder beside it (/dev/stdin-sound).
    if (options.output_dir == nullptr && (!run.reader().seekable() || which::names_a_descriptor(path))) {
        console.no_folder_beside(path);
        return false;
    }
    const std::string folder = folder_path(path, options.output_dir);
    if (!take_folder(path, 0, folder, options.dry_run, console, folders)) return false;

    bool all_written = true;
    if (!options.dry_run && !scratch.use_parent(parent_path(path, options.output_dir))) {
        console.scratch_left(path, scratch.left_behind());
        all_written = false;
    }
    const bool several = disks.count > 1;
    for (const Chosen& disk : disks.chosen) {
        platform::end_if_interrupted();
        const std::string disk_folder = several ? inside(folder, disk_folder_name(disk.index + 1)) : folder;
        if (several && !take_folder(path, disk.index + 1, disk_folder, options.dry_run, console, folders)) {
            all_written = false;
            continue;
        }
        if (options.dry_run) {
            DiskLine line = line_for(disk, disk_folder);
            line.dry_run = true;
            console.extracted(path, line);
            continue;
        }
        bool read_failed = false;
        if (!extract_disk(run, path, disk, disk_folder, console, scratch, read_failed)) all_written = false;
        if (read_failed) break;
    }
    return all_written;
}

}  // namespace

bool extract_file(const char* path, const Options& options, Console& console, FoldersInUse& folders,
                  SharedScratch& scratch) {
    ExtractionRun run;
    switch (run.open(path)) {
    case RunOutcome::done:
        return extract_open_file(run, path, options, console, folders, scratch);
    case RunOutcome::open_failed:
        console.cannot_open(path);
        return false;
    default:
        console.read_failed(path);
        return false;
    }
}

}  // namespace collection
