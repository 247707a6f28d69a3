// Benchmark of one extraction program (edition A's by default) and the judge (soundext-which) on
// the disks of cases.h, against the I/O floor (floor.c: a C program that reads the image once and
// writes 66 files of the same sizes through a temporary name and a rename, mode 1). Program,
// floor and judge take turns, each run a whole process in a fresh directory, timed from before
// its start to its exit; the figures are medians. For each run it also reads the bytes the
// process read (rchar of /proc/PID/io) and its peak resident size; with valgrind at hand, it
// counts the user-space instructions of one run of each under callgrind. Every program run's
// exit status, listing, messages and files are checked, and every judge run's exit status, first
// line, silence on standard error and that it writes no file, so a figure always belongs to a
// run that did the whole job. It prints figures and judges nothing.
//
//   soundext-bench [--program PATH] [--floor PATH] [--judge PATH] [--pairs N] [--only TEXT] [--more] [--keep]
//
// --only runs the cases whose label contains TEXT; --more adds the cases of more_cases(). The
// collection case (collection.h), labelled "collection", runs soundext over 300 files against
// its own floor and the shell loop.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cases.h"
#include "collection.h"
#include "figures.h"
#include "files.h"
#include "launcher.h"

#ifndef SOUNDEXT_BENCH_PROGRAM
#define SOUNDEXT_BENCH_PROGRAM "soundext-a"
#endif
#ifndef SOUNDEXT_BENCH_FLOOR
#define SOUNDEXT_BENCH_FLOOR "soundext-floor"
#endif
#ifndef SOUNDEXT_BENCH_JUDGE
#define SOUNDEXT_BENCH_JUDGE "soundext-which"
#endif
#ifndef SOUNDEXT_BENCH_COLLECTION
#define SOUNDEXT_BENCH_COLLECTION "soundext"
#endif
#ifndef SOUNDEXT_BENCH_COLLECTION_FLOOR
#define SOUNDEXT_BENCH_COLLECTION_FLOOR "soundext-collection-floor"
#endif
#ifndef SOUNDEXT_BENCH_LOOP
#define SOUNDEXT_BENCH_LOOP "collection_loop.sh"
#endif

using namespace bench;

