// Benchmark of one extraction program (edition A's by default) on disks made here:
//   (a) a full-size disk: all 164 tracks of sixteen 256-byte sectors, a directory of 64 music
//       files of 255 sectors (65,280 bytes) each;
//   (b) two crafted disks on which every track-table entry points into one track that holds
//       some 65,000 records matching nothing ahead of the real sectors the run reads: with all
//       entries at the same offset, and staggered 16 bytes apart so that each track's walk
//       starts at a different record.
// Each disk is run through the program and through the I/O floor (a C program that reads the
// image once and writes 66 files of the same sizes through a temporary name and a rename:
// mode 1) in pairs, taking turns, each run in a fresh directory and timed from before its start
// to its exit; the figures are medians of the pairs. For each run it also reads the bytes the
// process read (rchar of /proc/PID/io, taken before the exited process is reaped, so loading
// shared libraries counts too) and its peak resident size; with valgrind at hand, it counts the
// user-space instructions of one run of each under callgrind. Every program run's exit status,
// listing, messages and files are checked, so a figure always belongs to a run that did the
// whole job. It prints figures and judges nothing.
//
// With --more it also runs two crafted disks of about 2 MiB that go further than (b).
//
//   soundext-bench [--program PATH] [--floor PATH] [--pairs N] [--more] [--keep]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "editions.h"

#ifndef SOUNDEXT_BENCH_PROGRAM
#define SOUNDEXT_BENCH_PROGRAM "soundext-a"
#endif
#ifndef SOUNDEXT_BENCH_FLOOR
#define SOUNDEXT_BENCH_FLOOR "soundext-floor"
#endif

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Record;

namespace {

const LayoutProfile& kProfile = kEditions[0].profile;
constexpr int kSectorSize = 256;
constexpr int kMusicSectors = 255;
constexpr int kFillers = 64900;  // with the real sectors, within one walk of FFFF records
constexpr double kSlowRunSeconds = 10.0;

// One output file: its name and the file offsets of its sectors' data, in order.
struct Output {
    std::string name;
    std::vector<std::uint32_t> sectors;
};

struct Case {
    std::string label;
    Bytes image;
    std::vector<Output> outputs;
    std::string listing;
    long lookups = 0;  // sector look-ups the run makes
};

// Where the data of sector r of track t lies, for each track and sector the run reads.
using SectorMap = std::vector<std::vector<std::uint32_t>>;  // [track][r], 0 when absent

// The files of one edition-A run: PMD, ADPCM and the 64 music files, each a run of sectors
// found by the reader's stepping rule (sector 16 is followed by sector 1 of the next track).
void plan_outputs(Case& c, const SectorMap& map, const std::vector<DirectoryEntry>& entries) {
    auto add = [&](const std::string& name, int track, int r, int sectors) {
        Output out;
        out.name = name;
        for (int i = 0; i < sectors; ++i) {
            std::uint32_t at = map[static_cast<std::size_t>(track)][static_cast<std::size_t>(r)];
            if (at == 0) {
                std::fprintf(stderr, "soundext-bench: %s: track %d sector %d missing\n", name.c_str(), track, r);
                std::exit(2);
            }
            out.sectors.push_back(at);
            if (r == 16) {
                ++track;
                r = 1;
            } else {
                ++r;
            }
        }
        c.lookups += sectors;
        c.outputs.push_back(out);
    };
    add("PMD", kProfile.pmd_track, 1, 8192 / kSectorSize);
    add("ADPCM", 1, 1, kProfile.adpcm_length / kSectorSize);
    c.lookups += 1;  // the directory
    for (std::size_t i = 0; i < entries.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "MUS%03d", static_cast<int>(i % 64));
        add(name, entries[i].track, entries[i].sector, entries[i].units);
        char line[64];
        std::snprintf(line, sizeof line, "%6s TRK:%02X SEC:%02X SIZE:%04X\n", name, entries[i].track,
                      entries[i].sector, entries[i].units * kSectorSize);
        c.listing += line;
    }
}

std::vector<std::pair<int, DirectoryEntry>> numbered(const std::vector<DirectoryEntry>& entries) {
    std::vector<std::pair<int, DirectoryEntry>> out;
    for (std::size_t i = 0; i < entries.size(); ++i) out.push_back({static_cast<int>(i), entries[i]});
    return out;
}

