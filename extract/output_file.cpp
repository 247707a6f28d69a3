#include "extract/output_file.h"

#include <cstdio>
#include <cstring>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

constexpr std::size_t kLongestOutputName = 255;

}  // namespace

InputFile::InputFile(const char* path) : id_(platform::file_id(path)) {
    std::size_t start = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (std::strchr(platform::kPathSeparators, path[i]) != nullptr) start = i + 1;
    if (std::strlen(path + start) > kLongestOutputName) return;
    name_ = path + start;
    if (start == 0) {
        dir_id_ = platform::file_id(".");
    } else if (start < 4096) {  // a longer directory is no output directory's usual spelling
        const std::string dir(path, start);
        dir_id_ = platform::file_id(dir.c_str());
    }
}

bool InputFile::spelled_as(const platform::Directory& dir, const char* name) const {
    return !name_.empty() && same_ignoring_case(name_.c_str(), name) && dir_id_ == platform::file_id(dir);
}

OutputFolder::OutputFolder(platform::Directory dir, const InputFile& input, platform::ScratchDir* shared)
    : dir_(dir), input_(input), own_scratch_(std::move(dir)), scratch_(shared != nullptr ? *shared : own_scratch_) {}

// Asked once, with the scratch directory made: whether its name in capitals finds it. A
// scratch directory elsewhere tells nothing of this one, so the answer is then the safe one.
bool OutputFolder::folds_case() {
    if (&scratch_ != &own_scratch_) return true;
    if (folding_ == Folding::unknown) {
        std::string upper = scratch_.name();
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        folding_ = platform::file_id(dir_, upper.c_str()).exists ? Folding::folds : Folding::keeps_case;
    }
    return folding_ == Folding::folds;
}

bool OutputFolder::write_file_replacing(const char* name, const unsigned char* data, int length) {
    // Neither the user's own image nor a file the user may not write is replaced.
    const platform::ExistingFile old = platform::existing_file(dir_, name);
    if (old.id == input_.id() || old.write_protected) return false;
    platform::ScratchFile scratch(scratch_, name);
    if (!scratch.ready()) return false;
    if (input_spelled_as(name) && folds_case()) return false;
    std::FILE* out = scratch.create();
    if (out == nullptr) return false;
    bool written = std::fwrite(data, 1, static_cast<std::size_t>(length), out) ==
                       static_cast<std::size_t>(length) &&
                   std::fflush(out) == 0;
    if (written && old.id.exists) written = platform::keep_owner_and_permissions(out, old);
    written = std::fclose(out) == 0 && written;
    return written && scratch.move_to(dir_, name);
}
