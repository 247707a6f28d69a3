// The end-to-end harness: starts a real soundext program in a fresh temporary directory, with
// its console streams in files, and checks the exit status, both streams and every file left
// there, byte for byte.
//
// How a program is found and started (so that one suite checks native, Windows and
// big-endian builds alike):
//   SOUNDEXT_PROGRAM_DIR   directory holding the programs; default: this build's own
//   SOUNDEXT_EXE_SUFFIX    appended to each program name, e.g. ".exe"; default: none
//   SOUNDEXT_EMULATOR      command put before the program, split at whitespace, e.g. "wine"
//   SOUNDEXT_CONSOLE_CRLF  when "1", a "\r\n" in console text counts as "\n"
// Output files are always compared byte-exact.
#ifndef SOUNDEXT_PROCESS_HARNESS_H
#define SOUNDEXT_PROCESS_HARNESS_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/d88_builder.h"
#include "editions/editions.h"
#include "extract/extraction_run.h"
#include "tools/run_model.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
// What a run must leave (the disks, files, listing and messages) comes from the model.
using namespace runmodel;

inline const LayoutProfile kA = kEditions[0].profile;

// ---------------------------------------------------------------------------------------------
// Starting the program under test

inline std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline std::vector<std::string> emulator_command() {
    std::istringstream words(env_text("SOUNDEXT_EMULATOR"));
    std::vector<std::string> command;
    for (std::string word; words >> word;) command.push_back(word);
    return command;
}

inline bool under_emulator() { return !emulator_command().empty(); }

inline bool under_wine() {
    for (const std::string& word : emulator_command())
        if (fs::path(word).filename().string().rfind("wine", 0) == 0) return true;
    return false;
}

// Leak checking cannot work in a program traced by strace.
inline const std::pair<std::string, std::string> kNoLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};