// (a): every track present; the music files start all over the disk, at every sector number,
// and each runs 255 sectors across 16 or 17 tracks.
Case full_disk() {
    Case c;
    c.label = "(a) full-size disk";
    std::vector<DirectoryEntry> entries;
    for (int i = 0; i < 64; ++i) {
        DirectoryEntry e;
        e.track = static_cast<std::uint8_t>(40 + i * 107 / 63);  // 40 .. 147: the last ends on 163
        e.sector = static_cast<std::uint8_t>(1 + i % 16);
        e.units = kMusicSectors;
        entries.push_back(e);
    }
    DiskBuilder disk;
    disk.name = "BENCH FULL";
    for (int t = 0; t < DiskBuilder::kTracks; ++t) disk.standard_track(t);
    disk.set_sector_data(kProfile.directory_track, 15, d88test::directory_sector(numbered(entries)));
    c.image = disk.build();
    auto offsets = disk.data_offsets();
    SectorMap map(DiskBuilder::kTracks, std::vector<std::uint32_t>(17, 0));
    for (int t = 0; t < DiskBuilder::kTracks; ++t)
        for (int r = 1; r <= 16; ++r)
            map[static_cast<std::size_t>(t)][static_cast<std::size_t>(r)] =
                static_cast<std::uint32_t>(offsets[static_cast<std::size_t>(t)][static_cast<std::size_t>(r - 1)]);
    plan_outputs(c, map, entries);
    return c;
}

// A crafted disk: the sixteen sectors of each track the run reads (ADPCM, PMD and directory,
// music) after the fillers of a long track that every track-table entry points into.
struct CraftedForm {
    const char* label;
    d88test::LongTrack track;
};

Case crafted_disk(const CraftedForm& form) {
    Case c;
    c.label = form.label;
    std::vector<DirectoryEntry> entries;
    for (int i = 0; i < 64; ++i) {
        DirectoryEntry e;
        e.track = 40;
        e.sector = static_cast<std::uint8_t>(1 + i % 16);
        e.units = kMusicSectors;
        entries.push_back(e);
    }
    std::vector<int> tracks;
    for (int t = 1; t <= kProfile.adpcm_length / (16 * kSectorSize); ++t) tracks.push_back(t);
    tracks.push_back(kProfile.pmd_track);
    tracks.push_back(kProfile.directory_track);
    for (int t = 40; t <= 56; ++t) tracks.push_back(t);

    std::vector<Record> sectors;
    for (int t : tracks) {
        for (int r = 1; r <= 16; ++r) {
            Record rec;
            rec.c = static_cast<std::uint8_t>(t / 2);
            rec.h = static_cast<std::uint8_t>(t % 2);
            rec.r = static_cast<std::uint8_t>(r);
            rec.data = t == kProfile.directory_track && r == 15 ? d88test::directory_sector(numbered(entries))
                                                                : d88test::tagged_sector(t, r);
            sectors.push_back(rec);
        }
    }
    // Otherwise a walk ends after FFFF records, counted from where the track's entry points:
    // the real sectors must lie within the first FFFF records of the track.
    if (!form.track.long_walk && static_cast<std::size_t>(form.track.fillers) + sectors.size() > 0xFFFF) {
        std::fprintf(stderr, "soundext-bench: crafted track too long for one walk\n");
        std::exit(2);
    }
    DiskBuilder disk;
    disk.name = "BENCH CRAFTED";
    d88test::build_long_track(disk, form.track, sectors);
    c.image = disk.build();
    auto offsets = disk.data_offsets();
    SectorMap map(DiskBuilder::kTracks, std::vector<std::uint32_t>(17, 0));
    std::size_t index = static_cast<std::size_t>(form.track.fillers);
    for (int t : tracks)
        for (int r = 1; r <= 16; ++r)
            map[static_cast<std::size_t>(t)][static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(offsets[0][index++]);
    plan_outputs(c, map, entries);
    return c;
}

// The two crafted forms of some 65,000 records matching nothing (data size 0, sector count
// FFFF), and, with --more, forms of about 2 MiB that are harder still: walks that go on past
// FFFF records, through fillers that each carry an ID of their own (the second with 30,000
// more fillers of one ID after those).
const CraftedForm kCraftedForms[] = {
    {"(b) crafted, same offset", {kFillers, 0, 0, false}},
    {"(b) crafted, staggered", {kFillers, 0, 16, false}},
};
const CraftedForm kMoreForms[] = {
    {"(m) long walk, staggered", {140000, 140000, 16, true}},
    {"(m) long walk, same offset", {170000, 140000, 0, true}},
};

// ---- files and processes ----

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "soundext-bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        if (done <= 0) return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

Bytes read_all(const std::string& path) {
    Bytes bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    unsigned char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    close(fd);
    return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || !write_all(fd, bytes.data(), bytes.size()) || close(fd) != 0) die("cannot write " + path);
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) die("cannot list " + dir);
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void remove_tree(const std::string& dir) {
    for (const std::string& name : list_dir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            remove_tree(path);
        else
            unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

struct RunResult {
    double seconds = 0;
    long peak_rss_kib = 0;
    long long bytes_read = -1;  // rchar; -1 when not known
    int status = -1;
};

// The bytes the process has read, from /proc/PID/io; -1 when not known.
long long bytes_read_by(pid_t pid) {
    Bytes io = read_all("/proc/" + std::to_string(pid) + "/io");
    std::string text(io.begin(), io.end());
    std::size_t at = text.find("rchar: ");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 7);
}

// Starts args in `dir` with standard output and error to the given files and waits for the
// whole process to end; measures wall time from before the start to the exit, the bytes it
// read (before it is reaped, while its record still exists) and its peak RSS.
RunResult run_process(const std::vector<std::string>& args, const std::string& dir, const std::string& out_path,
                      const std::string& err_path) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close(out);
        close(err);
        execv(argv[0], argv.data());
        _exit(127);
    }
    siginfo_t info{};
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
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A child's peak resident size includes what it held between fork and exec: a copy of its
// parent, which for this benchmark holds the images and every expected file. So the programs
// are started by a launcher, a copy of this benchmark started before any of that is built,
// that takes requests over a pipe: the fields one per line, an empty line at the end; it
// answers with "seconds peak-KiB bytes-read status". Its own size is the least any figure can
// show.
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
        if (fields.size() < 4) return 2;
        std::vector<std::string> args(fields.begin() + 3, fields.end());
        RunResult r = run_process(args, fields[0], fields[1], fields[2]);
        std::printf("%.9f %ld %lld %d\n", r.seconds, r.peak_rss_kib, r.bytes_read, r.status);
        std::fflush(stdout);
        fields.clear();
    }
    return 0;
}

