// What the steps of a run come to, and the one place that turns that into console messages and
// the exit status. Shared by every program built from these sources.
#ifndef SOUNDEXT_RUN_OUTCOME_H
#define SOUNDEXT_RUN_OUTCOME_H

#include <string>

enum class RunOutcome {
    done,                    // the step did what it was for (a file written, text printed)
    not_on_disk,             // the block's first sector is not on the disk: nothing was touched
    refused,                 // the request does not fit the work buffer: nothing was touched
    write_failed,            // the named output could not be written; any old file is intact
    standard_output_failed,  // what was printed never reached standard output
    scratch_left,            // the named scratch directory could not be removed
    usage,                   // the command line is not one the program takes
    usage_many_files,        // the same, for a program that takes any number of files
    open_failed,             // the D88 file cannot be opened
    read_failed,             // a read of the D88 file failed with an error
    no_such_disk,            // the file holds no disk image of the number asked for
    directory_failed,        // the MUS directory sector cannot be read whole
};

// Prints the message for `outcome` on standard error, if it has one, and returns the exit
// status it gives the run: 0 or 1. `subject` names what the message is about: the output for
// write_failed and refused, the directory for scratch_left, the program for usage. Before the
// message of an outcome that ends the run, what standard output still buffers is sent on.
int report(RunOutcome outcome, const char* subject = nullptr);

// The same, for a program that reads several files: a message starts with `file` and ": ".
int report_on_file(const char* file, RunOutcome outcome, const char* subject = nullptr);

// Whether the run stops at this outcome. It goes on past a file that is not on the disk or
// cannot be written.
bool ends_run(RunOutcome outcome);

// A run's exit status, made from its outcomes as each is reported.
class RunReport {
public:
    // Reports the outcome; true while the run goes on after it.
    bool goes_on(RunOutcome outcome, const char* subject = nullptr) {
        if (report(outcome, subject) != 0) exit_status_ = 1;
        return !ends_run(outcome);
    }
    int exit_status() const { return exit_status_; }

private:
    int exit_status_ = 0;
};

// Prints ASCII text on standard output and makes sure it got there: done, or
// standard_output_failed.
RunOutcome print_to_standard_output(const std::string& text);

// Sends what is still buffered for standard output on its way: done, or standard_output_failed
// when anything printed since the run began did not get there.
RunOutcome finish_standard_output();

// The version line, "<program> <version>", with the program named as argv[0] names it.
std::string version_line(const char* program);

#endif