// The full path of a program on PATH, or "" when there is none.
inline std::string find_on_path(const std::string& name) {
    std::istringstream dirs(env_text("PATH"));
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string path = (fs::path(dir.empty() ? "." : dir) / name).string();
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Started with SOUNDEXT_E2E_ARGC_PROBE set, this test binary only tells by its exit status
// whether it got an empty argument vector: 0 when /proc/self/cmdline is empty.
inline const bool kArgcProbe = [] {
    if (std::getenv("SOUNDEXT_E2E_ARGC_PROBE") == nullptr) return false;
    char byte = 0;
    int fd = open("/proc/self/cmdline", O_RDONLY);
    _exit(fd >= 0 && read(fd, &byte, 1) == 0 ? 0 : 1);
}();

// Whether this kernel lets a program start with argc 0 (newer kernels put in an empty argv[0]).
inline bool kernel_allows_argc_zero() {
    pid_t pid = fork();
    if (pid == 0) {
        char probe[] = "SOUNDEXT_E2E_ARGC_PROBE=1";
        char* argv[] = {nullptr};
        char* envp[] = {probe, nullptr};
        execve("/proc/self/exe", argv, envp);
        _exit(2);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file of the program called `name` (for example "soundext-which").
inline std::string program_file_name(const std::string& name) { return name + env_text("SOUNDEXT_EXE_SUFFIX"); }

inline std::string program_file_name(char edition) { return program_file_name(std::string("soundext-") + edition); }

inline std::string program_path(const std::string& name) {
    std::string dir = env_text("SOUNDEXT_PROGRAM_DIR");
    if (dir.empty()) dir = SOUNDEXT_PROGRAM_DIR;
    // Absolute, because the program runs in another working directory.
    return (fs::absolute(dir) / program_file_name(name)).string();
}

inline std::string program_path(char edition) { return program_path(std::string("soundext-") + edition); }

// Console text as the test compares it: a Windows console may end lines in CR LF.
inline std::string console_text(const std::string& text) {
    if (env_text("SOUNDEXT_CONSOLE_CRLF") != "1") return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// A process that writes `bytes` to `fd` (or, with `endless`, zeros until the reader goes away)
// and ends; `open_path`, if given, is opened for writing first and written instead.
inline pid_t start_writer(int fd, const Bytes& bytes, bool endless, const std::string& open_path = "") {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    signal(SIGPIPE, SIG_DFL);
    alarm(300);
    if (!open_path.empty()) fd = open(open_path.c_str(), O_WRONLY);
    static const unsigned char zeros[1 << 16] = {};
    const unsigned char* data = endless ? zeros : bytes.data();
    std::size_t left = endless ? sizeof zeros : bytes.size();
    while (left > 0) {
        ssize_t wrote = write(fd, data, left);
        if (wrote <= 0) _exit(1);
        if (!endless) {
            data += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
    }
    _exit(0);
}

// Ends a writer that may still wait for a reader, and reaps it.
inline void stop_writer(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

struct RunOptions {
    std::vector<std::string> args{"../disk.d88"};  // arguments after the program name
    std::vector<std::string> prefix;             // command words before the program (and emulator)
    std::vector<std::pair<std::string, std::string>> env;  // set for the program
    bool no_argument_vector = false;             // start with argc 0
    bool stdout_on_full_device = false;          // standard output on /dev/full
    int stdout_fd = -1;                          // standard output on this descriptor instead of a file
    int stderr_fd = -1;                          // standard error on this descriptor instead of a file
    long long file_size_limit = -1;              // RLIMIT_FSIZE in bytes; -1 leaves it alone
    long long address_space_limit = -1;          // RLIMIT_AS in bytes; -1 leaves it alone
    int stdin_fd = -1;                           // standard input on this descriptor instead of /dev/null
};

struct RunResult {
    int exit_status = -1;  // -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    std::string out, err;
};

inline ::testing::AssertionResult same_bytes(const Bytes& actual, const Bytes& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    return ::testing::AssertionFailure() << "size " << actual.size() << " (expected "
                                         << expected.size() << "), first difference at byte " << i;
}

inline std::string read_text(const fs::path& path) {
    Bytes bytes = d88test::read_file(path.string());
    return std::string(bytes.begin(), bytes.end());
}

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "soundext-e2e-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr) << std::strerror(errno);
        base_ = buffer.data();
        work_ = base_ / "work";
        ASSERT_TRUE(fs::create_directory(work_));
    }

    void TearDown() override {
        std::error_code ignored;
        if (!base_.empty()) fs::remove_all(base_, ignored);
    }

    // The image lives beside the working directory, so it is not among the files checked.
    void write_disk(const Bytes& image) { d88test::write_file((base_ / "disk.d88").string(), image); }

    void clear_work() {
        fs::remove_all(work_);
        fs::create_directory(work_);
    }

    // Runs soundext-<edition> in the working directory with no standard input.
    RunResult run(char edition, const RunOptions& options = RunOptions()) {
        return finish(start(edition, options), options);
    }

    // Runs the program called `name` (for example "soundext-which") in the working directory.
    RunResult run(const std::string& name, const RunOptions& options = RunOptions()) {
        return finish(start(program_path(name), '\0', options), options);
    }

    // Starts soundext-<edition> in the working directory with no standard input; -1 when it
    // cannot be started.
    pid_t start(char edition, const RunOptions& options) { return start(program_path(edition), edition, options); }

    // Starts the program at `program`; `edition` ('\0' for none) is the one whose entry point
    // stands in for it where the kernel will not start a program with argc 0.
    pid_t start(const std::string& program, char edition, const RunOptions& options) {
        std::vector<std::string> command = options.prefix;
        for (const std::string& word : emulator_command()) command.push_back(word);
        command.push_back(program);
        command.insert(command.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv;
        if (!options.no_argument_vector)
            for (auto& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);

        const std::string work = work_.string();
        const std::string out_path = (base_ / "stdout.txt").string();
        const std::string err_path = (base_ / "stderr.txt").string();
        const char* stdout_target = options.stdout_on_full_device ? "/dev/full" : out_path.c_str();
        // Where the kernel never starts a program with argc 0, the child calls the entry
        // point every program calls, with the profile of that edition, instead.
        const bool exec_with_argc_zero = options.no_argument_vector && kernel_allows_argc_zero();
        const LayoutProfile* profile = nullptr;
        for (const Edition& e : kEditions)
            if (e.letter == edition) profile = &e.profile;

        std::fflush(nullptr);  // so the child does not write this process's pending output
        pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return -1;
        }
        if (pid == 0) {
            int in = options.stdin_fd >= 0 ? dup(options.stdin_fd) : open("/dev/null", O_RDONLY);
            int out = options.stdout_fd >= 0 ? dup(options.stdout_fd)
                                             : open(stdout_target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = options.stderr_fd >= 0 ? dup(options.stderr_fd)
                                             : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (int fd : {in, out, err})
                if (fd > 2) close(fd);
            for (const auto& variable : options.env) {
                // A program given a locale sees that one and no other.
                if (variable.first == "LANG")
                    for (const char* name : {"LC_ALL", "LC_CTYPE"}) unsetenv(name);
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            }
            signal(SIGPIPE, SIG_DFL);
            if (options.file_size_limit >= 0) {
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            if (options.address_space_limit >= 0) {
                rlimit limit{};
                getrlimit(RLIMIT_AS, &limit);
                limit.rlim_cur = static_cast<rlim_t>(options.address_space_limit);
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
                // A limit too small to start the program in ends it by a signal: no core file.
                rlimit no_core{};
                setrlimit(RLIMIT_CORE, &no_core);
            }
            alarm(300);  // a hanging program fails its test instead of stalling the suite
            if (options.no_argument_vector && !exec_with_argc_zero) {
                if (profile == nullptr) _exit(125);
                int status = run_extraction(*profile, 0, argv.data());
                std::fflush(stdout);
                std::fflush(stderr);
                _exit(status);
            }
            if (options.no_argument_vector)
                execve(program.c_str(), argv.data(), environ);
            else
                execvp(argv[0], argv.data());
            const char message[] = "test harness: cannot start the program\n";
            ssize_t ignored = write(2, message, sizeof message - 1);
            (void)ignored;
            _exit(127);
        }
        return pid;
    }

    // Waits for the program started by start() and collects what it wrote to files.
    RunResult finish(pid_t pid, const RunOptions& options) {
        RunResult result;
        if (pid < 0) return result;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        if (!options.stdout_on_full_device && options.stdout_fd < 0)
            result.out = console_text(read_text(base_ / "stdout.txt"));
        if (options.stderr_fd < 0) result.err = console_text(read_text(base_ / "stderr.txt"));
        return result;
    }

    // The working directory holds exactly these plain files with these bytes and these
    // (empty) directories: no temporary file, nothing else.
    void expect_work_files(const std::map<std::string, Bytes>& files,
                           const std::set<std::string>& directories = {}) {
        std::set<std::string> seen;
        for (const auto& entry : fs::directory_iterator(work_)) {
            const std::string name = entry.path().filename().string();
            seen.insert(name);
            const fs::file_status status = fs::symlink_status(entry.path());
            if (directories.count(name) != 0) {
                EXPECT_TRUE(fs::is_directory(status) && fs::is_empty(entry.path()))
                    << name << " is no longer an empty directory";
                continue;
            }
            auto expected = files.find(name);
            if (expected == files.end()) {
                ADD_FAILURE() << "unexpected entry left in the directory: " << name;
                continue;
            }
            EXPECT_TRUE(fs::is_regular_file(status)) << name << " is not a plain file";
            EXPECT_TRUE(same_bytes(d88test::read_file(entry.path().string()), expected->second))
                << "file " << name;
        }
        for (const auto& file : files)
            if (seen.count(file.first) == 0) ADD_FAILURE() << "missing file: " << file.first;
        for (const auto& dir : directories)
            if (seen.count(dir) == 0) ADD_FAILURE() << "missing directory: " << dir;
    }

    // Runs soundext-a under strace, watching the system call `call` on the disk alone, expects
    // the whole outcome of a run, and returns how many such calls the run made.
    int count_disk_calls(const std::string& strace, const std::string& call, const Outcome& whole) {
        const std::string log = (base_ / "strace.log").string();
        RunOptions counting;
        counting.prefix = {strace, "-qq", "-o", log, "-e", "trace=" + call, "-P", disk_path()};
        counting.env = {kNoLeakCheck};
        expect_run(run('a', counting), 0, whole.out, "");
        std::istringstream lines(read_text(log));
        int calls = 0;
        for (std::string line; std::getline(lines, line);) calls += line.rfind(call + "(", 0) == 0;
        return calls;
    }

    // The disk's path, as strace names it.
    std::string disk_path() const { return fs::canonical(base_ / "disk.d88").string(); }

    void expect_run(const RunResult& result, int exit_status, const std::string& out,
                    const std::string& err) {
        EXPECT_EQ(result.signal, 0) << "ended by a signal";
        EXPECT_EQ(result.exit_status, exit_status);
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, err);
    }

    fs::path base_;
    fs::path work_;
};

// ---------------------------------------------------------------------------------------------

}  // namespace e2e

#endif
