// End-to-end tests: each test builds a D88 image here, runs a real soundext program on it in a
// fresh temporary directory, and checks the exit status, both console streams and every file
// left in that directory, byte for byte (see process_harness.h for how programs are started).
#include "process_harness.h"
#include "tools/run_model.h"

namespace {

using namespace e2e;
using Extraction = ProgramRun;

// ---------------------------------------------------------------------------------------------
// Command line and input failures

TEST_F(Extraction, NoArgumentPrintsUsageWithTheProgramName) {
    RunOptions options;
    options.args.clear();
    RunResult result = run('c', options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    const std::string tail = " [d88file]\n";
    if (!under_emulator()) {
        EXPECT_EQ(result.err, "Usage: " + program_path('c') + tail);
    } else {
        // An emulator may rewrite the directory part of the name (wine gives a DOS path).
        const std::string& err = result.err;
        ASSERT_GT(err.size(), 7 + tail.size()) << err;
        EXPECT_EQ(err.substr(0, 7), "Usage: ");
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
        std::string name = err.substr(7, err.size() - 7 - tail.size());
        name = name.substr(name.find_last_of("/\\") + 1);
        EXPECT_EQ(name, program_file_name('c'));
    }
    expect_work_files({});
}

// With argc 0 there is no argv[0] to name the program.
TEST_F(Extraction, NoArgumentVectorPrintsUsageWithTheDefaultName) {
    if (under_emulator()) GTEST_SKIP() << "an emulator cannot start a program with argc 0";
    RunOptions options;
    options.no_argument_vector = true;
    expect_run(run('a', options), 1, "", "Usage: soundext [d88file]\n");
    expect_work_files({});
}

TEST_F(Extraction, PathThatCannotBeOpened) {
    write_disk(listing_disk().build());
    // The path is taken as it is: no wildcard expansion finds ../disk.d88.
    // A directory is no D88 file, whatever reading it would give.
    for (const char* path : {"../missing.d88", "../*.d88", "../disk.d8?", ".."}) {
        SCOPED_TRACE(path);
        RunOptions options;
        options.args = {path};
        expect_run(run('a', options), 1, "", kOpenFailed);
        expect_work_files({});
    }
}

TEST_F(Extraction, FileWithoutACompleteHeaderFailsAtTheDirectory) {
    Bytes image = listing_disk().build();
    image.resize(0x2B0 - 1);
    write_disk(image);
    expect_run(run('a'), 1, "", kDirectoryFailed);
    expect_work_files({});
}

TEST_F(Extraction, MissingDirectorySectorKeepsBothBlocks) {
    // Edition E: PMD on tracks 35 (C 17, H 1) and 36 (C 18, H 0), directory at 36 sector 15.
    DiskBuilder disk = standard_disk(40);
    remove_sector(disk, 36, 15);
    write_disk(disk.build());
    expect_run(run('e'), 1, "", kDirectoryFailed);
    // The PMD block is written whole: the missing sector zero, the one after it read.
    expect_work_files({{"PMD", cat({sectors(disk, 35, 1, 16), sectors(disk, 36, 1, 14), zeros(256),
                                    sectors(disk, 36, 16, 16)})},
                       {"ADPCM", expected_block(disk, 1, 1, 90112)}});
}

// ---------------------------------------------------------------------------------------------
// Normal runs

TEST_F(Extraction, EveryEditionWritesItsBlocksAndListedFiles) {
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Bytes directory = listing_directory();
    std::map<char, std::map<std::string, Bytes>> written;
    for (const Edition& edition : kEditions) {
        SCOPED_TRACE(std::string("soundext-") + edition.letter);
        const LayoutProfile& p = edition.profile;

        clear_work();
        Outcome outcome = listing_outcome(disk, p);
        expect_run(run(edition.letter), 0, outcome.out, "");
        expect_work_files(outcome.files);

        // The directory sector is the PMD block's 31st sector.
        Bytes pmd = d88test::read_file((work_ / "PMD").string());
        ASSERT_EQ(pmd.size(), 8192u);
        EXPECT_TRUE(same_bytes(Bytes(pmd.begin() + 7680, pmd.begin() + 7936), directory));

        for (const auto& file : outcome.files)
            written[edition.letter][file.first] = d88test::read_file((work_ / file.first).string());
    }
    // A, D and G read the same places and differ only in the ADPCM block's length.
    const auto& a = written['a'];
    for (char other : {'d', 'g'}) {
        SCOPED_TRACE(std::string("soundext-a against soundext-") + other);
        auto& files = written[other];
        ASSERT_EQ(files.size(), a.size());
        for (const auto& file : a) {
            if (file.first == "ADPCM") {
                const Bytes& longer = files[file.first];
                ASSERT_GT(longer.size(), file.second.size());
                EXPECT_TRUE(same_bytes(Bytes(longer.begin(), longer.begin() + 81920), file.second));
            } else {
                EXPECT_TRUE(same_bytes(files[file.first], file.second)) << file.first;
            }
        }
    }
    EXPECT_EQ(written['d']["ADPCM"].size(), 90112u);
    EXPECT_EQ(written['g']["ADPCM"].size(), 108800u);
}

TEST_F(Extraction, FirstEntryDecidesWhereTheDirectoryStarts) {
    // Entry 0 holds the end mark; edition B starts at entry 1 and never sees it.
    DiskBuilder disk = standard_disk(50);
    const Bytes directory =
        d88test::directory_sector({{0, {0x00, 0x2C, 0x01, 0x00}}, {1, {0x2C, 0x02, 0x01, 0x00}}});
    disk.set_sector_data(21, 15, directory);
    disk.set_sector_data(39, 15, directory);
    write_disk(disk.build());

    expect_run(run('b'), 0, "MUS001 TRK:2C SEC:02 SIZE:0100\n", "");
    expect_work_files({{"PMD", expected_block(disk, 20, 1, 8192)},
                       {"ADPCM", expected_block(disk, 1, 1, 108800)},
                       {"MUS001", sectors(disk, 44, 2, 2)}});

    clear_work();
    expect_run(run('a'), 0, "", "");
    expect_work_files({{"PMD", expected_block(disk, 38, 1, 8192)},
                       {"ADPCM", expected_block(disk, 1, 1, 81920)}});
}

TEST_F(Extraction, DirectoryEntriesThatCannotBeReadAreSkippedAndPartialFilesPadded) {
    DiskBuilder disk = standard_disk(56);
    // Track 52 holds only sectors 1 and 2; track 54 also holds sectors 17 and 18.
    for (int r = 3; r <= 16; ++r) remove_sector(disk, 52, r);
    add_sector(disk, 54, 17);
    add_sector(disk, 54, 18);
    // No end mark anywhere: every entry up to 63 is looked at.
    std::vector<std::pair<int, DirectoryEntry>> entries = {
        {0, {0x32, 0x01, 0x00, 0x00}},  // length 0
        {1, {0x34, 0x05, 0x01, 0x00}},  // first sector not on the disk
        {2, {0xA4, 0x01, 0x01, 0x00}},  // track 164
        {3, {0xFF, 0x01, 0x01, 0x00}},  // track 255
        {4, {0x32, 0x01, 0x08, 0x00}},  // whole: fills 2,048 bytes of the work buffer
        {5, {0x36, 0x11, 0x04, 0x00}},  // from sector 17: stays on track 54
        {6, {0x34, 0x01, 0x08, 0x00}},  // only 2 of 8 sectors present
        {63, {0x2A, 0x03, 0x12, 0x00}},
    };
    for (int i = 7; i < 63; ++i) entries.push_back({i, {0xA4, 0x01, 0x01, 0x00}});
    disk.set_sector_data(39, 15, d88test::directory_sector(entries));
    write_disk(disk.build());

    RunOptions options;
    options.args = {"../disk.d88", "../missing.d88"};  // arguments after the first are ignored
    expect_run(run('a', options), 0,
               "MUS004 TRK:32 SEC:01 SIZE:0800\n"
               "MUS005 TRK:36 SEC:11 SIZE:0400\n"
               "MUS006 TRK:34 SEC:01 SIZE:0800\n"
               "MUS063 TRK:2A SEC:03 SIZE:1200\n",
               "");
    // The unread parts are zero, not what MUS004 left in the work buffer.
    expect_work_files({{"PMD", expected_block(disk, 38, 1, 8192)},
                       {"ADPCM", expected_block(disk, 1, 1, 81920)},
                       {"MUS004", sectors(disk, 50, 1, 8)},
                       {"MUS005", cat({sectors(disk, 54, 17, 18), zeros(512)})},
                       {"MUS006", cat({sectors(disk, 52, 1, 2), zeros(1536)})},
                       {"MUS063", cat({sectors(disk, 42, 3, 16), sectors(disk, 43, 1, 4)})}});
}

// A sector the disk lacks, or holds short, loses only its own bytes: the sectors after it are
// read at their own places, across tracks and above sector 16 alike.
TEST_F(Extraction, AMissingSectorLosesOnlyItself) {
    DiskBuilder disk = standard_disk(60);
    // ADPCM (tracks 1 to 20): one gap in the middle, and one on each side of a track change.
    for (const auto& [t, r] : {std::pair{3, 7}, {10, 16}, {11, 1}}) remove_sector(disk, t, r);
    // PMD (tracks 38 and 39): its last sector.
    remove_sector(disk, 39, 16);
    remove_sector(disk, 45, 1);                 // MUS000: the first sector after a track change
    for (int r : {2, 4, 6}) remove_sector(disk, 47, r);  // MUS001: several gaps
    remove_sector(disk, 48, 4);                 // MUS002: its last sector
    for (auto& rec : disk.track(49))            // MUS003: a short sector of 100 bytes
        if (rec.r == 3) rec.data.resize(100);
    remove_sector(disk, 50, 16);                // MUS004: a gap on each side of a track change
    remove_sector(disk, 51, 1);
    add_sector(disk, 52, 17);                   // MUS005: above sector 16, 19 missing
    add_sector(disk, 52, 18);
    add_sector(disk, 52, 20);
    remove_sector(disk, 53, 1);                 // MUS006: the first sector missing, no file
    for (auto& rec : disk.track(54))            // MUS007: the first sector short, no file
        if (rec.r == 1) rec.data.resize(255);
    disk.set_sector_data(39, 15, d88test::directory_sector({
        {0, {44, 15, 4, 0}}, {1, {47, 1, 7, 0}}, {2, {48, 1, 4, 0}}, {3, {49, 2, 3, 0}},
        {4, {50, 14, 6, 0}}, {5, {52, 17, 5, 0}}, {6, {53, 1, 2, 0}}, {7, {54, 1, 2, 0}},
        {8, {55, 1, 1, 0}}}));
    write_disk(disk.build());

    const Bytes short_sector = *find_sector(disk, 49, 3);
    ASSERT_EQ(short_sector.size(), 100u);
    const Bytes adpcm = cat({sectors(disk, 1, 1, 16), sectors(disk, 2, 1, 16), sectors(disk, 3, 1, 6), zeros(256),
                             sectors(disk, 3, 8, 16), sectors(disk, 4, 1, 16), sectors(disk, 5, 1, 16),
                             sectors(disk, 6, 1, 16), sectors(disk, 7, 1, 16), sectors(disk, 8, 1, 16),
                             sectors(disk, 9, 1, 16), sectors(disk, 10, 1, 15), zeros(512), sectors(disk, 11, 2, 16),
                             sectors(disk, 12, 1, 16), sectors(disk, 13, 1, 16), sectors(disk, 14, 1, 16),
                             sectors(disk, 15, 1, 16), sectors(disk, 16, 1, 16), sectors(disk, 17, 1, 16),
                             sectors(disk, 18, 1, 16), sectors(disk, 19, 1, 16), sectors(disk, 20, 1, 16)});
    ASSERT_EQ(adpcm.size(), 81920u);
    expect_run(run('a'), 0,
               "MUS000 TRK:2C SEC:0F SIZE:0400\n"
               "MUS001 TRK:2F SEC:01 SIZE:0700\n"
               "MUS002 TRK:30 SEC:01 SIZE:0400\n"
               "MUS003 TRK:31 SEC:02 SIZE:0300\n"
               "MUS004 TRK:32 SEC:0E SIZE:0600\n"
               "MUS005 TRK:34 SEC:11 SIZE:0500\n"
               "MUS008 TRK:37 SEC:01 SIZE:0100\n",
               "");
    expect_work_files({
        {"PMD", cat({sectors(disk, 38, 1, 16), sectors(disk, 39, 1, 15), zeros(256)})},
        {"ADPCM", adpcm},
        {"MUS000", cat({sectors(disk, 44, 15, 16), zeros(256), sectors(disk, 45, 2, 2)})},
        {"MUS001", cat({sectors(disk, 47, 1, 1), zeros(256), sectors(disk, 47, 3, 3), zeros(256),
                        sectors(disk, 47, 5, 5), zeros(256), sectors(disk, 47, 7, 7)})},
        {"MUS002", cat({sectors(disk, 48, 1, 3), zeros(256)})},
        {"MUS003", cat({sectors(disk, 49, 2, 2), short_sector, zeros(156), sectors(disk, 49, 4, 4)})},
        {"MUS004", cat({sectors(disk, 50, 14, 15), zeros(512), sectors(disk, 51, 2, 3)})},
        // Sector numbers above 16 never step to the next track: past 20 the track holds none.
        {"MUS005", cat({sectors(disk, 52, 17, 18), zeros(256), sectors(disk, 52, 20, 20), zeros(256)})},
        {"MUS008", sectors(disk, 55, 1, 1)},
    });
}

// ---------------------------------------------------------------------------------------------
// Files already present, and output that cannot be written

TEST_F(Extraction, ExistingFilesAreReplacedOnlyWhenTheirBlockIsRead) {
    DiskBuilder disk = listing_disk();
    disk.track(1).clear();      // no ADPCM block (and no MUS003)
    remove_sector(disk, 44, 1);  // no MUS000
    write_disk(disk.build());
    const Bytes old_adpcm{'o', 'l', 'd', '\n'};
    const Bytes old_mus000{'k', 'e', 'e', 'p', '\r', '\n', 0x1A};
    const Bytes notes{'n', 'o', 't', 'e', 's'};
    d88test::write_file((work_ / "PMD").string(), Bytes(9000, 'P'));
    d88test::write_file((work_ / "ADPCM").string(), old_adpcm);
    d88test::write_file((work_ / "MUS000").string(), old_mus000);
    d88test::write_file((work_ / "MUS005").string(), Bytes(70000, 'M'));
    d88test::write_file((work_ / "notes.txt").string(), notes);

    Outcome outcome = listing_outcome(disk, kA);
    drop_file(outcome, "MUS000");
    drop_file(outcome, "MUS003");
    expect_run(run('a'), 0, outcome.out, "");
    outcome.files["ADPCM"] = old_adpcm;
    outcome.files["MUS000"] = old_mus000;
    outcome.files["notes.txt"] = notes;
    expect_work_files(outcome.files);
}

TEST_F(Extraction, FilesNamedLikeTemporaryFilesAreLeftAlone) {
    // Each output is first written to a temporary file in a directory created exclusively
    // beside it, so a file that already has such a name is never opened, let alone moved over
    // the output.
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    Outcome outcome = listing_outcome(disk, kA);
    std::map<std::string, Bytes> decoys;
    for (const auto& file : outcome.files)
        for (const char* suffix : {".tmp", ".0.tmp", ".1.tmp", "~"}) {
            const std::string name = file.first + suffix;
            decoys[name] = Bytes(name.begin(), name.end());
            d88test::write_file((work_ / name).string(), decoys[name]);
        }
    // Nor does the directory the run keeps its temporary files in take a name in use, and no
    // number of names in use stops a run: here every name the run once drew from.
    std::set<std::string> taken;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "soundext-" + std::to_string(i) + ".tmp";
        fs::create_directory(work_ / name);
        taken.insert(name);
    }

    expect_run(run('a'), 0, outcome.out, "");
    outcome.files.insert(decoys.begin(), decoys.end());
    expect_work_files(outcome.files, taken);
}

TEST_F(Extraction, SymlinkNamedLikeAnOutputIsReplacedNotWrittenThrough) {
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Bytes target{'t', 'a', 'r', 'g', 'e', 't'};
    d88test::write_file((base_ / "target").string(), target);
    fs::create_symlink("../target", work_ / "PMD");
    fs::create_symlink("../nowhere", work_ / "MUS001");  // dangling

    Outcome outcome = listing_outcome(disk, kA);
    expect_run(run('a'), 0, outcome.out, "");
    expect_work_files(outcome.files);
    EXPECT_EQ(d88test::read_file((base_ / "target").string()), target);
    EXPECT_FALSE(fs::exists(fs::symlink_status(base_ / "nowhere")));
}

TEST_F(Extraction, OutputNameTakenByADirectory) {
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    fs::create_directory(work_ / "ADPCM");
    fs::create_directory(work_ / "MUS001");

    Outcome outcome = listing_outcome(disk, kA);
    drop_file(outcome, "ADPCM");
    drop_file(outcome, "MUS001");
    expect_run(run('a'), 1, outcome.out, write_failed("ADPCM") + write_failed("MUS001"));
    expect_work_files(outcome.files, {"ADPCM", "MUS001"});
}

TEST_F(Extraction, FileSizeLimitFailsOnlyTheFilesBeyondIt) {
    // Under wine the limit would also bind the Windows host processes it starts.
    if (under_wine()) GTEST_SKIP() << "a file-size limit is not meaningful for a Windows program";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Bytes old_adpcm{'o', 'l', 'd'};
    d88test::write_file((work_ / "ADPCM").string(), old_adpcm);

    // 10,000 bytes: PMD (8,192) fits, ADPCM (81,920) and MUS002 (65,280) do not.
    RunOptions options;
    options.file_size_limit = 10000;
    Outcome outcome = listing_outcome(disk, kA);
    drop_file(outcome, "MUS002");
    expect_run(run('a', options), 1, outcome.out, write_failed("ADPCM") + write_failed("MUS002"));
    outcome.files["ADPCM"] = old_adpcm;
    expect_work_files(outcome.files);
}

TEST_F(Extraction, StandardOutputOnAFullDevice) {
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    RunOptions options;
    options.stdout_on_full_device = true;
    expect_run(run('a', options), 1, "", kStandardOutputFailed);
    expect_work_files(listing_outcome(disk, kA).files);
}

// A terminal writes each line as it comes: a terminal gone away (its window closed) fails every
// write, and nothing is left to fail at the end.
TEST_F(Extraction, StandardOutputOnATerminalThatHasGoneAway) {
    if (under_wine()) GTEST_SKIP() << "wine gives the program a console of its own";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    for (const char* option : {"", "--help"}) {
        SCOPED_TRACE(option);
        clear_work();
        int terminal = -1, program_side = -1;
        ASSERT_EQ(openpty(&terminal, &program_side, nullptr, nullptr, nullptr), 0);
        close(terminal);
        RunOptions options;
        if (*option != '\0') options.args = {option};
        options.stdout_fd = program_side;
        const RunResult result = run('a', options);
        close(program_side);
        expect_run(result, 1, "", kStandardOutputFailed);
        expect_work_files(*option != '\0' ? std::map<std::string, Bytes>() : listing_outcome(disk, kA).files);
    }
}

// ---------------------------------------------------------------------------------------------
// Read errors: a failing read ends the run at once and is never taken for a missing sector

TEST_F(Extraction, ReadErrorAtTheFirstByte) {
    if (under_emulator()) GTEST_SKIP() << "/proc/self/mem would be the emulator's";
    // Opens, but every read of it fails with EIO.
    RunOptions options;
    options.args = {"/proc/self/mem"};
    expect_run(run('a', options), 1, "", kReadFailed);
    expect_work_files({});
}

TEST_F(Extraction, ReadErrorPartWayStopsAtTheFileItWasFor) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const std::string disk_path = this->disk_path();
    const Outcome whole = listing_outcome(disk, kA);
    const std::vector<std::string>& order = whole.order;

