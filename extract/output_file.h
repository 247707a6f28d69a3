// Output files, each replaced whole or not at all, in the run's output directory.
#ifndef SOUNDEXT_OUTPUT_FILE_H
#define SOUNDEXT_OUTPUT_FILE_H

#include <string>

#include "platform/platform.h"

// The D88 file being read, as the outputs know it: no output may replace it.
class InputFile {
public:
    // No file: nothing is kept from being replaced.
    InputFile() = default;
    explicit InputFile(const char* path);

    const platform::FileId& id() const { return id_; }
    // Whether it lies in `dir` under `name` but for the case of its letters.
    bool spelled_as(const platform::Directory& dir, const char* name) const;

private:
    platform::FileId id_;
    std::string name_;           // its name without its directory; "" when longer than any output's
    platform::FileId dir_id_;    // the directory it lies in
};

// One output directory of a run and the scratch directory made in it for the files on their
// way. The scratch directory is made with the first file and goes with remove_scratch() or
// with this object.
class OutputFolder {
public:
    // `input` must outlive this object.
    OutputFolder(platform::Directory dir, const InputFile& input);
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Writes the bytes to a file in the scratch directory, then moves it over `name`, so a file
    // of that name is replaced whole or not at all. A replaced file's permission bits (never a
    // set-ID or sticky bit), owner and group are kept where the system allows. The scratch file
    // never outlives the call. False, with any old file of that name untouched, when the file
    // cannot be written, is the D88 file being read, is one the user may not write, or its
    // permission bits cannot be kept.
    bool write_file_replacing(const char* name, const unsigned char* data, int length);

    // Whether the D88 file being read lies in this directory under `name` but for the case of
    // its letters. Where the directory folds case, that name is the D88 file whatever the file
    // ids say (a folding file system may give each spelling an id of its own).
    bool input_spelled_as(const char* name) const { return input_.spelled_as(dir_, name); }

    // Removes the scratch directory, if one was made; false when it could not be removed.
    bool remove_scratch() { return scratch_.remove(); }
    // The scratch directory's name: "" before any was made.
    const char* scratch_name() const { return scratch_.name(); }

private:
    enum class Folding { unknown, folds, keeps_case };
    bool folds_case();

    platform::Directory dir_;
    const InputFile& input_;
    platform::ScratchDir scratch_;
    Folding folding_ = Folding::unknown;
};

#endif
