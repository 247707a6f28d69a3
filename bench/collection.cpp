#include "collection.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "figures.h"
#include "files.h"
#include "tests/which_disks.h"
#include "tools/run_model.h"

namespace bench {

namespace {

using d88test::DiskBuilder;
using whichtest::Rest;

constexpr int kFiles = 300;
constexpr int kKinds = 12;
// Pairs are cut down so that the measured runs take about this long; the loop runs this often.
constexpr double kCaseSeconds = 20.0;
constexpr int kFewestPairs = 3;
constexpr int kLoopRuns = 3;

const LayoutProfile& profile_of(char letter) {
    for (const Edition& edition : kEditions)
        if (edition.letter == letter) return edition.profile;
    return kEditions[0].profile;
}

// A disk of an edition: its places, and its ADPCM data as long as its block.
DiskBuilder edition_disk(char letter, Rest rest) {
    const LayoutProfile& p = profile_of(letter);
    return whichtest::sound_disk({p.pmd_track, p.directory_track, p.first_entry, p.adpcm_length / 256}, rest);
}

struct Disk {
    DiskBuilder disk;
    char edition;  // the program that extracts it; '\0': none fits
};

// The disks of file `i`.
std::vector<Disk> disks_of(int i) {
    const int kind = i % kKinds;
    const Rest rest = i / kKinds % 3 == 0 ? Rest::absent : i / kKinds % 3 == 1 ? Rest::zeros : Rest::e5;
    if (kind < 9) {
        const char letter = kEditions[kind].letter;
        return {{edition_disk(letter, rest), letter}};
    }
    if (kind == 9) {
        DiskBuilder damaged = edition_disk('d', Rest::zeros);
        whichtest::remove_sector(damaged, 50, 5);
        return {{damaged, 'd'}};
    }
    if (kind == 10) return {{whichtest::code_disk(static_cast<std::uint32_t>(i)), '\0'}};
    return {{whichtest::formatted_disk(0xE5), '\0'}, {edition_disk('h', Rest::absent), 'h'},
            {edition_disk('f', Rest::absent), 'f'}};
}

// The collection as written, and what every run must leave under its output folder.
struct Collection {
    std::vector<std::string> images;                // absolute paths
    std::map<std::string, Bytes> files;             // by path under the output folder
    std::vector<std::string> folders;               // under the output folder, parents first
    int disk_lines = 0;                             // lines on standard output
    int messages = 0;                               // lines on standard error
    std::string manifest;                           // the floor's
};

Collection make_collection(const std::string& dir) {
    Collection c;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "c%03d", i);
        const std::vector<Disk> disks = disks_of(i);
        Bytes image;
        for (const Disk& d : disks) {
            const Bytes bytes = d.disk.build();
            image.insert(image.end(), bytes.begin(), bytes.end());
        }
        const std::string path = dir + "/" + name + ".d88";
        write_file(path, image);
        c.images.push_back(path);
        c.manifest += "I " + path + "\n";
        bool some_fit = false;
        for (std::size_t d = 0; d < disks.size(); ++d) {
            if (disks[d].edition == '\0') continue;
            if (!some_fit) {
                c.folders.push_back(name);
                c.manifest += std::string("D out/") + name + "\n";
            }
            some_fit = true;
            std::string folder = name;
            if (disks.size() > 1) {
                folder += "/disk" + std::to_string(d + 1);
                c.folders.push_back(folder);
                c.manifest += "D out/" + folder + "\n";
            }
            const runmodel::Outcome outcome = runmodel::listing_outcome(disks[d].disk, profile_of(disks[d].edition));
            for (const std::string& file : outcome.order) {
                const Bytes& bytes = outcome.files.at(file);
                c.files[folder + "/" + file] = bytes;
                c.manifest += "F out/" + folder + "/" + file + " " + std::to_string(bytes.size()) + "\n";
            }
            ++c.disk_lines;
            c.manifest += "L " + path + ": disk " + std::to_string(d + 1) + "\n";
        }
        if (!some_fit) ++c.messages;
    }
    return c;
}