    // How many reads of the disk a whole run makes.
    const int reads = count_disk_calls(strace, "read", whole);
    ASSERT_GT(reads, 1);

    // Each read in turn fails, and the run stops with the message: each output is either the
    // whole new file or the old one exactly, the new ones come first in the run's order, and
    // only they are listed.
    bool stopped_part_way = false;
    for (int failing = 1; failing <= reads; ++failing) {
        SCOPED_TRACE("read " + std::to_string(failing) + " of " + std::to_string(reads) + " fails");
        clear_work();
        std::map<std::string, Bytes> old;
        for (const std::string& name : order) {
            old[name] = Bytes(name.begin(), name.end());
            d88test::write_file((work_ / name).string(), old[name]);
        }
        RunOptions options;
        options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=read", "-e",
                          "inject=read:error=EIO:when=" + std::to_string(failing), "-P", disk_path};
        options.env = {kNoLeakCheck};
        RunResult result = run('a', options);

        std::size_t written = 0;
        while (written < order.size() &&
               d88test::read_file((work_ / order[written]).string()) == whole.files.at(order[written]))
            ++written;
        std::map<std::string, Bytes> expected = old;
        std::string listing;
        for (std::size_t i = 0; i < written; ++i) {
            expected[order[i]] = whole.files.at(order[i]);
            if (i >= 2) listing += kListedEntries[i - 2].line;
        }
        expect_run(result, 1, listing, kReadFailed);
        expect_work_files(expected);
        if (written > 0 && written < order.size()) stopped_part_way = true;
    }
    EXPECT_TRUE(stopped_part_way) << "no failing read fell between two files";
}

