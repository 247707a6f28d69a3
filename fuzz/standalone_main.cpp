// Runs a fuzz target once over each input it is given, without libFuzzer: every argument is a
// file, or a directory whose files (names starting with a dot left out) are taken in name
// order. A target that finds a fault aborts, so reaching the end means every input passed.
// This is how every build, whatever its compiler, replays the seed corpus and the saved
// findings under ctest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// Appends the inputs that `arg` names to `inputs`; false when it names nothing readable.
bool collect(const fs::path& arg, std::vector<fs::path>& inputs) {
    std::error_code error;
    if (fs::is_regular_file(arg, error)) {
        inputs.push_back(arg);
        return true;
    }
    if (!fs::is_directory(arg, error)) return false;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(arg, error)) {
        // A dot file such as .gitkeep only keeps an empty folder in version control.
        if (entry.is_regular_file() && entry.path().filename().string().rfind('.', 0) != 0)
            found.push_back(entry.path());
    }
    if (error) return false;
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

bool read_file(const fs::path& path, std::vector<std::uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        data.insert(data.end(), buffer, buffer + in.gcount());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY...\n", argc > 0 ? argv[0] : "fuzz-target");
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collect(fs::u8path(argv[i]), inputs)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    // A target may point the C streams elsewhere while it runs; this driver's own lines go
    // to standard error as it was.
    std::FILE* console = stderr;
    LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path& path : inputs) {
        std::vector<std::uint8_t> data;
        if (!read_file(path, data)) {
            std::fprintf(console, "%s: cannot read %s\n", argv[0], path.u8string().c_str());
            return 2;
        }
        // Announced first, so that the input a target aborts on is the last one named.
        std::fprintf(console, "%s\n", path.u8string().c_str());
        std::fflush(console);
        // Never a null pointer, as libFuzzer guarantees, even for an empty input.
        static const std::uint8_t kNoByte = 0;
        LLVMFuzzerTestOneInput(data.empty() ? &kNoByte : data.data(), data.size());
    }
    std::fprintf(console, "%lu inputs passed\n", static_cast<unsigned long>(inputs.size()));
    return 0;
}
