// Property: for any D88 file, the run of every edition exits with the status, prints the
// listing and the messages and leaves exactly the files (byte for byte, and nothing else) that
// the documented run works out with a plain model of the reader.
//
// The input is written as a D88 file and run_extraction runs on it once for each edition of
// editions.def, in a working directory of its own, with standard output and standard error
// caught in files. After each run the target compares all of that with the same run worked out
// with ReferenceReader over the input in memory, then empties the directory for the next run.
// Under libFuzzer, an input whose runs take more than a second in all is a finding too: the
// target keeps that limit itself, since libFuzzer's own comes as SIGALRM, which a run takes for
// an interruption.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "extract/extraction_run.h"
#include "editions/editions.h"
#include "fuzz_files.h"
#include "reference_reader.h"
#include "tools/run_model.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Record headers the reference may walk per input; past that a run's results are not compared
// (the checks that need no reference still are), so that no input nears the time limit.
constexpr std::int64_t kReferenceHeaderBudget = 4000000;
// Under libFuzzer, the time all the runs of one input may take; a replay (ctest, an emulator)
// sets none.
#ifdef SOUNDEXT_LIBFUZZER
constexpr auto kTimeLimit = std::chrono::seconds(1);
#else
constexpr auto kTimeLimit = std::chrono::steady_clock::duration::max();
#endif

fs::path work_dir;     // the runs' current directory: holds nothing but their output files
std::string input_path;
std::FILE* listing = nullptr;  // stands in for standard output during the runs
std::FILE* messages = nullptr; // stands in for standard error during the runs
std::FILE* console = nullptr;  // standard error as it was, for this target's own reports

fs::path base_dir;  // holds work_dir, the input and the caught output
int start_dir = -1;

void remove_base_dir() {
    std::error_code error;
    fs::remove_all(base_dir, error);
}

// Ends the process on a finding, leaving no files of it behind.
[[noreturn]] void fail(const char* edition_name, const std::string& what) {
    std::fprintf(console, "run_fuzz: edition %s: %s\n", edition_name, what.c_str());
    remove_base_dir();
    std::abort();
}

// Sectors the reference has looked up for the current input, by (track, sector): whether it
// found one, and what it holds (at most 256 bytes).
std::map<std::pair<int, int>, std::pair<bool, Bytes>> sectors_read;

// The run as documented, over the reference reader. False when the reference ran out of
// budget and the outcome is unknown.
bool expected_outcome(const LayoutProfile& p, const Bytes& file, std::int64_t& budget, runmodel::Outcome& out) {
    ReferenceReader reader;
    reader.header_budget = budget;
    reader.open(&file);
    reader.select_image(0);
    reader.set_sector_range(1, 16);
    auto sector_at = [&](int track, int sector) -> const Bytes* {
        // A sector's bytes depend only on the file and its place, so the editions share them.
        auto key = std::make_pair(track, sector);
        auto known = sectors_read.find(key);
        if (known == sectors_read.end()) {
            Bytes data(runmodel::kSectorSize);
            const int got = reader.read_sector(track, track / 2, track % 2, sector, 1, data.data(),
                                               runmodel::kSectorSize);
            // Answers past the budget mean nothing and are not kept.
            if (reader.exhausted()) return nullptr;
            data.resize(static_cast<std::size_t>(got));
            known = sectors_read.emplace(key, std::make_pair(got > 0, std::move(data))).first;
        }
        return known->second.first ? &known->second.second : nullptr;
    };
    out = runmodel::expected_run(p, runmodel::block_reader(sector_at));
    budget = reader.header_budget;
    return !reader.exhausted();
}

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::string text;
    std::rewind(f);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    return text;
}

void empty(std::FILE* f) {
    std::fflush(f);
    if (ftruncate(fileno(f), 0) != 0) std::abort();
    std::rewind(f);
}