// ---------------------------------------------------------------------------------------------
// Files that must not be replaced

TEST_F(Extraction, TheD88FileItselfIsNeverAnOutput) {
    DiskBuilder disk = listing_disk();
    const Bytes image = disk.build();
    write_disk(image);

    // Through a hard link and through a symbolic link.
    fs::create_hard_link(base_ / "disk.d88", work_ / "PMD");
    fs::create_symlink("../disk.d88", work_ / "MUS001");
    Outcome outcome = listing_outcome(disk, kA);
    drop_file(outcome, "PMD");
    drop_file(outcome, "MUS001");
    expect_run(run('a'), 1, outcome.out, write_failed("PMD") + write_failed("MUS001"));
    EXPECT_TRUE(fs::is_symlink(work_ / "MUS001"));
    fs::remove(work_ / "MUS001");
    outcome.files["PMD"] = image;
    expect_work_files(outcome.files);

    // Named by the output's own name.
    clear_work();
    d88test::write_file((work_ / "ADPCM").string(), image);
    RunOptions options;
    options.args = {"ADPCM"};
    outcome = listing_outcome(disk, kA);
    expect_run(run('a', options), 1, outcome.out, write_failed("ADPCM"));
    outcome.files["ADPCM"] = image;
    expect_work_files(outcome.files);
    EXPECT_EQ(d88test::read_file((base_ / "disk.d88").string()), image);
}

