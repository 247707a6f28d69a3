/*
 * Turns the command line into one run: the parsed options either ask for usage, help or a version,
 * which Console answers at once, or for extraction of every named file in order. extract_all
 * shares one Console, one FoldersInUse and one SharedScratch across all files, so folders claimed
 * by earlier files stay claimed and the scratch folder is removed only once, after the last file.
 * A failing file sets the status to 1 but never stops the files after it.
 */
#include "collection/collection_run.h"

#include <cstdio>
#include <new>

#include "collection/console.h"
#include "collection/file_job.h"
#include "collection/options.h"
#include "collection/shared_scratch.h"
#include "extract/run_outcome.h"
#include "platform/platform.h"

namespace collection {

namespace {

// Makes the folder given with -o, unless it is there (a dry run only looks); its parent must be.
bool output_dir_ready(const Options& options, Console& console) {
    // Without -o the folders go beside each input, so there is nothing to prepare.
    if (options.output_dir == nullptr) return true;
    const platform::PathKind kind = platform::path_kind(options.output_dir);
    if (kind == platform::PathKind::folder) return true;
    // A folder is made only where nothing exists yet; a dry run accepts a missing folder without
    // making it, and anything else at the path is reported.
    if (kind == platform::PathKind::nothing && (options.dry_run || platform::make_folder(options.output_dir)))
        return true;
    console.output_dir_not_made(options.output_dir);
    return false;
}

int extract_all(const Options& options) {
    Console console(options.files.size());
    int status = 0;
    try {
        if (output_dir_ready(options, console)) {
            FoldersInUse folders;
            SharedScratch scratch;
            for (std::size_t i = 0; i < options.files.size(); ++i) {
                console.progress(i, options.files[i]);
                if (!extract_file(options.files[i], options, console, folders, scratch)) status = 1;
            }
            if (!scratch.remove()) {
                // The leftover scratch folder is reported under the last file named, as it
                // outlives every file.
                console.scratch_left(options.files.back(), scratch.left_behind());
                status = 1;
            }
        } else {
            status = 1;
        }
    } catch (const std::bad_alloc&) {
        console.out_of_memory();
        status = 1;
    }
    // The progress line is cleared before standard output's last check, so that check covers
    // everything written.
    console.finish();
    if (finish_standard_output() != RunOutcome::done) {
        console.standard_output_failed();
        status = 1;
    }
    return status;
}

int answer(const Options& options) {
    switch (options.request) {
    case Options::Request::usage:
        return Console::usage(options);
    case Options::Request::help:
        return Console::help(options);
    case Options::Request::version:
        return Console::version(options);
    case Options::Request::run:
        break;
    }
    // Interruptions are watched only while extracting; the usage, help and version answers return
    // before this.
    platform::watch_interruptions();
    const int status = extract_all(options);
    platform::stop_watching_interruptions();
    return status;
}

}  // namespace

int run_collection(int argc, char** argv) {
    const int status = answer(parse_options(argc, argv));
    // Started from Explorer, the window would close before anything could be read.
    if (platform::console_window_is_own()) {
        Console::press_enter();
        platform::wait_for_enter();
    }
    return status;
}

}  // namespace collection
