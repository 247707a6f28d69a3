// soundext's own parts, each on its own: the command line, the folder each file's sound goes
// to, and when a Windows console window is waited for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection/folder_name.h"
#include "collection/options.h"
#include "platform/console_window.h"

namespace {

using collection::Options;
using Request = Options::Request;
using Problem = Options::Problem;

struct OptionsCase {
    std::vector<std::string> args;  // after the program name
    Request request;
    Problem problem;
    const char* output_dir;
    bool dry_run;
    int edition;  // index into the edition table: a is 0, i is 8
    std::vector<std::string> files;
};

// What the command line asks for, copied out of the Options that point into the arguments.
struct Parsed {
    Request request;
    Problem problem;
    std::string output_dir;  // "(none)" without -o
    bool dry_run;
    int edition;
    std::vector<std::string> files;
};

Parsed parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "soundext");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const Options options = collection::parse_options(static_cast<int>(args.size()), argv.data());
    return {options.request, options.problem, options.output_dir != nullptr ? options.output_dir : "(none)",
            options.dry_run, options.edition, std::vector<std::string>(options.files.begin(), options.files.end())};
}

TEST(CollectionOptions, EachFormAsksForWhatItSays) {
    const OptionsCase cases[] = {
        {{"a.d88", "b.d88"}, Request::run, Problem::none, nullptr, false, -1, {"a.d88", "b.d88"}},
        {{"-o", "out", "a.d88"}, Request::run, Problem::none, "out", false, -1, {"a.d88"}},
        {{"--output", "out", "a.d88"}, Request::run, Problem::none, "out", false, -1, {"a.d88"}},
        {{"--output=out", "a.d88"}, Request::run, Problem::none, "out", false, -1, {"a.d88"}},
        {{"-n", "a.d88"}, Request::run, Problem::none, nullptr, true, -1, {"a.d88"}},
        {{"--dry-run", "-e", "c", "a.d88"}, Request::run, Problem::none, nullptr, true, 2, {"a.d88"}},
        {{"--edition", "i", "a.d88"}, Request::run, Problem::none, nullptr, false, 8, {"a.d88"}},
        {{"--edition=b", "-o", "x", "-o", "y", "a.d88"}, Request::run, Problem::none, "y", false, 1, {"a.d88"}},
        // `--` and the first file end the options; "-" alone is a file.
        {{"--", "-n", "a.d88"}, Request::run, Problem::none, nullptr, false, -1, {"-n", "a.d88"}},
        {{"a.d88", "-n", "--help"}, Request::run, Problem::none, nullptr, false, -1, {"a.d88", "-n", "--help"}},
        {{"-", "-n"}, Request::run, Problem::none, nullptr, false, -1, {"-", "-n"}},
        {{"-o", "-n", "a.d88"}, Request::run, Problem::none, "-n", false, -1, {"a.d88"}},
        {{"-n", "--help", "a.d88"}, Request::help, Problem::no_file, nullptr, true, -1, {}},
        {{"-h"}, Request::help, Problem::no_file, nullptr, false, -1, {}},
        {{"--version", "a.d88"}, Request::version, Problem::no_file, nullptr, false, -1, {}},
        // No file, an unknown option, an option without its value, a bad edition.
        {{}, Request::usage, Problem::no_file, nullptr, false, -1, {}},
        {{"-n", "--"}, Request::usage, Problem::no_file, nullptr, true, -1, {}},
        {{"-x", "a.d88"}, Request::usage, Problem::unknown_option, nullptr, false, -1, {}},
        {{"--dry", "a.d88"}, Request::usage, Problem::unknown_option, nullptr, false, -1, {}},
        {{"-nd", "a.d88"}, Request::usage, Problem::unknown_option, nullptr, false, -1, {}},
        {{"--output"}, Request::usage, Problem::no_value, nullptr, false, -1, {}},
        {{"--output=", "a.d88"}, Request::usage, Problem::no_value, nullptr, false, -1, {}},
        {{"-o", "", "a.d88"}, Request::usage, Problem::no_value, nullptr, false, -1, {}},
        {{"a.d88", "-e"}, Request::run, Problem::none, nullptr, false, -1, {"a.d88", "-e"}},
        {{"-e"}, Request::usage, Problem::no_value, nullptr, false, -1, {}},
        {{"-e", "j", "a.d88"}, Request::usage, Problem::bad_edition, nullptr, false, -1, {}},
        {{"-e", "ab", "a.d88"}, Request::usage, Problem::bad_edition, nullptr, false, -1, {}},
        {{"--edition=", "a.d88"}, Request::usage, Problem::bad_edition, nullptr, false, -1, {}},
        {{"-e", "soundext-a", "a.d88"}, Request::usage, Problem::bad_edition, nullptr, false, -1, {}},
    };
    for (const OptionsCase& c : cases) {
        std::string trace = "soundext";
        for (const std::string& arg : c.args) trace += " '" + arg + "'";
        SCOPED_TRACE(trace);
        const Parsed options = parsed(c.args);
        EXPECT_EQ(options.request, c.request);
        EXPECT_EQ(options.problem, c.problem);
        EXPECT_EQ(options.output_dir, c.output_dir == nullptr ? "(none)" : c.output_dir);
        if (c.request != Request::usage) {
            EXPECT_EQ(options.dry_run, c.dry_run);
            EXPECT_EQ(options.edition, c.edition);
        }
        EXPECT_EQ(options.files, c.files);
    }
}