// ---------------------------------------------------------------------------------------------
// Interrupted runs: nothing but complete files is left, and the process ends by the signal

TEST_F(Extraction, SignalWhileATemporaryFileIsCompleteRemovesIt) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Bytes old_adpcm{'o', 'l', 'd'};
    d88test::write_file((work_ / "ADPCM").string(), old_adpcm);
    // SIGINT comes as the ADPCM file, written whole in the temporary directory, is about to
    // be moved over the old one; the move does not happen.
    RunOptions options;
    options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=/^rename", "-e",
                      "inject=/^rename:error=EINTR:signal=SIGINT:when=2"};
    options.env = {kNoLeakCheck};
    RunResult result = run('a', options);
    EXPECT_EQ(result.signal, SIGINT);  // as a shell's Ctrl-C: the shell sees 130
    EXPECT_EQ(result.err, "");
    expect_work_files({{"PMD", listing_outcome(disk, kA).files["PMD"]}, {"ADPCM", old_adpcm}});
}

TEST_F(Extraction, ListingToAClosedPipe) {
    if (under_emulator()) GTEST_SKIP() << "signals are sent to the program itself";
    // As with `soundext-a disk.d88 | true`: SIGPIPE at the final write of the listing.
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    close(out_pipe[0]);
    RunOptions options;
    options.stdout_fd = out_pipe[1];
    RunResult result = run('a', options);
    close(out_pipe[1]);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
    expect_work_files(listing_outcome(disk, kA).files);
}

