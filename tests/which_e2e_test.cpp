// End-to-end tests of soundext-which: the real program on files built here, its exit status and
// both console streams checked whole; it never leaves a file.
#include "process_harness.h"
#include "which_disks.h"

namespace {

using namespace e2e;
using namespace whichtest;
using Which = ProgramRun;

const char kWhich[] = "soundext-which";

Bytes cat_images(const Bytes& first, const Bytes& second) {
    Bytes out = first;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

TEST_F(Which, NamesTheProgramsThatFitWithTheirReasons) {
    // Edition D's places, with a few sectors lost.
    DiskBuilder disk = sound_disk({38, 39, 0, 352}, Rest::zeros);
    whichtest::remove_sector(disk, 38, 3);
    whichtest::remove_sector(disk, 50, 5);
    whichtest::remove_sector(disk, 51, 5);
    whichtest::remove_sector(disk, 3, 7);
    write_disk(disk.build());
    const std::string places = "PMD at track 38, directory at track 39 sector 15: 3 music files; ";
    const std::string missing =
        "; missing: PMD 1 of 32 sectors, MUS000 1 of 20 sectors, MUS001 first sector (the file cannot be "
        "read), ADPCM 1 sector\n";
    expect_run(run(kWhich), 0,
               "disk 1: soundext-d, soundext-g, soundext-a\n"
               "  soundext-d: " + places + "ADPCM data ends at sector 352, where its block ends" + missing +
               "  soundext-g: " + places + "ADPCM data ends at sector 352, inside its block of 425 sectors" + missing +
               "  soundext-a: " + places + "ADPCM data ends at sector 352, past its block of 320 sectors" + missing,
               "");
    expect_work_files({});
}

TEST_F(Which, BlocksWithoutTheirFirstSectorAndSkippedEntriesAreSaid) {
    // Edition E's places; the directory's entry 3 names track 200, entry 4 repeats entry 0's
    // place, entry 5 lies in the PMD block; entries 6 to 11 are well formed.
    DiskBuilder disk = sound_disk({35, 36, 0, 352}, Rest::zeros);
    std::vector<std::pair<int, DirectoryEntry>> entries = {
        {0, kMusicFiles[0]}, {1, kMusicFiles[1]}, {2, kMusicFiles[2]},
        {3, {200, 1, 1, 0}}, {4, {50, 1, 20, 0}}, {5, {35, 2, 1, 0}}};
    for (int i = 6; i < 12; ++i) entries.push_back({i, {static_cast<std::uint8_t>(60 + i), 1, 1, 0}});
    whichtest::put_sector(disk, 36, 15, d88test::directory_sector(entries));
    whichtest::remove_sector(disk, 35, 1);  // the PMD block's first sector
    whichtest::remove_sector(disk, 1, 1);   // the ADPCM block's first sector
    whichtest::remove_sector(disk, 50, 3);  // inside MUS000
    whichtest::remove_sector(disk, 50, 9);
    write_disk(disk.build());
    const std::string places =
        "PMD at track 35, directory at track 36 sector 15: 12 music files; entry 3 names no place (skipped), "
        "entry 4 shares sectors with entry 0 (skipped), entry 5 shares sectors with the PMD block (skipped); ";
    const std::string missing =
        "; missing: PMD first sector (no PMD file is written), MUS000 2 of 20 sectors, ADPCM first sector (no "
        "ADPCM file is written)\n";
    expect_run(run(kWhich), 0,
               "disk 1: soundext-e, soundext-h\n"
               "  soundext-e: " + places + "ADPCM data ends at sector 352, where its block ends" + missing +
               "  soundext-h: " + places + "ADPCM data ends at sector 352, past its block of 304 sectors" + missing,
               "");
    expect_work_files({});
}

TEST_F(Which, ADirectoryFromAnEntryAfterTheFirstIsSaidSo) {
    // Edition B's places: its directory's entries start at entry 1.
    write_disk(sound_disk({20, 21, 1, 425}, Rest::zeros).build());
    expect_run(run(kWhich), 0,
               "disk 1: soundext-b\n"
               "  soundext-b: PMD at track 20, directory at track 21 sector 15 from entry 1: 3 music files; "
               "ADPCM data ends at sector 425, where its block ends\n",
               "");
}

TEST_F(Which, ADirectoryOfOneFile) {
    // Edition E's places, the directory blank after its one entry: track 50 sector 1, 20 sectors.
    DiskBuilder disk = sound_disk({35, 36, 0, 352}, Rest::zeros);
    Bytes directory(256, 0);
    directory[0] = 50, directory[1] = 1, directory[2] = 20;
    whichtest::put_sector(disk, 36, 15, directory);
    write_disk(disk.build());
    const std::string places = "PMD at track 35, directory at track 36 sector 15: 1 music file; ";
    expect_run(run(kWhich), 0,
               "disk 1: soundext-e, soundext-h\n"
               "  soundext-e: " + places + "ADPCM data ends at sector 352, where its block ends\n"
               "  soundext-h: " + places + "ADPCM data ends at sector 352, past its block of 304 sectors\n",
               "");
}

TEST_F(Which, ADiskAfterTheFirstComesWithTheCommandThatExtractsIt) {
    write_disk(cat_images(formatted_disk(0xE5).build(), sound_disk({35, 36, 0, 304}, Rest::zeros).build()));
    const std::string places = "PMD at track 35, directory at track 36 sector 15: 3 music files; ";
    expect_run(run(kWhich), 0,
               "disk 1: none\n"
               "  soundext-a, soundext-d, soundext-g: track 39 sector 15 is no directory: entry 0 names no place for a file\n"
               "  soundext-b: track 21 sector 15 is no directory: entry 1 names no place for a file\n"
               "  soundext-c, soundext-f: track 33 sector 15 is no directory: entry 0 names no place for a file\n"
               "  soundext-e, soundext-h: track 36 sector 15 is no directory: entry 0 names no place for a file\n"
               "  soundext-i: track 29 sector 15 is no directory: entry 0 names no place for a file\n"
               "disk 2: soundext-h, soundext-e\n"
               "  soundext-h: " + places + "ADPCM data ends at sector 304, where its block ends\n"
               "    soundext-h --disk 2 ../disk.d88\n"
               "  soundext-e: " + places + "ADPCM data ends at sector 304, inside its block of 352 sectors\n"
               "    soundext-e --disk 2 ../disk.d88\n",
               "");
}

TEST_F(Which, NoSoundAnywhereExitsWithOne) {
    write_disk(formatted_disk(0x00).build());
    expect_run(run(kWhich), 1,
               "disk 1: none\n"
               "  soundext-a, soundext-d, soundext-g: the directory at track 39 sector 15 lists no music file\n"
               "  soundext-b: the directory at track 21 sector 15 lists no music file\n"
               "  soundext-c, soundext-f: the directory at track 33 sector 15 lists no music file\n"
               "  soundext-e, soundext-h: the directory at track 36 sector 15 lists no music file\n"
               "  soundext-i: the directory at track 29 sector 15 lists no music file\n",
               "");

    // Shorter than a disk header: no disk image at all.
    const std::string text = "not a disk image\n";
    write_disk(Bytes(text.begin(), text.end()));
    expect_run(run(kWhich), 1, "no disk image in the file\n", "");
    expect_work_files({});
}

TEST_F(Which, NoArgumentPrintsUsage) {
    RunOptions options;
    options.args.clear();
    RunResult result = run(kWhich, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    const std::string& err = result.err;
    const std::string tail = " [d88file]\n";
    ASSERT_GT(err.size(), 7 + tail.size()) << err;
    EXPECT_EQ(err.substr(0, 7), "Usage: ");
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
    // An emulator may rewrite the directory part of the name (wine gives a DOS path).
    std::string name = err.substr(7, err.size() - 7 - tail.size());
    if (!under_emulator()) {
        EXPECT_EQ(name, program_path(kWhich));
    }
    name = name.substr(name.find_last_of("/\\") + 1);
    EXPECT_EQ(name, program_file_name(kWhich));
}

TEST_F(Which, FilesThatCannotBeReadAndOutputThatCannotBeWritten) {
    RunOptions missing;
    missing.args = {"../missing.d88"};
    expect_run(run(kWhich, missing), 1, "", kOpenFailed);

    if (!under_emulator()) {
        // Opens, but every read of it fails with EIO.
        RunOptions unreadable;
        unreadable.args = {"/proc/self/mem"};
        expect_run(run(kWhich, unreadable), 1, "", kReadFailed);
    }

    write_disk(sound_disk({35, 36, 0, 304}, Rest::zeros).build());
    for (const char* argument : {"../disk.d88", "--help", "--version"}) {
        SCOPED_TRACE(argument);
        RunOptions full;
        full.args = {argument};
        full.stdout_on_full_device = true;
        expect_run(run(kWhich, full), 1, "", kStandardOutputFailed);
    }
    expect_work_files({});
}

TEST_F(Which, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        RunOptions options;
        options.args = {option, "../disk.d88"};
        RunResult result = run(kWhich, options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        const std::string& help = result.out;
        EXPECT_EQ(help.rfind("Usage: ", 0), 0u) << help;
        EXPECT_NE(help.find(program_file_name(kWhich) + " [d88file]\n"), std::string::npos) << help;
        EXPECT_NE(help.find("Writes no file."), std::string::npos) << help;
        for (char ch : help) EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << "not plain ASCII";
    }
    RunOptions version;
    version.args = {"--version"};
    expect_run(run(kWhich, version), 0, "soundext-which " SOUNDEXT_VERSION "\n", "");
    // It judges every disk of the file: a disk number is no option of it.
    RunOptions disk;
    disk.args = {"--disk", "1", "../disk.d88"};
    RunResult refused = run(kWhich, disk);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("Usage: ", 0), 0u) << refused.err;
    expect_work_files({});
}

}  // namespace
