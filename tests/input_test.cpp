// End-to-end tests of how the programs take in the D88 file: through a pipe or a FIFO as from a
// file, an endless input, a failing seek, and a run short of memory.
#include "process_harness.h"
#include "tools/run_model.h"

#include "d88/d88_image.h"

namespace {

using namespace e2e;

// The instrumented build: its programs need far more address space than a limit can allow.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class Input : public ProgramRun {
protected:
    // Runs edition A on the bytes arriving through a FIFO.
    RunResult run_through_fifo(const Bytes& bytes, bool endless = false, RunOptions options = RunOptions()) {
        const std::string fifo = (base_ / "disk.fifo").string();
        unlink(fifo.c_str());
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        const pid_t writer = start_writer(-1, bytes, endless, fifo);
        options.args = {fifo};
        RunResult result = run('a', options);
        stop_writer(writer);
        return result;
    }

    // Runs edition A on the bytes arriving on standard input, named as /dev/stdin.
    RunResult run_through_stdin(const Bytes& bytes) {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
        const pid_t writer = start_writer(ends[1], bytes, false);
        close(ends[1]);
        RunOptions options;
        options.args = {"/dev/stdin"};
        options.stdin_fd = ends[0];
        RunResult result = run('a', options);
        close(ends[0]);
        stop_writer(writer);
        return result;
    }

    // The files the working directory holds, by name.
    std::map<std::string, Bytes> work_files() {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(work_))
            files[entry.path().filename().string()] = d88test::read_file(entry.path().string());
        return files;
    }
};

// A disk whose tracks lie 1 MiB past its header, so that reading them takes a seek.
Bytes disk_with_a_gap(const DiskBuilder& disk) {
    constexpr std::uint32_t kGap = 1 << 20;
    const Bytes plain = disk.build();
    Bytes out(plain.begin(), plain.begin() + DiskHeaderLayout::size);
    out.resize(out.size() + kGap, 0);
    out.insert(out.end(), plain.begin() + DiskHeaderLayout::size, plain.end());
    for (int t = 0; t < DiskHeaderLayout::track_count; ++t) {
        const std::size_t at = static_cast<std::size_t>(DiskHeaderLayout::track_table + 4 * t);
        const std::uint32_t offset = static_cast<std::uint32_t>(get_u32le(&out[at]));
        if (offset != 0) d88test::put_u32le(out, at, offset + kGap);
    }
    d88test::put_u32le(out, DiskHeaderLayout::disk_size, static_cast<std::uint32_t>(out.size()));
    return out;
}

// ---------------------------------------------------------------------------------------------

TEST_F(Input, APipeOrAFifoGivesWhatTheFileGives) {
    if (under_wine()) GTEST_SKIP() << "no FIFO or /dev/stdin under wine";
    DiskBuilder listing = listing_disk();
    DiskBuilder cut = listing_disk();
    Bytes cut_short = cut.build();
    cut_short.resize(cut_short.size() / 2);  // the directory's track is gone
    const std::pair<const char*, Bytes> disks[] = {
        {"the listing disk", listing.build()},
        {"the listing disk behind a gap", disk_with_a_gap(listing)},
        {"a disk cut short", cut_short},
        {"an empty file", Bytes()},
    };
    for (const auto& disk : disks) {
        SCOPED_TRACE(disk.first);
        clear_work();
        write_disk(disk.second);
        const RunResult from_file = run('a');
        const std::map<std::string, Bytes> file_outcome = work_files();

        for (int how = 0; how < 2; ++how) {
            SCOPED_TRACE(how == 0 ? "through a FIFO" : "on standard input");
            clear_work();
            const RunResult piped = how == 0 ? run_through_fifo(disk.second) : run_through_stdin(disk.second);
            expect_run(piped, from_file.exit_status, from_file.out, from_file.err);
            expect_work_files(file_outcome);
        }
    }
}

TEST_F(Input, AnEndlessInputIsAReadFailure) {
    if (under_wine()) GTEST_SKIP() << "no FIFO under wine";
    // Past the limit the input is not the disk: nothing is written, nothing is replaced.
    d88test::write_file((work_ / "PMD").string(), Bytes{'o', 'l', 'd'});
    expect_run(run_through_fifo(Bytes(), true), 1, "", kReadFailed);
    expect_work_files({{"PMD", Bytes{'o', 'l', 'd'}}});
}

// An input that cannot be positioned is held whole, up to 256 MiB: a disk followed by zeros up
// to exactly that size is read as the disk; one byte more is no disk.
TEST_F(Input, ThroughAFifoUpTo256MiB) {
    if (under_wine()) GTEST_SKIP() << "no FIFO under wine";
    DiskBuilder disk = listing_disk();
    const Outcome whole = listing_outcome(disk, kA);
    Bytes padded = disk.build();
    for (std::size_t size : {std::size_t{268435456}, std::size_t{268435457}}) {
        SCOPED_TRACE(size);
        clear_work();
        padded.resize(size, 0);
        const RunResult result = run_through_fifo(padded);
        if (size == 268435456) {
            expect_run(result, 0, whole.out, "");
            expect_work_files(whole.files);
        } else {
            expect_run(result, 1, "", kReadFailed);
            expect_work_files({});
        }
    }
}

