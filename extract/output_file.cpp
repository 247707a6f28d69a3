#include "output_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform.h"

namespace {

// The D88 file being read.
platform::FileId input_file;

}  // namespace

void set_input_file(const char* path) {
    input_file = path != nullptr ? platform::file_id(path) : platform::FileId();
}

bool write_file_replacing(const char* name, const unsigned char* data, int length) {
    // Neither the user's own image nor a file the user may not write is replaced.
    const platform::ExistingFile old = platform::existing_file(name);
    if (old.id == input_file || old.write_protected) return false;
    if (!platform::make_scratch_dir()) return false;
    platform::end_if_interrupted();
    const char* scratch_name = platform::scratch_file(name);
    if (scratch_name == nullptr) return false;
    std::FILE* out = std::fopen(scratch_name, "wb");
    bool written = out != nullptr && std::fwrite(data, 1, static_cast<std::size_t>(length), out) ==
                                         static_cast<std::size_t>(length);
    if (out != nullptr) written = std::fclose(out) == 0 && written;
    if (written) platform::keep_permissions(scratch_name, old);
    platform::end_if_interrupted();
    std::error_code error;
    if (written) std::filesystem::rename(scratch_name, name, error);
    if (!written || error) std::remove(scratch_name);
    platform::forget_scratch_file();
    return written && !error;
}