TEST(CollectionOptions, ARefusedArgumentIsNamed) {
    std::string args[] = {"soundext", "-e", "z", "a.d88"};
    char* argv[] = {&args[0][0], &args[1][0], &args[2][0], &args[3][0], nullptr};
    const Options options = collection::parse_options(4, argv);
    ASSERT_NE(options.offending, nullptr);
    EXPECT_STREQ(options.offending, "z");
    EXPECT_TRUE(options.files.empty());
}

TEST(FolderName, BesideTheFileOrUnderTheOutputFolder) {
    const struct {
        const char* file;
        const char* output_dir;
        const char* folder;
    } cases[] = {
        {"game.d88", nullptr, "game"},
        {"Disk A.D88", nullptr, "Disk A"},
        {"game", nullptr, "game-sound"},
        {"game.tar.d88", nullptr, "game.tar"},
        {"game.", nullptr, "game"},
        {".d88", nullptr, ".d88-sound"},
        {"dir.v2/game", nullptr, "dir.v2/game-sound"},
        {"disks/game.d88", nullptr, "disks/game"},
        {"/disks/old/game.d88", nullptr, "/disks/old/game"},
        {"/game.d88", nullptr, "/game"},
        {"disks/game.d88", "out", "out/game"},
        {"disks/game.d88", "out/", "out/game"},
        {"game", "/", "/game-sound"},
#ifdef _WIN32
        {"C:\\disks\\Disk A.d88", nullptr, "C:\\disks\\Disk A"},
        {"C:game.d88", nullptr, "C:game"},
        {"disks\\game.d88", "D:", "D:game"},
        {"disks\\game.d88", "out\\", "out\\game"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with -o " + (c.output_dir != nullptr ? c.output_dir : "(none)"));
        EXPECT_EQ(collection::folder_path(c.file, c.output_dir), c.folder);
    }
    EXPECT_EQ(collection::disk_folder_name(2), "disk2");
    EXPECT_EQ(collection::inside("game", "disk12"), "game/disk12");
}

// Explorer starts a program for the files dropped on it with a console of its own; a shell
// shares its console with the programs it starts; a program whose input is a file or pipe
// cannot be answered.
TEST(ConsoleWindow, OnlyAConsoleOfTheProgramsOwnIsWaitedFor) {
    const struct {
        unsigned long processes;
        bool input_is_console;
        bool waits;
    } cases[] = {
        {1, true, true},    // dropped onto the program in Explorer
        {2, true, false},   // started from cmd or PowerShell
        {3, true, false},   // started by a script that cmd runs
        {1, false, false},  // its input from a file or pipe
        {0, false, false},  // no console at all
        {0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes, input " +
                     (c.input_is_console ? "the console" : "elsewhere"));
        EXPECT_EQ(platform::waits_before_closing(c.processes, c.input_is_console), c.waits);
    }
}

}  // namespace
