#include "which/which_run.h"

#include <cstdio>
#include <new>
#include <string>

#include "extract/command_line.h"
#include "d88/d88_image.h"
#include "which/edition_fit.h"
#include "editions/editions.h"
#include "platform/platform.h"
#include "extract/run_outcome.h"

namespace which {

namespace {

D88Image reader;

// ASCII text, or a path as given: the same bytes in every form.
void print(const std::string& text) { platform::write_text(stdout, text.c_str(), text.c_str()); }

std::string program_of(std::size_t edition) { return std::string("soundext-") + kEditions[edition].letter; }

std::string plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string directory_place(const LayoutProfile& p) {
    return "track " + std::to_string(p.directory_track) + " sector " + std::to_string(kDirectorySector);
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

// What the disk lacks of what the edition reads; empty when nothing.
std::string missing_text(const EditionFit& fit) {
    std::string text;
    auto add = [&](const std::string& item) { text += (text.empty() ? "; missing: " : ", ") + item; };
    if (fit.places.pmd_first_missing)
        add("PMD first sector (no PMD file is written)");
    else if (fit.places.pmd_missing > 0)
        add("PMD " + std::to_string(fit.places.pmd_missing) + " of " + plural(kPmdSectors, "sector", "sectors"));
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

// The report on one disk: its summary line, then a reason per program that fits (with the
// command that extracts the disk, when it is not the first), or per set of places why none does.
std::string disk_report(int number, const DiskFit& fit, const std::string& path) {
    std::string text = "disk " + std::to_string(number) + ": ";
    for (std::size_t i = 0; i < fit.fitting_count; ++i)
        text += (i > 0 ? ", " : "") + program_of(fit.fitting[i]);
    if (fit.fitting_count == 0) text += "none";
    text += "\n";

    for (std::size_t i = 0; i < fit.fitting_count; ++i) {
        const EditionFit& edition = fit.editions[fit.fitting[i]];
        const LayoutProfile& p = kEditions[edition.edition].profile;
        text += "  " + program_of(edition.edition) + ": " + places_text(p, edition.places) + "; " +
                adpcm_text(edition) + missing_text(edition) + "\n";
        if (number > 1)
            text += "    " + program_of(edition.edition) + " --disk " + std::to_string(number) + " " + path + "\n";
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

std::string help_text(const char* program) {
    return std::string("Usage: ") + program +
           " [d88file]\n"
           "Tells which soundext program fits each disk image in the D88 file, judging\n"
           "from the bytes alone what lies where each program looks: its MUS directory\n"
           "(sector 15 of its directory track) and the music files it lists, its PMD block,\n"
           "and where the data of the ADPCM block ends. Writes no file.\n"
           "For each disk, a line \"disk N: \" naming the programs that fit, best first, or\n"
           "\"none\"; then a reason per program, and for a disk after the first the command\n"
           "that extracts it. The exit status is 0 when some program fits some disk.\n"
           "  -h, --help  this help\n"
           "  --version   the program's version\n";
}

int run_steps(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv, "soundext-which");
    switch (command.request) {
    case CommandLine::Request::usage:
        return report(RunOutcome::usage, command.program);
    case CommandLine::Request::help:
        return report(print_to_standard_output(help_text(command.program)));
    case CommandLine::Request::version:
        return report(print_to_standard_output(version_line(command.program)));
    case CommandLine::Request::extract:
        break;
    }
    // Every disk of the file is judged: a disk number is no option of this program.
    if (command.disk_given) return report(RunOutcome::usage, command.program);

    if (!reader.open(command.path)) return report(RunOutcome::open_failed);
    if (reader.read_failed()) return report(RunOutcome::read_failed);
    bool some_fit = false;
    if (reader.image_count() == 0) print("no disk image in the file\n");
    for (int image = 0; image < reader.image_count(); ++image) {
        reader.select_image(image);
        const DiskFit fit = judge_disk(reader);
        if (reader.read_failed()) return report(RunOutcome::read_failed);
        if (fit.fitting_count > 0) some_fit = true;
        print(disk_report(image + 1, fit, command.path));
    }

    if (report(finish_standard_output()) != 0) return 1;
    return some_fit ? 0 : 1;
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
