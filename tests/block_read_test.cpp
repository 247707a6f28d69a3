// read_block on an open disk: what it tells of a block the disk lacks in part, and that the
// bytes of a missing sector are zero whatever the buffer held before.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "extract/block_read.h"
#include "tools/run_model.h"

namespace {

using d88test::Bytes;
using runmodel::add_sector;
using runmodel::remove_sector;

TEST(ReadBlock, CountsTheSectorsItCouldNotReadWhole) {
    d88test::DiskBuilder disk = runmodel::standard_disk(12);
    remove_sector(disk, 2, 5);
    remove_sector(disk, 4, 16);
    remove_sector(disk, 5, 1);
    remove_sector(disk, 6, 1);
    for (auto& rec : disk.track(7))
        if (rec.r == 2) rec.data.resize(10);
    add_sector(disk, 8, 17);
    add_sector(disk, 8, 19);
    const std::string path = ::testing::TempDir() + "block_read_test.d88";
    d88test::write_file(path, disk.build());
    D88Image reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_TRUE(reader.select_image(0));
    reader.set_sector_range(1, 16);

    struct Case {
        const char* name;
        int track, r, sectors;
        bool first_whole;
        int missing;
    };
    const Case cases[] = {
        {"whole", 0, 1, 32, true, 0},
        {"one gap", 2, 1, 16, true, 1},
        {"a gap each side of a track change", 4, 10, 12, true, 2},
        {"the first sector missing", 6, 1, 3, false, 1},
        {"the first sector short", 7, 2, 2, false, 1},
        {"a short sector inside", 7, 1, 3, true, 1},
        {"above sector 16, to sector 255", 8, 17, 239, true, 237},
        {"past the last track", 12, 16, 20, true, 19},
    };
    std::vector<unsigned char> buffer(255 * 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        const int length = c.sectors * 256;
        const BlockRead found = read_block(reader, c.track, c.track / 2, c.track % 2, c.r, 1, buffer.data(), length);
        EXPECT_EQ(found.first_whole, c.first_whole);
        EXPECT_EQ(found.missing, c.missing);
        EXPECT_FALSE(found.read_failed);
        // Each byte is the disk's or zero, and the bytes after the block are untouched.
        Bytes expected(static_cast<std::size_t>(length), 0);
        runmodel::block_reader(runmodel::sectors_of(disk))(c.track, c.r, length, expected);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
        EXPECT_EQ(buffer[static_cast<std::size_t>(length)], 0xAA);
    }
    reader.close();
    std::remove(path.c_str());
}

}  // namespace
