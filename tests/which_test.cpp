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
    EXPECT_EQ(d.places.adpcm.data_end, 352);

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
// nothing else is in the sector, filler 0x00 or 0xE5 after its end mark.
TEST_F(WhichTest, ASingleFileCountsInABlankDirectoryOnly) {
    for (std::uint8_t filler : {0x00, 0xE5}) {
        SCOPED_TRACE(filler);
        Bytes directory(256, filler);
        directory[0] = 50, directory[1] = 1, directory[2] = 20, directory[3] = 0;
        directory[4] = 0;  // the end mark
        DiskBuilder disk = sound_disk(kPlacesE, Rest::zeros);
        put_sector(disk, 36, 15, directory);
        open(disk.build());
        EXPECT_EQ(letters(judge(0)), "eh");

        directory[100] = 0x37;
        put_sector(disk, 36, 15, directory);
        open(disk.build());
        const which::DiskFit fit = judge(0);
        EXPECT_EQ(letters(fit), "");
        EXPECT_EQ(fit.editions[4].places.verdict, which::Verdict::lone_entry);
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
