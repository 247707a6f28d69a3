// Unit tests of the platform layer's scratch directory: what an interruption's clean-up
// removes (the Windows console handler cannot be driven from a test, so its clean-up is
// checked here, on every platform).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform.h"

namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        start_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("soundext-platform-test-" + std::to_string(std::rand()));
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directory(dir_));
        fs::current_path(dir_);
    }
    void TearDown() override {
        platform::remove_scratch();
        fs::current_path(start_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path start_, dir_;
};

bool is_scratch_name(const std::string& name) {
    if (name.size() != 25 || name.compare(0, 9, "soundext-") != 0 || name.compare(21, 4, ".tmp") != 0)
        return false;
    for (int i = 9; i < 21; ++i) {
        char c = name[static_cast<std::size_t>(i)];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

TEST_F(Scratch, CleanUpRemovesTheFileBeingWrittenAndTheDirectory) {
    platform::watch_interruptions();
    ASSERT_TRUE(platform::make_scratch_dir());
    std::vector<std::string> made = entries();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(is_scratch_name(made[0])) << made[0];

    const char* path = platform::scratch_file("ADPCM");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(fs::path(path), fs::path(made[0]) / "ADPCM");
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("half", file);
    std::fclose(file);

    platform::end_if_interrupted();  // nothing has come: the run goes on
    platform::remove_scratch();
    platform::stop_watching_interruptions();
    EXPECT_TRUE(entries().empty());

    // The next directory has another name: names are drawn, not counted.
    ASSERT_TRUE(platform::make_scratch_dir());
    std::vector<std::string> again = entries();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(is_scratch_name(again[0]));
    EXPECT_NE(again[0], made[0]);
    platform::remove_scratch();
    EXPECT_TRUE(entries().empty());
}

}  // namespace
