// Everything soundext itself says, in one place: English ASCII lines, with each path printed as
// soundext-which prints paths. A line per disk on standard output; messages, naming the file,
// on standard error; and, while many files are worked through on a terminal, a progress line
// kept up to date in place.
#ifndef SOUNDEXT_COLLECTION_CONSOLE_H
#define SOUNDEXT_COLLECTION_CONSOLE_H

#include <cstddef>
#include <string>

#include "collection/options.h"

namespace collection {

// What one disk came to, for its line on standard output.
struct DiskLine {
    int disk = 1;               // counted from 1
    std::size_t edition = 0;    // index into kEditions
    std::string folder;         // where its files went
    bool pmd = false;           // PMD was written
    bool adpcm = false;         // ADPCM was written
    int music_files = 0;        // music files written
    std::string missing;        // the damage soundext-which reports ("; missing: ..."), or ""
    bool dry_run = false;       // nothing was written: say where it would go
};

class Console {
public:
    // The progress line is kept when standard error is a terminal and there are several files.
    explicit Console(std::size_t file_count);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The file `index` (counted from 0) is started on.
    void progress(std::size_t index, const char* path);
    // Clears the progress line, for good.
    void finish();

    // Standard output: a disk extracted, or with --dry-run one that would be.
    void extracted(const char* path, const DiskLine& line);

    // Standard error, each naming the file (and the disk, where `disk` is not 0: a folder for
    // one disk of the file).
    void cannot_open(const char* path);
    void read_failed(const char* path);
    void no_disk_image(const char* path);
    void no_fit(const char* path);
    // A note, no failure: the file holds more disk images than are read.
    void only_first_images(const char* path);
    void no_folder_beside(const char* path);
    void folder_taken(const char* path, int disk, const std::string& folder);
    void folder_not_made(const char* path, int disk, const std::string& folder);
    void folder_used_twice(const char* path, int disk, const std::string& folder, const char* earlier);
    void directory_failed(const char* path, int disk);
    void not_written(const char* path, int disk, const char* name, const std::string& folder);
    void scratch_left(const char* path, const std::string& scratch);
    void output_dir_not_made(const char* dir);
    void standard_output_failed();
    void out_of_memory();
    // On a console window of the program's own, before it waits.
    static void press_enter();

    // The command line's answers.
    static int usage(const Options& options);
    static int help(const Options& options);
    static int version(const Options& options);

private:
    void out(const std::string& line);
    void err(const std::string& line);
    void clear_progress();

    bool show_progress_;
    std::size_t file_count_;
    std::size_t progress_width_ = 0;  // of the progress line on the terminal now; 0: none
};

}  // namespace collection

#endif
