// The command line, parsed on its own: what each form asks for.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "extract/command_line.h"

namespace {

using Request = CommandLine::Request;

// One table row: the arguments after the program name and the request they should yield; path and
// disk are compared only for extract rows, so other rows leave them nullptr and 0.
struct Case {
    std::vector<std::string> args;  // after the program name
    Request request;
    const char* path;  // for extract
    int disk;          // for extract
};

TEST(CommandLine, EachFormAsksForWhatItSays) {
    // Rows are checked one by one; for instance {"--disk", "0012", "--help"} gives disk 12 and
    // path "--help", since the word after the number is taken as the path even when it looks like
    // an option.
    const Case cases[] = {
        {{}, Request::usage, nullptr, 0},
        {{"--help", "disk.d88"}, Request::help, nullptr, 0},
        {{"-h"}, Request::help, nullptr, 0},
        {{"--version"}, Request::version, nullptr, 0},
        {{"disk.d88", "ignored.d88"}, Request::extract, "disk.d88", 1},
        // An option only as the first argument, and only as spelled.
        {{"./--disk", "disk.d88"}, Request::extract, "./--disk", 1},
        {{"--disks", "disk.d88"}, Request::extract, "--disks", 1},
        {{"disk.d88", "--disk", "2"}, Request::extract, "disk.d88", 1},
        {{"--disk", "2", "disk.d88", "x"}, Request::extract, "disk.d88", 2},
        {{"--disk=2", "disk.d88"}, Request::extract, "disk.d88", 2},
        {{"--disk", "0012", "--help"}, Request::extract, "--help", 12},
        // Numbers that name no disk are still numbers.
        {{"--disk", "0", "disk.d88"}, Request::extract, "disk.d88", 0},
        {{"--disk=2147483647", "disk.d88"}, Request::extract, "disk.d88", INT_MAX},
        {{"--disk", "99999999999999999999999", "disk.d88"}, Request::extract, "disk.d88", INT_MAX},
        // Anything else, or no path after the number.
        {{"--disk", "2"}, Request::usage, nullptr, 0},
        {{"--disk=2"}, Request::usage, nullptr, 0},
        {{"--disk"}, Request::usage, nullptr, 0},
        {{"--disk", "", "disk.d88"}, Request::usage, nullptr, 0},
        {{"--disk=", "disk.d88"}, Request::usage, nullptr, 0},
        {{"--disk", "-1", "disk.d88"}, Request::usage, nullptr, 0},
        {{"--disk", "+2", "disk.d88"}, Request::usage, nullptr, 0},
        {{"--disk", "2x", "disk.d88"}, Request::usage, nullptr, 0},
        {{"--disk", " 2", "disk.d88"}, Request::usage, nullptr, 0},
        {{"--disk", "two", "disk.d88"}, Request::usage, nullptr, 0},
    };
    for (const Case& c : cases) {
        // A program name other than the fallback lets the check below show that command.program
        // comes from argv[0].
        std::vector<std::string> words{"soundext-x"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::string trace;
        // Brackets make empty words and words that start with a space, such as [ 2], visible in a
        // failure trace.
        for (const std::string& word : words) trace += "[" + word + "] ";
        SCOPED_TRACE(trace);
        std::vector<char*> argv;
        // argv points into the buffers of the strings in words, so words must not be changed while
        // argv is in use; the trailing nullptr matches a real argument vector.
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);

        const CommandLine command = parse_command_line(static_cast<int>(words.size()), argv.data());
        EXPECT_EQ(command.request, c.request);
        EXPECT_STREQ(command.program, "soundext-x");
        if (c.request == Request::extract) {
            EXPECT_STREQ(command.path, c.path);
            EXPECT_EQ(command.disk, c.disk);
        }
    }
}

TEST(CommandLine, NoArgumentVector) {
    char* none[] = {nullptr};
    // With argc 0 there is no argv[0], and the expectations require a usage request and the
    // fallback program name "soundext".
    const CommandLine command = parse_command_line(0, none);
    EXPECT_EQ(command.request, Request::usage);
    EXPECT_STREQ(command.program, "soundext");
}

}  // namespace
