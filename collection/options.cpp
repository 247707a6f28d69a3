/*
 * Parses the command line into Options by taking options left to right until `--` or the first
 * argument that is not an option; every argument after that becomes a file. Help and version
 * return at once. Any refused argument goes through refused(), which turns the result into a usage
 * request with its problem and offending text and empties the files. Options begins as a usage
 * request with no_file, so an empty or null argv yields that.
 */
#include "collection/options.h"

#include <cstring>

#include "editions/editions.h"

namespace collection {

namespace {

// The index into kEditions of the edition named by its letter alone ("a"), or -1.
int edition_named(const char* text) {
    // Only a single character can name an edition. "" and "ab" both give -1, which the caller
    // refuses as bad_edition.
    if (text[0] == '\0' || text[1] != '\0') return -1;
    for (std::size_t e = 0; e < kEditionCount; ++e)
        if (kEditions[e].letter == text[0]) return static_cast<int>(e);
    return -1;
}

// An option that takes a value, in any of its three spellings: "-o DIR", "--output DIR" and
// "--output=DIR".
struct ValueOption {
    const char* short_name;
    const char* long_name;
};

constexpr ValueOption kOutput = {"-o", "--output"};
constexpr ValueOption kEdition = {"-e", "--edition"};

// Whether argv[at] is `option`; if so, `value` is its value (null when none follows) and `at`
// is moved past the option and its value.
bool take_value_option(const ValueOption& option, int argc, char** argv, int& at, const char*& value) {
    const char* arg = argv[at];
    const std::size_t long_length = std::strlen(option.long_name);
    if (std::strcmp(arg, option.short_name) == 0 || std::strcmp(arg, option.long_name) == 0) {
        // When the option is the last argument, value is null and `at` moves past argc; the caller
        // refuses with no_value before reading argv again.
        value = at + 1 < argc ? argv[at + 1] : nullptr;
        at += 2;
        return true;
    }
    // The '=' test keeps "--outputs" or "--editionx" from matching. "--output=" gives an empty
    // value rather than a null one.
    if (std::strncmp(arg, option.long_name, long_length) == 0 && arg[long_length] == '=') {
        value = arg + long_length + 1;
        at += 1;
        return true;
    }
    return false;
}

Options refused(Options options, Options::Problem problem, const char* offending) {
    options.request = Options::Request::usage;
    options.problem = problem;
    options.offending = offending;
    options.files.clear();
    return options;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options options;
    if (argv == nullptr || argc < 1) return options;
    if (argv[0] != nullptr) options.program = argv[0];

    int at = 1;
    while (at < argc && argv[at] != nullptr) {
        const char* arg = argv[at];
        const char* value = nullptr;
        if (std::strcmp(arg, "--") == 0) {
            ++at;
            break;
        }
        // A lone "-" and any argument not starting with '-' are files. `at` stays on it so that
        // the file loop below collects it.
        if (arg[0] != '-' || arg[1] == '\0') break;  // the first file
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options.request = Options::Request::help;
            return options;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options.request = Options::Request::version;
            return options;
        }
        if (std::strcmp(arg, "-n") == 0 || std::strcmp(arg, "--dry-run") == 0) {
            options.dry_run = true;
            ++at;
        } else if (take_value_option(kOutput, argc, argv, at, value)) {
            // An empty -o value is refused like a missing one. An empty -e value instead reaches
            // edition_named and is refused as bad_edition.
            if (value == nullptr || value[0] == '\0') return refused(options, Options::Problem::no_value, arg);
            options.output_dir = value;
        } else if (take_value_option(kEdition, argc, argv, at, value)) {
            if (value == nullptr) return refused(options, Options::Problem::no_value, arg);
            options.edition = edition_named(value);
            if (options.edition < 0) return refused(options, Options::Problem::bad_edition, value);
        } else {
            return refused(options, Options::Problem::unknown_option, arg);
        }
    }
    // A null entry before argc ends the files, just as it ends the options.
    for (; at < argc && argv[at] != nullptr; ++at) options.files.push_back(argv[at]);
    if (options.files.empty()) return refused(options, Options::Problem::no_file, nullptr);
    options.request = Options::Request::run;
    options.problem = Options::Problem::none;
    return options;
}

}  // namespace collection
