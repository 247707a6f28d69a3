// The scratch directory that a collection's outputs come through: one in the folder where the
// files' folders are made (the -o folder, or the folder of the files), made with the first
// output and kept while the files go on using that folder, rather than one made and removed
// in each disk's folder: on some file systems (ext4 mounted with discard) removing a
// directory waits for the device.
#ifndef SOUNDEXT_SHARED_SCRATCH_H
#define SOUNDEXT_SHARED_SCRATCH_H

#include <optional>
#include <string>

#include "extract/output_file.h"
#include "platform/platform.h"

namespace collection {

class SharedScratch {
public:
    SharedScratch() = default;
    SharedScratch(const SharedScratch&) = delete;
    SharedScratch& operator=(const SharedScratch&) = delete;

    // Makes `parent` (a path; "" for the current directory) the folder the scratch directory
    // goes in, removing the one in another folder first. False when that one could not be
    // removed: left_behind() names it.
    bool use_parent(const std::string& parent);

    // The scratch directory for one disk's outputs into `output` (a folder in or below the
    // parent) from the D88 file `input`, made when need be; null where it cannot serve: where
    // `output` lies on another file system than the parent (a file cannot be moved between
    // them), where the D88 file lies in `output` (the run learns whether that folder folds
    // case from a scratch directory made in it), or where none can be made in the parent.
    // Where it is null, remove() it before the disk: one scratch directory at a time.
    platform::ScratchDir* for_output(const platform::Directory& output, const InputFile& input);

    // Removes the scratch directory, if one is there. False when it could not be removed:
    // left_behind() names it.
    bool remove();
    const std::string& left_behind() const { return left_behind_; }

private:
    std::string parent_path_;
    std::optional<platform::OpenDirectory> parent_;  // none for the current directory
    std::optional<platform::ScratchDir> scratch_;    // held in parent_: goes before it
    platform::FileId parent_id_;                     // the parent's, as the scratch was placed
    std::string left_behind_;
};

}  // namespace collection

#endif