TEST_F(Input, AFailingSeekIsAReadFailure) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    DiskBuilder disk = listing_disk();
    write_disk(disk_with_a_gap(disk));
    const std::string disk_path = this->disk_path();
    const Outcome whole = listing_outcome(disk, kA);

    // How many seeks in the disk a whole run makes.
    const int seeks = count_disk_calls(strace, "lseek", whole);
    ASSERT_GT(seeks, 0);

    // Each seek in turn fails: the run stops with the message, and what it wrote is whole.
    for (int failing = 1; failing <= seeks; ++failing) {
        SCOPED_TRACE("seek " + std::to_string(failing) + " of " + std::to_string(seeks) + " fails");
        clear_work();
        RunOptions options;
        options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=lseek", "-e",
                          "inject=lseek:error=EIO:when=" + std::to_string(failing), "-P", disk_path};
        options.env = {kNoLeakCheck};
        const RunResult result = run('a', options);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, kReadFailed);
        EXPECT_EQ(whole.out.compare(0, result.out.size(), result.out), 0) << result.out;
        for (const auto& file : work_files()) {
            ASSERT_EQ(whole.files.count(file.first), 1u) << file.first;
            EXPECT_TRUE(same_bytes(file.second, whole.files.at(file.first))) << file.first;
        }
    }
}

TEST_F(Input, AnInterruptedReadIsMadeAgain) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    DiskBuilder disk = listing_disk();
    const Bytes image = disk_with_a_gap(disk);
    write_disk(image);
    const Outcome whole = listing_outcome(disk, kA);
    const int reads = count_disk_calls(strace, "read", whole);
    ASSERT_GT(reads, 1);

    // A signal interrupts one read of the disk (the file's, or the FIFO's first) before it
    // moves a byte: the run is the whole run all the same.
    const std::string fifo = (base_ / "disk.fifo").string();
    for (int interrupted = 1; interrupted <= reads + 1; ++interrupted) {
        const bool through_fifo = interrupted > reads;
        SCOPED_TRACE(through_fifo ? "the FIFO's first read" : "read " + std::to_string(interrupted));
        clear_work();
        RunOptions options;
        options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=read", "-e",
                          "inject=read:error=EINTR:when=" + std::to_string(through_fifo ? 1 : interrupted),
                          "-P", through_fifo ? fifo : disk_path()};
        options.env = {kNoLeakCheck};
        const RunResult result = through_fifo ? run_through_fifo(image, false, options) : run('a', options);
        expect_run(result, 0, whole.out, "");
        expect_work_files(whole.files);
    }
}

TEST_F(Input, ShortOfMemoryTheRunEndsCleanly) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' programs cannot run under an address-space limit";
    if (under_emulator()) GTEST_SKIP() << "the limit would bind the emulator";
    DiskBuilder disk = listing_disk();
    const Bytes image = disk.build();
    const Outcome whole = listing_outcome(disk, kA);
    write_disk(image);

    // Room for the program and a little more: a file needs nothing further; a pipe's bytes need
    // what they hold, and an endless one runs out of it.
    RunOptions options;
    options.address_space_limit = 160LL << 20;
    const struct {
        const char* what;
        int how;  // 0: the file, 1: a FIFO, 2: an endless FIFO
    } cases[] = {{"the file", 0}, {"a FIFO", 1}, {"an endless FIFO", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        const RunResult result = c.how == 0 ? run('a', options) : run_through_fifo(image, c.how == 2, options);
        if (c.how < 2) {
            expect_run(result, 0, whole.out, "");
            expect_work_files(whole.files);
        } else {
            expect_run(result, 1, "", kReadFailed);
            expect_work_files({});
        }
    }
}

TEST_F(Input, AtTheLeastMemoryTheProgramStartsWithTheRunEndsCleanly) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' programs cannot run under an address-space limit";
    if (under_emulator()) GTEST_SKIP() << "the limit would bind the emulator";
    // The smallest limit the program starts under at all, to 64 KiB.
    RunOptions options;
    options.args = {"--version"};
    long long least = 1LL << 20;
    for (; least < (64LL << 20); least += 64 << 10) {
        options.address_space_limit = least;
        if (run('a', options).exit_status == 0) break;
    }
    ASSERT_LT(least, 64LL << 20);

    // A normal disk, and one whose ADPCM track first passes 65,000 records of no data: a long
    // walk, whose records and look-ups take more memory than the limit leaves.
    DiskBuilder normal = listing_disk();
    DiskBuilder many = listing_disk();
    std::vector<d88test::Record> fillers(65000);
    for (std::size_t i = 0; i < fillers.size(); ++i) {
        fillers[i].c = static_cast<std::uint8_t>(0x80 | (i >> 8 & 0x7F));
        fillers[i].r = static_cast<std::uint8_t>(i);
        fillers[i].n = 0;
    }
    many.track(1).insert(many.track(1).begin(), fillers.begin(), fillers.end());
    runmodel::fix_sector_counts(many, 1);
    const std::pair<const char*, DiskBuilder*> disks[] = {{"a normal disk", &normal}, {"many records", &many}};
    for (const auto& disk : disks) {
        SCOPED_TRACE(disk.first);
        write_disk(disk.second->build());
        const Outcome whole = listing_outcome(*disk.second, kA);
        for (long long more : {0LL, 256LL << 10, 1LL << 20, 4LL << 20}) {
            SCOPED_TRACE("the least limit and " + std::to_string(more >> 10) + " KiB");
            clear_work();
            RunOptions limited;
            limited.address_space_limit = least + more;
            const RunResult result = run('a', limited);
            // The whole run, or a read failure that leaves only whole files and no scratch.
            EXPECT_EQ(result.signal, 0);
            if (result.exit_status == 0) {
                expect_run(result, 0, whole.out, "");
                expect_work_files(whole.files);
                continue;
            }
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.err, kReadFailed);
            for (const auto& entry : fs::directory_iterator(work_)) {
                const std::string name = entry.path().filename().string();
                ASSERT_EQ(whole.files.count(name), 1u) << name;
                EXPECT_TRUE(same_bytes(d88test::read_file(entry.path().string()), whole.files.at(name))) << name;
            }
        }
    }
}

}  // namespace
