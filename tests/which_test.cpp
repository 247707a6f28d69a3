// Unit tests of the judgement of soundext-which, on disks built in code: each names the
// programs that fit, best first, as letters.
#include <gtest/gtest.h>

#include <string>

#include "d88/d88_image.h"
#include "which/edition_fit.h"
#include "test_files.h"
#include "which_disks.h"

namespace {

using namespace whichtest;

class WhichTest : public ::testing::Test {
protected:
    void TearDown() override { reader.close(); }

    // Writes the bytes to a temporary file and opens it.
    void open(const Bytes& bytes) {
        ASSERT_TRUE(files_.ready()) << "no temporary directory";
        ASSERT_TRUE(reader.open(files_.write(std::to_string(written_++) + ".d88", bytes).c_str()));
    }

    which::DiskFit judge(int image) {
        EXPECT_TRUE(reader.select_image(image));
        return which::judge_disk(reader);
    }

    d88test::TestFiles files_{"which_test-"};
    int written_ = 0;
    D88Image reader;
};

// The letters of the programs that fit, best first.
std::string letters(const which::DiskFit& fit) {
    std::string out;
    for (std::size_t i = 0; i < fit.fitting_count; ++i) out += kEditions[fit.fitting[i]].letter;
    return out;
}

const Places kPlacesA = {38, 39, 0, 320};
const Places kPlacesB = {20, 21, 1, 425};
const Places kPlacesC = {32, 33, 0, 361};
const Places kPlacesD = {38, 39, 0, 352};
const Places kPlacesE = {35, 36, 0, 352};
const Places kPlacesF = {32, 33, 0, 432};
const Places kPlacesG = {38, 39, 0, 425};
const Places kPlacesH = {35, 36, 0, 304};
const Places kPlacesI = {28, 29, 0, 432};

TEST_F(WhichTest, ADiskLaidOutForAnEditionNamesItFirst) {
    struct Case {
        const char* name;
        Places places;
        Rest rest;
        const char* expected;  // letters, best first
    };
    const Case cases[] = {
        {"A, filler 0x00", kPlacesA, Rest::zeros, "adg"},
        {"D, absent tail", kPlacesD, Rest::absent, "dga"},
        {"G, filler 0xE5", kPlacesG, Rest::e5, "gda"},
        {"G, other data", kPlacesG, Rest::other_data, "gda"},
        {"B, other data", kPlacesB, Rest::other_data, "b"},
        {"C, other data", kPlacesC, Rest::other_data, "cf"},
        {"F, absent tail", kPlacesF, Rest::absent, "fc"},
        {"E, absent tail", kPlacesE, Rest::absent, "eh"},
        {"H, filler 0xE5", kPlacesH, Rest::e5, "he"},
        {"I, filler 0x00", kPlacesI, Rest::zeros, "i"},
        {"I, other data", kPlacesI, Rest::other_data, "i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(sound_disk(c.places, c.rest).build());
        const which::DiskFit fit = judge(0);
        EXPECT_EQ(letters(fit), c.expected);
        if (fit.fitting_count == 0) continue;
        const which::EditionFit& best = fit.editions[fit.fitting[0]];
        EXPECT_EQ(best.places.music_files, 3);
        EXPECT_EQ(best.places.adpcm.data_end, c.places.adpcm_sectors);
        EXPECT_FALSE(best.places.adpcm.runs_on);
        EXPECT_EQ(best.places.damaged_count, 0);
    }
}

// Data right after the longest block of the editions that share the places: where the ADPCM
// data ends cannot be seen, and the longest block comes first.
TEST_F(WhichTest, DataRunningOnPastTheLongestBlockIsSaid) {
    open(sound_disk(kPlacesF, Rest::other_data).build());
    const which::DiskFit fit = judge(0);
    EXPECT_EQ(letters(fit), "fc");
    EXPECT_TRUE(fit.editions[fit.fitting[0]].places.adpcm.runs_on);
    EXPECT_EQ(fit.editions[fit.fitting[0]].places.adpcm.window, 432);
}

// Music files right after the ADPCM data are no part of it.
TEST_F(WhichTest, ListedFilesAreNoAdpcmData) {
    DiskBuilder disk = sound_disk(kPlacesD, Rest::zeros);
    // A fourth file: tracks 23 and 24, just after D's 352 sectors (tracks 1 to 22).
    for (int t : {23, 24})
        for (int r = 1; r <= 16; ++r) put_sector(disk, t, r, noise(t, r, 9));
    put_sector(disk, 39, 15,
               d88test::directory_sector({{0, kMusicFiles[0]}, {1, kMusicFiles[1]}, {2, kMusicFiles[2]}, {3, {23, 1, 32, 0}}}));
    open(disk.build());
    const which::DiskFit fit = judge(0);
    EXPECT_EQ(letters(fit), "dga");
    EXPECT_EQ(fit.editions[fit.fitting[0]].places.adpcm.data_end, 352);
}

TEST_F(WhichTest, ADiskWithoutSoundFitsNoEdition) {
    struct Case {
        const char* name;
        DiskBuilder disk;
    };
    const Case cases[] = {
        {"formatted, 0x00", formatted_disk(0x00)},
        {"formatted, 0xE5", formatted_disk(0xE5)},
        {"program code", code_disk(11)},
        {"program code, another", code_disk(12)},
        {"nothing but headers", DiskBuilder()},
        {"a directory of files that hold filler", [] {
             DiskBuilder disk = sound_disk(kPlacesE, Rest::zeros);
             for (int t : {50, 51, 52, 53}) disk.track(t) = formatted_disk(0x00).track(t);
             return disk;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.disk.build());
        EXPECT_EQ(letters(judge(0)), "");
    }
}

// A directory that lists files, a PMD block without data: no sound there.
TEST_F(WhichTest, APmdBlockOfFillerFitsNot) {
    DiskBuilder disk = sound_disk(kPlacesE, Rest::zeros);
    for (int t : {35, 36})
        for (int r = 1; r <= 16; ++r)
            if (!(t == 36 && r == 15)) put_sector(disk, t, r, Bytes(256, 0x00));
    open(disk.build());
    const which::DiskFit fit = judge(0);
    EXPECT_EQ(letters(fit), "");
    EXPECT_EQ(fit.editions[4].places.verdict, which::Verdict::no_pmd_data);
}

TEST_F(WhichTest, ADamagedDiskIsNamedWithWhatItLacks) {
    DiskBuilder disk = sound_disk(kPlacesD, Rest::zeros);
    remove_sector(disk, 38, 3);   // PMD block
    remove_sector(disk, 50, 5);   // inside MUS000 (track 50 sector 1, 20 sectors)
    remove_sector(disk, 51, 5);   // first sector of MUS001
    remove_sector(disk, 3, 7);    // ADPCM sector 39
    open(disk.build());
    const which::DiskFit fit = judge(0);
    ASSERT_EQ(letters(fit), "dga");
    const which::EditionFit& d = fit.editions[fit.fitting[0]];
    EXPECT_EQ(d.places.pmd_missing, 1);
    ASSERT_EQ(d.places.damaged_count, 2);
    EXPECT_EQ(d.places.damaged[0].entry, 0);
    EXPECT_EQ(d.places.damaged[0].missing, 1);
    EXPECT_EQ(d.places.damaged[0].sectors, 20);
    EXPECT_FALSE(d.places.damaged[0].first_missing);
    EXPECT_EQ(d.places.damaged[1].entry, 1);
    EXPECT_TRUE(d.places.damaged[1].first_missing);
    EXPECT_EQ(d.adpcm_missing, 1);
    EXPECT_FALSE(d.adpcm_first_missing);
    EXPECT_FALSE(d.places.pmd_first_missing);
    EXPECT_EQ(d.places.adpcm.data_end, 352);

    // Without the blocks' first sectors the program writes neither block.
    remove_sector(disk, 38, 1);
    remove_sector(disk, 1, 1);
    open(disk.build());
    const which::DiskFit lacking = judge(0);
    ASSERT_EQ(letters(lacking), "dga");
    const which::EditionFit& first_gone = lacking.editions[lacking.fitting[0]];
    EXPECT_TRUE(first_gone.places.pmd_first_missing);
    EXPECT_EQ(first_gone.places.pmd_missing, 2);
    EXPECT_TRUE(first_gone.adpcm_first_missing);
    EXPECT_EQ(first_gone.adpcm_missing, 2);

    // Without its directory sector nothing names the places.
    remove_sector(disk, 39, 15);
    open(disk.build());
    EXPECT_EQ(letters(judge(0)), "");
}

TEST_F(WhichTest, ImplausibleDirectoriesFitNot) {
    struct Case {
        const char* name;
        DirectoryEntry entry;  // replaces the second file's entry
    };
    const Case cases[] = {
        {"track past 163", {164, 1, 1, 0}},
        {"sector 0", {60, 0, 1, 0}},
        {"sector 17", {60, 17, 1, 0}},
        {"no length", {60, 1, 0, 0}},
        {"inside another file", {51, 1, 2, 0}},
        {"inside the PMD block", {36, 16, 2, 0}},
        {"past the last track", {163, 16, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBuilder disk = sound_disk(kPlacesE, Rest::zeros);
        put_sector(disk, 36, 15, d88test::directory_sector({{0, kMusicFiles[0]}, {1, c.entry}, {2, kMusicFiles[2]}}));
        open(disk.build());
        const which::DiskFit fit = judge(0);
        EXPECT_EQ(letters(fit), "");
        EXPECT_EQ(fit.editions[4].places.verdict, which::Verdict::bad_entry);
        EXPECT_EQ(fit.editions[4].places.bad_entry, 1);
    }
}

// Real directories hold an odd entry now and then: one that names no place, or repeats or
// overlaps another's sectors. It is skipped and named, and the directory still counts when
// more than two thirds of its entries are well formed.
TEST_F(WhichTest, AFewOddEntriesAreSkipped) {
    struct Case {
        const char* name;
        DirectoryEntry entry;  // entry 3, after the three files
        int clash;             // what it is said to clash with
    };
    const Case cases[] = {
        {"track 200", {200, 1, 1, 0}, which::SkippedEntry::kNoPlace},
        {"sector 0", {60, 0, 1, 0}, which::SkippedEntry::kNoPlace},
        {"no length", {60, 1, 0, 0}, which::SkippedEntry::kNoPlace},
        {"past the last track", {163, 16, 2, 0}, which::SkippedEntry::kNoPlace},
        {"the place of entry 0 again", {50, 1, 20, 0}, 0},
        {"inside entry 1's file", {51, 6, 1, 0}, 1},
        {"inside the PMD block", {36, 16, 2, 0}, which::SkippedEntry::kPmdBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBuilder disk = sound_disk(kPlacesE, Rest::zeros);
        put_sector(disk, 36, 15,
                   d88test::directory_sector({{0, kMusicFiles[0]}, {1, kMusicFiles[1]}, {2, kMusicFiles[2]}, {3, c.entry}}));
        open(disk.build());
        const which::DiskFit fit = judge(0);
        EXPECT_EQ(letters(fit), "eh");
        const which::PlacesFound& e = fit.editions[4].places;
        EXPECT_EQ(e.music_files, 4);
        EXPECT_EQ(e.music_with_data, 3);
        ASSERT_EQ(e.skipped_count, 1);
        EXPECT_EQ(e.skipped[0].entry, 3);
        EXPECT_EQ(e.skipped[0].clash, c.clash);
        EXPECT_EQ(e.damaged_count, 0);

        // Two odd entries among three good ones are too many.
        put_sector(disk, 36, 15,
                   d88test::directory_sector(
                       {{0, kMusicFiles[0]}, {1, kMusicFiles[1]}, {2, kMusicFiles[2]}, {3, c.entry}, {4, {201, 1, 1, 0}}}));
        open(disk.build());
        const which::DiskFit too_many = judge(0);
        EXPECT_EQ(letters(too_many), "");
        EXPECT_EQ(too_many.editions[4].places.verdict, which::Verdict::bad_entry);
        EXPECT_EQ(too_many.editions[4].places.bad_entry, 3);
    }
}

// The disk's last two sectors (track 163, sectors 15 and 16) are a place a file can lie.
TEST_F(WhichTest, AFileMayEndOnTheLastSectorOfTheDisk) {
    DiskBuilder disk = sound_disk(kPlacesE, Rest::zeros);
    for (int r : {15, 16}) put_sector(disk, 163, r, noise(163, r, 3));
    put_sector(disk, 36, 15, d88test::directory_sector({{0, kMusicFiles[0]}, {1, {163, 15, 2, 0}}, {2, kMusicFiles[2]}}));
    open(disk.build());
    const which::DiskFit fit = judge(0);
    EXPECT_EQ(letters(fit), "eh");
    EXPECT_EQ(fit.editions[4].places.music_files, 3);
    EXPECT_EQ(fit.editions[4].places.damaged_count, 0);
}

// A disk with sound in the places of A, D and G and in those of E and H: the programs whose
// places lack fewer sectors come first, whatever their order in the list of programs.
TEST_F(WhichTest, FewerMissingSectorsComeFirst) {
    DiskBuilder disk = sound_disk(kPlacesA, Rest::zeros);
    for (int t : {35, 36})
        for (int r = 1; r <= 16; ++r) put_sector(disk, t, r, noise(t, r, 2));
    put_sector(disk, 36, 15, d88test::directory_sector({{0, kMusicFiles[0]}, {1, kMusicFiles[1]}, {2, kMusicFiles[2]}}));
    open(disk.build());
    EXPECT_EQ(letters(judge(0)), "adgeh");

    remove_sector(disk, 38, 3);  // one sector of the PMD block at track 38
    open(disk.build());
    EXPECT_EQ(letters(judge(0)), "ehadg");
}

// One well-formed entry alone is easily found in other data: it names a directory only when
// nothing else is in the sector, the bytes after its end mark's 4 bytes all one filler value.
TEST_F(WhichTest, ASingleFileCountsInABlankDirectoryOnly) {
    struct Case {
        const char* name;
        std::uint8_t filler;
        Bytes end_mark;
    };
    const Case cases[] = {
        {"0x00 throughout", 0x00, {0x00, 0x00, 0x00, 0x00}},
        {"0xE5 throughout", 0xE5, {0x00, 0xE5, 0xE5, 0xE5}},
        {"0xE5 after a zero end mark", 0xE5, {0x00, 0x00, 0x00, 0x00}},
        {"0xFF after an end mark of other bytes", 0xFF, {0x00, 0x12, 0x34, 0x56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes directory(256, c.filler);
        directory[0] = 50, directory[1] = 1, directory[2] = 20, directory[3] = 0;
        std::copy(c.end_mark.begin(), c.end_mark.end(), directory.begin() + 4);
        DiskBuilder disk = sound_disk(kPlacesE, Rest::zeros);
        put_sector(disk, 36, 15, directory);
        open(disk.build());
        EXPECT_EQ(letters(judge(0)), "eh");

        for (int at : {8, 100, 255}) {
            Bytes other = directory;
            other[static_cast<std::size_t>(at)] = 0x37;
            put_sector(disk, 36, 15, other);
            open(disk.build());
            const which::DiskFit fit = judge(0);
            EXPECT_EQ(letters(fit), "") << "byte " << at;
            EXPECT_EQ(fit.editions[4].places.verdict, which::Verdict::lone_entry);
        }
    }
}

// Silence at the end of the ADPCM data (sectors all 0x80) is data: only sectors of the filler's
// own value after it are filler.
TEST_F(WhichTest, SilenceAtTheEndOfTheAdpcmDataIsData) {
    struct Case {
        const char* name;
        std::uint8_t value;  // of the data's last 40 sectors
        const char* expected;
        int data_end;
    };
    const Case cases[] = {
        {"silence, 0x80", 0x80, "dga", 352},
        {"0x01", 0x01, "dga", 352},
        {"the filler's own value", 0x00, "adg", 312},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBuilder disk = sound_disk(kPlacesD, Rest::zeros);
        for (int i = 312; i < 352; ++i) put_sector(disk, 1 + i / 16, i % 16 + 1, Bytes(256, c.value));
        open(disk.build());
        const which::DiskFit fit = judge(0);
        EXPECT_EQ(letters(fit), c.expected);
        EXPECT_EQ(fit.editions[0].places.adpcm.data_end, c.data_end);
    }
}

TEST_F(WhichTest, EveryDiskOfAFileIsJudged) {
    Bytes file = code_disk(21).build();
    const Bytes second = sound_disk(kPlacesH, Rest::zeros).build();
    file.insert(file.end(), second.begin(), second.end());
    open(file);
    ASSERT_EQ(reader.image_count(), 2);
    EXPECT_EQ(letters(judge(0)), "");
    EXPECT_EQ(letters(judge(1)), "he");
}

}  // namespace
