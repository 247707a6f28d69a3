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

// A disk with edition H's places, which edition E reads too: soundext-h fits best.
Bytes h_disk() { return sound_disk({35, 36, 0, 304}, Rest::zeros).build(); }

// The report on h_disk() as disk `number`: `head` starts its summary line, and on a disk after
// the first `tail` follows each "soundext-X --disk N " (the path, or why there is none).
std::string h_report(const std::string& head, int number, const std::string& tail) {
    const std::string places = "PMD at track 35, directory at track 36 sector 15: 3 music files; ";
    const std::string disk = std::to_string(number);
    auto command = [&](const char* program) {
        return number > 1 ? "    " + std::string(program) + " --disk " + disk + " " + tail + "\n" : std::string();
    };
    return head + "disk " + disk + ": soundext-h, soundext-e\n" +
           "  soundext-h: " + places + "ADPCM data ends at sector 304, where its block ends\n" + command("soundext-h") +
           "  soundext-e: " + places + "ADPCM data ends at sector 304, inside its block of 352 sectors\n" +
           command("soundext-e");
}

// A disk image of no track at all: a header alone.
Bytes trackless_disk() { return DiskBuilder().build(); }

// The report on trackless_disk() as disk `number`, its summary line starting with `head`.
std::string trackless_report(const std::string& head, int number) {
    return head + "disk " + std::to_string(number) + ": none\n" +
           "  soundext-a, soundext-d, soundext-g: no track 39 sector 15 for the directory\n"
           "  soundext-b: no track 21 sector 15 for the directory\n"
           "  soundext-c, soundext-f: no track 33 sector 15 for the directory\n"
           "  soundext-e, soundext-h: no track 36 sector 15 for the directory\n"
           "  soundext-i: no track 29 sector 15 for the directory\n";
}

// What soundext-which prints instead of a command for an input it cannot name again.
const std::string kNotNamedAgain = "extracts it from the disk image saved as a file: this input cannot be named again";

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
    const std::string tail = " [d88file...]\n";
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

TEST_F(Which, AReadErrorWhileJudgingEndsTheRunWithoutAReport) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    write_disk(sound_disk({35, 36, 0, 304}, Rest::zeros).build());
    const std::string disk = disk_path();

    // How many reads of the disk a whole run makes: the look for disk images reads the file's
    // start and its end, judging the disk the pages between.
    const std::string log = (base_ / "strace.log").string();
    RunOptions counting;
    counting.prefix = {strace, "-qq", "-o", log, "-e", "trace=read", "-P", disk};
    counting.env = {kNoLeakCheck};
    ASSERT_EQ(run(kWhich, counting).exit_status, 0);
    std::istringstream lines(read_text(log));
    int reads = 0;
    for (std::string line; std::getline(lines, line);) reads += line.rfind("read(", 0) == 0;
    ASSERT_GT(reads, 2);

    // Whichever read fails, the disk is not judged on what was read before it.
    for (int failing = 1; failing <= reads; ++failing) {
        SCOPED_TRACE("read " + std::to_string(failing) + " of " + std::to_string(reads) + " fails");
        RunOptions options;
        options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=read", "-e",
                          "inject=read:error=EIO:when=" + std::to_string(failing), "-P", disk};
        options.env = {kNoLeakCheck};
        expect_run(run(kWhich, options), 1, "", kReadFailed);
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
        EXPECT_NE(help.find(program_file_name(kWhich) + " [d88file...]\n"), std::string::npos) << help;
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

class WhichFiles : public ProgramRun {
protected:
    // Writes a file beside the working directory, where "../<name>" finds it.
    void write_beside(const std::string& name, const Bytes& bytes) {
        d88test::write_file((base_ / name).string(), bytes);
    }

    RunResult run_on(const std::vector<std::string>& args, RunOptions options = RunOptions()) {
        options.args = args;
        return run(kWhich, options);
    }
};

TEST_F(WhichFiles, EveryFileIsJudgedInTurnAndNamedOnItsLines) {
    write_beside("a.d88", h_disk());
    write_beside("b.d88", cat_images(trackless_disk(), h_disk()));
    const std::string text = "not a disk image\n";
    write_beside("junk.d88", Bytes(text.begin(), text.end()));

    expect_run(run_on({"../a.d88", "../b.d88"}), 0,
               h_report("../a.d88: ", 1, "") + trackless_report("../b.d88: ", 1) + h_report("../b.d88: ", 2, "../b.d88"),
               "");

    // A file with no disk, and one that is not there, before and between good ones: every file
    // is still judged, and the run fails.
    expect_run(run_on({"../junk.d88", "../a.d88", "../missing.d88", "../b.d88"}), 1,
               "../junk.d88: no disk image in the file\n" + h_report("../a.d88: ", 1, "") +
                   trackless_report("../b.d88: ", 1) + h_report("../b.d88: ", 2, "../b.d88"),
               "../missing.d88: " + kOpenFailed);

    if (!under_emulator()) {
        // Opens, but every read of it fails with EIO.
        expect_run(run_on({"/proc/self/mem", "../a.d88"}), 1, h_report("../a.d88: ", 1, ""),
                   "/proc/self/mem: " + kReadFailed);
    }
    // The same file alone: its report as ever, no name on its lines or in its message.
    expect_run(run_on({"../b.d88"}), 0, trackless_report("", 1) + h_report("", 2, "../b.d88"), "");
    expect_run(run_on({"../missing.d88"}), 1, "", kOpenFailed);
    expect_work_files({});
}

