// The benchmark's figures: what is gathered per case and how it is printed. Figures only: the
// benchmark judges nothing.
#ifndef SOUNDEXT_BENCH_FIGURES_H
#define SOUNDEXT_BENCH_FIGURES_H

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The figures of the program (or the floor) on one case.
struct Measured {
    std::vector<double> seconds;  // one per measured run
    long peak_rss_kib = 0;        // the largest of the runs
    long long bytes_read = -1;    // of the last run
    long long instructions = -1;  // of one run under callgrind; -1 when not counted
};

double median(std::vector<double> values);

void print_preamble(const std::string& program, const std::string& floor, const std::string& judge, int pairs,
                    bool counting_instructions);
void print_row(const std::string& label, std::size_t image_size, const Measured& program, const Measured& floor);
// The judge's figures on the case of the row above.
void print_judge_row(std::size_t image_size, const Measured& judge);
void print_least_rss(long launcher_rss_kib);
// The collection case: soundext against its floor and against the shell loop.
void print_collection(int files, std::size_t image_bytes, const Measured& soundext, const Measured& floor,
                      const Measured& loop);

}  // namespace bench

#endif
