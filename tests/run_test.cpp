// End-to-end tests of the command line: --help and --version where standard output fails, and
// --disk N, which takes disk image N of a file holding several.
#include "process_harness.h"
#include "tools/run_model.h"

namespace {

using namespace e2e;
using CommandLineRun = ProgramRun;

inline const std::string kNoSuchDisk = bytes_from_hex(
    "83 66 83 42 83 58 83 4E 83 43 83 81 81 5B 83 57 82 AA 82 A0 82 E8 82 DC 82 B9 82 F1 2E 0A");

TEST_F(CommandLineRun, HelpAndVersionToAFullDevice) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        RunOptions options;
        options.args = {option};
        options.stdout_on_full_device = true;
        expect_run(run('a', options), 1, "", kStandardOutputFailed);
        expect_work_files({});
    }
}

TEST_F(CommandLineRun, HelpNamesTheDiskOption) {
    RunOptions options;
    options.args = {"--help"};
    RunResult result = run('a', options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.out.find("--disk N"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("--disk=N"), std::string::npos) << result.out;
}

// The listing disk with other bytes in every sector, and another name.
DiskBuilder second_listing_disk() {
    DiskBuilder disk;
    disk.name = "SECOND DISK";
    for (int t = 0; t <= 70; ++t) disk.standard_track(t, 0x77);
    const Bytes directory = listing_directory();
    for (int t : {21, 29, 33, 36, 39}) disk.set_sector_data(t, 15, directory);
    return disk;
}

Bytes joined(const Bytes& first, const Bytes& second) { return cat({first, second}); }

class DiskOption : public CommandLineRun {
protected:
    // Runs soundext-a with these arguments in an empty working directory; what it left there.
    std::pair<RunResult, std::map<std::string, Bytes>> run_in_empty_work(const std::vector<std::string>& args) {
        clear_work();
        RunOptions options;
        options.args = args;
        RunResult result = run('a', options);
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(work_))
            files[entry.path().filename().string()] = d88test::read_file(entry.path().string());
        return {result, files};
    }

    void expect_same_run(const std::vector<std::string>& args, const std::vector<std::string>& same_as) {
        const auto [result, files] = run_in_empty_work(args);
        const auto [expected, expected_files] = run_in_empty_work(same_as);
        expect_run(result, expected.exit_status, expected.out, expected.err);
        EXPECT_EQ(files.size(), expected_files.size());
        for (const auto& file : expected_files) {
            auto found = files.find(file.first);
            if (found == files.end()) {
                ADD_FAILURE() << "missing file: " << file.first;
                continue;
            }
            EXPECT_TRUE(same_bytes(found->second, file.second)) << "file " << file.first;
        }
    }
};

TEST_F(DiskOption, ChoosesTheDiskImageOfTheFile) {
    DiskBuilder first = listing_disk();
    DiskBuilder second = second_listing_disk();
    d88test::write_file((base_ / "both.d88").string(), joined(first.build(), second.build()));
    d88test::write_file((base_ / "second.d88").string(), second.build());

    // Disk 2 of the two is the one disk of second.d88, and the run on that is as worked out.
    const Outcome expected = listing_outcome(second, kA);
    const auto [result, files] = run_in_empty_work({"../second.d88"});
    expect_run(result, 0, expected.out, "");
    expect_work_files(expected.files);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--disk", "2", "../both.d88"},
                                                  std::vector<std::string>{"--disk=2", "../both.d88"},
                                                  std::vector<std::string>{"--disk", "002", "../both.d88"}}) {
        SCOPED_TRACE(args[0]);
        expect_same_run(args, {"../second.d88"});
    }

    // Disk 1 is the plain run, which reads the first disk.
    expect_same_run({"--disk", "1", "../both.d88"}, {"../both.d88"});
    const Outcome plain = listing_outcome(first, kA);
    run_in_empty_work({"../both.d88"});
    expect_work_files(plain.files);
}

TEST_F(DiskOption, NumbersThatNameNoDiskAndOnesThatAreNoNumber) {
    const Bytes image = listing_disk().build();
    d88test::write_file((base_ / "both.d88").string(), joined(image, second_listing_disk().build()));
    // Too short for a disk header: no disk image at all.
    d88test::write_file((base_ / "short.d88").string(), Bytes(image.begin(), image.begin() + 0x2AF));
    const std::string usage = "Usage: " + program_path('a') + " [d88file]\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--disk", "0", "../both.d88"}, kNoSuchDisk},
        {{"--disk", "3", "../both.d88"}, kNoSuchDisk},
        {{"--disk=99999999999999999999", "../both.d88"}, kNoSuchDisk},
        {{"--disk", "2", "../short.d88"}, kNoSuchDisk},
        // Disk 1 of a file with none is the plain run on it.
        {{"--disk", "1", "../short.d88"}, kDirectoryFailed},
        {{"--disk", "3", "../missing.d88"}, kOpenFailed},
        {{"--disk", "-1", "../both.d88"}, usage},
        {{"--disk", "+2", "../both.d88"}, usage},
        {{"--disk", "two", "../both.d88"}, usage},
        {{"--disk=", "../both.d88"}, usage},
        {{"--disk", "2"}, usage},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& arg : c.args) trace += "[" + arg + "] ";
        SCOPED_TRACE(trace);
        clear_work();
        RunOptions options;
        options.args = c.args;
        RunResult result = run('a', options);
        if (c.err == usage && under_emulator()) {
            // An emulator may rewrite the program's directory (wine gives a DOS path).
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err.rfind("Usage: ", 0), 0u) << result.err;
        } else {
            expect_run(result, 1, "", c.err);
        }
        expect_work_files({});
    }
}

TEST_F(DiskOption, AReadErrorWhileLookingForTheDisksComesFirst) {
    if (under_emulator()) GTEST_SKIP() << "/proc/self/mem would be the emulator's";
    // Every read of it fails, so its disks cannot be counted.
    RunOptions options;
    options.args = {"--disk", "5", "/proc/self/mem"};
    expect_run(run('a', options), 1, "", kReadFailed);
    expect_work_files({});
}

}  // namespace
