/*
 * Formats and prints the benchmark's figures: a preamble with the column headers, then one row per
 * case comparing the program's median time with the floor's, the judge's row under it, and a
 * summary for the collection case. Callers fill Measured values and pass them in; nothing here
 * measures. The ms, mib and millions helpers turn numbers into cell text, and every table line
 * goes through kRowFormat so its eleven columns line up under the header.
 */
#include "figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10 ? "%.2f ms" : "%.0f ms", seconds * 1000);
    return text;
}

// 1536 KiB gives "1.5 MiB".
std::string mib(long kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kib) / 1024);
    return text;
}

// A negative count, the -1 of an uncounted figure, shows as "-"; 12,345,678 gives "12.35 M".
std::string millions(long long n) {
    if (n < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f M", static_cast<double>(n) / 1e6);
    return text;
}

// Shared by the header, the case rows and the judge rows, so a cell wider than its column shifts
// the rest of that line.
const char kRowFormat[] = "%-26s %9s %5s %11s %10s %7s %10s %9s %9s %9s %9s\n";

}  // namespace

// Takes its argument by value, so sorting leaves the caller's vector as it was; an empty list
// gives 0, and an even count averages the middle two: {3, 1, 4, 2} gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_preamble(const std::string& program, const std::string& floor, const std::string& judge, int pairs,
                    bool counting_instructions) {
    std::printf("soundext benchmark\n");
    std::printf("program: %s\n", program.c_str());
    std::printf("floor:   %s (mode 1, the same image)\n", floor.c_str());
    std::printf("judge:   %s (on the line under each case)\n", judge.c_str());
    std::printf("time: median of up to %d pairs of runs taking turns, each pair followed by a run of the\n", pairs);
    std::printf("      judge, after a warm-up, each in a fresh directory, from before the start to the exit\n");
    std::printf("      of the whole process; a case whose runs are slow gets fewer pairs (runs: the pairs\n");
    std::printf("      measured)\n");
    std::printf("read: bytes the process read (rchar) over the image's size; RSS: the largest peak\n");
    // Only the note changes with counting_instructions; the instr columns are still printed,
    // showing "-" where a figure was not counted.
    std::printf("instr: user-space instructions of one run under callgrind%s\n\n",
                counting_instructions ? ", for cases of runs under 0.25 s" : " (valgrind not found: not counted)");
    std::printf(kRowFormat, "case", "image", "runs", "program", "floor", "ratio", "read", "RSS", "floor RSS",
                "instr", "floor");
    // Flushed so the header shows at once even when standard output is a pipe and fully buffered,
    // before the slow cases run.
    std::fflush(stdout);
}

void print_row(const std::string& label, std::size_t image_size, const Measured& program, const Measured& floor) {
    const double program_median = median(program.seconds);
    const double floor_median = median(floor.seconds);
    char image[32], runs[16], ratio[32], read[32];
    // The size is cut down to whole KiB: 1,500 bytes shows as "1 KiB".
    std::snprintf(image, sizeof image, "%zu KiB", image_size / 1024);
    std::snprintf(runs, sizeof runs, "%zu", program.seconds.size());
    // The program's median over the floor's: 30 ms against 12 ms gives "2.50x".
    std::snprintf(ratio, sizeof ratio, "%.2fx", program_median / floor_median);
    // Only the last run's bytes_read is kept, divided by the image size: 1.5 MiB read from a 1 MiB
    // image gives "1.500".
    std::snprintf(read, sizeof read, "%.3f", static_cast<double>(program.bytes_read) / static_cast<double>(image_size));
    std::printf(kRowFormat, label.c_str(), image, runs, ms(program_median).c_str(), ms(floor_median).c_str(), ratio,
                read, mib(program.peak_rss_kib).c_str(), mib(floor.peak_rss_kib).c_str(),
                millions(program.instructions).c_str(), millions(floor.instructions).c_str());
    std::fflush(stdout);
}

void print_judge_row(std::size_t image_size, const Measured& judge) {
    char runs[16], read[32];
    std::snprintf(runs, sizeof runs, "%zu", judge.seconds.size());
    std::snprintf(read, sizeof read, "%.3f", static_cast<double>(judge.bytes_read) / static_cast<double>(image_size));
    // Empty strings fill the image, floor and ratio cells, so the judge's figures fall under the
    // matching columns of the case row above.
    std::printf(kRowFormat, "  soundext-which", "", runs, ms(median(judge.seconds)).c_str(), "", "", read,
                mib(judge.peak_rss_kib).c_str(), "", millions(judge.instructions).c_str(), "");
    std::fflush(stdout);
}

void print_collection(int files, std::size_t image_bytes, const Measured& soundext, const Measured& floor,
                      const Measured& loop) {
    const double program_median = median(soundext.seconds);
    const double floor_median = median(floor.seconds);
    const double loop_median = median(loop.seconds);
    std::printf("\ncollection: %d files, %zu KiB in all, in one run of soundext\n", files, image_bytes / 1024);
    std::printf("  soundext     %9s  (median of %zu runs; peak RSS %s)\n", ms(program_median).c_str(),
                soundext.seconds.size(), mib(soundext.peak_rss_kib).c_str());
    std::printf("  floor        %9s  soundext / floor: %.2fx\n", ms(floor_median).c_str(), program_median / floor_median);
    // This ratio is the loop over soundext, the reverse of the floor ratio, so it reads as how
    // many times longer the loop takes than one soundext run.
    std::printf("  shell loop   %9s  shell loop / soundext: %.2fx (median of %zu runs)\n", ms(loop_median).c_str(),
                loop_median / program_median, loop.seconds.size());
    std::fflush(stdout);
}

// The launching process's own RSS, printed as a lower bound for the RSS columns.
void print_least_rss(long launcher_rss_kib) {
    std::printf("\n(no RSS figure can be below %s, the size of the process that starts the runs)\n",
                mib(launcher_rss_kib).c_str());
}

}  // namespace bench