class Launcher {
public:
    explicit Launcher(const std::string& self) {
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
        close(request[0]);
        close(answer[1]);
        to_ = fdopen(request[1], "w");
        from_ = fdopen(answer[0], "r");
    }
    ~Launcher() {
        std::fclose(to_);
        std::fclose(from_);
        waitpid(pid_, nullptr, 0);
    }
    RunResult run(const std::vector<std::string>& args, const std::string& dir, const std::string& out_path,
                  const std::string& err_path) {
        std::fprintf(to_, "%s\n%s\n%s\n", dir.c_str(), out_path.c_str(), err_path.c_str());
        for (const std::string& a : args) std::fprintf(to_, "%s\n", a.c_str());
        std::fprintf(to_, "\n");
        std::fflush(to_);
        RunResult r;
        if (std::fscanf(from_, "%lf %ld %lld %d", &r.seconds, &r.peak_rss_kib, &r.bytes_read, &r.status) != 4)
            die("the launcher failed");
        return r;
    }

private:
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

// The bytes each output file must hold.
Bytes expected_bytes(const Case& c, const Output& out) {
    Bytes bytes;
    for (std::uint32_t at : out.sectors)
        bytes.insert(bytes.end(), c.image.begin() + at, c.image.begin() + at + kSectorSize);
    return bytes;
}

// Empty when the directory holds exactly the case's 66 files with the right bytes.
std::string check_files(const Case& c, const std::vector<Bytes>& expected, const std::string& dir) {
    std::vector<std::string> want;
    for (const Output& out : c.outputs) want.push_back(out.name);
    std::sort(want.begin(), want.end());
    if (list_dir(dir) != want) return "the directory does not hold exactly the expected files";
    for (std::size_t i = 0; i < c.outputs.size(); ++i)
        if (read_all(dir + "/" + c.outputs[i].name) != expected[i]) return c.outputs[i].name + " has wrong bytes";
    return "";
}

std::string self_path(const char* argv0) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<std::size_t>(n));
    return argv0;
}

