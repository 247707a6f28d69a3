/*
 * Formats everything soundext prints, with each path passed through which::shown_path. out sends
 * disk lines to standard output and err sends messages to standard error; both first erase the
 * progress line. progress draws that line on standard error after a carriage return and records
 * its width, and clear_progress blanks exactly that many columns with spaces. usage, help and
 * version are static, so the command line's answers need no Console object.
 */
#include "collection/console.h"

#include <cstdio>

#include "d88/d88_image.h"
#include "editions/editions.h"
#include "extract/run_outcome.h"
#include "platform/platform.h"
#include "which/shown_path.h"

namespace collection {

namespace {

// A progress line longer than this is cut at its start, so it never wraps and always clears.
constexpr std::size_t kProgressWidth = 72;

// A path as soundext-which prints it: a word the shell reads back, with no control byte.
std::string printed(const std::string& path) { return which::shown_path(path).text; }

// The slash is added before quoting, so a folder reads as one word such as "game/".
std::string folder_printed(const std::string& folder) { return printed(folder + "/"); }

// The edition's letter X gives the program name "soundext-X".
std::string program_of(std::size_t edition) { return std::string("soundext-") + kEditions[edition].letter; }

void write(std::FILE* stream, const std::string& text) { platform::write_text(stream, text.c_str(), text.c_str()); }

std::string what_was_written(const DiskLine& line) {
    std::string text;
    // Items are joined with ", ": PMD written, no ADPCM and 3 music files give "PMD, 3 music
    // files".
    auto add = [&text](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
    if (line.pmd) add("PMD");
    if (line.adpcm) add("ADPCM");
    if (line.music_files > 0)
        add(std::to_string(line.music_files) + (line.music_files == 1 ? " music file" : " music files"));
    // A disk that wrote nothing is still listed, as "no file".
    return text.empty() ? "no file" : text;
}

const char kStandardOutputFailed[] = "soundext: standard output could not be written\n";

// Prints the answer to --help or --version; the exit status.
int answer(const std::string& text) {
    // Help and version text goes to standard output; only when that write fails is the status 1,
    // with the reason on standard error.
    if (print_to_standard_output(text) == RunOutcome::done) return 0;
    write(stderr, kStandardOutputFailed);
    return 1;
}

// "game.d88: ", or "game.d88: disk 2: " for one disk of it.
std::string named(const char* path, int disk) {
    // A disk of 0 leaves the disk out: ("game.d88", 2) gives "game.d88: disk 2: ", ("game.d88", 0)
    // gives "game.d88: ".
    return printed(path) + ": " + (disk > 0 ? "disk " + std::to_string(disk) + ": " : std::string());
}

std::string usage_line(const char* program) {
    // The program name here goes through which::printable rather than shown_path.
    return "Usage: " + which::printable(program) + " [-o DIR] [--dry-run] [--edition X] FILE...\n";
}

}  // namespace

Console::Console(std::size_t file_count)
    : show_progress_(file_count > 1 && platform::is_terminal(stderr)), file_count_(file_count) {}

// A progress line still on screen is erased when the Console goes away.
Console::~Console() { clear_progress(); }

void Console::progress(std::size_t index, const char* path) {
    if (!show_progress_) return;
    // The line reads like "[3/10] game.d88", with the index shown counted from 1.
    std::string text = "[" + std::to_string(index + 1) + "/" + std::to_string(file_count_) + "] " + printed(path);
    if (text.size() > kProgressWidth) {
        // Cut where a character starts, never inside one of UTF-8's.
        std::size_t cut = text.size() - (kProgressWidth - 3);
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        text = "..." + text.substr(cut);
    }
    // The old line is blanked first so that a shorter new line leaves no tail of the old one.
    clear_progress();
    write(stderr, "\r" + text);
    std::fflush(stderr);
    // The width is counted in bytes, so with multibyte characters the blanking may write more
    // spaces than the columns used.
    progress_width_ = text.size();
}

void Console::finish() {
    clear_progress();
    // Turning progress off keeps any later progress call from drawing the line again.
    show_progress_ = false;
}

void Console::extracted(const char* path, const DiskLine& line) {
    // A dry run shows "dry run" in place of the written list, and the damage note follows the
    // closing parenthesis.
    std::string text = printed(path) + ": disk " + std::to_string(line.disk) + ": " + program_of(line.edition) +
                       " -> " + folder_printed(line.folder) + " (" +
                       (line.dry_run ? std::string("dry run") : what_was_written(line)) + ")" + line.missing + "\n";
    out(text);
}

void Console::cannot_open(const char* path) { err(printed(path) + ": the file cannot be opened\n"); }

void Console::read_failed(const char* path) { err(printed(path) + ": reading the file failed\n"); }

void Console::no_disk_image(const char* path) { err(printed(path) + ": no disk image in the file\n"); }

void Console::no_fit(const char* path) {
    // The file is named twice, the second time as the command that explains the failure.
    err(printed(path) + ": no program fits any disk; soundext-which " + printed(path) + " tells why\n");
}

void Console::only_first_images(const char* path) {
    err(printed(path) + ": only the first " + std::to_string(D88Image::kMaxImages) +
        " disk images of the file are read\n");
}

void Console::no_folder_beside(const char* path) {
    err(printed(path) + ": skipped: no folder can go beside an input that is not a file; give -o DIR\n");
}

void Console::folder_taken(const char* path, int disk, const std::string& folder) {
    err(named(path, disk) + "skipped: " + printed(folder) + " is not a folder\n");
}

void Console::folder_not_made(const char* path, int disk, const std::string& folder) {
    err(named(path, disk) + "the folder " + folder_printed(folder) + " cannot be made\n");
}

void Console::folder_used_twice(const char* path, int disk, const std::string& folder, const char* earlier) {
    err(named(path, disk) + "skipped: its folder " + folder_printed(folder) + " is already that of " +
        printed(earlier) + "\n");
}

void Console::directory_failed(const char* path, int disk) {
    err(printed(path) + ": disk " + std::to_string(disk) + ": the MUS directory cannot be read\n");
}

void Console::not_written(const char* path, int disk, const char* name, const std::string& folder) {
    err(printed(path) + ": disk " + std::to_string(disk) + ": " + name + " could not be written in " +
        folder_printed(folder) + "\n");
}

void Console::scratch_left(const char* path, const std::string& scratch) {
    err(printed(path) + ": the scratch folder " + folder_printed(scratch) + " could not be removed\n");
}

void Console::output_dir_not_made(const char* dir) {
    err("soundext: the folder " + folder_printed(dir) + " cannot be made\n");
}

void Console::standard_output_failed() { err(kStandardOutputFailed); }

void Console::out_of_memory() {
    // With no memory to spare: nothing here allocates.
    clear_progress();
    std::fflush(stdout);
    // A fixed literal through fputs, as err would build a std::string.
    std::fputs("soundext: out of memory\n", stderr);
}

void Console::press_enter() {
    write(stderr, "Press Enter to close.\n");
    std::fflush(stderr);
}

void Console::out(const std::string& line) {
    clear_progress();
    write(stdout, line);
}

void Console::err(const std::string& line) {
    clear_progress();
    // What went to standard output before it comes first where both reach one place.
    std::fflush(stdout);
    write(stderr, line);
}

void Console::clear_progress() {
    // Zero means nothing is drawn, so clearing twice writes nothing the second time.
    if (progress_width_ == 0) return;
    std::fputc('\r', stderr);
    for (std::size_t i = 0; i < progress_width_; ++i) std::fputc(' ', stderr);
    std::fputc('\r', stderr);
    std::fflush(stderr);
    progress_width_ = 0;
}

int Console::usage(const Options& options) {
    std::string problem;
    // With no offending argument the problem text gets an empty word in its place.
    const std::string offending = options.offending != nullptr ? which::printable(options.offending) : "";
    switch (options.problem) {
    case Options::Problem::unknown_option:
        problem = "unknown option " + offending;
        break;
    case Options::Problem::no_value:
        problem = offending + " needs a value";
        break;
    case Options::Problem::bad_edition:
        problem = std::string("no edition ") + offending + " (the editions are " + kEditions[0].letter + " to " +
                  kEditions[kEditionCount - 1].letter + ")";
        break;
    case Options::Problem::no_file:
    // Missing files and no problem add no reason line; only the usage line is printed.
    case Options::Problem::none:
        break;
    }
    std::string text;
    // The reason line is prefixed with the program's name from platform::program_name.
    if (!problem.empty()) text = platform::program_name(options.program) + ": " + problem + "\n";
    write(stderr, text + usage_line(options.program));
    // Usage always ends with status 1 and always goes to standard error, unlike help and version.
    return 1;
}

int Console::help(const Options& options) {
    const std::string first = std::string(1, kEditions[0].letter);
    const std::string last = std::string(1, kEditions[kEditionCount - 1].letter);
    const std::string text =
        usage_line(options.program) +
        "Extracts the sound data of every D88 file named, each into a folder of its own.\n"
        "Each disk image is judged as soundext-which judges it and extracted as the program\n"
        "it names first would extract it (PMD, ADPCM and the music files MUS000 to MUS063),\n"
        "into a folder named after the file without its extension (game.d88 -> game/; a\n"
        "name without an extension gets -sound added), beside the file or under DIR. A file\n"
        "of several disk images gets a folder disk<N> inside it for each disk that fits.\n"
        "Files already there are replaced, each whole or not at all.\n"
        "One line per disk extracted goes to standard output, messages to standard error.\n"
        "The exit status is 0 when every file gave a disk and every output was written.\n"
        "  -o DIR, --output DIR  put the folders under DIR (made if it does not exist)\n"
        "  -n, --dry-run         say what would be done; write and make nothing\n"
        "  -e X, --edition X     use edition X (" + first + " to " + last + ") for every disk instead of the\n"
        "                        judgement\n"
        "  -h, --help            this help\n"
        "  --version             the program's version\n";
    return answer(text);
}

int Console::version(const Options& options) { return answer(version_line(options.program)); }

}  // namespace collection
