#include "which/which_run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "extract/command_line.h"
#include "d88/d88_image.h"
#include "which/edition_fit.h"
#include "editions/editions.h"
#include "platform/platform.h"
#include "extract/run_outcome.h"
#include "which/shown_path.h"

namespace which {

namespace {

// ASCII text, or a path as shown: the same bytes in every form.
void print(const std::string& text) { platform::write_text(stdout, text.c_str(), text.c_str()); }

// The file being judged, as the report names it.
struct JudgedFile {
    ShownPath path;
    // Whether a command can name the file again and read what this run read: not when it came
    // through a pipe or a FIFO, or is standard input or another descriptor named as a file.
    bool named_again;
    // What each summary line starts with: the path and ": " when several files are judged.
    std::string prefix;
};

std::string program_of(std::size_t edition) { return std::string("soundext-") + kEditions[edition].letter; }

std::string plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string directory_place(const LayoutProfile& p) {
    return "track " + std::to_string(p.directory_track) + " sector " + std::to_string(sound_format::kDirectorySector);
}

// Why an entry is not well formed.
std::string skipped_text(const SkippedEntry& skipped) {
    const std::string entry = "entry " + std::to_string(skipped.entry);
    if (skipped.clash == SkippedEntry::kNoPlace) return entry + " names no place";
    if (skipped.clash == SkippedEntry::kPmdBlock) return entry + " shares sectors with the PMD block";
    return entry + " shares sectors with entry " + std::to_string(skipped.clash);
}

// Where the places are and what the directory lists, with the entries left out.
std::string places_text(const LayoutProfile& p, const PlacesFound& found) {
    std::string text = "PMD at track " + std::to_string(p.pmd_track) + ", directory at " + directory_place(p);
    if (p.first_entry != 0) text += " from entry " + std::to_string(p.first_entry);
    text += ": " + plural(found.music_files, "music file", "music files");
    for (int i = 0; i < found.skipped_count; ++i)
        text += (i == 0 ? "; " : ", ") + skipped_text(found.skipped[i]) + " (skipped)";
    return text;
}

std::string adpcm_text(const EditionFit& fit) {
    const AdpcmEnd& end = fit.places.adpcm;
    const std::string block = std::to_string(fit.adpcm_sectors);
    if (end.data_end == 0) return "no ADPCM data";
    if (end.runs_on)
        return "ADPCM data runs on past sector " + std::to_string(end.window) +
               ", so its end cannot be seen (block of " + block + " sectors)";
    const std::string ends = "ADPCM data ends at sector " + std::to_string(end.data_end);
    if (end.data_end == fit.adpcm_sectors) return ends + ", where its block ends";
    if (end.data_end < fit.adpcm_sectors) return ends + ", inside its block of " + block + " sectors";
    return ends + ", past its block of " + block + " sectors";
}

}  // namespace

bool names_a_descriptor(const char* path) {
    for (const char* dir : {"/dev/fd/", "/proc/self/fd/"})
        if (std::strncmp(path, dir, std::strlen(dir)) == 0) return true;
    return std::strcmp(path, "/dev/stdin") == 0;
}

std::string missing_text(const EditionFit& fit) {
    std::string text;
    auto add = [&](const std::string& item) { text += (text.empty() ? "; missing: " : ", ") + item; };
    if (fit.places.pmd_first_missing)
        add("PMD first sector (no PMD file is written)");
    else if (fit.places.pmd_missing > 0)
        add("PMD " + std::to_string(fit.places.pmd_missing) + " of " + plural(sound_format::kPmdSectors, "sector", "sectors"));
    for (int i = 0; i < fit.places.damaged_count; ++i) {
        const DamagedFile& file = fit.places.damaged[i];
        if (file.first_missing)
            add(music_file_name(file.entry) + " first sector (the file cannot be read)");
        else
            add(music_file_name(file.entry) + " " + std::to_string(file.missing) + " of " +
                plural(file.sectors, "sector", "sectors"));
    }
    if (fit.adpcm_first_missing)
        add("ADPCM first sector (no ADPCM file is written)");
    else if (fit.adpcm_missing > 0)
        add("ADPCM " + plural(fit.adpcm_missing, "sector", "sectors"));
    return text;
}

namespace {

// Why the places of `p` do not fit.
std::string misfit_text(const LayoutProfile& p, const PlacesFound& found) {
    switch (found.verdict) {
    case Verdict::no_directory:
        return "no " + directory_place(p) + " for the directory";
    case Verdict::bad_entry:
        // As many entries are skipped as are well formed, or more: the first one says why.
        if (found.skipped_count > 0 && found.skipped[0].clash != SkippedEntry::kNoPlace)
            return directory_place(p) + " is no directory: " + skipped_text(found.skipped[0]);
        return directory_place(p) + " is no directory: entry " + std::to_string(found.bad_entry) +
               " names no place for a file";
    case Verdict::no_music:
        return "the directory at " + directory_place(p) + " lists no music file";
    case Verdict::lone_entry:
        return directory_place(p) + " is no directory: one entry among other bytes";
    case Verdict::no_music_data:
        return "the music files that " + directory_place(p) + " lists hold no data";
    case Verdict::no_pmd_data:
        return "the PMD block at track " + std::to_string(p.pmd_track) + " holds no data";
    case Verdict::fits:
        break;
    }
    return "";
}

// The command that extracts disk `number` of the file with `program`, or what it takes where
// no command can name the file.
std::string command_text(const std::string& program, int number, const JudgedFile& file) {
    const std::string command = program + " --disk " + std::to_string(number);
    if (!file.named_again)
        return command + " extracts it from the disk image saved as a file: this input cannot be named again";
    if (!file.path.pastes)
        return command + " extracts it once the file has a name without %, ! or control characters, "
                         "which cmd.exe cannot quote";
    return command + " " + file.path.text;
}

// The report on one disk: its summary line, then a reason per program that fits (with the
// command that extracts the disk, when it is not the first), or per set of places why none does.
std::string disk_report(int number, const DiskFit& fit, const JudgedFile& file) {
    std::string text = file.prefix + "disk " + std::to_string(number) + ": ";
    for (std::size_t i = 0; i < fit.fitting_count; ++i)
        text += (i > 0 ? ", " : "") + program_of(fit.fitting[i]);
    if (fit.fitting_count == 0) text += "none";
    text += "\n";

    for (std::size_t i = 0; i < fit.fitting_count; ++i) {
        const EditionFit& edition = fit.editions[fit.fitting[i]];
        const LayoutProfile& p = kEditions[edition.edition].profile;
        text += "  " + program_of(edition.edition) + ": " + places_text(p, edition.places) + "; " +
                adpcm_text(edition) + missing_text(edition) + "\n";
        if (number > 1) text += "    " + command_text(program_of(edition.edition), number, file) + "\n";
    }
    if (fit.fitting_count > 0) return text;

    for (std::size_t e = 0; e < kEditionCount; ++e) {
        const LayoutProfile& p = kEditions[e].profile;
        if (first_with_places(p) != e) continue;
        std::string programs;
        for (std::size_t other = e; other < kEditionCount; ++other)
            if (same_places(kEditions[other].profile, p)) programs += (programs.empty() ? "" : ", ") + program_of(other);
        text += "  " + programs + ": " + misfit_text(p, fit.editions[e].places) + "\n";
    }
    return text;
}

std::string help_text(const std::string& program) {
    return "Usage: " + program +
           " [d88file...]\n"
           "Tells which soundext program fits each disk image in each D88 file, judging\n"
           "from the bytes alone what lies where each program looks: its MUS directory\n"
           "(sector " + std::to_string(sound_format::kDirectorySector) +
           " of its directory track) and the music files it lists, its PMD block,\n"
           "and where the data of the ADPCM block ends. Writes no file.\n"
           "For each disk, a line \"disk N: \" naming the programs that fit, best first, or\n"
           "\"none\"; then a reason per program, and for a disk after the first the command\n"
           "that extracts it, the path quoted for the shell. With several files, each\n"
           "\"disk N: \" line starts with the file's path and \": \".\n"
           "The exit status is 0 when every file has a disk that some program fits.\n"
           "  -h, --help  this help\n"
           "  --version   the program's version\n";
}

// Prints the message for a file that could not be judged, after what was printed before it;
// `name` starts it, null for none.
void report_file(RunOutcome outcome, const char* name) {
    std::fflush(stdout);
    report_on_file(name, outcome);
}

// Judges every disk image of the file at `path` and prints the report on it. Returns whether
// some program fits some disk: false as well when the file cannot be opened or read, after its
// message (which names the file when several are judged).
bool judge_file(const char* path, const JudgedFile& file) {
    const char* name = file.prefix.empty() ? nullptr : file.path.text.c_str();
    // The reader is too large for the stack of every system's main thread.
    const std::unique_ptr<D88Image> reader(new (std::nothrow) D88Image);
    if (reader == nullptr) {
        report_file(RunOutcome::read_failed, name);
        return false;
    }
    if (!reader->open(path)) {
        report_file(RunOutcome::open_failed, name);
        return false;
    }
    if (reader->read_failed()) {
        report_file(RunOutcome::read_failed, name);
        return false;
    }
    JudgedFile judged = file;
    judged.named_again = file.named_again && reader->seekable();

    bool some_fit = false;
    if (reader->image_count() == 0) print(file.prefix + "no disk image in the file\n");
    for (int image = 0; image < reader->image_count(); ++image) {
        const bool selected = reader->select_image(image);
        const DiskFit fit = judge_disk(*reader);
        if (reader->read_failed()) {
            report_file(RunOutcome::read_failed, name);
            return false;
        }
        if (fit.fitting_count > 0) some_fit = true;
        std::string text = disk_report(image + 1, fit, judged);
        // An image of disk size 0 is followed by copies of itself, up to the limit.
        const bool repeats = selected && reader->disk_size() == 0;
        if (repeats)
            text += "  its header gives disk size 0: no disk image after it is read\n";
        else if (image + 1 == reader->image_count() && reader->more_images())
            text += "  only the first " + std::to_string(D88Image::kMaxImages) + " disk images of the file are read\n";
        print(text);
        if (repeats) break;
    }
    return some_fit;
}

int run_steps(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv, "soundext-which");
    // The name it was started by, each control byte in it shown as ?.
    const std::string program = printable(command.program);
    switch (command.request) {
    case CommandLine::Request::usage:
        return report(RunOutcome::usage_many_files, program.c_str());
    case CommandLine::Request::help:
        return report(print_to_standard_output(help_text(program)));
    case CommandLine::Request::version:
        return report(print_to_standard_output(version_line(program.c_str())));
    case CommandLine::Request::extract:
        break;
    }
    // Every disk of every file is judged: a disk number is no option of this program. Without
    // one, the files are every argument after the program's name.
    if (command.disk_given) return report(RunOutcome::usage_many_files, program.c_str());

    const bool several = argc > 2;
    bool all_fit = true;
    for (int i = 1; i < argc; ++i) {
        JudgedFile file = {ShownPath{"", true}, false, ""};
        bool fits = false;
        try {
            file.path = shown_path(argv[i]);
            file.named_again = !names_a_descriptor(argv[i]);
            if (several) file.prefix = file.path.text + ": ";
            fits = judge_file(argv[i], file);
        } catch (const std::bad_alloc&) {
            // Out of memory for the report: this file could not be judged. It is named when
            // there was memory enough to show its path.
            report_file(RunOutcome::read_failed, file.prefix.empty() ? nullptr : file.path.text.c_str());
        }
        if (!fits) all_fit = false;
    }

    if (report(finish_standard_output()) != 0) return 1;
    return all_fit ? 0 : 1;
}

}  // namespace

}  // namespace which

int run_which(int argc, char** argv) {
    int status = 1;
    try {
        status = which::run_steps(argc, argv);
    } catch (const std::bad_alloc&) {
        // Out of memory for the report: the file could not be judged.
        status = report(RunOutcome::read_failed);
    }
    std::fflush(stdout);
    return status;
}