// A program found on PATH, or empty.
std::string on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return "";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The figures of one program (or the floor) on one case.
struct Measured {
    std::vector<double> seconds;
    long peak_rss_kib = 0;
    long long bytes_read = -1;  // of the last run
    long long instructions = -1;
};

// One run in a fresh directory under `root`, which it removes again. The program's runs are
// checked: exit status 0, nothing on standard error, the listing and exactly the case's files
// with their bytes; the floor's only for its exit status. On a failed check, prints why and
// returns false.
bool fresh_run(Launcher& launcher, const Case& c, const std::vector<Bytes>* expected,
               const std::vector<std::string>& args, const std::string& root, RunResult& r) {
    static int serial = 0;
    const std::string dir = root + "/run" + std::to_string(serial++);
    const std::string out_dir = dir + "/out";
    if (mkdir(dir.c_str(), 0755) != 0 || mkdir(out_dir.c_str(), 0755) != 0) die("mkdir " + dir);
    r = launcher.run(args, out_dir, dir + "/stdout", dir + "/stderr");
    std::string problem;
    if (r.status != 0) problem = "exit status " + std::to_string(r.status);
    if (problem.empty() && expected != nullptr) {
        Bytes out = read_all(dir + "/stdout");
        Bytes err = read_all(dir + "/stderr");
        if (!err.empty()) problem = "standard error: " + std::string(err.begin(), err.end());
        else if (std::string(out.begin(), out.end()) != c.listing) problem = "the listing is not the expected 64 lines";
        else problem = check_files(c, *expected, out_dir);
    }
    remove_tree(dir);
    if (!problem.empty()) {
        std::fprintf(stderr, "soundext-bench: %s: %s: %s\n", c.label.c_str(), args[0].c_str(), problem.c_str());
        return false;
    }
    return true;
}

// User-space instructions of one run under callgrind (which counts them the same on every
// run), or -1.
long long instructions_of(Launcher& launcher, const std::string& valgrind, const std::vector<std::string>& args,
                          const std::string& root) {
    const std::string dir = root + "/callgrind";
    if (mkdir(dir.c_str(), 0755) != 0) die("mkdir " + dir);
    std::vector<std::string> wrapped = {valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    RunResult r = launcher.run(wrapped, dir, root + "/callgrind.out", root + "/callgrind.err");
    Bytes err = read_all(root + "/callgrind.err");
    std::string text(err.begin(), err.end());
    remove_tree(dir);
    std::size_t at = text.find("Collected : ");
    if (r.status != 0 || at == std::string::npos) return -1;
    return std::atoll(text.c_str() + at + 12);
}

// Program and floor taking turns, `pairs` times after a warm-up of each, so that a change in
// the machine's load falls on both alike. A program run that takes very long is not repeated.
bool measure(Launcher& launcher, const Case& c, const std::vector<std::string>& program_args,
             const std::vector<std::string>& floor_args, const std::string& root, int pairs, Measured& program,
             Measured& floor) {
    std::vector<Bytes> expected;
    for (const Output& out : c.outputs) expected.push_back(expected_bytes(c, out));
    RunResult r;
    bool slow = false;
    for (int i = 0; i <= pairs && !(slow && i > 1); ++i) {
        if (!fresh_run(launcher, c, &expected, program_args, root, r)) return false;
        program.peak_rss_kib = std::max(program.peak_rss_kib, r.peak_rss_kib);
        program.bytes_read = r.bytes_read;
        if (i == 0 && r.seconds >= kSlowRunSeconds) slow = true;
        if (i > 0 || slow) program.seconds.push_back(r.seconds);
        if (!fresh_run(launcher, c, nullptr, floor_args, root, r)) return false;
        floor.peak_rss_kib = std::max(floor.peak_rss_kib, r.peak_rss_kib);
        floor.bytes_read = r.bytes_read;
        if (i > 0 || slow) floor.seconds.push_back(r.seconds);
    }
    return true;
}

std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10 ? "%.2f ms" : "%.0f ms", seconds * 1000);
    return text;
}

std::string mib(long kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kib) / 1024);
    return text;
}

