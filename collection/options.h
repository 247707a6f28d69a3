// The command line of soundext, the collection program:
//   soundext [-o DIR | --output DIR | --output=DIR] [-n | --dry-run]
//            [-e X | --edition X | --edition=X] [--] FILE...
//   soundext -h | --help | --version
// Options come before the files: `--` ends them, and so does the first argument that is not
// one ("-" alone is a file). A later option repeated replaces an earlier one.
#ifndef SOUNDEXT_COLLECTION_OPTIONS_H
#define SOUNDEXT_COLLECTION_OPTIONS_H

#include <vector>

namespace collection {

struct Options {
    enum class Request { run, help, version, usage };
    // Why the command line was refused, for the line above the usage text.
    enum class Problem { none, no_file, unknown_option, no_value, bad_edition };

    Request request = Request::usage;
    Problem problem = Problem::no_file;
    const char* offending = nullptr;   // the argument refused, for unknown_option, no_value, bad_edition
    const char* program = "soundext";  // argv[0], for the usage text and the version line
    const char* output_dir = nullptr;  // -o DIR: the folders go under DIR instead of beside each file
    bool dry_run = false;              // say what would be done, write and make nothing
    int edition = -1;                  // -e X: the index into kEditions for every disk; -1: judged
    std::vector<const char*> files;    // in the order given
};

Options parse_options(int argc, char** argv);

}  // namespace collection

#endif
