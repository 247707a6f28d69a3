// extract_to_file on an open disk: a request that does not fit the work buffer is refused and
// touches nothing, however much of it the disk could give.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "tools/d88_builder.h"
#include "editions/editions.h"
#include "extract/extraction_run.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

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
        platform::remove_scratch();
        fs::current_path(start_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool work_is_empty() const { return fs::is_empty(dir_ / "work"); }

    fs::path start_, dir_;
};

TEST_F(ExtractToFile, ARequestOutsideTheWorkBufferIsRefused) {
    // Edition A's PMD tracks and an empty directory: a run that leaves the disk open and
    // writes only PMD, silently.
    d88test::DiskBuilder disk;
    disk.standard_track(38).standard_track(39).set_sector_data(39, 15, d88test::Bytes(256, 0));
    d88test::write_file((dir_ / "disk.d88").string(), disk.build());
    std::string program = "soundext-a", path = (dir_ / "disk.d88").string();
    char* argv[] = {&program[0], &path[0], nullptr};
    ASSERT_EQ(run_extraction(kEditions[0].profile, 2, argv), 0);
    ASSERT_TRUE(fs::remove("PMD"));
    ASSERT_TRUE(work_is_empty());

    struct Request {
        int skip, length;
    };
    // The work buffer holds the longest read of any edition: the longest ADPCM block, 110592 bytes.
    for (const Request& r : {Request{-1, 256}, Request{-256, 512}, Request{INT_MIN, 256}, Request{0, -1},
                             Request{0, 110593}, Request{256, 110592 - 255}, Request{INT_MAX, 1}}) {
        SCOPED_TRACE("skip " + std::to_string(r.skip) + ", length " + std::to_string(r.length));
        EXPECT_EQ(extract_to_file("OUT", 38, 19, 0, 1, 1, r.skip, r.length), RunOutcome::refused);
        EXPECT_TRUE(work_is_empty());
    }

    // The same place with a skip that fits: the second sector's bytes.
    ASSERT_EQ(extract_to_file("OUT", 38, 19, 0, 1, 1, 256, 256), RunOutcome::done);
    EXPECT_EQ(d88test::read_file("OUT"), d88test::tagged_sector(38, 2));
}

}  // namespace