namespace {

// A case whose warm-up run takes this long is measured by that one run.
constexpr double kSlowRunSeconds = 10.0;
// Pairs of runs are cut down so that a case's measured runs take about this long, but never
// below kFewestPairs.
constexpr double kCaseSeconds = 20.0;
constexpr int kFewestPairs = 3;
// Runs counted under callgrind, which is some fifty times slower, only when they are this quick.
constexpr double kCountedRunSeconds = 0.25;

// What is checked of a run.
enum class Check {
    extraction,  // the program's: exit status 0, its listing, no message and exactly the case's files
    judgement,   // the judge's: its exit status, its first line, no message and no file written
    status,      // the floor's: exit status 0
};

// Empty when the run's directory holds exactly the expected files, its listing and no message.
std::string extraction_problem(const Case& c, const std::string& dir, const std::string& out_dir) {
    Bytes out = read_all(dir + "/stdout");
    Bytes err = read_all(dir + "/stderr");
    if (!err.empty()) return "standard error: " + std::string(err.begin(), err.end());
    if (std::string(out.begin(), out.end()) != c.expected.out) return "the listing is not the expected one";
    std::vector<std::string> want;
    for (const auto& file : c.expected.files) want.push_back(file.first);
    if (list_dir(out_dir) != want) return "the directory does not hold exactly the expected files";
    for (const auto& file : c.expected.files)
        if (read_all(out_dir + "/" + file.first) != file.second) return file.first + " has wrong bytes";
    return "";
}

bool judged_none(const Case& c) {
    const std::string none = ": none";
    return c.judged.size() >= none.size() && c.judged.compare(c.judged.size() - none.size(), none.size(), none) == 0;
}

int expected_status(const Case& c, Check check) { return check == Check::judgement && judged_none(c) ? 1 : 0; }

// Empty when the judge's report starts with the expected line, it said nothing on standard error
// and wrote no file.
std::string judgement_problem(const Case& c, const std::string& dir, const std::string& out_dir) {
    Bytes out = read_all(dir + "/stdout");
    Bytes err = read_all(dir + "/stderr");
    if (!err.empty()) return "standard error: " + std::string(err.begin(), err.end());
    const std::string report(out.begin(), out.end());
    const std::string first_line = report.substr(0, report.find('\n'));
    if (first_line != c.judged) return "the report starts with \"" + first_line + "\", not \"" + c.judged + "\"";
    if (!list_dir(out_dir).empty()) return "it wrote a file";
    return "";
}

// One run in a fresh directory under `root`, which it removes again, checked as `check` says. On
// a failed check, prints why and returns false.
bool fresh_run(Launcher& launcher, const Case& c, Check check, const std::vector<std::string>& args,
               const std::string& root, RunResult& r) {
    static int serial = 0;
    const std::string dir = root + "/run" + std::to_string(serial++);
    const std::string out_dir = dir + "/out";
    make_dir(dir);
    make_dir(out_dir);
    r = launcher.run(args, out_dir, dir + "/stdout", dir + "/stderr");
    const int status = expected_status(c, check);
    std::string problem;
    if (r.status > 128) problem = "ended by signal " + std::to_string(r.status - 128);
    else if (r.status != status) problem = "exit status " + std::to_string(r.status);
    else if (check == Check::extraction) problem = extraction_problem(c, dir, out_dir);
    else if (check == Check::judgement) problem = judgement_problem(c, dir, out_dir);
    remove_tree(dir);
    if (!problem.empty()) {
        std::fprintf(stderr, "soundext-bench: %s: %s: %s\n", c.label.c_str(), args[0].c_str(), problem.c_str());
        return false;
    }
    return true;
}

// One of the processes measured on a case: what it is started with, how its runs are checked,
// and its figures.
struct Contender {
    std::vector<std::string> args;
    Check check;
    Measured figures;
};

// The contenders taking turns (program, floor, judge: a pair of program and floor, and the judge
// after it), after a warm-up of each, so that a change in the machine's load falls on all alike.
bool measure(Launcher& launcher, const Case& c, std::vector<Contender>& contenders, const std::string& root,
             int most_pairs) {
    auto take = [](Measured& m, const RunResult& r, bool counted) {
        m.peak_rss_kib = std::max(m.peak_rss_kib, r.peak_rss_kib);
        m.bytes_read = r.bytes_read;
        if (counted) m.seconds.push_back(r.seconds);
    };
    std::vector<RunResult> warm(contenders.size());
    for (std::size_t i = 0; i < contenders.size(); ++i)
        if (!fresh_run(launcher, c, contenders[i].check, contenders[i].args, root, warm[i])) return false;
    double turn_seconds = 0;
    bool slow = false;
    for (const RunResult& r : warm) {
        turn_seconds += r.seconds;
        slow = slow || r.seconds >= kSlowRunSeconds;
    }
    for (std::size_t i = 0; i < contenders.size(); ++i) take(contenders[i].figures, warm[i], slow);
    if (slow) return true;
    const int pairs = std::min(most_pairs, std::max(kFewestPairs, static_cast<int>(kCaseSeconds / turn_seconds)));
    for (int turn = 0; turn < pairs; ++turn) {
        for (Contender& contender : contenders) {
            RunResult r;
            if (!fresh_run(launcher, c, contender.check, contender.args, root, r)) return false;
            take(contender.figures, r, true);
        }
    }
    return true;
}

// User-space instructions of one run under callgrind (which counts them the same on every run)
// that ends with exit status `status`, or -1.
long long instructions_of(Launcher& launcher, const std::string& valgrind, const std::vector<std::string>& args,
                          int status, const std::string& root) {
    const std::string dir = root + "/callgrind";
    make_dir(dir);
    std::vector<std::string> wrapped = {valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    RunResult r = launcher.run(wrapped, dir, root + "/callgrind.out", root + "/callgrind.err");
    Bytes err = read_all(root + "/callgrind.err");
    std::string text(err.begin(), err.end());
    remove_tree(dir);
    std::size_t at = text.find("Collected : ");
    if (r.status != status || at == std::string::npos) return -1;
    return std::atoll(text.c_str() + at + 12);
}

std::string resolved(const std::string& path, const char* what) {
    char full[4096];
    if (realpath(path.c_str(), full) == nullptr) die(std::string("cannot find the ") + what + " " + path);
    return full;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--launcher") == 0) return launcher_main();
    if (argc == 2 && std::strcmp(argv[1], "--noop") == 0) return 0;

    std::string program = SOUNDEXT_BENCH_PROGRAM;
    std::string floor_program = SOUNDEXT_BENCH_FLOOR;
    std::string judge = SOUNDEXT_BENCH_JUDGE;
    std::string only;
    int pairs = 41;
    bool keep = false;
    bool more = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a == "--floor" && i + 1 < argc) {
            floor_program = argv[++i];
        } else if (a == "--judge" && i + 1 < argc) {
            judge = argv[++i];
        } else if (a == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--more") {
            more = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--program PATH] [--floor PATH] [--judge PATH] [--pairs N] [--only TEXT] [--more] "
                         "[--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    program = resolved(program, "program");
    floor_program = resolved(floor_program, "floor");
    judge = resolved(judge, "judge");
    const std::string valgrind = on_path("valgrind");
    Launcher launcher(self_path(argv[0]));

    std::vector<CaseMaker> makers = standard_cases();
    if (more)
        for (CaseMaker& maker : more_cases()) makers.push_back(maker);
    const std::string root = fresh_temp_dir("soundext-bench");

    print_preamble(program, floor_program, judge, pairs, !valgrind.empty());
    bool valid = true;
    for (const CaseMaker& maker : makers) {
        if (maker.label.find(only) == std::string::npos) continue;
        const Case c = maker.make();
        const std::string image_path = root + "/disk.d88";
        write_file(image_path, c.image);
        std::vector<Contender> contenders = {
            {{program, image_path}, Check::extraction, {}},
            {{floor_program, image_path, std::to_string(bench_profile().adpcm_length), "1"}, Check::status, {}},
            {{judge, image_path}, Check::judgement, {}},
        };
        if (!measure(launcher, c, contenders, root, pairs)) {
            valid = false;
            continue;
        }
        if (!valgrind.empty())
            for (Contender& contender : contenders)
                if (median(contender.figures.seconds) < kCountedRunSeconds)
                    contender.figures.instructions =
                        instructions_of(launcher, valgrind, contender.args, expected_status(c, contender.check), root);
        print_row(c.label, c.image.size(), contenders[0].figures, contenders[1].figures);
        print_judge_row(c.image.size(), contenders[2].figures);
    }
    if (std::string("collection").find(only) != std::string::npos) {
        CollectionPrograms collection;
        collection.soundext = resolved(SOUNDEXT_BENCH_COLLECTION, "collection program");
        collection.bin = collection.soundext.substr(0, collection.soundext.rfind('/'));
        collection.floor = resolved(SOUNDEXT_BENCH_COLLECTION_FLOOR, "collection floor");
        collection.loop = resolved(SOUNDEXT_BENCH_LOOP, "shell loop");
        if (!run_collection_case(launcher, collection, root, pairs)) valid = false;
    }
    RunResult noop = launcher.run({self_path(argv[0]), "--noop"}, root, "/dev/null", "/dev/null");
    print_least_rss(noop.peak_rss_kib);
    if (!keep) remove_tree(root);
    if (!valid) {
        std::printf("\nsome runs did not do the whole job: their figures are left out\n");
        return 1;
    }
    return 0;
}
