// End-to-end tests of running in anyone's directory: what a replaced file keeps and who may
// write it, a umask, the signals that end a run, system calls that fail, a file name that only
// differs in case, and messages on a terminal.
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>

#include "extract/output_file.h"
#include "process_harness.h"
#include "tools/run_model.h"

namespace {

using namespace e2e;
using Extraction = ProgramRun;
using Safety = ProgramRun;

struct stat stat_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Everything readable from `fd` until its writers are gone.
std::string drain(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

const std::string kRemoveFailedSuffix =
    bytes_from_hex("82 CC 8D ED 8F 9C 82 C9 8E B8 94 73 82 B5 82 DC 82 B5 82 BD 2E 0A");

// Root may write any file. For a run as an ordinary user the tests, when run by root, start the
// program as the user nobody, who owns the working directory. The build tree may be out of that
// user's reach (a clone in a private directory), so the program run is a copy beside the disk.
class AsAnotherUser {
public:
    AsAnotherUser() : saved_program_dir_(env_text("SOUNDEXT_PROGRAM_DIR")) {}
    ~AsAnotherUser() {
        if (saved_program_dir_.empty())
            unsetenv("SOUNDEXT_PROGRAM_DIR");
        else
            setenv("SOUNDEXT_PROGRAM_DIR", saved_program_dir_.c_str(), 1);
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;

    // Sets `options` to run soundext-<edition> as nobody with `work` its own; the reason when
    // that cannot be done, else "".
    std::string prepare(char edition, const fs::path& base, const fs::path& work, RunOptions& options) {
        const passwd* nobody = getpwnam("nobody");
        const std::string setpriv = find_on_path("setpriv");
        if (nobody == nullptr || setpriv.empty()) return "needs the user nobody and setpriv";
        if (chown(work.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "cannot give nobody a directory";
        fs::permissions(base, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        const fs::path program = base / program_file_name(edition);
        if (!fs::exists(program)) fs::copy_file(program_path(edition), program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        std::fflush(nullptr);
        const pid_t probe = fork();
        if (probe == 0) {
            const bool reachable = setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
                                   setuid(nobody->pw_uid) == 0 && access(program.c_str(), X_OK) == 0 &&
                                   access(work.c_str(), W_OK | X_OK) == 0;
            _exit(reachable ? 0 : 1);
        }
        int status = 1;
        if (probe < 0 || waitpid(probe, &status, 0) != probe || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "the user nobody cannot reach " + base.string() + " (a private temporary directory)";
        setenv("SOUNDEXT_PROGRAM_DIR", base.c_str(), 1);
        options.prefix = {setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                          "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
        return "";
    }

private:
    std::string saved_program_dir_;
};

// ---------------------------------------------------------------------------------------------
// Replaced files and other users

TEST_F(Safety, AReplacedFileKeepsItsOwnerAndNoSetIdBit) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to leave files of another user";
    if (under_wine()) GTEST_SKIP() << "a Windows program keeps no owner or mode";
    const passwd* other = getpwnam("nobody");
    if (other == nullptr) GTEST_SKIP() << "needs the user nobody";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    // Root runs in the other user's directory, where that user left these files.
    ASSERT_EQ(chown(work_.c_str(), other->pw_uid, other->pw_gid), 0);
    const struct {
        const char* name;
        mode_t mode, kept;
    } old_files[] = {{"ADPCM", 04755, 0755}, {"MUS001", 02640, 0640}, {"MUS002", 01604, 0604}};
    for (const auto& old : old_files) {
        const fs::path path = work_ / old.name;
        d88test::write_file(path.string(), Bytes{'o', 'l', 'd'});
        ASSERT_EQ(chown(path.c_str(), other->pw_uid, other->pw_gid), 0);
        ASSERT_EQ(chmod(path.c_str(), old.mode), 0);  // after chown, which clears set-ID bits
    }
    Outcome outcome = listing_outcome(disk, kA);
    expect_run(run('a'), 0, outcome.out, "");
    expect_work_files(outcome.files);
    for (const auto& old : old_files) {
        SCOPED_TRACE(old.name);
        const struct stat info = stat_of(work_ / old.name);
        EXPECT_EQ(info.st_mode & 07777, old.kept);
        EXPECT_EQ(info.st_uid, other->pw_uid);
        EXPECT_EQ(info.st_gid, other->pw_gid);
    }
    // A new file is the running user's, with the mode any new file gets.
    const struct stat pmd = stat_of(work_ / "PMD");
    EXPECT_EQ(pmd.st_uid, 0u);
    EXPECT_EQ(pmd.st_mode & 07777, 0666 & ~current_umask());
}

TEST_F(Extraction, AFileTheUserMayNotWriteIsKept) {
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Bytes old_pmd{'o', 'l', 'd'};
    d88test::write_file((work_ / "PMD").string(), old_pmd);
    d88test::write_file((work_ / "MUS000").string(), Bytes{'x'});
    fs::permissions(work_ / "PMD", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A file the user may write is replaced, and keeps who may read and write it.
    const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(work_ / "MUS000", private_file);

    RunOptions options;
    // The program runs as an ordinary user, who owns both files and may write MUS000 (under
    // wine the read-only attribute decides, whoever runs it).
    AsAnotherUser other_user;
    if (geteuid() == 0 && !under_wine()) {
        const std::string skip = other_user.prepare('a', base_, work_, options);
        if (!skip.empty()) GTEST_SKIP() << skip;
        const passwd* nobody = getpwnam("nobody");
        for (const char* name : {"PMD", "MUS000"})
            ASSERT_EQ(chown((work_ / name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    Outcome outcome = listing_outcome(disk, kA);
    const RunResult result = run('a', options);
    expect_run(result, 1, outcome.out, write_failed("PMD"));
    outcome.files["PMD"] = old_pmd;
    expect_work_files(outcome.files);
    if (!under_wine()) {
        EXPECT_EQ(fs::status(work_ / "MUS000").permissions(), private_file);
    }
}

TEST_F(Safety, AnyUmaskLeavesTheRunItsScratchDirectory) {
    if (under_wine()) GTEST_SKIP() << "a umask does not reach a Windows program";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Outcome outcome = listing_outcome(disk, kA);
    AsAnotherUser other_user;
    for (const char* mask : {"0222", "0200", "0277"}) {
        SCOPED_TRACE(std::string("umask ") + mask);
        clear_work();
        RunOptions options;
        if (geteuid() == 0) {  // root would write in a directory without the rights to
            const std::string skip = other_user.prepare('a', base_, work_, options);
            if (!skip.empty()) GTEST_SKIP() << skip;
        }
        options.prefix.insert(options.prefix.end(),
                              {"/bin/sh", "-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\""});
        expect_run(run('a', options), 0, outcome.out, "");
        expect_work_files(outcome.files);
        for (const auto& file : outcome.files)
            EXPECT_EQ(stat_of(work_ / file.first).st_mode & 0777, 0666 & ~std::stoul(mask, nullptr, 8))
                << file.first;
    }
}

// A default ACL that gives the owner of new entries no write right: the run still writes in
// the scratch directory it makes, and every file arrives.
TEST_F(Safety, ADefaultAclLeavesTheRunItsScratchDirectory) {
    if (under_wine()) GTEST_SKIP() << "a Windows program meets no POSIX ACL";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Outcome outcome = listing_outcome(disk, kA);
    AsAnotherUser other_user;
    RunOptions options;
    if (geteuid() == 0) {  // root would write in a directory without the rights to
        const std::string skip = other_user.prepare('a', base_, work_, options);
        if (!skip.empty()) GTEST_SKIP() << skip;
    }
    // The extended attribute as the kernel takes it: version 2, then (tag, rights, id) entries
    // in the order of their tags: the owner r-x, the group r-x, others nothing.
    Bytes acl;
    auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(2, 4);
    for (const auto& entry : {std::pair<std::uint32_t, std::uint32_t>{0x01, 5}, {0x04, 5}, {0x20, 0}}) {
        put(entry.first, 2);
        put(entry.second, 2);
        put(0xFFFFFFFFu, 4);
    }
    if (setxattr(work_.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    expect_run(run('a', options), 0, outcome.out, "");
    expect_work_files(outcome.files);
}

// ---------------------------------------------------------------------------------------------
// Failing system calls

TEST_F(Safety, FailingSystemCalls) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const Outcome full = listing_outcome(disk, kA);
    const Bytes old_adpcm{'o', 'l', 'd'};
    const struct {
        const char* call;
        const char* error;
        bool adpcm_kept;        // the old ADPCM stays, with the write-failure message
        bool scratch_dir_left;  // the scratch directory stays, with the removal-failure message
    } cases[] = {
        {"fchmod", "EPERM", true, false},  // the old file's permission bits cannot be kept
        {"getrandom", "ENOSYS", false, false},  // no random source: another one serves
        {"rmdir", "EIO", false, true},
        {"/^mkdir", "EEXIST:when=1", false, false},  // the first scratch name drawn is taken: another serves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        clear_work();
        d88test::write_file((work_ / "ADPCM").string(), old_adpcm);
        fs::permissions(work_ / "ADPCM", fs::perms::owner_read | fs::perms::owner_write);
        RunOptions options;
        // A new file's mode, 0644, would let others read what the old file kept from them.
        options.prefix = {"/bin/sh", "-c", "umask 022 && exec \"$0\" \"$@\"", strace, "-f", "-qq", "-o", "/dev/null",
                          "-e", std::string("trace=") + c.call, "-e", std::string("inject=") + c.call + ":error=" + c.error};
        options.env = {kNoLeakCheck};
        const RunResult result = run('a', options);
        Outcome expected = full;
        std::string err;
        if (c.adpcm_kept) {
            expected.files["ADPCM"] = old_adpcm;
            err = write_failed("ADPCM");
        }
        if (c.scratch_dir_left) {
            for (const auto& entry : fs::directory_iterator(work_)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("soundext-", 0) != 0) continue;
                err += name + kRemoveFailedSuffix;
                EXPECT_TRUE(fs::is_directory(entry.path()) && fs::is_empty(entry.path()));
                fs::remove(entry.path());
                break;
            }
            EXPECT_FALSE(err.empty()) << "no scratch directory was left";
        }
        expect_run(result, err.empty() ? 0 : 1, expected.out, err);
        expect_work_files(expected.files);
        EXPECT_EQ(stat_of(work_ / "ADPCM").st_mode & 07777, 0600u);
    }
}

TEST_F(Extraction, ListingLinesComeBeforeTheMessageThatEndsTheRun) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    const std::string disk_path = this->disk_path();
    const Outcome whole = listing_outcome(disk, kA);

    // Each read of the disk in turn fails, with both streams on one pipe as after `2>&1 |`:
    // the lines of the files written before the failure come first, then the message.
    const int reads = count_disk_calls(strace, "read", whole);
    bool lines_came_first = false;
    for (int failing = 1; failing <= reads; ++failing) {
        SCOPED_TRACE("read " + std::to_string(failing) + " of " + std::to_string(reads) + " fails");
        clear_work();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        RunOptions options;
        options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=read", "-e",
                          "inject=read:error=EIO:when=" + std::to_string(failing), "-P", disk_path};
        options.env = {kNoLeakCheck};
        options.stdout_fd = fds[1];
        options.stderr_fd = fds[1];
        const RunResult result = run('a', options);
        close(fds[1]);
        const std::string text = drain(fds[0]);
        close(fds[0]);

        EXPECT_EQ(result.exit_status, 1);
        ASSERT_GE(text.size(), kReadFailed.size()) << text;
        const std::string lines = text.substr(0, text.size() - kReadFailed.size());
        EXPECT_EQ(text.substr(lines.size()), kReadFailed) << text;
        EXPECT_EQ(whole.out.compare(0, lines.size(), lines), 0) << text;
        if (!lines.empty()) lines_came_first = true;
    }
    EXPECT_TRUE(lines_came_first) << "no read failed after a file was listed";
}

TEST_F(Safety, TheScratchDirectoryIsHeldWhateverIsPutAtItsName) {
    if (under_emulator()) GTEST_SKIP() << "strace traces the emulator, not the program";
    const std::string strace = find_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    // Whoever may write the working directory puts a link to another directory at the scratch
    // directory's name while the run holds still after its first file.
    const fs::path victim = base_ / "victim";
    fs::create_directory(victim);
    const Bytes precious{'k', 'e', 'e', 'p'};
    d88test::write_file((victim / "ADPCM").string(), precious);
    RunOptions options;
    options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=/^rename", "-e",
                      "inject=/^rename:delay_exit=1000000:when=1"};
    options.env = {kNoLeakCheck};
    const pid_t pid = start('a', options);
    ASSERT_GT(pid, 0);
    std::string scratch;
    for (int wait = 0; wait < 5000 && !fs::exists(work_ / "PMD"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& entry : fs::directory_iterator(work_))
        if (entry.path().filename().string().rfind("soundext-", 0) == 0) scratch = entry.path().filename().string();
    ASSERT_FALSE(scratch.empty()) << "no scratch directory seen";
    fs::rename(work_ / scratch, work_ / "moved");
    fs::create_directory_symlink(victim, work_ / scratch);
    const RunResult result = finish(pid, options);

    // Every file went through the directory the run made; its name now names the link.
    EXPECT_EQ(d88test::read_file((victim / "ADPCM").string()), precious);
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
    const Outcome outcome = listing_outcome(disk, kA);
    expect_run(result, 1, outcome.out, scratch + kRemoveFailedSuffix);
    fs::remove(work_ / scratch);
    expect_work_files(outcome.files, {"moved"});
}

// ---------------------------------------------------------------------------------------------
// A file name that differs only in case

TEST_F(Safety, AnInputSpelledLikeAnOutputIsFoundWhateverThePath) {
    fs::create_directory(work_ / "sub");
    const fs::path start = fs::current_path();
    fs::current_path(work_);
    const struct {
        std::string input;
        const char* output;
        bool same;
    } cases[] = {
        {"pmd", "PMD", true},
        {"./Pmd", "PMD", true},
        {"../work/pmd", "PMD", true},
        {"sub/../mus007", "MUS007", true},
        {(work_ / "AdPcM").string(), "ADPCM", true},
        {"sub/pmd", "PMD", false},
        {"pmd.d88", "PMD", false},
        {"pmd", "ADPCM", false},
        {"../pmd", "PMD", false},
    };
    for (const auto& c : cases) {
        const InputFile input(c.input.c_str());
        const OutputFolder folder(platform::Directory(), input);
        EXPECT_EQ(folder.input_spelled_as(c.output), c.same) << c.input << " as " << c.output;
    }
    fs::current_path(start);
}

// The full path of a program on PATH or in a system directory, or "".
std::string find_tool(const std::string& name) {
    const std::string found = find_on_path(name);
    if (!found.empty()) return found;
    for (const char* dir : {"/usr/sbin/", "/sbin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return "";
}

// A FAT file system mounted through FUSE over a directory for as long as it lives.
class FatMount {
    static bool on_own_device(const fs::path& dir) {
        struct stat inside {}, parent {};
        return stat(dir.c_str(), &inside) == 0 && stat(dir.parent_path().c_str(), &parent) == 0 &&
               inside.st_dev != parent.st_dev;
    }

public:
    FatMount(const fs::path& image, const fs::path& dir) : dir_(dir) {
        const std::string mkfs = find_tool("mkfs.fat"), fusefat = find_tool("fusefat");
        if (mkfs.empty() || fusefat.empty()) {
            problem_ = "mkfs.fat and fusefat are not installed (Debian packages dosfstools, fusefat)";
            return;
        }
        d88test::write_file(image.string(), Bytes(4 << 20, 0));
        if (std::system((mkfs + " " + image.string() + " >/dev/null 2>&1").c_str()) != 0) {
            problem_ = "mkfs.fat cannot make a file system";
            return;
        }
        mounted_ = std::system((fusefat + " -o rw+ " + image.string() + " " + dir.string() + " >/dev/null 2>&1").c_str()) == 0;
        // fusefat may say it succeeded where it had no FUSE device: only a folder on a device of
        // its own is a mount.
        if (mounted_ && !on_own_device(dir)) mounted_ = false;
        if (!mounted_) problem_ = "fusefat cannot mount here (no FUSE?)";
    }
    ~FatMount() {
        if (mounted_ && std::system(("umount " + dir_.string() + " 2>/dev/null").c_str()) != 0)
            ADD_FAILURE() << "cannot unmount " << dir_;
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    // Why there is no mount; "" when there is.
    const std::string& problem() const { return problem_; }

private:
    fs::path dir_;
    bool mounted_ = false;
    std::string problem_;
};

TEST_F(Safety, AnInputSpelledLikeAnOutputIsKeptWhereCaseFolds) {
    DiskBuilder disk = listing_disk();
    const Bytes image = disk.build();
    auto check = [&](bool folds) {
        if (!fs::exists(work_ / "pmd")) d88test::write_file((work_ / "pmd").string(), image);
        RunOptions options;
        options.args = {"pmd"};
        Outcome outcome = listing_outcome(disk, kA);
        if (folds) {
            expect_run(run('a', options), 1, outcome.out, write_failed("PMD"));
            outcome.files.erase("PMD");
        } else {
            expect_run(run('a', options), 0, outcome.out, "");
        }
        outcome.files["pmd"] = image;
        expect_work_files(outcome.files);
    };
    {
        // Here "pmd" and "PMD" are two files; a Windows program under wine sees one, as on
        // Windows.
        SCOPED_TRACE("a directory that keeps case");
        check(under_wine());
    }
    // FAT through FUSE folds case, but gives each spelling a file number of its own.
    clear_work();
    FatMount fat(base_ / "fat.img", work_);
    if (!fat.problem().empty()) GTEST_SKIP() << fat.problem();
    SCOPED_TRACE("FAT through FUSE");
    check(true);
    // Again, over files of the first run, where the file system refuses every change of mode.
    check(true);
}

// ---------------------------------------------------------------------------------------------
// Interrupted runs: nothing but complete files is left, and the process ends by the signal

TEST_F(Extraction, SignalWhileHeldMidRunLeavesOnlyCompleteFiles) {
    if (under_emulator()) GTEST_SKIP() << "signals are sent to the program itself";
    DiskBuilder disk = listing_disk();
    write_disk(disk.build());
    Outcome full = listing_outcome(disk, kA);
    const Bytes old_mus002{'o', 'l', 'd'};
    // No core file is left among the outputs by the signals that dump one.
    rlimit saved_core{};
    getrlimit(RLIMIT_CORE, &saved_core);
    rlimit no_core = saved_core;
    no_core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &no_core);
    const struct {
        int signal_number;
        bool ignored_at_start;  // as under nohup: the run goes on
    } cases[] = {{SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},  {SIGQUIT, false},
                 {SIGUSR1, false}, {SIGALRM, false}, {SIGABRT, false}, {SIGRTMIN + 2, false},
                 {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.ignored_at_start ? ", ignored at start" : ""));
        clear_work();
        // MUS001 cannot be written, and the message saying so waits on a full pipe.
        fs::create_directory(work_ / "MUS001");
        d88test::write_file((work_ / "MUS002").string(), old_mus002);
        int err_pipe[2];
        ASSERT_EQ(pipe(err_pipe), 0);
        fcntl(err_pipe[1], F_SETFL, O_NONBLOCK);
        const std::string fill(4096, 'x');
        std::size_t filled = 0;
        for (ssize_t n; (n = write(err_pipe[1], fill.data(), fill.size())) > 0;) filled += static_cast<std::size_t>(n);
        fcntl(err_pipe[1], F_SETFL, 0);

        RunOptions options;
        options.stderr_fd = err_pipe[1];
        struct sigaction ignore {}, saved {};
        ignore.sa_handler = SIG_IGN;
        if (c.ignored_at_start) sigaction(c.signal_number, &ignore, &saved);  // the child inherits it
        pid_t pid = start('a', options);
        if (c.ignored_at_start) sigaction(c.signal_number, &saved, nullptr);
        close(err_pipe[1]);
        ASSERT_GT(pid, 0);
        // Held: MUS000 is in place and the program sleeps (in the write of the message).
        bool held = false;
        const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
        for (int wait = 0; wait < 2000 && !held; ++wait) {
            std::string stat = read_text(stat_path);
            std::string::size_type paren = stat.rfind(')');
            held = fs::exists(work_ / "MUS000") && paren != std::string::npos &&
                   stat.compare(paren, 4, ") S ") == 0;
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(held) << "the run was never held mid-way";
        kill(pid, c.signal_number);
        if (c.ignored_at_start) {
            // The signal is pending already: it is dealt with before the run can go on.
            const std::string err = drain(err_pipe[0]);  // lets the run go on to its end
            RunResult result = finish(pid, options);
            close(err_pipe[0]);
            Outcome outcome = full;
            drop_file(outcome, "MUS001");
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.out, outcome.out);
            EXPECT_EQ(err, std::string(filled, 'x') + write_failed("MUS001"));
            expect_work_files(outcome.files, {"MUS001"});
            continue;
        }
        RunResult result = finish(pid, options);
        close(err_pipe[0]);
        EXPECT_EQ(result.signal, c.signal_number);
        EXPECT_EQ(result.out, "");  // the listing is still in the program's buffer
        expect_work_files({{"PMD", full.files["PMD"]},
                           {"ADPCM", full.files["ADPCM"]},
                           {"MUS000", full.files["MUS000"]},
                           {"MUS002", old_mus002}},
                          {"MUS001"});
    }
    setrlimit(RLIMIT_CORE, &saved_core);
}

// ---------------------------------------------------------------------------------------------
// Messages on a terminal

TEST_F(Extraction, MessagesOnATerminalFollowItsLocale) {
    if (under_emulator()) GTEST_SKIP() << "the terminal and locale are the host's";
    const std::string utf8 = u8"ファイルをオープンできません\n";
    const std::string euc_jp = bytes_from_hex(
        "A5 D5 A5 A1 A5 A4 A5 EB A4 F2 A5 AA A1 BC A5 D7 A5 F3 A4 C7 A4 AD A4 DE A4 BB A4 F3 0A");
    const struct {
        std::vector<std::string> locale;  // the variables the program gets, and no others
        bool terminal;
        const std::string& expected;
    } cases[] = {
        {{}, true, utf8},  // a fresh machine
        {{"LANG=C"}, true, utf8},
        {{"LANG=ja_JP.UTF-8"}, true, utf8},  // whether that locale is installed or not
        {{"LANG=ja_JP.SJIS"}, true, kOpenFailed},
        {{"LANG=ja_JP.eucJP"}, true, euc_jp},
        {{"LANG=ja_JP.eucJP", "LC_ALL=ja_JP.SJIS"}, true, kOpenFailed},
        {{"LANG=ja_JP.SJIS", "LC_CTYPE=ja_JP.EUC-JP"}, true, euc_jp},
        {{"LANG=ja_JP.SJIS", "LC_ALL=C.UTF-8"}, true, utf8},
        {{"LANG=ja_JP.eucJP"}, false, kOpenFailed},  // a pipe gets the bytes as they are
        {{"LANG=C.UTF-8"}, false, kOpenFailed},
    };
    const std::string env = find_on_path("env");
    ASSERT_FALSE(env.empty());
    for (const auto& c : cases) {
        std::string trace = c.terminal ? "on a terminal:" : "to a pipe:";
        for (const std::string& variable : c.locale) trace += " " + variable;
        SCOPED_TRACE(trace);
        int reader = -1, writer = -1;
        if (c.terminal) {
            termios raw{};
            cfmakeraw(&raw);  // no line-ending translation
            ASSERT_EQ(openpty(&reader, &writer, nullptr, &raw, nullptr), 0);
        } else {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            reader = fds[0];
            writer = fds[1];
        }
        RunOptions options;
        options.args = {"../missing.d88"};
        options.prefix = {env, "-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LANG"};
        options.prefix.insert(options.prefix.end(), c.locale.begin(), c.locale.end());
        options.stderr_fd = writer;
        RunResult result = run('a', options);
        close(writer);
        std::string err = drain(reader);  // a terminal ends with EIO once the program has gone
        close(reader);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(err, c.expected);
    }
}

}  // namespace
