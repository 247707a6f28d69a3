// The nine editions' layouts, written out here as numbers, against what each program does on a
// disk where every sector tells where it lies.
#include <set>
#include <string>

#include "process_harness.h"
#include "tools/run_model.h"

namespace {

using namespace e2e;
using Editions = ProgramRun;

struct EditionRow {
    char letter;
    int pmd_track;
    int adpcm_length;
    int directory_track;
    int first_entry;
};

const EditionRow kRows[] = {
    {'a', 38, 81920, 39, 0},
    {'b', 20, 108800, 21, 1},
    {'c', 32, 92416, 33, 0},
    {'d', 38, 90112, 39, 0},
    {'e', 35, 90112, 36, 0},
    {'f', 32, 110592, 33, 0},
    {'g', 38, 108800, 39, 0},
    {'h', 35, 77824, 36, 0},
    {'i', 28, 110592, 29, 0},
};

// Tracks 0..80, each sector carrying its track and number, and at sector 15 of every track a
// directory listing two files on that same track: entry 0 (sector 3, one sector) and entry 1
// (sector 5, two sectors). So the PMD file shows where it was read, the ADPCM file's length is
// the edition's, and the listing names the directory's track and its first entry.
DiskBuilder telling_disk() {
    DiskBuilder disk = standard_disk(80);
    for (int t = 1; t <= 80; ++t) {
        const auto track = static_cast<std::uint8_t>(t);
        disk.set_sector_data(t, 15, d88test::directory_sector({{0, {track, 3, 1, 0}}, {1, {track, 5, 2, 0}}}));
    }
    return disk;
}

TEST_F(Editions, EachProgramReadsItsOwnLayout) {
    // A new edition needs its row here.
    std::set<char> built, listed;
    for (const Edition& edition : kEditions) built.insert(edition.letter);
    for (const EditionRow& row : kRows) listed.insert(row.letter);
    EXPECT_EQ(built, listed);

    const DiskBuilder disk = telling_disk();
    write_disk(disk.build());
    for (const EditionRow& row : kRows) {
        SCOPED_TRACE(std::string("soundext-") + row.letter);
        clear_work();
        const LayoutProfile layout{row.pmd_track, row.adpcm_length, row.directory_track, row.first_entry};
        const Outcome outcome = listing_outcome(disk, layout);
        expect_run(run(row.letter), 0, outcome.out, "");
        expect_work_files(outcome.files);
    }
}

}  // namespace
