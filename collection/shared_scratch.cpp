/*
 * Keeps one scratch directory for each parent folder across disks. use_parent replaces it only
 * when the parent path changes. for_output hands it out only when the output folder shares the
 * parent's volume and does not hold the input. When removal fails, remove() records the
 * directory's path in left_behind_.
 */
#include "collection/shared_scratch.h"

#include "collection/folder_name.h"

namespace collection {

bool SharedScratch::use_parent(const std::string& parent) {
    if (scratch_ && parent == parent_path_) return true;
    const bool removed = remove();
    scratch_.reset();
    parent_.reset();
    parent_path_ = parent;
    if (parent.empty()) {
        scratch_.emplace(platform::Directory());
    } else {
        parent_.emplace(parent.c_str());
        if (parent_->is_open()) scratch_.emplace(parent_->directory());
    }
    // With no scratch made, a default FileId is recorded here.
    parent_id_ = scratch_ ? platform::file_id(scratch_->parent()) : platform::FileId();
    return removed;
}

platform::ScratchDir* SharedScratch::for_output(const platform::Directory& output, const InputFile& input) {
    if (!scratch_) return nullptr;
    const platform::FileId folder = platform::file_id(output);
    if (!parent_id_.exists || !folder.exists || parent_id_.volume != folder.volume || input.lies_in(folder))
        return nullptr;
    return scratch_->make() ? &*scratch_ : nullptr;
}

bool SharedScratch::remove() {
    if (!scratch_ || scratch_->remove()) return true;
    left_behind_ = inside(parent_path_, scratch_->name());
    return false;
}

}  // namespace collection
