// The files a fuzz target hands to the code under test: a directory of the process's own and
// the input written whole into it.
#ifndef SOUNDEXT_FUZZ_FILES_H
#define SOUNDEXT_FUZZ_FILES_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fuzzfiles {

// Writes `size` bytes to the file at `path`, replacing it; false when any of it fails.
inline bool write_whole_file(const std::string& path, const void* data, std::size_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && ok;
}

// Makes a directory of this process's own under the temporary directory, "<prefix>-<random>",
// created only if nobody has taken the name. A target that cannot have one cannot run: it ends.
inline std::filesystem::path make_private_dir(const char* prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = std::filesystem::current_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path dir = base / (std::string(prefix) + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir, error)) return dir;
    }
    std::fprintf(stderr, "%s: cannot make a directory in %s\n", prefix, base.u8string().c_str());
    std::abort();
}

}  // namespace fuzzfiles

#endif
