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
    // Whether it lies in the directory `dir` (never when its name is longer than any output's).
    bool lies_in(const platform::FileId& dir) const { return dir_id_ == dir; }

private:
    platform::FileId id_;
    std::string name_;           // its name without its directory; "" when longer than any output's
    platform::FileId dir_id_;    // the directory it lies in
};

// One output directory of a run and the scratch directory that its files come through on their
// way: one made inside it with the first file, which goes with remove_scratch() or with this
// object; or one that the caller holds, made beside it or above it, and kept.
class OutputFolder {
public:
    // `input` must outlive this object, and so must `shared` where it is given: the caller's
    // scratch directory, on the same file system as `dir`. The caller gives none where the D88
    // file lies in `dir`, since whether a name there is the D88 file's is learnt from a
    // scratch directory made there.
    OutputFolder(platform::Directory dir, const InputFile& input, platform::ScratchDir* shared = nullptr);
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

    // Removes the scratch directory made inside this one, if one was; false when it could not
    // be removed. The caller's is left to the caller.
    bool remove_scratch() { return own_scratch_.remove(); }
    // The name of the scratch directory made inside this one: "" before any was made.
    const char* scratch_name() const { return own_scratch_.name(); }

private:
    enum class Folding { unknown, folds, keeps_case };
    bool folds_case();

    platform::Directory dir_;
    const InputFile& input_;
    platform::ScratchDir own_scratch_;
    platform::ScratchDir& scratch_;  // own_scratch_, or the caller's
    Folding folding_ = Folding::unknown;
};

#endif