// Whether the file holds exactly `expected`.
bool same_bytes(const fs::path& path, const Bytes& expected) {
    static unsigned char buffer[1 << 16];
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    std::size_t at = 0;
    bool same = true;
    std::size_t got;
    while (same && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        same = got <= expected.size() - at && std::memcmp(buffer, expected.data() + at, got) == 0;
        at += got;
    }
    std::fclose(in);
    return same && at == expected.size();
}

void check_run(const char* edition_name, const LayoutProfile& p, int status, bool known,
               const runmodel::Outcome& expected) {
    if (status != 0 && status != 1) fail(edition_name, "exit status " + std::to_string(status));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(work_dir)) {
        std::string name = entry.path().filename().string();
        // Checked without the reference too: nothing but output files is ever left behind.
        if (!entry.is_regular_file() || !runmodel::may_write(name, p)) fail(edition_name, "left behind " + name);
        files.push_back(name);
    }
    if (known) {
        if (status != expected.status)
            fail(edition_name, "exit status " + std::to_string(status) + ", expected " +
                                   std::to_string(expected.status) + ", with the messages \"" +
                                   contents(messages) + "\"");
        if (contents(listing) != expected.out)
            fail(edition_name, "listing \"" + contents(listing) + "\", expected \"" + expected.out + "\"");
        if (contents(messages) != expected.err) fail(edition_name, "messages \"" + contents(messages) + "\"");
        for (const std::string& name : files)
            if (expected.files.count(name) == 0) fail(edition_name, "unexpected file " + name);
        for (const auto& [name, data] : expected.files)
            if (!same_bytes(work_dir / name, data)) fail(edition_name, "missing or wrong " + name);
    }
    std::error_code error;
    for (const std::string& name : files) fs::remove(work_dir / name, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/soundext-run-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("run_fuzz: mkdtemp");
        std::abort();
    }
    base_dir = fs::absolute(name.data());
    work_dir = base_dir / "work";
    fs::create_directory(work_dir);
    input_path = (base_dir / "input.d88").string();
    std::atexit(remove_base_dir);
    listing = std::fopen((base_dir / "stdout").string().c_str(), "w+b");
    messages = std::fopen((base_dir / "stderr").string().c_str(), "w+b");
    if (listing == nullptr || messages == nullptr) std::abort();
    // The runs print through the C streams; pointing those at the files above keeps both the
    // runs' text and the fuzzer's console apart. The descriptors 1 and 2 stay as they are, so
    // the fuzzer's and the sanitizers' reports still reach the console.
    console = stderr;
    stdout = listing;
    stderr = messages;
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);  // anything written around the C streams
    // The fuzzer reads and writes the corpus by the paths it was given, so the target goes
    // back to the starting directory after each input; a crash in a run leaves the current
    // directory in the work directory, so give the fuzzer absolute paths (fuzz/run.sh does).
    start_dir = open(".", O_RDONLY | O_DIRECTORY);
    if (start_dir < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto started = std::chrono::steady_clock::now();
    if (!fuzzfiles::write_whole_file(input_path, data, size) || chdir(work_dir.c_str()) != 0) std::abort();
    const Bytes file(data, data + size);
    std::int64_t budget = kReferenceHeaderBudget;
    sectors_read.clear();
    for (const Edition& edition : kEditions) {
        const LayoutProfile& profile = edition.profile;
        char edition_name[2] = {edition.letter, '\0'};
        char program[] = "soundext";
        std::vector<char> path(input_path.begin(), input_path.end());
        path.push_back('\0');
        char* argv[] = {program, path.data(), nullptr};
        empty(listing);
        empty(messages);
        int status = run_extraction(profile, 2, argv);
        runmodel::Outcome expected;
        bool known = budget > 0 && expected_outcome(profile, file, budget, expected);
        check_run(edition_name, profile, status, known, expected);
    }
    // Nothing of this input stays allocated, so the fuzzer's leak check has nothing to chase.
    sectors_read.clear();
    const auto took = std::chrono::steady_clock::now() - started;
    if (took > kTimeLimit)
        fail("-", "the runs took " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
    if (fchdir(start_dir) != 0) std::abort();
    return 0;
}
