// The extraction run as an object: one file's extraction on an open disk, where a request that
// does not fit the work buffer is refused and touches nothing; and two images run one after
// the other in one process, each into a directory of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tools/d88_builder.h"
#include "editions/editions.h"
#include "extract/extraction_run.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;

class ExtractToFile : public ::testing::Test {
protected:
    void SetUp() override {
        start_ = fs::current_path();
        // Unique to this process, whatever else runs the same test at the same time.
        const auto now = std::chrono::system_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() /
               ("soundext-extract-test-" + std::to_string(now) + "-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directory(dir_));
        ASSERT_TRUE(fs::create_directory(dir_ / "work"));
        fs::current_path(dir_ / "work");
    }
    void TearDown() override {
        fs::current_path(start_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool work_is_empty() const { return fs::is_empty(dir_ / "work"); }

    fs::path start_, dir_;
};

// Keeps what a run tells, one line per step.
class Recorder : public RunListener {
public:
    void outcome(RunOutcome outcome, const char* subject) override {
        steps.push_back(std::string(subject != nullptr ? subject : "-") + " " + name_of(outcome));
    }
    void listed(const char* name, const DirectoryEntry& entry) override {
        steps.push_back(std::string(name) + " listed " + std::to_string(entry.track) + "/" +
                        std::to_string(entry.sector) + "/" + std::to_string(entry.units));
    }

    std::vector<std::string> steps;

private:
    static const char* name_of(RunOutcome outcome) {
        switch (outcome) {
        case RunOutcome::done: return "done";
        case RunOutcome::not_on_disk: return "not on disk";
        case RunOutcome::write_failed: return "write failed";
        case RunOutcome::scratch_left: return "scratch left";
        default: return "other";
        }
    }
};

TEST_F(ExtractToFile, ARequestOutsideTheWorkBufferIsRefused) {
    // Edition A's PMD tracks and an empty directory: a run that writes only PMD.
    d88test::DiskBuilder disk;
    disk.standard_track(38).standard_track(39).set_sector_data(39, 15, Bytes(256, 0));
    d88test::write_file((dir_ / "disk.d88").string(), disk.build());
    ExtractionRun run;
    ASSERT_EQ(run.open((dir_ / "disk.d88").string().c_str()), RunOutcome::done);
    Recorder listener;
    EXPECT_EQ(run.extract_disk(1, kEditions[0].profile, platform::Directory(), listener).ended_by, RunOutcome::done);
    ASSERT_TRUE(fs::remove("PMD"));
    ASSERT_TRUE(work_is_empty());

    struct Request {
        int skip, length;
    };
    OutputFolder folder(platform::Directory(), run.input());
    // The work buffer holds the longest read of any edition: the longest ADPCM block, 110592 bytes.
    for (const Request& r : {Request{-1, 256}, Request{-256, 512}, Request{INT_MIN, 256}, Request{0, -1},
                             Request{0, 110593}, Request{256, 110592 - 255}, Request{INT_MAX, 1}}) {
        SCOPED_TRACE("skip " + std::to_string(r.skip) + ", length " + std::to_string(r.length));
        EXPECT_EQ(run.extract_to_file(folder, "OUT", 38, 19, 0, 1, 1, r.skip, r.length), RunOutcome::refused);
        EXPECT_TRUE(work_is_empty());
    }

    // The same place with a skip that fits: the second sector's bytes.
    ASSERT_EQ(run.extract_to_file(folder, "OUT", 38, 19, 0, 1, 1, 256, 256), RunOutcome::done);
    EXPECT_EQ(d88test::read_file("OUT"), d88test::tagged_sector(38, 2));
    EXPECT_TRUE(folder.remove_scratch());
}

// Sectors 1 to 16 of track t, each 256 bytes of `value`.
void fill_track(d88test::DiskBuilder& disk, int t, std::uint8_t value) {
    disk.standard_track(t);
    for (int r = 1; r <= 16; ++r) disk.set_sector_data(t, r, Bytes(256, value));
}

Bytes repeated(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Two D88 files, each with a disk to extract into a directory of its own, and what each run
// tells and writes.
class TwoImages : public ExtractToFile {
protected:
    struct Job {
        const char* file;
        int disk;
        LayoutProfile profile;
        const char* output;
        int music_files;
        std::vector<std::string> steps;
        std::vector<std::pair<std::string, Bytes>> files;
    };

    void SetUp() override {
        ExtractToFile::SetUp();
        // The first file: one disk with the PMD block on tracks 38 and 39, the directory in
        // sector 15 of track 39 listing two files on track 40, and no track 1 (no ADPCM block).
        Bytes directory1(256, 0);
        const std::uint8_t entries1[] = {40, 1, 2, 0, 40, 3, 1, 0};
        for (std::size_t i = 0; i < sizeof entries1; ++i) directory1[i] = entries1[i];
        d88test::DiskBuilder first;
        fill_track(first, 38, 0x11);
        fill_track(first, 39, 0x22);
        first.set_sector_data(39, 15, directory1);
        fill_track(first, 40, 0x33);
        first.set_sector_data(40, 3, Bytes(256, 0x44));
        d88test::write_file((dir_ / "one.d88").string(), first.build());

        // The second file: two disks; the second with the PMD block on tracks 20 and 21, a
        // 512-byte ADPCM block, and a directory read from entry 1.
        Bytes directory2(256, 0);
        const std::uint8_t entries2[] = {22, 1, 1, 0, 22, 2, 1, 0};
        for (std::size_t i = 0; i < sizeof entries2; ++i) directory2[i] = entries2[i];
        d88test::DiskBuilder second;
        fill_track(second, 1, 0x55);
        fill_track(second, 20, 0x66);
        fill_track(second, 21, 0x77);
        second.set_sector_data(21, 15, directory2);
        fill_track(second, 22, 0x88);
        second.set_sector_data(22, 2, Bytes(256, 0x99));
        d88test::write_file((dir_ / "two.d88").string(), d88test::DiskBuilder().build() + second.build());

        ASSERT_TRUE(fs::create_directory(dir_ / "out1"));
        ASSERT_TRUE(fs::create_directory(dir_ / "out2"));
        jobs_ = {
            {"one.d88", 1, {38, 81920, 39, 0}, "out1", 2,
             {"- done", "PMD done", "ADPCM not on disk", "- done", "MUS000 listed 40/1/2", "MUS000 done",
              "MUS001 listed 40/3/1", "MUS001 done", "- done"},
             {{"PMD", repeated(0x11, 4096) + repeated(0x22, 14 * 256) + directory1 + repeated(0x22, 256)},
              {"MUS000", repeated(0x33, 512)},
              {"MUS001", repeated(0x44, 256)}}},
            {"two.d88", 2, {20, 512, 21, 1}, "out2", 1,
             {"- done", "PMD done", "ADPCM done", "- done", "MUS001 listed 22/2/1", "MUS001 done", "- done"},
             {{"PMD", repeated(0x66, 4096) + repeated(0x77, 14 * 256) + directory2 + repeated(0x77, 256)},
              {"ADPCM", repeated(0x55, 512)},
              {"MUS001", repeated(0x99, 256)}}},
        };
    }

    // Runs the job's disk into its directory, held open, telling `listener`; through `scratch`
    // where it is given.
    DiskResult run_job(const Job& job, RunListener& listener, platform::ScratchDir* scratch = nullptr) {
        ExtractionRun run;
        EXPECT_EQ(run.open((dir_ / job.file).string().c_str()), RunOutcome::done);
        platform::OpenDirectory output((dir_ / job.output).string().c_str());
        EXPECT_TRUE(output.is_open());
        return run.extract_disk(job.disk, job.profile, output.directory(), listener, scratch);
    }

    // What lies beside the two output directories: the images and the working directory.
    std::set<std::string> beside_outputs() const {
        std::set<std::string> names = names_in(dir_);
        for (const Job& job : jobs_) names.erase(job.output);
        return names;
    }

    // Exactly the job's first `count` files are in its directory, byte for byte: no other
    // file, no scratch directory.
    void expect_files(const Job& job, std::size_t count) {
        SCOPED_TRACE(job.output);
        std::set<std::string> expected_names;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& file = job.files[i];
            expected_names.insert(file.first);
            EXPECT_EQ(d88test::read_file((dir_ / job.output / file.first).string()), file.second) << file.first;
        }
        EXPECT_EQ(names_in(dir_ / job.output), expected_names);
    }

    std::vector<Job> jobs_;
};

TEST_F(TwoImages, EachGoesIntoItsOwnDirectoryInOneProcess) {
    for (const Job& job : jobs_) {
        SCOPED_TRACE(job.file);
        Recorder listener;
        const DiskResult result = run_job(job, listener);
        EXPECT_EQ(result.ended_by, RunOutcome::done);
        EXPECT_EQ(result.music_files, job.music_files);
        EXPECT_EQ(listener.steps, job.steps);
    }
    for (const Job& job : jobs_) expect_files(job, job.files.size());
    EXPECT_TRUE(work_is_empty());  // nothing in the current directory
}

// A scratch directory that the caller holds in the outputs' parent serves both runs, stays
// between them, empty, and goes when the caller removes it.
TEST_F(TwoImages, ACallersScratchDirectoryServesEveryRunAndStays) {
    const std::set<std::string> before = beside_outputs();
    {
        platform::OpenDirectory parent(dir_.string().c_str());
        ASSERT_TRUE(parent.is_open());
        platform::ScratchDir scratch(parent.directory());
        for (const Job& job : jobs_) {
            SCOPED_TRACE(job.file);
            Recorder listener;
            const DiskResult result = run_job(job, listener, &scratch);
            EXPECT_EQ(result.ended_by, RunOutcome::done);
            EXPECT_EQ(listener.steps, job.steps);
            ASSERT_TRUE(scratch.made());
            EXPECT_TRUE(names_in(dir_ / scratch.name()).empty());
        }
        for (const Job& job : jobs_) expect_files(job, job.files.size());
        EXPECT_EQ(beside_outputs().size(), before.size() + 1);
        EXPECT_TRUE(scratch.remove());
    }
    EXPECT_EQ(beside_outputs(), before);
    EXPECT_TRUE(work_is_empty());
}

#ifndef _WIN32
// A signal that ends the process in its second run takes that run's scratch directory with it,
// its own or the caller's: the first run's files stay, and of the second's only those already
// moved into place.
TEST_F(TwoImages, AnInterruptionInTheSecondRunLeavesNoScratch) {
    class Interrupter : public Recorder {
    public:
        void outcome(RunOutcome outcome, const char* subject) override {
            Recorder::outcome(outcome, subject);
            if (subject != nullptr && std::string(subject) == "PMD") raise(SIGTERM);
        }
    };
    const std::set<std::string> before = beside_outputs();
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "the caller's scratch directory" : "each run's own");
        for (const Job& job : jobs_) {
            fs::remove_all(dir_ / job.output);
            ASSERT_TRUE(fs::create_directory(dir_ / job.output));
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::OpenDirectory parent(dir_.string().c_str());
            platform::ScratchDir scratch(parent.directory());
            Recorder quiet;
            Interrupter interrupter;
            const bool first_done = run_job(jobs_[0], quiet, shared ? &scratch : nullptr).ended_by == RunOutcome::done;
            run_job(jobs_[1], interrupter, shared ? &scratch : nullptr);
            _exit(first_done ? 0 : 1);  // not reached when the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        expect_files(jobs_[0], jobs_[0].files.size());
        expect_files(jobs_[1], 1);  // PMD
        EXPECT_EQ(beside_outputs(), before);
        EXPECT_TRUE(work_is_empty());
    }
}
#endif

}  // namespace