std::string count(long long n) {
    if (n < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f M", static_cast<double>(n) / 1e6);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--launcher") == 0) return launcher_main();
    if (argc == 2 && std::strcmp(argv[1], "--noop") == 0) return 0;

    std::string program = SOUNDEXT_BENCH_PROGRAM;
    std::string floor_program = SOUNDEXT_BENCH_FLOOR;
    int pairs = 41;
    bool keep = false;
    bool more = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a == "--floor" && i + 1 < argc) {
            floor_program = argv[++i];
        } else if (a == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--more") {
            more = true;
        } else {
            std::fprintf(stderr, "usage: %s [--program PATH] [--floor PATH] [--pairs N] [--more] [--keep]\n", argv[0]);
            return 2;
        }
    }
    char resolved[4096];
    if (realpath(program.c_str(), resolved) == nullptr) die("cannot find the program " + program);
    program = resolved;
    if (realpath(floor_program.c_str(), resolved) == nullptr) die("cannot find the floor " + floor_program);
    floor_program = resolved;
    const std::string valgrind = on_path("valgrind");
    Launcher launcher(self_path(argv[0]));

    std::vector<Case> cases;
    cases.push_back(full_disk());
    for (const CraftedForm& form : kCraftedForms) cases.push_back(crafted_disk(form));
    if (more)
        for (const CraftedForm& form : kMoreForms) cases.push_back(crafted_disk(form));

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/soundext-bench-XXXXXX";
    std::vector<char> root_name(pattern.begin(), pattern.end());
    root_name.push_back('\0');
    if (mkdtemp(root_name.data()) == nullptr) die("mkdtemp");
    const std::string root = root_name.data();

    std::printf("soundext benchmark\n");
    std::printf("program: %s\n", program.c_str());
    std::printf("floor:   %s (mode 1, the same image)\n", floor_program.c_str());
    std::printf("time: median of %d pairs of runs taking turns, after a warm-up, each in a fresh directory,\n", pairs);
    std::printf("      from before the start to the exit of the whole process\n");
    std::printf("read: bytes the process read (rchar), against the image's size; RSS: the largest peak\n");
    std::printf("instr: user-space instructions of one run under callgrind%s\n\n",
                valgrind.empty() ? " (valgrind not found: not counted)" : "");
    std::printf("%-28s %8s %10s %10s %7s %14s %9s %9s %9s %9s\n", "case", "image", "program", "floor", "ratio",
                "read/image", "RSS", "floor RSS", "instr", "floor");

    bool valid = true;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string image_path = root + "/disk" + std::to_string(k) + ".d88";
        write_file(image_path, c.image);
        const std::vector<std::string> program_args = {program, image_path};
        const std::vector<std::string> floor_args = {floor_program, image_path,
                                                     std::to_string(kProfile.adpcm_length), "1"};
        Measured prog, floor;
        if (!measure(launcher, c, program_args, floor_args, root, pairs, prog, floor)) {
            valid = false;
            continue;
        }
        if (!valgrind.empty()) {
            prog.instructions = instructions_of(launcher, valgrind, program_args, root);
            floor.instructions = instructions_of(launcher, valgrind, floor_args, root);
        }
        const double prog_median = median(prog.seconds);
        const double floor_median = median(floor.seconds);
        char image_size[32], ratio[32], read[48];
        std::snprintf(image_size, sizeof image_size, "%zu KiB", c.image.size() / 1024);
        std::snprintf(ratio, sizeof ratio, "%.2fx", prog_median / floor_median);
        std::snprintf(read, sizeof read, "%.3f", static_cast<double>(prog.bytes_read) / static_cast<double>(c.image.size()));
        std::string time = ms(prog_median);
        if (prog.seconds.size() == 1) time += " (1 run)";
        std::printf("%-28s %8s %10s %10s %7s %14s %9s %9s %9s %9s\n", c.label.c_str(), image_size, time.c_str(),
                    ms(floor_median).c_str(), ratio, read, mib(prog.peak_rss_kib).c_str(),
                    mib(floor.peak_rss_kib).c_str(), count(prog.instructions).c_str(), count(floor.instructions).c_str());
        std::printf("%-28s %8s %10s %10s %7s %14s\n", "", "", "", "", "", 
                    (std::to_string(prog.bytes_read) + " B").c_str());
        std::fflush(stdout);
    }
    RunResult noop = launcher.run({self_path(argv[0]), "--noop"}, root, "/dev/null", "/dev/null");
    std::printf("\n(no RSS figure can be below %s, the size of the process that starts the runs)\n",
                mib(noop.peak_rss_kib).c_str());
    if (!keep) remove_tree(root);
    if (!valid) {
        std::printf("\nsome runs did not do the whole job: their figures are left out\n");
        return 1;
    }
    return 0;
}
