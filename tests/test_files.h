// The files a unit test writes, in a directory of their own under the system's temporary
// directory. Other runs of the same tests at the same time (another build's suite on the same
// machine, another user's, a second CI job) draw directories of their own, so no run replaces
// or removes a file that another run is reading. The directory goes, with what it holds, when
// the object does.
#ifndef SOUNDEXT_TEST_FILES_H
#define SOUNDEXT_TEST_FILES_H

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "tools/d88_builder.h"

namespace d88test {

class TestFiles {
public:
    explicit TestFiles(const std::string& prefix) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path temp = fs::temp_directory_path(error);
        if (error) return;
        // create_directory makes a new directory or reports the name taken, never both for
        // two runs: a name another run drew too is drawn again.
        std::random_device random;
        for (int draw = 0; dir_.empty() && draw < 100; ++draw) {
            const fs::path candidate = temp / (prefix + std::to_string(random()) + "-" + std::to_string(random()));
            if (fs::create_directory(candidate, error)) dir_ = candidate;
        }
    }
    ~TestFiles() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    TestFiles(const TestFiles&) = delete;
    TestFiles& operator=(const TestFiles&) = delete;

    // False when no directory could be made.
    bool ready() const { return !dir_.empty(); }
    // Writes the bytes to the file `name` in the directory, made anew; returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const {
        const std::string path = (dir_ / name).string();
        write_file(path, bytes);
        return path;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace d88test

#endif