// ---------------------------------------------------------------------------------------------
// Console text where people read it, and the conventions of a console program

TEST_F(Extraction, HelpAndVersion) {
    write_disk(listing_disk().build());
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        RunOptions options;
        options.args = {option, "../disk.d88"};
        RunResult result = run('e', options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        const std::string& help = result.out;
        EXPECT_EQ(help.rfind("Usage: ", 0), 0u) << help;
        EXPECT_NE(help.find(program_file_name('e') + " [d88file]\n"), std::string::npos) << help;
        // Edition E's layout.
        for (const char* fact : {"8192 bytes from sector 1 of track 35 (C 17, H 1)",
                                 "90112 bytes from sector 1 of track 1 (C 0, H 1)",
                                 "sector 15 of track 36", "(C 18, H 0), from entry 0 on"})
            EXPECT_NE(help.find(fact), std::string::npos) << fact << " not in\n" << help;
        for (char ch : help) EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << "not plain ASCII";
    }
    RunOptions version;
    version.args = {"--version"};
    expect_run(run('e', version), 0, "soundext-e " SOUNDEXT_VERSION "\n", "");
    expect_work_files({});

    // Any other first argument is a path, even one that looks like an option.
    RunOptions path;
    path.args = {"./--help"};
    expect_run(run('e', path), 1, "", kOpenFailed);
    expect_work_files({});
}

TEST_F(Extraction, D88NamesInAnyScript) {
    // Japanese, and Greek, which the Japanese Windows code page lacks; under wine with a
    // UTF-8 host locale the Windows code page is 1252, which lacks both.
    DiskBuilder disk = listing_disk();
    const Bytes image = disk.build();
    for (const char* name : {u8"ゲーム音楽.d88", u8"Ωμέγα.d88"}) {
        SCOPED_TRACE(name);
        clear_work();
        d88test::write_file((base_ / name).string(), image);
        RunOptions options;
        options.args = {std::string("../") + name};
        options.env = {{"LANG", "C.UTF-8"}};
        Outcome outcome = listing_outcome(disk, kA);
        expect_run(run('a', options), 0, outcome.out, "");
        expect_work_files(outcome.files);
    }
}

}  // namespace
