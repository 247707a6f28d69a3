/*
 * Turns each RunOutcome into a message on standard error and an exit status of 0 or 1. report() is
 * report_on_file() without a file prefix. ends_run() picks the outcomes that stop a run, and
 * report_on_file() flushes standard output ahead of their messages. The standard output helpers
 * flush and then check the stream's error flag.
 */
#include "extract/run_outcome.h"

#include <cstdio>

#include "extract/console_text.h"
#include "platform/platform.h"

namespace {

void say(const ConsoleText& text) { platform::write_text(stderr, text.shift_jis, text.utf8); }

// ASCII text, the same in every form.
void say_ascii(const char* text) { platform::write_text(stderr, text, text); }

// A null subject becomes "", so say_ascii never gets null: write_failed with no subject prints
// only the suffix.
const char* named(const char* subject) { return subject != nullptr ? subject : ""; }

}  // namespace

int report(RunOutcome outcome, const char* subject) {
    return report_on_file(nullptr, outcome, subject);
}

int report_on_file(const char* file, RunOutcome outcome, const char* subject) {
    // What was printed before a message that ends the run goes out ahead of it, so that where
    // both streams share one pipe or file they read in the order they were written.
    if (ends_run(outcome)) std::fflush(stdout);
    // done and not_on_disk print nothing, so they get no "file: " prefix either and return 0.
    const bool silent = outcome == RunOutcome::done || outcome == RunOutcome::not_on_disk;
    if (file != nullptr && !silent) {
        say_ascii(file);
        say_ascii(": ");
    }
    switch (outcome) {
    case RunOutcome::done:
    case RunOutcome::not_on_disk:
        return 0;
    case RunOutcome::refused:
    case RunOutcome::write_failed:
        say_ascii(named(subject));
        say(kWriteFailedSuffix);
        return 1;
    case RunOutcome::standard_output_failed:
        say(kStandardOutput);
        say(kWriteFailedSuffix);
        return 1;
    case RunOutcome::scratch_left:
        say_ascii(named(subject));
        say(kRemoveFailedSuffix);
        return 1;
    case RunOutcome::usage:
        say_ascii("Usage: ");
        say_ascii(named(subject));
        say_ascii(" [d88file]\n");
        return 1;
    case RunOutcome::usage_many_files:
        say_ascii("Usage: ");
        say_ascii(named(subject));
        say_ascii(" [d88file...]\n");
        return 1;
    case RunOutcome::open_failed:
        say(kOpenFailed);
        return 1;
    case RunOutcome::read_failed:
        say(kReadFailed);
        return 1;
    case RunOutcome::no_such_disk:
        say(kNoSuchDisk);
        return 1;
    case RunOutcome::directory_failed:
        say(kDirectoryFailed);
        return 1;
    }
    // Reached only for a value outside the named enumerators, which still counts as a failure.
    return 1;
}

// refused and write_failed let the run go on to the next file, yet report() still gives them
// status 1.
bool ends_run(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::done:
    case RunOutcome::not_on_disk:
    case RunOutcome::refused:
    case RunOutcome::write_failed:
        return false;
    default:
        return true;
    }
}

RunOutcome print_to_standard_output(const std::string& text) {
    platform::write_text(stdout, text.c_str(), text.c_str());
    return finish_standard_output();
}

RunOutcome finish_standard_output() {
    // ferror() also catches an error from any earlier write, since the stream's error flag stays
    // set.
    const bool sent = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return sent ? RunOutcome::done : RunOutcome::standard_output_failed;
}

std::string version_line(const char* program) {
    // SOUNDEXT_VERSION must be a string literal, joined to " " at compile time before the append.
    return platform::program_name(program) + " " SOUNDEXT_VERSION "\n";
}
