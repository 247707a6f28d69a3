// The command line the programs take:
//   <program> [--disk N | --disk=N] <d88file>
//   <program> --help | -h | --version
// An option is one only as the first argument; arguments after the path are ignored.
#ifndef SOUNDEXT_COMMAND_LINE_H
#define SOUNDEXT_COMMAND_LINE_H

struct CommandLine {
    enum class Request {
        extract,  // read the disk at `path`
        help,
        version,
        usage,  // not a command line the programs take: no path, or a disk number that is no number
    };
    Request request = Request::usage;
    const char* program = "soundext";  // argv[0], for the usage text and the version line
    const char* path = nullptr;        // the D88 file, for extract
    // Which disk image of the file, counted from 1. Any number of digits is taken: one too
    // large for an int is held as the largest int, which names no disk either.
    int disk = 1;
    bool disk_given = false;  // --disk was on the command line
};

// `unnamed_program` names the program when the argument vector holds no name.
CommandLine parse_command_line(int argc, char** argv, const char* unnamed_program = "soundext");

#endif
