/*
 * Turns the argument vector into a CommandLine: help or version when the first argument names
 * them, otherwise an optional disk number given as two arguments or one with '=', then the path.
 * Any failure returns with the request left as usage.
 */
#include "extract/command_line.h"

#include <climits>
#include <cstring>

namespace {

// A disk number: decimal digits only, leading zeros allowed. False for anything else.
bool parse_disk_number(const char* text, int& disk) {
    if (text == nullptr || *text == '\0') return false;
    disk = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return false;
        const int digit = *at - '0';
        // Clamps instead of overflowing: with disk 214748364 and digit 8, the bound (INT_MAX - 8)
        // / 10 is 214748363, so disk becomes INT_MAX.
        disk = disk > (INT_MAX - digit) / 10 ? INT_MAX : disk * 10 + digit;
    }
    return true;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv, const char* unnamed_program) {
    // Indices past argc, or a null vector, read as absent arguments rather than being indexed.
    auto argument = [&](int i) -> const char* { return i < argc && argv != nullptr ? argv[i] : nullptr; };
    CommandLine command;
    command.program = argument(0) != nullptr ? argument(0) : unnamed_program;

    const char* first = argument(1);
    if (first == nullptr) return command;
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        command.request = CommandLine::Request::help;
        return command;
    }
    if (std::strcmp(first, "--version") == 0) {
        command.request = CommandLine::Request::version;
        return command;
    }

    const char kDiskOption[] = "--disk";
    const std::size_t option_length = sizeof kDiskOption - 1;
    int path_at = 1;
    if (std::strcmp(first, kDiskOption) == 0) {
        if (!parse_disk_number(argument(2), command.disk)) return command;
        command.disk_given = true;
        path_at = 3;
    } else if (std::strncmp(first, kDiskOption, option_length) == 0 && first[option_length] == '=') {
        if (!parse_disk_number(first + option_length + 1, command.disk)) return command;
        command.disk_given = true;
        path_at = 2;
    }
    command.path = argument(path_at);
    if (command.path != nullptr) command.request = CommandLine::Request::extract;
    return command;
}