int line_count(const Bytes& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Every file under `dir`, by its path from there.
void files_under(const std::string& dir, const std::string& prefix, std::map<std::string, Bytes>& files) {
    for (const std::string& name : list_dir(dir)) {
        const std::string path = dir + "/" + name;
        if (is_dir(path))
            files_under(path, prefix + name + "/", files);
        else
            files[prefix + name] = read_all(path);
    }
}

// Empty when the run left exactly the collection's files under out/, a line per disk and a
// message per file that no program fits (or, for the floor, just the lines).
std::string problem_with(const Collection& c, const std::string& dir, bool check_files, bool check_messages) {
    const Bytes out = read_all(dir + "/stdout");
    const Bytes err = read_all(dir + "/stderr");
    if (check_messages && line_count(err) != c.messages)
        return "standard error: " + std::string(err.begin(), err.end());
    if (check_messages && line_count(out) != c.disk_lines) return "not a line per disk on standard output";
    if (!check_files) return "";
    std::map<std::string, Bytes> files;
    files_under(dir + "/out", "", files);
    if (files.size() != c.files.size()) return "not the expected number of files";
    for (const auto& file : c.files) {
        auto found = files.find(file.first);
        if (found == files.end()) return "no " + file.first;
        if (found->second != file.second) return file.first + " has wrong bytes";
    }
    return "";
}

// One run in a fresh directory under `root`, checked; false, with why printed, when it did not
// do the whole job.
bool collection_run(Launcher& launcher, const Collection& c, const std::vector<std::string>& args, int status,
                    bool check_files, bool check_messages, const std::string& root, RunResult& r) {
    static int serial = 0;
    const std::string dir = root + "/collection" + std::to_string(serial++);
    make_dir(dir);
    make_dir(dir + "/out");
    r = launcher.run(args, dir, dir + "/stdout", dir + "/stderr");
    std::string problem;
    if (r.status != status) problem = "exit status " + std::to_string(r.status);
    else problem = problem_with(c, dir, check_files, check_messages);
    remove_tree(dir);
    if (problem.empty()) return true;
    std::fprintf(stderr, "soundext-bench: collection: %s: %s\n", args[0].c_str(), problem.c_str());
    return false;
}

}  // namespace

bool run_collection_case(Launcher& launcher, const CollectionPrograms& programs, const std::string& root,
                         int most_pairs) {
    const std::string images = root + "/collection-images";
    make_dir(images);
    const Collection c = make_collection(images);
    const std::string manifest = root + "/collection-manifest";
    write_file(manifest, Bytes(c.manifest.begin(), c.manifest.end()));

    std::vector<std::string> soundext_args = {programs.soundext, "-o", "out"};
    std::vector<std::string> loop_args = {"/bin/sh", programs.loop, programs.bin, "out"};
    soundext_args.insert(soundext_args.end(), c.images.begin(), c.images.end());
    loop_args.insert(loop_args.end(), c.images.begin(), c.images.end());
    const std::vector<std::string> floor_args = {programs.floor, manifest};

    Measured soundext, floor, loop;
    auto take = [](Measured& m, const RunResult& r) {
        m.peak_rss_kib = std::max(m.peak_rss_kib, r.peak_rss_kib);
        m.bytes_read = r.bytes_read;
        m.seconds.push_back(r.seconds);
    };
    RunResult r;
    // A warm-up of each, then pairs taking turns.
    if (!collection_run(launcher, c, soundext_args, 1, true, true, root, r) ||
        !collection_run(launcher, c, floor_args, 0, false, false, root, r))
        return false;
    const double pair_seconds = r.seconds * 2;
    const int pairs = std::min(most_pairs, std::max(kFewestPairs, static_cast<int>(kCaseSeconds / pair_seconds)));
    for (int i = 0; i < pairs; ++i) {
        if (!collection_run(launcher, c, soundext_args, 1, true, true, root, r)) return false;
        take(soundext, r);
        if (!collection_run(launcher, c, floor_args, 0, false, false, root, r)) return false;
        take(floor, r);
    }
    for (int i = 0; i < kLoopRuns; ++i) {
        if (!collection_run(launcher, c, loop_args, 1, true, false, root, r)) return false;
        take(loop, r);
    }
    std::size_t image_bytes = 0;
    for (const std::string& image : c.images) image_bytes += read_all(image).size();
    print_collection(kFiles, image_bytes, soundext, floor, loop);
    return true;
}

}  // namespace bench
