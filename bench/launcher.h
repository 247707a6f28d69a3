// Starting the measured processes. Each run is a whole process, started in a directory of its
// own with its standard output and error in files, timed from before its start to its exit with
// a blocking wait.
//
// A child's peak resident size includes what it held between fork and exec: a copy of its
// parent, which holds the images and every expected file. So the runs are started by a
// launcher, a copy of the benchmark started before any of that is built, that takes requests
// over a pipe. Its own size is the least any figure can show.
#ifndef SOUNDEXT_BENCH_LAUNCHER_H
#define SOUNDEXT_BENCH_LAUNCHER_H

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// A run that uses more processor time than this is ended (SIGXCPU), so no case can stall the
// benchmark.
constexpr int kCpuLimitSeconds = 300;

struct RunResult {
    double seconds = 0;
    long peak_rss_kib = 0;
    long long bytes_read = -1;  // rchar of /proc/PID/io, taken before the process is reaped; -1 when not known
    int status = -1;            // the exit status, or 128 + the signal that ended it
};

// The launcher's side: reads requests on standard input and answers on standard output.
int launcher_main();

class Launcher {
public:
    // Starts `self --launcher`.
    explicit Launcher(const std::string& self);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Runs args[0] with args in `dir`, standard output and error to the given files.
    RunResult run(const std::vector<std::string>& args, const std::string& dir, const std::string& out_path,
                  const std::string& err_path);

private:
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

}  // namespace bench

#endif