TEST_F(WhichFiles, PathsAreQuotedForTheShell) {
    const Bytes two_disks = cat_images(trackless_disk(), h_disk());
    write_beside("my game's;$x.d88", two_disks);
    write_beside("100%.d88", two_disks);
    const RunResult result = run_on({"../my game's;$x.d88", "../100%.d88"});
    if (under_wine()) {
        // cmd.exe: double quotes, and no command at all where it would expand the %.
        const std::string game = "\"../my game's;$x.d88\"";
        expect_run(result, 0,
                   trackless_report(game + ": ", 1) + h_report(game + ": ", 2, game) +
                       trackless_report("\"../100%.d88\": ", 1) +
                       h_report("\"../100%.d88\": ", 2,
                                "extracts it once the file has a name without %, ! or control characters, which "
                                "cmd.exe cannot quote"),
                   "");
    } else {
        const std::string game = "'../my game'\\''s;$x.d88'";
        expect_run(result, 0,
                   trackless_report(game + ": ", 1) + h_report(game + ": ", 2, game) +
                       trackless_report("../100%.d88: ", 1) + h_report("../100%.d88: ", 2, "../100%.d88"),
                   "");
    }
    expect_work_files({});
}

TEST_F(WhichFiles, ControlBytesInAPathAreWrittenAsEscapes) {
    if (under_wine()) GTEST_SKIP() << "a Windows name holds no control character";
    // A line feed that would forge a summary line, and an escape sequence for the terminal.
    const std::string name = "a\ndisk 9: soundext-i\x1B[31m.d88";
    write_beside(name, cat_images(trackless_disk(), h_disk()));
    const std::string shown = "$'../a\\x0adisk 9: soundext-i\\x1b[31m.d88'";
    expect_run(run_on({"../" + name}), 0, trackless_report("", 1) + h_report("", 2, shown), "");
    expect_run(run_on({"../" + name, "../gone\n.d88"}), 1,
               trackless_report(shown + ": ", 1) + h_report(shown + ": ", 2, shown),
               "$'../gone\\x0a.d88': " + kOpenFailed);
    expect_work_files({});
}

TEST_F(WhichFiles, AnInputThatCannotBeNamedAgainGetsNoCommand) {
    if (under_wine()) GTEST_SKIP() << "no FIFO or /dev/stdin under wine";
    const Bytes two_disks = cat_images(trackless_disk(), h_disk());
    const std::string expected = trackless_report("", 1) + h_report("", 2, kNotNamedAgain);

    // A FIFO, read once.
    const std::string fifo = (base_ / "disk.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const pid_t writer = start_writer(-1, two_disks, false, fifo);
    const RunResult through_fifo = run_on({"../disk.fifo"});
    stop_writer(writer);
    expect_run(through_fifo, 0, expected, "");
    unlink(fifo.c_str());

    // Standard input, though a file here: another process would read its own.
    write_disk(two_disks);
    for (const char* path : {"/dev/stdin", "/dev/fd/0"}) {
        SCOPED_TRACE(path);
        const int fd = open((base_ / "disk.d88").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        RunOptions options;
        options.stdin_fd = fd;
        const RunResult result = run_on({path}, options);
        close(fd);
        expect_run(result, 0, expected, "");
    }
    expect_work_files({});
}

TEST_F(WhichFiles, OnlyTheFirst64DiskImagesAreRead) {
    // 63 disks without tracks, then a sound disk as the 64th; `after` follows it.
    auto file = [&](const Bytes& after) {
        Bytes bytes;
        for (int i = 0; i < 63; ++i) bytes = cat_images(bytes, trackless_disk());
        return cat_images(cat_images(bytes, h_disk()), after);
    };
    std::string first_64;
    for (int n = 1; n <= 63; ++n) first_64 += trackless_report("", n);
    first_64 += h_report("", 64, "../disk.d88");

    // A 65th disk, which would fit as well, is left unread.
    write_disk(file(h_disk()));
    expect_run(run_on({"../disk.d88"}), 0, first_64 + "  only the first 64 disk images of the file are read\n", "");
    // Exactly 64, or 64 and bytes too few for another disk's header: all of the file is read.
    write_disk(file(Bytes()));
    expect_run(run_on({"../disk.d88"}), 0, first_64, "");
    write_disk(file(Bytes(687, 0xFF)));
    expect_run(run_on({"../disk.d88"}), 0, first_64, "");
    expect_work_files({});
}

TEST_F(WhichFiles, AHeaderOfDiskSize0IsJudgedOnce) {
    // Every image after such a header would be the same bytes again, up to the limit.
    const std::string size_0 = "  its header gives disk size 0: no disk image after it is read\n";
    write_disk(Bytes(8192, 0));
    expect_run(run_on({"../disk.d88"}), 1, trackless_report("", 1) + size_0, "");
    write_disk(cat_images(h_disk(), Bytes(2000, 0)));
    expect_run(run_on({"../disk.d88"}), 0, h_report("", 1, "") + trackless_report("", 2) + size_0, "");
    expect_work_files({});
}

TEST_F(WhichFiles, AProgramNameWithControlBytesIsShownWithout) {
    if (under_emulator()) GTEST_SKIP() << "the emulator names the program itself";
    const fs::path link = base_ / "which\x1B[2J";
    fs::create_symlink(program_path(kWhich), link);
    RunOptions none;
    none.args.clear();
    expect_run(finish(start(link.string(), '\0', none), none), 1, "",
               "Usage: " + (base_ / "which?[2J").string() + " [d88file...]\n");
    RunOptions version;
    version.args = {"--version"};
    expect_run(finish(start(link.string(), '\0', version), version), 0, "which?[2J " SOUNDEXT_VERSION "\n", "");
}

}  // namespace
