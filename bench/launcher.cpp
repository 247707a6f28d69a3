/*
 * Runs each measured command from a separate launcher process, which the benchmark starts by
 * running itself again with --launcher. Launcher::run writes one request to the launcher over a
 * pipe and blocks until the single answer line comes back, so runs go strictly one at a time.
 * launcher_main reads each request, runs it through run_process and prints its figures.
 */
#include "launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "files.h"

namespace bench {

namespace {

// The bytes the process has read, from /proc/PID/io; -1 when not known.
long long bytes_read_by(pid_t pid) {
    Bytes io = read_all("/proc/" + std::to_string(pid) + "/io");
    std::string text(io.begin(), io.end());
    std::size_t at = text.find("rchar: ");
    // Seven is the length of "rchar: ", so a line "rchar: 4096" gives 4096.
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 7);
}

RunResult run_process(const std::vector<std::string>& args, const std::string& dir, const std::string& out_path,
                      const std::string& err_path) {
    // These pointers point into the strings in args, which must outlive the execv call; the null
    // at the end is required by execv.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 126 marks a failure to set up the output files or directory, kept apart from 127,
        // a failed exec.
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close(out);
        close(err);
        rlimit cpu{};
        // At the soft limit the process gets SIGXCPU; the hard limit leaves it ten seconds more
        // before the kernel kills it.
        cpu.rlim_cur = kCpuLimitSeconds;
        cpu.rlim_max = kCpuLimitSeconds + 10;
        setrlimit(RLIMIT_CPU, &cpu);
        execv(argv[0], argv.data());
        _exit(127);
    }
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its /proc/PID/io can still be read below; the wait is
    // retried on EINTR.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) die("waitid");
    auto end = std::chrono::steady_clock::now();
    RunResult result;
    result.bytes_read = bytes_read_by(pid);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) die("wait4");
    result.seconds = std::chrono::duration<double>(end - start).count();
    result.peak_rss_kib = usage.ru_maxrss;  // kilobytes on Linux
    // A run killed by SIGKILL (9) reports 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

// Requests: the directory, the two output paths and the arguments, one per line, then an empty
// line. Answers: "seconds peak-KiB bytes-read status".
int launcher_main() {
    std::FILE* in = fdopen(0, "r");
    char line[8192];
    std::vector<std::string> fields;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::string field(line);
        if (!field.empty() && field.back() == '\n') field.pop_back();
        if (!field.empty()) {
            fields.push_back(field);
            continue;
        }
        // A request needs at least four fields: the directory, the two output paths and the
        // program.
        if (fields.size() < 4) return 2;
        std::vector<std::string> args(fields.begin() + 3, fields.end());
        RunResult r = run_process(args, fields[0], fields[1], fields[2]);
        std::printf("%.9f %ld %lld %d\n", r.seconds, r.peak_rss_kib, r.bytes_read, r.status);
        // The benchmark waits on this line, so it is flushed at once.
        std::fflush(stdout);
        fields.clear();
    }
    return 0;
}

Launcher::Launcher(const std::string& self) {
    int request[2], answer[2];
    if (pipe(request) != 0 || pipe(answer) != 0) die("pipe");
    pid_ = fork();
    if (pid_ < 0) die("fork");
    if (pid_ == 0) {
        dup2(request[0], 0);
        dup2(answer[1], 1);
        close(request[0]);
        close(request[1]);
        close(answer[0]);
        close(answer[1]);
        execl(self.c_str(), self.c_str(), "--launcher", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The unused pipe ends are closed here so that closing to_ later gives the launcher end of
    // file.
    close(request[0]);
    close(answer[1]);
    to_ = fdopen(request[1], "w");
    from_ = fdopen(answer[0], "r");
}

Launcher::~Launcher() {
    // That end of file ends launcher_main's loop, so waitpid can reap the launcher.
    std::fclose(to_);
    std::fclose(from_);
    waitpid(pid_, nullptr, 0);
}

RunResult Launcher::run(const std::vector<std::string>& args, const std::string& dir, const std::string& out_path,
                        const std::string& err_path) {
    std::fprintf(to_, "%s\n%s\n%s\n", dir.c_str(), out_path.c_str(), err_path.c_str());
    // Each argument must be non-empty and hold no newline, because an empty line ends the request.
    for (const std::string& a : args) std::fprintf(to_, "%s\n", a.c_str());
    std::fprintf(to_, "\n");
    std::fflush(to_);
    RunResult r;
    if (std::fscanf(from_, "%lf %ld %lld %d", &r.seconds, &r.peak_rss_kib, &r.bytes_read, &r.status) != 4)
        die("the launcher failed");
    return r;
}

}  // namespace bench
