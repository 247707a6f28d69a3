#include "extract/output_file.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The D88 file being read.
platform::FileId input_file;
// Its name without its directory, and whether that directory is the current one.
char input_name[256];
bool input_in_current_dir = false;

enum class Folding { unknown, folds, keeps_case };
Folding current_dir_folding = Folding::unknown;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// Asked once per run, with the scratch directory made: whether its name in capitals finds it.
bool current_dir_folds_case() {
    if (current_dir_folding == Folding::unknown) {
        char upper[64];
        std::snprintf(upper, sizeof upper, "%s", platform::scratch_dir_path());
        for (char* c = upper; *c != '\0'; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        current_dir_folding = platform::file_id(upper).exists ? Folding::folds : Folding::keeps_case;
    }
    return current_dir_folding == Folding::folds;
}

}  // namespace

void set_input_file(const char* path) {
    input_file = path != nullptr ? platform::file_id(path) : platform::FileId();
    input_name[0] = '\0';
    input_in_current_dir = false;
    current_dir_folding = Folding::unknown;
    if (path == nullptr) return;
    std::size_t start = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (std::strchr(platform::kPathSeparators, path[i]) != nullptr) start = i + 1;
    const std::size_t name_length = std::strlen(path + start);
    if (name_length >= sizeof input_name) return;  // longer than any output's name
    std::memcpy(input_name, path + start, name_length + 1);
    if (start == 0) {
        input_in_current_dir = true;
    } else if (start < 4096) {  // a longer directory is no current directory's usual spelling
        char dir[4096];
        std::memcpy(dir, path, start);
        dir[start] = '\0';
        input_in_current_dir = platform::file_id(dir) == platform::file_id(".");
    }
}

bool input_spelled_as(const char* name) {
    return input_in_current_dir && same_ignoring_case(input_name, name);
}

bool write_file_replacing(const char* name, const unsigned char* data, int length) {
    // Neither the user's own image nor a file the user may not write is replaced.
    const platform::ExistingFile old = platform::existing_file(name);
    if (old.id == input_file || old.write_protected) return false;
    platform::ScratchFile scratch(name);
    if (!scratch.ready()) return false;
    if (input_spelled_as(name) && current_dir_folds_case()) return false;
    std::FILE* out = scratch.create();
    if (out == nullptr) return false;
    bool written = std::fwrite(data, 1, static_cast<std::size_t>(length), out) ==
                       static_cast<std::size_t>(length) &&
                   std::fflush(out) == 0;
    if (written && old.id.exists) written = platform::keep_owner_and_permissions(out, old);
    written = std::fclose(out) == 0 && written;
    return written && scratch.move_to(name);
}
